// The names the map proposes for a picked place (a new favourite's name):
// the nearest named item of a map layer, and the place name by scale.
#include <gtest/gtest.h>

#include <string>

#include "apps/apps_common/xr_naviapp.h"
#include "apps/apps_common/xr_placename.h"
#include "apps/maemo_map/navigator_run.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"
#include "common/map/xr_poilayer.h"
#include "common/misc/xr_text.h"
#include "common/types/xr_coordinate.h"
#include "support/xr_temp_root.h"

namespace {

class QuietApp : public XrNaviApp {
public:
    void create_position_provider() override {}
    void exit_application() override {}
};

XrPoint at(double lat, double lon)
{
    return XrCoordinate(lon, lat).to_point(XrMapProvider::get_instance()->get_projection());
}

class PlaceNameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(xr_own_process_display()); }
    XrTempRoot root;
};

TEST_F(PlaceNameTest, NearestNamedItemOfALayer)
{
    xr_install_demo_card(root);
    QuietApp app;
    ASSERT_TRUE(app.construct());
    const XrPoint cafe = at(30.9986525, -24.0015720);
    const XrPoint beside(cafe.x + 3, cafe.y - 4); // 5 map units away
    const struct {
        const char* what;
        const wchar_t* layer;
        XrPoint point;
        int radius, limit;
        const char* name;
    } cases[] = {
        {"on the cafe", L"poi", cafe, 20, -1, "Coral Cafe"},
        {"beside it", L"poi", beside, 20, -1, "Coral Cafe"},
        {"just out of reach", L"poi", beside, 5, -1, ""},
        {"no radius", L"poi", cafe, 0, -1, ""},
        {"levels up to 0 only", L"poi", cafe, 20, 0, ""},
        {"a layer the map lacks", L"nothing", cafe, 20, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(xr_utf8(app.find_nearest_name(XrString(c.layer), c.point, c.radius, c.limit)), c.name);
    }
    // The same lookup on the map itself, asked for the text after a TAB.
    XrString second;
    ASSERT_EQ(xr_utf8(xr_find_nearest_name(XrMapProvider::get_instance()->get_map(), XrString(L"poi"), cafe, 20, -1,
                                          &second)),
              "Coral Cafe");
    app.destroy_providers();
}

} // namespace
