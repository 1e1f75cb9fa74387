import com.kestrovatech.map.Polyline;

// An add-on written to the map API: setOutline takes the width, then the
// red, green and blue of the outline.
public class Outliner {
    public static Polyline line()
    {
        Polyline p = new Polyline(5, 1, 2, 3);
        p.setOutline(3, 10, 20, 30);
        return p;
    }
    // Channels outside 0-255 keep their low 8 bits.
    public static Polyline wide()
    {
        Polyline p = new Polyline(4, -1, 256, 300);
        p.setOutline(2, Integer.MIN_VALUE, 0, Integer.MAX_VALUE);
        p.setColor(-1, 256, 300);
        return p;
    }
}
