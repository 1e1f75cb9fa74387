import com.kestrovatech.GPSLocation;
import com.kestrovatech.PropertyBag;
import com.kestrovatech.map.Point;

// Loops of calls to the add-on classes' natives, each n calls.
public class BenchNatives {
    // PropertyBag.getInt: reads the bag's handle.
    public static int bag(int n) {
        PropertyBag b = new PropertyBag();
        b.add(1, 7);
        int sum = 0;
        for (int i = 0; i < n; ++i)
            sum += b.getInt(1, 0);
        return sum;
    }

    // MapObject.setColor on a point: reads the object's handle.
    public static int colour(int n) {
        Point p = new Point(52.5, 13.25, 4, 10, 20, 30);
        for (int i = 0; i < n; ++i)
            p.setColor(i & 255, 1, 2);
        return n;
    }

    // GPSLocation.getLocation: a new object whose five fields the native writes.
    public static int location(int n) {
        int fixes = 0;
        for (int i = 0; i < n; ++i)
            if (GPSLocation.getLocation().hasFix())
                ++fixes;
        return fixes;
    }
}
