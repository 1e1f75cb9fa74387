// Doubles and floats through the interpreter's conversions and arithmetic,
// printed as their bits (the class library's text of numbers is its own):
// edge values, a pseudo-random sweep of bit patterns, and parsing where the
// library's decimal parser and OpenJDK's agree.
public class FloatText {
    static long seed = 0x2545F4914F6CDD1DL;

    static long next() {
        seed ^= seed << 13;
        seed ^= seed >>> 7;
        seed ^= seed << 17;
        return seed;
    }

    public static void main(String[] args) {
        double[] ds = { Double.MIN_VALUE, -Double.MIN_VALUE, Double.MAX_VALUE, 2.2250738585072014E-308,
                        2.225073858507201E-308, 1e23, 9.999999999999999E22, 2e23, 2.82879384806159E17,
                        1.0E7, 9999999.999999998, 0.001, 0.0009999999999999998, 1e-5, 123456789012345678.0,
                        4.35, 0.1 + 0.2, 1.0 / 3, 2.0 / 3, 100.0, 1e16, 1e17, 9007199254740993.0,
                        4611686018427387904.0, 9.223372036854776E18, 1e-300 * 1e-10, 5e-324 * 3 };
        for (int i = 0; i < ds.length; i++)
            System.out.println("d " + Bits.of(ds[i]) + " " + Bits.of(-ds[i]) + " " + Bits.of((float) ds[i]) + " " + (long) ds[i]);
        float[] fs = { Float.MIN_VALUE, Float.MAX_VALUE, 1.17549435E-38f, 1e10f, 3.0e-5f, 16777216f, 16777217f,
                       0.3f, 1.1f, 1e7f, 9999999f, 0.001f, 8.5e37f, 3.8685653E25f, 3.8685676E25f,
                       3.8685713E25f, 3.8685736E25f };
        for (int i = 0; i < fs.length; i++)
            System.out.println("f " + Bits.of(fs[i]) + " " + Bits.of((double) fs[i]) + " " + (int) fs[i]);
        StringBuffer b = new StringBuffer();
        for (int i = 0; i < 4000; i++) {
            long bits = next();
            double d = Double.longBitsToDouble(bits);
            b.append(Bits.of((float) d)).append(' ');
            if ((i & 7) == 0) {
                b.append(Bits.of((double) (bits >>> (i % 60)))).append(' ');
                b.append(Bits.of(d * 1e-3)).append(' ');
            }
            if (i % 20 == 19) {
                System.out.println(b.toString());
                b.setLength(0);
            }
        }
        for (int i = 0; i < 2000; i++) {
            int bits = (int) next();
            float f = Float.intBitsToFloat(bits);
            b.append(Bits.of((double) f)).append(' ').append(Bits.of(f * 3.0f)).append(' ');
            if ((i & 7) == 0)
                b.append(Bits.of((float) (bits >>> (i % 30)))).append(' ');
            if (i % 20 == 19) {
                System.out.println(b.toString());
                b.setLength(0);
            }
        }
        String[] texts = { "1e400", "-1e-400", ".5", "5.", ".", "1e", "+NaN", "-Infinity",
                           "2.5x", "1_0", "2.5f", "7D", "-0", "1E-2", "123456789012345678901234567890" };
        for (int i = 0; i < texts.length; i++) {
            String d, f;
            try {
                d = Bits.of(Double.parseDouble(texts[i]));
            } catch (NumberFormatException e) {
                d = "NumberFormatException";
            }
            try {
                f = Bits.of(Float.parseFloat(texts[i]));
            } catch (NumberFormatException e) {
                f = "NumberFormatException";
            }
            System.out.println("parse \"" + texts[i] + "\": " + d + " " + f);
        }
    }
}
