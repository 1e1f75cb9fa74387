// Floating-point values as the hexadecimal of their bits (NaN and the two
// zeros by name): text that OpenJDK and the class library print alike.
public class Bits {
    static String of(double d) {
        if (d != d)
            return "NaN";
        if (d == 0)
            return 1 / d < 0 ? "-0" : "0";
        return Long.toHexString(Double.doubleToLongBits(d));
    }

    static String of(float f) {
        if (f != f)
            return "NaN";
        if (f == 0)
            return 1 / f < 0 ? "-0" : "0";
        return Integer.toHexString(Float.floatToIntBits(f));
    }
}
