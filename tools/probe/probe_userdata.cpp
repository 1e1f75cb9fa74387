// kestrova-probe userdata: reads and writes the user files of a map folder
// through the providers: favourites, history, roadblocks (map units), the
// parked car. MAPDIR is the card's map folder or its "mapdata" folder.
//
//   userdata MAPDIR favourites|history|roadblocks|parking
//   userdata MAPDIR add-favourite LAT,LON NAME
//   userdata MAPDIR add-history LAT,LON NAME
//   userdata MAPDIR park LAT,LON | unpark
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/corvanel_core/impl/xr_favouritesproviderimpl.h"
#include "common/corvanel_core/impl/xr_historyproviderimpl.h"
#include "common/corvanel_core/impl/xr_parkingproviderimpl.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/graph/xr_dynpenaltymanager.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_text.h"
#include "tools/probe/probe.h"

namespace {

// Runs one userdata command: it finds the folder that holds "mapdata", makes it the root for path
// resolving, then prints one list or makes one change through a provider. The resolver is
// process-wide state, so it is installed before a provider or the roadblock manager is constructed
// and taken out again before the return. Lists go to standard output and complaints to standard
// error. A list or a change reports 0 for done and 1 for failed, and a command line that fits no
// form ends in the usage text.
int run_userdata(const std::vector<std::string>& args);
XrProbeCommand userdata_cmd("userdata",
                            "MAPDIR favourites|history|roadblocks|parking | add-favourite LAT,LON NAME | "
                            "add-history LAT,LON NAME | park LAT,LON | unpark",
                            "reads and writes the user files of a map folder", run_userdata);

// Leaves out untouched when the text does not parse.
bool coordinate(const std::string& text, XrCoordinate& out)
{
    double lat = 0, lon = 0;
    if (!probe_parse_lat_lon(text, lat, lon))
        return false;
    // The text has the latitude first, the constructor takes the longitude first: "52.5,13.4"
    // becomes XrCoordinate(13.4, 52.5).
    out = XrCoordinate(lon, lat);
    return true;
}

// A list whose file cannot be read whole says so (never an empty list).
int cannot_read(const XrString& file)
{
    // Returns the failure status itself, so that a list can end with a single return statement.
    std::fprintf(stderr, "kestrova-probe userdata: cannot read %s\n", xr_utf8(file).c_str());
    return 1;
}

// Prints the list called what. Gives 0 when it was printed, 1 when its file cannot be read, and -1
// when what names no list, which the caller turns into the usage text.
int list(const std::string& what)
{
    if (what == "favourites") {
        XrFavouritesProviderImpl favourites(nullptr);
        XrArray<XrFavourite> l(8, 0);
        favourites.get_favourites(l);
        // Asked after the fetch and before the first line is printed, so an unreadable file gives
        // no partial list on standard output.
        if (!favourites.unreadable_file().is_empty())
            return cannot_read(favourites.unreadable_file());
        for (int i = 0; i < l.get_num_items(); ++i) {
            const XrFavourite& f = *l.get_item_ptr(i);
            std::printf("%d %.10f,%.10f dial %d %s\n", f.get_id(), f.get_coordinate().get_latitude(),
                        f.get_coordinate().get_longitude(), f.get_speed_dial(), xr_utf8(f.get_name()).c_str());
        }
        return 0;
    }
    if (what == "history") {
        XrHistoryProviderImpl history;
        XrArray<XrHistoryMapPoint> l(8, 0);
        history.get_history(l);
        if (!history.unreadable_file().is_empty())
            return cannot_read(history.unreadable_file());
        for (int i = 0; i < l.get_num_items(); ++i) {
            const XrHistoryMapPoint& p = *l.get_item_ptr(i);
            std::printf("%.10f,%.10f %s\n", p.get_coordinate().get_latitude(), p.get_coordinate().get_longitude(),
                        xr_utf8(p.get_name()).c_str());
        }
        return 0;
    }
    if (what == "roadblocks") {
        XrDynPenaltyManager blocks(XrPathResolver::resolve(XrString(L"?:\\mapdata\\blks.bin")));
        const int n = blocks.get_roadblock_count();
        // A negative count means an unreadable file; 0 is a valid empty list, which prints nothing
        // and succeeds.
        if (n < 0) {
            std::fprintf(stderr, "kestrova-probe userdata: blks.bin cannot be read\n");
            return 1;
        }
        for (int i = 0; i < n; ++i) {
            XrPoint p;
            blocks.get_roadblock(i, p);
            std::printf("%d %d %d\n", i, p.x, p.y);
        }
        if (blocks.is_damaged())
            std::printf("damaged after %d records\n", n);
        return 0;
    }
    if (what == "parking") {
        XrParkingProviderImpl parking(nullptr);
        parking.initialize();
        XrCoordinate c;
        // Having no parked car is an ordinary answer, not a failure, hence status 0.
        if (!parking.get_car_coordinate(c)) {
            std::printf("not parked\n");
            return 0;
        }
        XrDatetime when;
        parking.get_park_datetime(when);
        XrString text;
        when.to_string(text, true, true);
        std::printf("parked at %.10f,%.10f since %s\n", c.get_latitude(), c.get_longitude(), xr_utf8(text).c_str());
        return 0;
    }
    return -1;
}

int run_userdata(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return probe_usage(userdata_cmd);
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = fs::absolute(args[0], ec);
    // Both forms of MAPDIR end at the same root: "/card/mapdata" is cut to "/card", and "/card"
    // stays as it is.
    if (dir.filename() == "mapdata")
        dir = dir.parent_path();
    // ec is tested first because is_directory overwrites the error that absolute may have left in
    // it.
    if (ec || !fs::is_directory(dir / "mapdata", ec)) {
        std::fprintf(stderr, "kestrova-probe userdata: %s holds no mapdata folder\n", dir.c_str());
        return 1;
    }
    const XrString root((dir.string() + "/").c_str());
    XrPathResolver resolver(root.c_str());
    set_path_resolver(&resolver);

    int status = 2;
    bool named = false; // the failure told already
    const std::string& what = args[1];
    XrCoordinate c;
    XrString name;
    // Of the two-word forms only unpark changes something. The rest go to list, so "park" without
    // a place comes back as -1 and gets the usage text.
    if (args.size() == 2 && what != "unpark") {
        status = list(what);
        if (status < 0)
            status = probe_usage(userdata_cmd);
    } else if ((what == "add-favourite" || what == "add-history") && args.size() == 4 && coordinate(args[2], c) &&
               probe_parse_text(args[3], name)) {
        // A file that cannot be read whole is named on standard error by
        // the provider's note, and kept as it is.
        bool ok = false;
        bool unreadable = false;
        if (what == "add-favourite") {
            XrFavouritesProviderImpl favourites(nullptr);
            ok = favourites.add_favourite(XrFavourite(c, 0, name, 0));
            // The refusal is kept by the provider object, so it has to be read before this block
            // ends.
            unreadable = !favourites.refused_file().is_empty();
        } else {
            XrHistoryProviderImpl history;
            ok = history.add_history_point(XrHistoryMapPoint(c, name));
            unreadable = !history.refused_file().is_empty();
        }
        status = ok ? 0 : 1;
        // Holds back the general message below when the provider has already named the file.
        named = unreadable;
    } else if (what == "park" && args.size() == 3 && coordinate(args[2], c)) {
        XrParkingProviderImpl parking(nullptr);
        status = parking.park_car(c, nullptr) ? 0 : 1;
    } else if (what == "unpark" && args.size() == 2) {
        XrParkingProviderImpl parking(nullptr);
        status = parking.unpark_car() ? 0 : 1;
    } else {
        // The conditions above do not tell which of them failed, and a bad coordinate stops them
        // before the name is looked at, so the name is parsed again here.
        if ((what == "add-favourite" || what == "add-history") && args.size() == 4 && !probe_parse_text(args[3], name))
            std::fprintf(stderr, "kestrova-probe userdata: the name is not UTF-8\n");
        status = probe_usage(userdata_cmd);
    }
    if (status == 1 && !named)
        std::fprintf(stderr, "kestrova-probe userdata: the file could not be written\n");
    // The resolver is a local object; the global pointer to it must not outlive this function.
    set_path_resolver(nullptr);
    return status;
}

} // namespace
