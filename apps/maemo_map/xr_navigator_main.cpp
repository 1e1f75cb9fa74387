// kestrova-navigator: prepares the process and the memory card, opens the
// platform connection and runs the application object.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/maemo_map/xr_cardsetup.h"
#include "apps/maemo_map/xr_maemomapapp.h"
#include "apps/oggvorbis/xr_oggvorbisfile.h"
#include "common/base/xr_root.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/gdi/window/xr_frameprobe.h"
#include "common/gdi/xr_gdi.h"
#include "common/corvanel_core/interfaces/xr_applicationprovider.h"
#include "common/misc/xr_msgtable.h"
#include "common/misc/xr_path_resolver.h"
#include "common/ui/dialog/xr_commondialogs.h"
#include "common/misc/xr_msgids.h"
#include "common/update/xr_mapcatalogue.h"
#include "common/update/xr_mapdownload.h"

namespace {

// SIGTERM before the application object runs: nothing is there to save
// yet (what start-up writes is whole at any moment), so the process ends at
// once, also while gtk_init waits for the display.
void early_sigterm_handler(int)
{
    static const char text[] = "sigterm_handler\n";
    (void)!write(STDOUT_FILENO, text, sizeof text - 1);
    _exit(0);
}

// SIGTERM once the application object runs arrives here from the main
// loop (not inside the signal handler): the exit handlers save the state.
gboolean sigterm_handler(gpointer)
{
    g_print("sigterm_handler\n");
    auto* app = xr_registered<XrApplicationProvider>(L"XrApplicationProvider");
    if (app != nullptr)
        app->exit(0);
    std::exit(0);
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv)
{
    setlocale(LC_ALL, "");
    if (!bind_text_domain())
        g_printerr("kestrova-navigator: the message catalogue could not be bound\n");
    gtk_disable_setlocale();

    struct rlimit core = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &core);
    signal(SIGPIPE, SIG_IGN);
    struct sigaction term = {};
    term.sa_handler = early_sigterm_handler;
    sigemptyset(&term.sa_mask);
    sigaction(SIGTERM, &term, nullptr);

    if (!XrGDI::use_shipped_fonts())
        g_printerr("kestrova-navigator: no shipped font configuration; the machine's fonts are used\n");
    gtk_init(&argc, &argv);
    XrFrameProbe::start_from_environment(); // the drive benchmark's frame and stall probe

    // The single-instance check first: a second start raises the running
    // navigator and ends here, before it touches any file of the first.
    osso_context_t* osso = osso_initialize("kestrova", "20060616", TRUE, nullptr);
    if (osso == nullptr) {
        g_print("Failed to initialize osso connection.\n");
        std::exit(1);
    }

    XrSettingsProblem settings_problem;
    xr_ensure_user_settings(g_first_start, &settings_problem);
    if (settings_problem.kind == XrSettingsProblem::UNREADABLE)
        XrMaemoMapApp::show_note(nullptr, "r_str_cannot_read_file", 0, 0,
                                 from_platform_path(settings_problem.path.c_str()));
    else if (settings_problem.kind == XrSettingsProblem::DAMAGED)
        XrMaemoMapApp::show_note(nullptr, "r_str_settings_damaged", 0, 0,
                                 from_platform_path(settings_problem.path.c_str()));
    g_developer_mode = g_file_test(XrRoot::path("/media/mmc1/kestrova_rd_mode").c_str(), G_FILE_TEST_IS_DIR);

    XrCardSetup card;
    if (!xr_prepare_card(card)) {
        g_print("Failed to start without valid MMC\n");
        // A card that is there but cannot take the map data says why.
        const bool read_only = card.error == EROFS || card.error == EACCES || card.error == EPERM;
        const bool full = card.error == ENOSPC || card.error == EDQUOT;
        XrMaemoMapApp::show_note(read_only ? "r_str_mmc_read_only_title"
                                 : full    ? "r_str_mmc_full_title"
                                           : "r_str_no_mmc_title",
                                 read_only ? "r_str_mmc_read_only_message"
                                 : full    ? "r_str_mmc_full_message"
                                           : "r_str_no_mmc_message",
                                 XrMaemoMapApp::closing_note_seconds, XrCommonDialogs::NOTE_ERROR);
        std::exit(0);
    }
    if (card.voice_error != 0)
        XrMaemoMapApp::show_note(nullptr, card.voice_error == ENOSPC || card.voice_error == EDQUOT
                                              ? "r_str_voice_no_space"
                                              : "r_str_voice_not_copied");
    if (card.ambiguous)
        XrMaemoMapApp::show_note("r_str_ambiguous_mmc_title", "r_str_ambiguous_mmc_message");
    g_demo_map = card.demo_map;
    const XrString root = from_platform_path(card.map_root.c_str());
    auto resolver = std::make_unique<XrPathResolver>(root.c_str());
    set_path_resolver(resolver.get());
    // A list download or an install killed on its way left its temporary
    // file or staging folder on the card.
    XrMapDownload::remove_leftovers();
    const bool has_map = xr_ensure_active_map(card);
    if (card.active_check.verdict == XrMapFolderCheck::DAMAGED) {
        // Named in a note; it is not opened. Without another map to use in
        // its place the program ends here (not to be started again); a
        // write-protected card, which keeps any other map from taking its
        // place, is named too.
        const std::string folder = card.damaged_aside.empty() ? card.map_root + "mapdata" : card.damaged_aside;
        XrString note = xr_map_damage_note(card.active_check, folder);
        if (!has_map && xr_card_write_protected(card.aside_error)) {
            XrString protected_card;
            protected_card.load_text(R_STR_MAP_CARD_WRITE_PROTECTED);
            note += XrString(L"\n");
            note += protected_card;
        }
        XrMaemoMapApp::show_note_text(XrString(), note);
        if (!has_map) {
            g_printerr("kestrova-navigator: the map in use is damaged and no other map can take its place\n");
            std::exit(1);
        }
    } else if (!has_map) {
        g_printerr("kestrova-navigator: no active map could be installed\n");
    } else if (card.active_missing) {
        // Removed from the card while it was not in use here (or while the
        // program ran): said, with the map now in its place.
        XrString name;
        if (XrMapCatalogue::read_map_name(from_platform_path((card.map_root + "mapdata").c_str()), name) !=
                XrMapCatalogue::NAME_OK ||
            name.is_empty())
            name = XrString(L"Unknown"); // as the maps window names it
        XrMaemoMapApp::show_note(nullptr, "r_str_map_missing", 0, 0, name);
    }
    xr_remove_cut_off_saves(card);
    g_demo_map = g_demo_map || card.demo_map;
    if (xr_check_packages(card))
        XrMaemoMapApp::show_note(nullptr, "r_str_newer_package_available");

    g_hildon_program = hildon_program_get_instance();
    g_set_application_name(translate_key("r_str_app_name"));
    hildon_program_set_can_hibernate(g_hildon_program, FALSE);

    // Voice prompts may be Ogg Vorbis files.
    XrOggVorbisFile::install();

    int status = 0;
    g_unix_signal_add(SIGTERM, sigterm_handler, nullptr);
    {
        XrMaemoMapApp app(osso);
        g_app = &app;
        status = app.run(argc, argv);
        g_app = nullptr;
    }
    set_path_resolver(nullptr);
    resolver.reset();
    return status;
}
