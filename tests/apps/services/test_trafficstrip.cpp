// The route's traffic strip: where an event is drawn for the stretch of
// route it covers (from the driven distance up to 50 km ahead, or to the
// destination when that is nearer).
#include "apps/services/xr_trafficservice.h"

#include <gtest/gtest.h>

namespace {

struct StripCase {
    const char* what;
    int start;
    int driven;
    int window_end;
    int height;
    int offset; // pixels above the strip's bottom
};

TEST(TrafficStripTest, AnEventIsPlacedByItsShareOfTheRouteAhead)
{
    const StripCase cases[] = {
        {"at the vehicle", 1000, 1000, 51000, 400, 0},
        {"began behind the vehicle, ends ahead", 400, 1000, 51000, 400, 0},
        {"halfway through the 50 km", 26000, 1000, 51000, 400, 200},
        {"at the window's end", 51000, 1000, 51000, 400, 400},
        {"truncated toward the vehicle", 1124, 1000, 51000, 400, 0},
        {"the destination 2 km ahead, the event 1.5 km", 11500, 10000, 12000, 300, 225},
        {"nothing left to drive", 5000, 5000, 5000, 300, 0},
        {"no room on the screen", 26000, 1000, 51000, 0, 0},
        {"far along a long route (no overflow)", 2000000000, 1999950000, 2000000000, 1000, 1000},
    };
    for (const StripCase& c : cases)
        EXPECT_EQ(XrTrafficService::strip_offset(c.start, c.driven, c.window_end, c.height), c.offset) << c.what;
}

} // namespace
