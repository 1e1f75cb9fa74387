// Visual settings read from REGEDIT4 text of the map folder, then every
// style asked for, before and after a theme change. Pens and brushes allocate colours on the X display: with
// no DISPLAY the target runs its own Xvfb.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gdk/gdk.h>

#include "common/base/xr_singleton.h"
#include "common/config/xr_memoryconfiguration.h"
#include "common/container/xr_ownedptrarray.h"
#include "common/gdi/xr_palette.h"
#include "common/storage/xr_storageaccessor.h"
#include "common/symbol/xr_drawablesymbol.h"
#include "common/symbol/xr_symbol.h"
#include "common/ui/fonts/xr_fontrepository_maemo.h"
#include "common/visualization/xr_visualsetting.h"
#include "tools/mapgen/symbol_writer.h"

namespace {

// Process id of the Xvfb child, or -1 while there is none. It is set only when this process
// started the server, so a display named by the caller's DISPLAY is left running.
pid_t g_xvfb = -1;

void stop_xvfb()
{
    // Resetting the id after the child is reaped makes a second call do nothing.
    if (g_xvfb > 0) {
        kill(g_xvfb, SIGTERM);
        waitpid(g_xvfb, nullptr, 0);
        g_xvfb = -1;
    }
}

// Starts Xvfb on a display it picks itself and points DISPLAY at it.
bool start_xvfb()
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        // std::abort runs no atexit handlers, so stop_xvfb is skipped when a check fails; this
        // signal ends the server with its parent even then.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        // A descriptor from pipe() stays open across exec, so Xvfb can be given its number as
        // text.
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x480x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        // Reached only if exec fails. _exit leaves the parent's exit handlers and stdio buffers,
        // copied by fork, alone.
        _exit(127);
    }
    // The parent must drop its copy of the write end, or the read loop below would never see end
    // of file when Xvfb dies before writing a number.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    g_xvfb = pid;
    std::atexit(stop_xvfb);
    // Xvfb writes the display number once it accepts clients.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    // End of file with nothing read means the server did not start; otherwise "99" becomes DISPLAY
    // ":99".
    if (number.empty())
        return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

// Built once in LLVMFuzzerInitialize and used for every input, as is the palette.
std::unique_ptr<XrOwnedPtrArray<XrSymbolLibrary>> g_libraries;
std::unique_ptr<XrPalette> g_palette;

void ask_every_style(const XrVisualSetting& vs);

} // namespace

// libFuzzer calls this once before the first input. DISPLAY has to be settled before
// gdk_init_check, which connects to the display it names.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset.
    if ((display == nullptr || *display == 0) && !start_xvfb()) {
        std::fprintf(stderr, "fuzz_visualsetting: cannot start Xvfb\n");
        std::abort();
    }
    if (!gdk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "fuzz_visualsetting: no X display\n");
        std::abort();
    }
    auto* fonts = new XrFontRepositoryMaemo();
    fonts->initialize();
    XrSingleton::set_instance(XrString(L"XrFontRepository"), fonts);

    // Two libraries with symbols 1 to 3.
    g_libraries = std::make_unique<XrOwnedPtrArray<XrSymbolLibrary>>(2);
    for (int lib = 0; lib < 2; ++lib) {
        std::vector<XrSymbolDef> defs;
        for (int code = 1; code <= 3; ++code) {
            XrSymbolProgram program;
            program.select(0, 0).polygon({{-4, -4}, {4, -4}, {4, 4}, {-4, 4}});
            // The last two arguments follow the code, from 1, 1 to 3, 3, so the three symbols
            // differ.
            program.select(XrDrawableSymbol::KEEP, 0).filled_ellipse(0, 0, code, code).end();
            defs.push_back({static_cast<std::uint16_t>(code), program.bytes()});
        }
        std::vector<BYTE> bytes = symbol_library(defs);
        XrMemoryStorageAccessor storage(true, bytes.data(), static_cast<std::uint32_t>(bytes.size()), false);
        auto library = std::make_unique<XrSymbolLibrary>();
        if (library->load(&storage) != 0)
            std::abort();
        g_libraries->append(std::move(library));
    }
    g_palette = std::make_unique<XrPalette>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    XrMemoryConfiguration config(L"");
    config.open(data, size, true);
    config.open_key(L"\\");

    XrVisualSetting vs;
    const int theme = 1;
    // The input's length also picks the theme: an odd size passes theme 1, an even one passes
    // null. Size 7 reads with theme 1 and then changes to 7 % 3 = 1, while size 8 reads with none
    // and changes to 2.
    vs.read(config, *g_palette, *g_libraries, size % 2 ? &theme : nullptr);
    ask_every_style(vs);
    // A theme change reads everything again; the styles must follow.
    XrVisualSetting::XrThemeColors colours;
    int applied = 0;
    vs.read_themes(static_cast<int>(size % 3), *g_palette, config, &colours, applied);
    ask_every_style(vs);
    return 0;
}

namespace {

// The results are not compared with anything; the calls only have to end without a fault, whatever
// the settings held.
void ask_every_style(const XrVisualSetting& vs)
{
    // Both ends of the unsigned range and the largest signed value are asked for along with
    // ordinary scales.
    for (unsigned int scale : {0u, 1u, 100u, 5000u, 0x7FFFFFFFu, 0xFFFFFFFFu})
        (void)vs.get_scale_index(scale);
    // Ids run from -2 to 19 and indexes from -1 to 5, so negative values reach each lookup too.
    for (int id = -2; id < 20; ++id) {
        const short s = static_cast<short>(id);
        for (int index = -1; index < 6; ++index) {
            XrPenHandle outer, inner, pen;
            XrBrushHandle brush;
            short value = 0;
            int r1, g1, b1, r2, g2, b2;
            XrFontHandleRec* font = nullptr;
            XrColorHandle color = 0;
            vs.get_line_info(s, index, outer, inner, value);
            vs.get_line_colors(s, index, r1, g1, b1, r2, g2, b2, value);
            vs.get_polygon_info(s, index, brush, pen);
            vs.get_font_info(s, index, font, color);
            // The symbol is looked up by id alone; the index matters only for its box, which is
            // asked for only when a symbol was found.
            if (XrDrawableSymbol* symbol = vs.get_symbol(s))
                (void)symbol->get_screen_bbox(30, index);
        }
    }
}

} // namespace
