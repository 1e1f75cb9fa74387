// The text forms of the probe's arguments and of its pairs file.
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/probe/probe.h"

// Turns argument text into numbers by C parsing plus a check of where parsing stopped, so that
// trailing characters are refused; the pairs reader applies the point parser to both words of a
// line. Here lat and lon may be changed even on false, while the integer and number parsers write
// out only on success. Decimal points follow the numeric locale, which must keep "." for a comma
// to separate the two values.
bool probe_parse_lat_lon(const std::string& text, double& lat, double& lon)
{
    const size_t comma = text.find(',');
    if (comma == std::string::npos || text.find_first_of(" \t\n") != std::string::npos)
        return false;
    char* end = nullptr;
    lat = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || end != text.c_str() + comma)
        return false;
    const char* rest = text.c_str() + comma + 1;
    lon = std::strtod(rest, &end);
    // A comparison with NaN is false: NaN is refused with the rest.
    return end != rest && *end == '\0' && lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180;
}

bool probe_parse_int(const std::string& text, long low, long high, int& out)
{
    // An empty text would otherwise pass as 0, since parsing stops at once on the terminator.
    if (text.empty() || text.find_first_of(" \t\n") != std::string::npos)
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The int limits guard the cast below where long is wider than int.
    if (errno != 0 || *end != '\0' || v < low || v > high || v < INT_MIN || v > INT_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

bool probe_parse_number(const std::string& text, double low, double high, double& out)
{
    if (text.empty() || text.find_first_of(" \t\n") != std::string::npos)
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Written as a negated range test so that NaN is refused too.
    if (*end != '\0' || !(v >= low && v <= high))
        return false;
    out = v;
    return true;
}

bool probe_read_pairs(std::istream& in, const std::string& name, std::vector<std::array<double, 4>>& pairs,
                      std::string& error)
{
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        std::istringstream words(line);
        std::string a, b, rest;
        if (!(words >> a))
            continue; // an empty line
        std::array<double, 4> ll{};
        // Exactly two words: a third one makes the line bad. Pairs from earlier lines stay in the
        // list.
        if (!(words >> b) || (words >> rest) || !probe_parse_lat_lon(a, ll[0], ll[1]) ||
            !probe_parse_lat_lon(b, ll[2], ll[3])) {
            error = name + ":" + std::to_string(n) + ": not two points LAT,LON LAT,LON";
            return false;
        }
        pairs.push_back(ll);
    }
    // Tested before the empty list, so that a failed read is not reported as a file without pairs.
    if (in.bad()) {
        error = name + ": cannot be read";
        return false;
    }
    if (pairs.empty()) {
        error = name + ": holds no pair of points";
        return false;
    }
    return true;
}
