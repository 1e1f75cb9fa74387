import java.lang.reflect.Array;

// A heap that live data fills: a native's array that no collection can
// make room for still raises OutOfMemoryError, and finds room once the
// data is let go. Run at a 4 MB heap (under kojvm only: another VM's heap
// holds more).
public class NativeOutOfMemory {
    static String text;
    static byte[] block;

    // The three natives, each for an array of 600 KB: the failures.
    static int attempts() {
        int failed = 0;
        try {
            if (text.toUpperCase().length() != text.length())
                System.out.println("toUpperCase: wrong length");
        } catch (OutOfMemoryError e) {
            failed++;
        }
        try {
            if (((byte[]) block.clone()).length != block.length)
                System.out.println("clone: wrong length");
        } catch (OutOfMemoryError e) {
            failed++;
        }
        try {
            if (((Object[]) Array.newInstance(Object.class, 150000)).length != 150000)
                System.out.println("newInstance: wrong length");
        } catch (OutOfMemoryError e) {
            failed++;
        }
        return failed;
    }

    public static void main(String[] args) {
        char[] c = new char[300000];
        for (int i = 0; i < c.length; i++)
            c[i] = (char) ('a' + i % 26);
        text = new String(c);
        c = null;
        block = new byte[600000];
        Object[] live = new Object[64];
        int kept = 0;
        try {
            while (kept < live.length) {
                live[kept] = new byte[100 * 1024];
                kept++;
            }
        } catch (OutOfMemoryError e) {
        }
        int full = attempts();
        boolean filled = kept < live.length;
        live = null;
        int freed = attempts();
        System.out.println("heap filled " + filled + ", out of memory " + full + " of 3 full, " + freed
                           + " of 3 once freed");
    }
}
