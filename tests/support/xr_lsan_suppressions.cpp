// LeakSanitizer suppressions of every test program: only what the
// libraries keep for the whole process themselves, each named by the
// function that allocates it, so that a leak of our code reached through
// a library's callback is still reported. Linked into each test program.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    return
        // Font patterns, font sets and language sets that fontconfig keeps
        // in its caches until the process ends.
        "leak:libfontconfig.so\n";
}
