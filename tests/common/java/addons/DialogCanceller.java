import com.kestrovatech.CommonDialogs;
import com.kestrovatech.CommonDialogs$ListItem;
import com.kestrovatech.KestrovaPlugin;
import com.kestrovatech.Location;
import com.kestrovatech.Navigator;
import com.kestrovatech.UserCancelledException;

// Asks each kind of the application's dialogs in turn, for the user to
// cancel; a cancelled number or text query reaches its catch clause as a
// UserCancelledException. Then it looks an address of the demo map up.
public class DialogCanceller implements KestrovaPlugin {
    public void init()
    {
        say("number?");
        try {
            say("number " + CommonDialogs.intQueryDialog("Pick a number", "How many?", 5, 0, 10));
        } catch (UserCancelledException e) {
            say("number cancelled " + e.getClass().getName());
        }
        say("text?");
        try {
            say("text " + CommonDialogs.stringQueryDialog("Type a name", "Name"));
        } catch (UserCancelledException e) {
            say("text cancelled " + e.getClass().getName());
        }
        say("show or exit?");
        say("show " + CommonDialogs.boolQueryDialog("Show the harbour?", "Old Harbour", CommonDialogs.BUTTONS_SHOW_EXIT));
        say("list?");
        CommonDialogs$ListItem[] items = new CommonDialogs$ListItem[] { new CommonDialogs$ListItem("north", "up"),
                                                                        new CommonDialogs$ListItem("south", "down") };
        say("list " + CommonDialogs.listQueryDlg("Choose a way", items));
        say("note?");
        CommonDialogs.infoMessageDlg("A note", "Closing it");
        say("note closed");
        Location found = Navigator.findAddress("Orchard Street", "Atlantis", 11);
        Location missing = Navigator.findAddress("No Such Street", "Atlantis", 1);
        say("address " + (found != null) + " " + (missing == null) + " "
            + (found != null && Math.abs(found.getLatitude() - 31.0) < 0.02 && Math.abs(found.getLongitude() + 24.0) < 0.02));
    }

    static void say(String s) { System.out.println("canceller: " + s); }
}
