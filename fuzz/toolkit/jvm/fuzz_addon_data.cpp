// Add-on data files: arbitrary bytes as the file "addon.dat" of the add-on
// data folder and as the class-path resource of that name, read in the VM by
// AddonDataReader (built beside this target) through Connector's streams, the
// file and handle stream natives, the data stream and the readers, each
// result checked against the bytes, and by the sample add-on's settings
// harness. The VM and its classes are kept between inputs; an exception out of
// the reader (a check that failed, an unexpected exception) is a fault.
#include "toolkit/javart/javart_app.h"
#include "toolkit/javart/javart_lang.h"
#include "toolkit/javart/javart_natives.h"

#include "lib/io/kohandle.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The folders of the classes that are not built in: the reader's, the
// runtime jar's and the sample add-on's.
const char* const kClassFolders[] = {XR_FUZZ_READER_CLASSES, XR_FUZZ_JAR_CLASSES, XR_FUZZ_SAMPLE_CLASSES};

struct Harness {
    std::string root;
    std::string folder; // the add-on data folder, with its final '/'
    KoJvmRec* vm = nullptr;
    KoJvmThread* thread = nullptr;
    KoJvmGlobalRef folder_string{};
    // The input, served as the resource "addon.dat" (not copied by the VM).
    std::vector<unsigned char> input;
    // Bytes of the classes loaded from files: the VM refers to them in place.
    std::map<std::string, std::vector<unsigned char>> class_bytes;

    Harness();
    ~Harness();
};

Harness* g_harness = nullptr;

KO_NATIVE(data_folder)
{
    KO_UNUSED_NATIVE_ARGS;
    ko_ret_string(vm, complete, thread, g_harness->folder.c_str());
}

// The resource "addon.dat"; the built-in classes that start-up leaves
// undefined, then the folders.
void load(const char* path, std::size_t length, KoJvmLoaderCompletion completion, void* data, void*)
{
    static unsigned char none = 0;
    if (std::string(path, length) == "addon.dat") {
        std::vector<unsigned char>& in = g_harness->input;
        completion(in.empty() ? &none : in.data(), in.size(), 1, data);
        return;
    }
    const std::string name(path, length > 6 ? length - 6 : 0);
    for (int i = 0; i < ko_jvm_embedded_class_count; ++i)
        if (name == ko_jvm_embedded_classes[i].name) {
            completion(const_cast<unsigned char*>(ko_jvm_embedded_bytes(ko_jvm_embedded_classes[i])),
                       ko_jvm_embedded_classes[i].length, 1, data);
            return;
        }
    // Bytes read once are kept: the VM may still refer to them.
    auto kept = g_harness->class_bytes.find(name);
    if (kept != g_harness->class_bytes.end()) {
        completion(kept->second.data(), kept->second.size(), 1, data);
        return;
    }
    for (const char* dir : kClassFolders) {
        std::ifstream in(std::string(dir) + "/" + name + ".class", std::ios::binary);
        if (!in)
            continue;
        std::vector<unsigned char>& bytes = g_harness->class_bytes[name];
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        completion(bytes.data(), bytes.size(), 1, data);
        return;
    }
    completion(nullptr, 0, 0, data);
}

Harness::Harness()
{
    char templ[] = "/tmp/xr-fuzz-addon-XXXXXX";
    if (mkdtemp(templ) == nullptr)
        std::abort();
    root = templ;
    folder = root + "/addons/data/";
    std::filesystem::create_directories(folder);
    g_harness = this;
    if (!ko_jvm_bind_application_native("javax/microedition/io/Connector", 0, data_folder))
        std::abort();
    KoJvmParams p{};
    p.loader = load;
    p.heap_size = 8u << 20;
    p.stack_size = 64 * 1024;
    vm = ko_jvm_create(&p);
    thread = vm ? ko_jvm_new_thread(vm, 0) : nullptr;
    // As the application starts it: the sample add-on's class refers to the
    // UI classes, the readers and resource streams are of the stream set,
    // streams left open are closed by their finalisers.
    if (!thread || !ko_jvm_define_system_classes(vm) || !ko_jvm_init_reflection(vm) || !ko_jvm_start_finalizer(vm) ||
        !ko_jvm_define_application_classes(vm) || !ko_jvm_define_ui_classes(vm))
        std::abort();
    bool streams = false;
    ko_jvm_init_system_streams(vm, thread, ko_stdin(), ko_stdout(), ko_stderr(),
                               [](int ok, void* done) { *static_cast<bool*>(done) = ok != 0; }, &streams);
    ko_jvm_run(vm);
    if (!streams)
        std::abort();
    folder_string.object = ko_jvm_new_string_utf8(vm, folder.data(), folder.size());
    if (!folder_string.object)
        std::abort();
    ko_jvm_add_global_ref(vm, &folder_string);
}

Harness::~Harness()
{
    ko_jvm_remove_global_ref(vm, &folder_string);
    ko_jvm_destroy(vm);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

struct Outcome {
    bool done = false;
    KoJvmObjectRec* exception = nullptr;
};

void finished(KoJvmCat1ValueUnion*, KoJvmObjectRec* exception, void* data)
{
    Outcome* o = static_cast<Outcome*>(data);
    o->done = true;
    o->exception = exception;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Harness harness;
    if (size > 0x100000)
        return 0;
    std::ofstream file(harness.folder + "addon.dat", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    file.close();
    if (!file)
        std::abort();
    harness.input.assign(data, data + size);
    Outcome o;
    ko_jvm_invoke_static_async(harness.thread, 0, "AddonDataReader", 0, "read", 0, "(Ljava/lang/String;I)V", 0, nullptr,
                               finished, &o, harness.folder_string.object, static_cast<int>(size));
    ko_jvm_run(harness.vm);
    if (!o.done) {
        std::fprintf(stderr, "AddonDataReader.read did not finish\n");
        std::abort();
    }
    if (o.exception) {
        KoJvmSymbol* n = ko_jvm_class_name(ko_jvm_class(o.exception));
        char* message = ko_jvm_exception_message(harness.vm, o.exception);
        std::fprintf(stderr, "AddonDataReader.read threw %.*s: %s\n", static_cast<int>(ko_sym_len(n)), ko_sym_bytes(n),
                     message ? message : "");
        std::abort();
    }
    return 0;
}
