// kestrova-probe: one command-line tool, one subcommand per source file.
// A subcommand registers itself with a static XrProbeCommand object:
//
//   static XrProbeCommand route_cmd("route", "MAPDIR LAT,LON LAT,LON [--mode N] [--json]",
//                                   "searches a route between two points", run_route);
//
// run() gets the arguments after the subcommand name and returns the exit
// status (0 success, 1 failure, 2 bad usage).
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

class XrString;

// The longest argument taken (a path's limit): a longer one is bad usage.
inline constexpr std::size_t probe_max_argument = 4096;

class XrProbeCommand {
public:
    using Run = int (*)(const std::vector<std::string>& args);

    XrProbeCommand(const char* name, const char* usage, const char* summary, Run run);

    const char* name;
    const char* usage;
    const char* summary;
    Run run;
};

// Prints "usage: kestrova-probe <name> <usage>" on stderr and returns 2.
int probe_usage(const XrProbeCommand& cmd);

// True when something exists at path.
bool probe_file_exists(const std::string& path);

// The "projection" value of a map folder's mapdata.ini (REGEDIT4 text, the
// name and value quoted or plain); empty when there is none.
std::string probe_read_projection(const std::string& ini);

// "LAT,LON" in decimal degrees (latitude -90..90, longitude -180..180);
// false for anything else, NaN and infinities included.
bool probe_parse_lat_lon(const std::string& text, double& lat, double& lon);
// A decimal integer within low..high, nothing around it; false otherwise.
bool probe_parse_int(const std::string& text, long low, long high, int& out);
// A decimal number within low..high, nothing around it; false otherwise.
bool probe_parse_number(const std::string& text, double low, double high, double& out);
// A text argument (a name, a search text): valid UTF-8, decoded whole into
// out; false for anything else.
bool probe_parse_text(const std::string& utf8, XrString& out);
// The pairs of points of a --pairs file (named name in messages): "LAT,LON
// LAT,LON" a line, empty lines passed over. False with the reason
// ("NAME:N: ...", or that it holds none or cannot be read: a folder, say).
bool probe_read_pairs(std::istream& in, const std::string& name, std::vector<std::array<double, 4>>& pairs,
                      std::string& error);

// The card's map folder for a MAPDIR argument: a folder with "mapdata/" (and
// "kestrova/maemo.reg"), the "mapdata" folder itself, or a shipped map folder
// holding "mapdata.ini" and "maemo.reg" side by side (as the map compiler
// writes it), which gets a temporary card folder of links, removed again by
// the destructor. root() ends with "/"; empty when MAPDIR is none of these.
class XrProbeCardRoot {
public:
    explicit XrProbeCardRoot(const std::string& dir);
    ~XrProbeCardRoot();
    XrProbeCardRoot(const XrProbeCardRoot&) = delete;
    XrProbeCardRoot& operator=(const XrProbeCardRoot&) = delete;

    const std::string& root() const { return m_root; }

private:
    std::string m_root;
    std::string m_temporary;
};
