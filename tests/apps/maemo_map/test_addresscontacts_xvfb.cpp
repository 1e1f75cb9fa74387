// The address dialog's contacts page used as a person would, on the demo
// map while driving: the contacts file in the user folder is listed,
// searched by typing, and a contact's address is navigated to; a bad line
// of the file is skipped; Escape chooses nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "address_run.h"

namespace {

using namespace xr_addr_icons;

class AddressContactsTest : public XrAddressDialogFixture {
protected:
    void SetUp() override
    {
        root.write_file("/home/user/.kestrova/contacts.txt",
                        "Ann Harbour|30.995,-24.005\n"
                        "this line has no address\n"
                        "Bob Orchard|Orchard Street 11, Atlantis\n"
                        "Bob Orchard|Nowhere Lane 3, Atlantis\n");
        XrAddressDialogFixture::SetUp();
    }
    bool routed() const
    {
        return run.wait_screen(40, [](GdkPixbuf* pb) { return xr_route_pixels(pb) > 300; });
    }
    void open_contacts()
    {
        open_dialog();
        ASSERT_TRUE(tap_image(CONTACTS_BUTTON));
        ASSERT_TRUE(wait_image(INFO_ROW)) << run.output(); // the row that starts the search
    }
};

TEST_F(AddressContactsTest, ContactsAreListedSearchedAndNavigatedTo)
{
    open_contacts();
    ASSERT_TRUE(activate_row(INFO_ROW)); // the start row reads the contacts: both are listed
    ASSERT_TRUE(wait_image(CONTACT, 3)) << run.output(); // the field's icon and the two contacts
    EXPECT_TRUE(wait_output("contacts: line without \"NAME|ADDRESS\" skipped: \"this line has no address\""))
        << run.output();
    ASSERT_TRUE(tap_row_entry(CONTACT)); // the search field
    type("orch");
    ASSERT_TRUE(wait_exactly(CONTACT, 2)) << run.output();
    shot("c3bob");
    ASSERT_TRUE(activate_row(CONTACT, 1)); // Bob's addresses behind the back row
    ASSERT_TRUE(wait_image(CONTACT_BACK)) << run.output();
    shot("c4addresses");
    // The address that is not on the map is left out.
    EXPECT_TRUE(wait_output("contacts: address not on the map: \"Nowhere Lane 3, Atlantis\"")) << run.output();
    ASSERT_TRUE(wait_image(CONTACT_PLACE)) << run.output(); // placed by its street and number
    ASSERT_TRUE(activate_row(CONTACT_PLACE));
    EXPECT_TRUE(wait_output("address dialog: chosen \"Bob Orchard\"")) << run.output();
    EXPECT_TRUE(wait_output("address dialog: place chosen")) << run.output();
    EXPECT_TRUE(routed()) << run.output();

    // Ann's place is given in degrees; back from Bob's addresses first.
    open_contacts();
    ASSERT_TRUE(activate_row(INFO_ROW));
    ASSERT_TRUE(wait_image(CONTACT, 3)) << run.output();
    ASSERT_TRUE(activate_row(CONTACT, 2)); // Bob, the second contact
    ASSERT_TRUE(wait_image(CONTACT_BACK)) << run.output();
    ASSERT_TRUE(activate_row(CONTACT_BACK));
    ASSERT_TRUE(wait_image(CONTACT, 3)) << run.output();
    shot("c5back");
    ASSERT_TRUE(activate_row(CONTACT, 1)); // Ann
    ASSERT_TRUE(wait_image(CONTACT_PLACE)) << run.output();
    ASSERT_TRUE(activate_row(CONTACT_PLACE));
    EXPECT_TRUE(wait_output("address dialog: chosen \"Ann Harbour\"")) << run.output();
    EXPECT_TRUE(wait_count("address dialog: place chosen", 2)) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

// Escape on the contacts page, on the contacts and on the addresses, ends
// the dialog with nothing chosen.
TEST_F(AddressContactsTest, EscapeChoosesNothing)
{
    for (int steps : {0, 1, 2}) {
        SCOPED_TRACE(steps);
        const int before = count("address dialog: nothing chosen");
        open_contacts();
        if (steps >= 1) {
            ASSERT_TRUE(activate_row(INFO_ROW));
            ASSERT_TRUE(wait_image(CONTACT, 3)) << run.output();
        }
        if (steps >= 2) {
            ASSERT_TRUE(activate_row(CONTACT, 1));
            ASSERT_TRUE(wait_image(CONTACT_BACK)) << run.output();
        }
        xdo("key Escape");
        EXPECT_TRUE(wait_count("address dialog: nothing chosen", before + 1)) << run.output();
    }
    EXPECT_EQ(count("address dialog: place chosen"), 0) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();
}

} // namespace
