/*
 * Checks the bitmap loader end to end: index files map ids to pictures inside .mbm files, and
 * XrBitmap and XrIcon objects fetch those pictures by id. Each test starts from two small picture
 * files and a fresh loader, writes its own index text where it needs one, loads it, and then looks
 * at sizes, pixels and reference counts. Shared bitmaps meet in the loader's cache, where a count
 * of -1 means not loaded and 0 means loaded with no user left. Private ones stay outside the cache
 * and share their handles among copies. An index has to be loaded before an id in it resolves, and
 * the count is taken on first access, not at construction.
 */
#include "common/bmloader/xr_bitmap_loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/gdi/gdi_test_dc.h"
#include "support/xr_temp_root.h"
#include "common/misc/xr_text.h"
#include "tools/mapgen/mbm_writer.h"

namespace {

// Colour handles keep red in the low byte, while the pictures below are made from values with red
// in the high byte: solid(..., 0xFF0000) is counted as red, 0x0000FF. Green reads the same either
// way.
constexpr XrColorHandle red = 0x0000FF;
constexpr XrColorHandle green = 0x00FF00;
constexpr XrColorHandle white = 0xFFFFFF;

XrMbmBitmap solid(std::uint32_t w, std::uint32_t h, std::uint32_t rgb)
{
    return mbm_make_rgb(w, h, std::vector<std::uint32_t>(std::size_t(w) * h, rgb));
}

// A mask drawing the left half of the picture.
XrMbmBitmap left_half(std::uint32_t w, std::uint32_t h)
{
    // Starts all false, so only the pixels set below are drawn. The halving is an integer
    // division: 90 gives columns 0 to 44, and an odd width would leave its middle column out.
    std::vector<bool> set(std::size_t(w) * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w / 2; ++x)
            set[std::size_t(y) * w + x] = true;
    return mbm_make_mono(w, h, set);
}

class BitmapLoaderTest : public ::testing::Test {
protected:
    // The pictures are written before the loader starts, and the loader gets the folder for
    // relative names and the platform name that replaces $$$PLAT$$$ in file names.
    void SetUp() override
    {
        XR_REQUIRE_DISPLAY();
        dir = root.make_dirs("/pics");
        // icons.mbm: a red strip 90 x 10 with its mask, a green 4 x 4 square.
        write_mbm("icons.mbm", {solid(90, 10, 0xFF0000), left_half(90, 10), solid(4, 4, 0x00FF00)});
        // Its 5 x 3 size differs from both sizes in icons.mbm, so a width alone tells which file a
        // picture came from.
        write_mbm("other.mbm", {solid(5, 3, 0x0000FF)});
        ASSERT_TRUE(XrBitmapLoader::initialize(xr_from_utf8(dir), XrString("maemo")));
    }
    // Runs after the test body's own bitmaps are gone. ShutdownWaitsForTheLastUser has already
    // shut the loader down by then, so a second call without an instance has to be harmless.
    void TearDown() override { XrBitmapLoader::shutdown(); }

    void write_mbm(const std::string& name, const std::vector<XrMbmBitmap>& bitmaps, bool packed = false)
    {
        std::string error;
        ASSERT_TRUE(write_mbm_file(dir + "/" + name, bitmaps, packed, error)) << error;
    }
    // Only writes the text; the test still has to call load_index to make the rows known.
    void write_index(const std::string& name, const std::string& text)
    {
        root.write_file("/pics/" + name, text);
    }
    static XrBitmapLoader* loader() { return XrBitmapLoader::get_instance(); }

    XrTempRoot root;
    std::string dir;
};

TEST_F(BitmapLoaderTest, IndexRowsAndTheFirstDefinitionWins)
{
    // A row is "id,bitmap number[,masked]" and belongs to the nearest BITMAP line above it. Id 10
    // must come out masked, which shows that the first, unmasked row was dropped and did not count
    // as its first definition. Blanks and a carriage return are tolerated.
    write_index("gdi_bitmaps.def", "10,0\n"            // before any BITMAP line: ignored
                                   "BITMAP icons.mbm\r\n"
                                   "10, 0, masked\r\n"
                                   "11,2\n"
                                   "12 , 2 ,  masked_too\n"
                                   "13,x\n"            // not a number
                                   "14\n"              // no bitmap number
                                   "junk\n"
                                   "BITMAP /abs/where/x.mbm\n"
                                   "20,4,plain\n");
    write_index("map_bitmaps.def", "BITMAP other.mbm\n11,0\n30,0\n");
    // The first index is given by bare name and found in the loader's folder, the second by its
    // full path; both forms have to work. Load order matters, as both files define id 11.
    ASSERT_TRUE(XrBitmapLoader::load_index(XrString("gdi_bitmaps.def")));
    ASSERT_TRUE(XrBitmapLoader::load_index(xr_from_utf8(dir + "/map_bitmaps.def")));

    struct Row {
        unsigned int id;
        std::string file;
        int number;
        bool masked;
    };
    // Relative picture names are joined to the loader's folder, absolute ones are kept as written
    // even if no such file exists. The third field "masked_too" still counts as masked, "plain"
    // does not.
    const Row rows[] = {
        {10, dir + "/icons.mbm", 0, true}, {11, dir + "/icons.mbm", 2, false},
        {12, dir + "/icons.mbm", 2, true}, {20, "/abs/where/x.mbm", 4, false},
        {30, dir + "/other.mbm", 0, false},
    };
    for (const Row& r : rows) {
        const XrBitmapLoader::XrIconIdMap* row = loader()->find_row(r.id);
        ASSERT_NE(row, nullptr) << r.id;
        EXPECT_EQ(row->bitmap_file, xr_from_utf8(r.file)) << r.id;
        EXPECT_EQ(row->bitmap_number, r.number) << r.id;
        EXPECT_EQ(row->masked != 0, r.masked) << r.id;
    }
    for (unsigned int id : {13u, 14u})
        EXPECT_EQ(loader()->find_row(id), nullptr) << id;
    // One above the highest id in use: 30 + 1, not the first gap.
    EXPECT_EQ(loader()->get_next_free_id(), 31u);

    // Id 11 keeps the icons.mbm picture: 4 x 4, not other.mbm's 5 x 3.
    XrBitmap b(11, false);
    EXPECT_EQ(b.width(), 4);
    EXPECT_EQ(b.height(), 4);
}

TEST_F(BitmapLoaderTest, BadIndexFilesAreReportedNotFatal)
{
    // Only an index that cannot be opened gives false; one whose rows are all skipped, as below,
    // still gives true.
    EXPECT_FALSE(XrBitmapLoader::load_index(XrString("missing.def")));
    // Rows under a BITMAP line without a name have no file: skipped.
    write_index("empty_name.def", "BITMAP\n40,0\nBITMAP \n41,0\n");
    ASSERT_TRUE(XrBitmapLoader::load_index(XrString("empty_name.def")));
    EXPECT_EQ(loader()->find_row(40), nullptr);
    EXPECT_EQ(loader()->find_row(41), nullptr);
    // A line longer than 511 characters goes on as the next line, less one
    // character.
    write_index("long.def", "BITMAP icons.mbm\n" + std::string(511, ' ') + "X42,2\n");
    // The 511 blanks fill the first piece, the X is the character that gets lost, and what remains
    // reads as the row "42,2" under the BITMAP line still in force.
    ASSERT_TRUE(XrBitmapLoader::load_index(XrString("long.def")));
    EXPECT_NE(loader()->find_row(42), nullptr);
}

TEST_F(BitmapLoaderTest, SharedBitmapsCountReferences)
{
    write_index("a.def", "BITMAP icons.mbm\n1,2\n");
    ASSERT_TRUE(XrBitmapLoader::load_index(XrString("a.def")));
    // Knowing the row is not enough to put the picture in the cache.
    EXPECT_EQ(loader()->get_reference_count(1), -1);
    {
        XrBitmap a(1, false);
        EXPECT_FALSE(a.is_loaded()); // loaded on first use
        ASSERT_NE(a.bitmap(), nullptr);
        EXPECT_EQ(loader()->get_reference_count(1), 1);
        EXPECT_EQ(XrGDI::get_bitmap_pixel(a.bitmap(), 1, 1), green);
        // Constructing b takes no reference; the bitmap() call on the next line does, and finds
        // the picture a has already loaded.
        XrBitmap b(1, false);
        EXPECT_EQ(b.bitmap(), a.bitmap());
        EXPECT_EQ(loader()->get_reference_count(1), 2);
        {
            // Copying a loaded bitmap takes a reference of its own, by constructor and by
            // assignment alike: a and b make 2, c and d bring it to 4.
            XrBitmap c(a);
            XrBitmap d;
            d = b;
            EXPECT_EQ(c.bitmap(), a.bitmap());
            EXPECT_EQ(d.width(), 4);
            EXPECT_EQ(loader()->get_reference_count(1), 4);
            d = XrBitmap(); // gives its reference back
            EXPECT_EQ(loader()->get_reference_count(1), 3);
            // A copy of a bitmap not loaded yet takes no reference.
            XrBitmap unloaded(1, false);
            XrBitmap e(unloaded);
            EXPECT_EQ(loader()->get_reference_count(1), 3);
        }
        EXPECT_EQ(loader()->get_reference_count(1), 2);
        // Drops b's reference, so the count goes 2, 1 and back to 2 on the next access. The handle
        // is the same one because a kept the picture in the cache meanwhile.
        b.free_handles();
        EXPECT_EQ(b.bitmap(), a.bitmap()); // loads again on access
        EXPECT_EQ(loader()->get_reference_count(1), 2);
    }
    EXPECT_EQ(loader()->get_reference_count(1), -1); // unloaded
}

TEST_F(BitmapLoaderTest, PrivateBitmapsBypassTheCacheAndOwnTheirHandles)
{
    write_index("a.def", "BITMAP icons.mbm\n1,2\n");
    ASSERT_TRUE(XrBitmapLoader::load_index(XrString("a.def")));
    XrBitmap shared(1, false);
    // The second argument true asks for a private load: own handles, no loader and no reference,
    // even though the id is the same.
    XrBitmap own(1, true);
    ASSERT_NE(own.bitmap(), nullptr);
    // This access is also what loads the shared bitmap, and so what makes the count below 1.
    EXPECT_NE(own.bitmap(), shared.bitmap());
    EXPECT_EQ(own.get_loader(), nullptr);
    EXPECT_TRUE(own.owns_handles());
    EXPECT_EQ(loader()->get_reference_count(1), 1); // the shared one only
}

TEST_F(BitmapLoaderTest, PlatformTokenPrefersThePlatformFile)
{
    write_mbm("plat_maemo.mbm", {solid(6, 2, 0)});
    write_mbm("generic.mbm", {solid(8, 3, 0)});
    // With the platform "maemo" the first name becomes plat_maemo.mbm, which exists. There is no
    // generic_maemo.mbm, so the token goes together with the underscore before it and generic.mbm
    // is used. For id 3 neither file exists.
    write_index("a.def", "BITMAP plat_$$$PLAT$$$.mbm\n1,0\nBITMAP generic_$$$PLAT$$$.mbm\n2,0\n"
                         "BITMAP none_$$$PLAT$$$.mbm\n3,0\n");
    ASSERT_TRUE(XrBitmapLoader::load_index(XrString("a.def")));
    XrBitmap platform(1, false), generic(2, false), none(3, false);
    EXPECT_EQ(platform.width(), 6);
    EXPECT_EQ(generic.width(), 8);
    // A missing picture file does not fail the index; it shows only here, as a null handle and a
    // width of 0.
    EXPECT_EQ(none.bitmap(), nullptr);
    EXPECT_EQ(none.width(), 0);
}

TEST_F(BitmapLoaderTest, SizesComeFromTheHeaderWithoutLoading)
{
    write_mbm("plat_maemo.mbm", {solid(6, 2, 0)});
    write_mbm("generic.mbm", {solid(8, 3, 0)});
    write_index("a.def", "BITMAP icons.mbm\n1,0,masked\n2,2\n9,7\nBITMAP plat_$$$PLAT$$$.mbm\n3,0\n"
                         "BITMAP generic_$$$PLAT$$$.mbm\n4,0\nBITMAP none_$$$PLAT$$$.mbm\n5,0\n");
    ASSERT_TRUE(XrBitmapLoader::load_index(XrString("a.def")));
    struct Case {
        unsigned int id;
        bool found;
        // The three failures differ: id 5 has no file under either name, id 9 asks for bitmap 7 of
        // a file with three, and id 77 has no row.
        int width, height;
    } cases[] = {{1, true, 90, 10}, {2, true, 4, 4}, {3, true, 6, 2}, {4, true, 8, 3},
                 {5, false, 0, 0},   {9, false, 0, 0}, {77, false, 0, 0}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(XrBitmapLoader::get_bitmap_size(c.id, w, h), c.found) << c.id;
        if (c.found) {
            EXPECT_EQ(w, c.width) << c.id;
            EXPECT_EQ(h, c.height) << c.id;
        }
        // Still -1 for found and failed ids alike: asking for a size must not load the picture.
        EXPECT_EQ(loader()->get_reference_count(c.id), -1) << c.id;
    }
    // A loaded picture answers from the cache, as the picture itself says.
    XrBitmap strip(1, false);
    // width() loads the picture, so the next size query meets a cached entry. It takes no
    // reference, and the count stays at the strip's own 1.
    ASSERT_EQ(strip.width(), 90);
    int w = 0, h = 0;
    EXPECT_TRUE(XrBitmapLoader::get_bitmap_size(1, w, h));
    EXPECT_EQ(w, 90);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(loader()->get_reference_count(1), 1);
}

TEST_F(BitmapLoaderTest, MaskedRowsLoadTheNextBitmapAsMask)
{
    write_mbm("nomask.mbm", {solid(4, 4, 0)}, true);
    // The mask of a masked row is the bitmap after its picture. Row 1 takes bitmaps 0 and 1 of
    // icons.mbm; row 2 takes bitmap 2 and would need bitmap 3, row 4 takes bitmap 0 and would need
    // bitmap 1.
    write_index("a.def", "BITMAP icons.mbm\n1,0,masked\n2,2,masked\nBITMAP nomask.mbm\n3,0\n4,0,masked\n");
    ASSERT_TRUE(XrBitmapLoader::load_index(XrString("a.def")));
    XrBitmap masked(1, false);
    ASSERT_NE(masked.bitmap(), nullptr);
    ASSERT_NE(masked.mask(), nullptr);
    EXPECT_NE(masked.mask()->mask, nullptr);

    // Bitmap 3 of icons.mbm and bitmap 1 of nomask.mbm do not exist.
    for (unsigned int id : {2u, 4u}) {
        XrBitmap b(id, false);
        EXPECT_EQ(b.bitmap(), nullptr) << id;
        EXPECT_EQ(b.mask(), nullptr) << id;
        EXPECT_FALSE(b.is_loaded()) << id;
        EXPECT_EQ(loader()->get_reference_count(id), -1) << id;
    }
    // The same picture as row 4 loads when no mask is asked for, so it was the mask that failed
    // there.
    XrBitmap plain(3, false);
    EXPECT_NE(plain.bitmap(), nullptr);
    EXPECT_EQ(plain.mask(), nullptr);
}

TEST_F(BitmapLoaderTest, UnknownIdsStayUnloadedAndAreTriedAgain)
{
    // A failed load is not remembered by the bitmap. The same object finds its picture once an
    // index supplies the row, so bitmaps may be constructed before their index is loaded.
    XrBitmap b(77, false);
    EXPECT_EQ(b.bitmap(), nullptr);
    EXPECT_EQ(b.width(), 0);
    write_index("late.def", "BITMAP icons.mbm\n77,2\n");
    ASSERT_TRUE(XrBitmapLoader::load_index(XrString("late.def")));
    EXPECT_EQ(b.width(), 4);
}

TEST_F(BitmapLoaderTest, IconStrips)
{
    write_index("a.def", "BITMAP icons.mbm\n1,0\n");
    ASSERT_TRUE(XrBitmapLoader::load_index(XrString("a.def")));
    for (int i = 0; i < 4; ++i) {
        // The arguments are id, index in the strip, private or not, and number of icons. 90 / 4 =
        // 22.5 becomes 23, so the icons start at 0, 23, 46 and 69.
        XrIcon icon(1, i, false, 4);
        EXPECT_EQ(icon.icon_width(), 23);
        EXPECT_EQ(icon.icon_height(), 10);
        EXPECT_EQ(icon.x_offset(), 23 * i);
    }
    // With a count of 0 the icons are squares as high as the strip: 10 wide, so index 2 starts at
    // 20. width() still gives the whole strip.
    XrIcon square(1, 2, false, 0);
    EXPECT_EQ(square.icon_width(), 10);
    EXPECT_EQ(square.x_offset(), 20);
    EXPECT_EQ(square.width(), 90);
    XrIcon copy(square);
    EXPECT_EQ(copy.x_offset(), 20);
    // Only square and its copy are left; the icons of the loop gave their references back at the
    // end of each turn.
    EXPECT_EQ(loader()->get_reference_count(1), 2);
}

TEST_F(BitmapLoaderTest, AddedBitmapsArePinned)
{
    XrBitmapHandleRec* image = XrGDI::load_bitmap(xr_from_utf8(dir + "/icons.mbm").c_str(), 2);
    ASSERT_NE(image, nullptr);
    // The loader chooses the id and holds the picture by a pin, which counts as one reference.
    // Without it the picture would have no user yet.
    int id = XrBitmapLoader::add_bitmap(image, nullptr);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(loader()->is_pinned(id));
    EXPECT_EQ(loader()->get_reference_count(id), 1);
    {
        XrBitmap b(id, false);
        EXPECT_EQ(b.bitmap(), image);
        EXPECT_EQ(loader()->get_reference_count(id), 2);
        // Takes back the pin's reference only, 2 to 1; b keeps the picture usable until it goes,
        // and then the count falls to -1.
        XrBitmapLoader::set_pinned(id, false);
        EXPECT_EQ(loader()->get_reference_count(id), 1);
        EXPECT_EQ(XrGDI::get_bitmap_pixel(b.bitmap(), 0, 0), green);
    }
    EXPECT_EQ(loader()->get_reference_count(id), -1);

    // Only the file is set, and the row's default bitmap number picks the single picture of
    // other.mbm, 5 wide.
    XrBitmapLoader::XrIconIdMap row;
    row.bitmap_file = xr_from_utf8(dir + "/other.mbm");
    int icon_id = XrBitmapLoader::add_icon(row);
    // The id of the picture just unloaded is not handed out again.
    EXPECT_EQ(icon_id, id + 1);
    XrBitmap other(icon_id, false);
    EXPECT_EQ(other.width(), 5);
}

TEST_F(BitmapLoaderTest, PinningKeepsAPictureWithoutUsers)
{
    // Both ids name the same picture, but the cache counts by id, so the two halves of the test do
    // not disturb each other.
    write_index("a.def", "BITMAP icons.mbm\n1,2\n2,2\n");
    ASSERT_TRUE(XrBitmapLoader::load_index(XrString("a.def")));
    // Pinned before it is loaded: stays at reference count 0.
    XrBitmapLoader::set_pinned(1, true);
    // Pins do not add up: after two of them, the single unpin below is enough to unload the
    // picture.
    XrBitmapLoader::set_pinned(1, true);
    {
        XrBitmap b(1, false);
        EXPECT_TRUE(b.load());
    }
    // A pin set before the load takes no reference. b's 1 falls to 0, and only the pin keeps the
    // picture from being unloaded.
    EXPECT_EQ(loader()->get_reference_count(1), 0);
    XrBitmapLoader::set_pinned(1, false);
    EXPECT_EQ(loader()->get_reference_count(1), -1);

    // Pinned while in use: unpinning leaves the user's picture alone.
    XrBitmap user(2, false);
    ASSERT_NE(user.bitmap(), nullptr);
    // On a loaded picture the pin does take a reference, 1 to 2, and unpinning gives it back.
    XrBitmapLoader::set_pinned(2, true);
    EXPECT_EQ(loader()->get_reference_count(2), 2);
    XrBitmapLoader::set_pinned(2, false);
    EXPECT_EQ(loader()->get_reference_count(2), 1);
    EXPECT_EQ(XrGDI::get_bitmap_pixel(user.bitmap(), 3, 3), green);
}

TEST_F(BitmapLoaderTest, PinnedBeforeLoadAndUnpinnedWhileInUseStaysLoaded)
{
    // The route provider's flow: pin the ids of a search, keep copies of the
    // pictures as members, unpin when the route is cleared.
    write_index("a.def", "BITMAP icons.mbm\n1,2\n");
    ASSERT_TRUE(XrBitmapLoader::load_index(XrString("a.def")));
    XrBitmapLoader::set_pinned(1, true);
    XrBitmap member;
    {
        XrBitmap used(1, false);
        ASSERT_NE(used.bitmap(), nullptr);
        // The copy takes a second reference, so when used goes out of scope the count falls to 1
        // and not to 0.
        member = used;
    }
    EXPECT_EQ(loader()->get_reference_count(1), 1);
    // This pin came before the load and holds no reference, so unpinning must not take one away:
    // going from 1 to 0 would unload the picture while member still shows it.
    XrBitmapLoader::set_pinned(1, false);
    EXPECT_FALSE(loader()->is_pinned(1));
    EXPECT_EQ(loader()->get_reference_count(1), 1);
    ASSERT_NE(member.bitmap(), nullptr);
    EXPECT_EQ(XrGDI::get_bitmap_pixel(member.bitmap(), 2, 2), green);
    member = XrBitmap();
    EXPECT_EQ(loader()->get_reference_count(1), -1);
}

TEST_F(BitmapLoaderTest, CopiesShareOwnedHandlesUntilTheLastLetsGo)
{
    write_index("a.def", "BITMAP icons.mbm\n1,2\n");
    ASSERT_TRUE(XrBitmapLoader::load_index(XrString("a.def")));
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2);
    // The fill value is red, green, blue, alpha: opaque green, the same colour as the private
    // load, so both cases expect the same pixel.
    gdk_pixbuf_fill(pb, 0x00FF00FF);
    const std::string png = dir + "/picture.png";
    ASSERT_TRUE(gdk_pixbuf_save(pb, png.c_str(), "png", nullptr, nullptr));
    g_object_unref(pb);

    // Owned handles of both kinds: a private load and an image file.
    std::unique_ptr<XrBitmap> file(XrGDI::load_bitmap_file(xr_from_utf8(png).c_str()));
    ASSERT_NE(file, nullptr);
    auto private_load = std::make_unique<XrBitmap>(1, true);
    ASSERT_TRUE(private_load->load());
    // The cases refer to the two owners instead of taking them over, so resetting a source in the
    // loop destroys the original bitmap while its copies live on.
    struct {
        const char* name;
        std::unique_ptr<XrBitmap>& source;
        XrColorHandle pixel;
    } cases[] = {{"image file", file, green}, {"private load", private_load, green}};
    for (auto& c : cases) {
        XrBitmapHandleRec* image = c.source->bitmap();
        XrBitmap member;
        member = *c.source; // "copy it into a member"
        XrBitmap second(*c.source);
        EXPECT_TRUE(member.owns_handles()) << c.name;
        // The original goes first. The copies must still hold the very same handle, not a reloaded
        // one.
        c.source.reset();
        EXPECT_EQ(member.bitmap(), image) << c.name;
        EXPECT_EQ(XrGDI::get_bitmap_pixel(member.bitmap(), 1, 1), c.pixel) << c.name;
        member = XrBitmap();
        EXPECT_EQ(XrGDI::get_bitmap_pixel(second.bitmap(), 0, 0), c.pixel) << c.name;
        const XrBitmap& alias = second;
        // By now second is the only holder, so an assignment that released the old handles before
        // taking the new ones would delete the picture it is about to keep.
        second = alias; // self-assignment keeps the handles
        XrBitmap third(second);
        second.free_handles(); // the other holder keeps them
        EXPECT_EQ(XrGDI::get_bitmap_pixel(third.bitmap(), 0, 1), c.pixel) << c.name;
    } // the last holders delete the handles (ASan checks that it is once)
    EXPECT_EQ(loader()->get_reference_count(1), -1); // private loads never enter the cache
}

TEST_F(BitmapLoaderTest, ShutdownWaitsForTheLastUser)
{
    write_index("a.def", "BITMAP icons.mbm\n1,2\n2,0\n");
    ASSERT_TRUE(XrBitmapLoader::load_index(XrString("a.def")));
    // Pinned before it is loaded, so after free_handles below id 2 stays cached at 0, with no
    // user. That leaves b as the only user when the loader shuts down.
    XrBitmapLoader::set_pinned(2, true);
    auto b = std::make_unique<XrBitmap>(1, false);
    ASSERT_NE(b->bitmap(), nullptr);
    XrBitmap pinned(2, false);
    ASSERT_TRUE(pinned.load());
    pinned.free_handles();
    XrBitmapLoader::shutdown();
    // The instance is gone for new callers at once, although b still keeps the loader object
    // itself alive.
    EXPECT_EQ(XrBitmapLoader::get_instance(), nullptr);
    // The static operations do nothing now.
    EXPECT_FALSE(XrBitmapLoader::load_index(XrString("a.def")));
    // Without an instance the adding calls give -1, which is no valid id, and set_pinned below
    // simply returns.
    EXPECT_EQ(XrBitmapLoader::add_bitmap(nullptr, nullptr), -1);
    EXPECT_EQ(XrBitmapLoader::add_icon(XrBitmapLoader::XrIconIdMap()), -1);
    XrBitmapLoader::set_pinned(1, true);
    // The loader lives on for b; the pinned picture went at shutdown.
    XrBitmapLoader* kept = b->get_loader();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->get_reference_count(1), 1);
    EXPECT_EQ(kept->get_reference_count(2), -1);
    EXPECT_EQ(XrGDI::get_bitmap_pixel(b->bitmap(), 0, 0), green);
    b.reset(); // the last release destroys the loader (the leak check sees it)
}

TEST_F(BitmapLoaderTest, InitializeTwiceKeepsTheInstance)
{
    XrBitmapLoader* first = loader();
    // A second start reports success but does not replace the loader, so pointers to it stay
    // valid.
    EXPECT_TRUE(XrBitmapLoader::initialize(XrString("/elsewhere"), XrString("other")));
    EXPECT_EQ(loader(), first);
}

TEST_F(BitmapLoaderTest, DrawsAMaskedIcon)
{
    write_index("a.def", "BITMAP icons.mbm\n1,0,masked\n");
    ASSERT_TRUE(XrBitmapLoader::load_index(XrString("a.def")));
    XrTestDC target(120, 30, white);
    XrBitmap b(1, false);
    XrGDI::draw_bitmap_object(target.dc, 10, 5, &b, true);
    XrTestPixels px(target.dc);
    // The mask lets the left half (45 x 10) through.
    EXPECT_EQ(px.count(red), 45 * 10);
    // The ink runs from (10, 5) to 10 + 45 = 55 and 5 + 10 = 15, right and bottom edges not
    // included.
    EXPECT_EQ(px.ink(white), XrRectangle(10, 5, 55, 15));
    // Without the mask the whole strip is drawn over the first picture, so all 900 of its pixels
    // are red.
    XrGDI::draw_bitmap_object(target.dc, 10, 5, &b, false);
    EXPECT_EQ(XrTestPixels(target.dc).count(red), 90 * 10);
}

// A deferred load is cached as loaded, its size known and its pixels not
// decoded until drawn; a later request shares it and draws the same.
TEST_F(BitmapLoaderTest, DeferredLoadsDecodeWhenFirstDrawn)
{
    write_index("a.def", "BITMAP icons.mbm\n1,0,masked\n");
    ASSERT_TRUE(XrBitmapLoader::load_index(XrString("a.def")));
    XrIcon first;
    ASSERT_TRUE(XrBitmapLoader::load_bitmap_internal(1, first, false, XrBitmapLoader::Deferred));
    EXPECT_EQ(XrSize(first.width(), first.height()), XrSize(90, 10));
    ASSERT_NE(first.bitmap(), nullptr);
    ASSERT_NE(first.mask(), nullptr);
    // The handle records exist already, but their pixel and mask data are still null; that is how
    // a deferred picture differs from a decoded one.
    EXPECT_EQ(first.bitmap()->buffer, nullptr);
    EXPECT_EQ(first.mask()->mask, nullptr);
    EXPECT_EQ(loader()->get_reference_count(1), 1);

    // An ordinary request for the same id gets the record of the deferred load, not a second copy.
    XrBitmap later(1, false);
    EXPECT_EQ(later.bitmap(), first.bitmap());
    EXPECT_EQ(loader()->get_reference_count(1), 2);
    XrTestDC target(120, 30, white);
    XrGDI::draw_bitmap_object(target.dc, 10, 5, &later, true);
    XrTestPixels px(target.dc);
    EXPECT_EQ(px.count(red), 45 * 10);
    EXPECT_EQ(px.ink(white), XrRectangle(10, 5, 55, 15));
    // Drawing through later filled in the mask that first sees, since both hold the same record.
    EXPECT_NE(first.mask()->mask, nullptr);
}

} // namespace
