// LeakSanitizer suppressions of every test program: only what the
// libraries keep for the whole process themselves. Each is named by the
// library (LeakSanitizer matches the name against the module of every
// frame of the allocation's stack): a leak with such a library anywhere on
// its stack is not reported, one reached only through other libraries
// (our code called back from GLib or GTK) still is. Linked into each test
// program.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    return
        // Font patterns, font sets and language sets that fontconfig keeps
        // in its caches until the process ends. Our code calls fontconfig
        // only in a few tests (and fontconfig calls none of it): what it
        // allocates there goes unreported too.
        "leak:libfontconfig.so\n";
}
