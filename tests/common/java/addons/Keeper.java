import com.kestrovatech.PropertyBag;
import com.kestrovatech.map.Point;
import com.kestrovatech.map.Polyline;
import com.kestrovatech.ui.Command;
import com.kestrovatech.ui.ListModelString;
import com.kestrovatech.ui.ListRendererString;

// Holds one object of each kind that has a native half, still reachable
// when the VM ends, so that no finaliser frees them.
public class Keeper {
    static Object[] kept;

    public static void keep()
    {
        PropertyBag outer = new PropertyBag();
        PropertyBag inner = new PropertyBag();
        inner.add(1, 7);
        outer.add(2, inner);
        Polyline line = new Polyline(3, 0, 0, 255);
        line.addPointWGS84(31.0, -24.0);
        line.addPointWGS84(31.1, -24.1);
        ListModelString model = new ListModelString();
        model.add("row");
        kept = new Object[] {
            new Point(31.0, -24.0, 5, 255, 0, 0), line, outer, outer.getPropertyBag(2, 0), model,
            new ListRendererString(), new Command(1, "OK"),
        };
    }
}
