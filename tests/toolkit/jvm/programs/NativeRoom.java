import java.lang.reflect.Array;

// Natives that allocate an array sized by their data on the navigator's
// 4 MB heap with 1.4 MB alive (and the text or the block they work on):
// each allocation finds room, the garbage of earlier rounds collected
// first. Each line counts the rounds that raised OutOfMemoryError.
public class NativeRoom {
    static long sum;

    static void garbage(int round) {
        for (int i = 0; i < round % 50; i++)
            sum += new byte[1000 + 37 * i].length;
    }

    static void report(String what, int failed) {
        System.out.println(what + ": 200 rounds, " + failed + " out of memory, sum " + sum);
    }

    public static void main(String[] args) {
        byte[][] live = new byte[14][];
        for (int i = 0; i < live.length; i++)
            live[i] = new byte[100 * 1024];
        char[] c = new char[200 * 1000];
        for (int i = 0; i < c.length; i++)
            c[i] = (char) ('a' + i % 26);
        String text = new String(c);
        c = null;
        int failed = 0;
        for (int round = 0; round < 200; round++) {
            garbage(round);
            try {
                byte[] b = text.getBytes();
                sum += b.length + b[round];
            } catch (OutOfMemoryError e) {
                failed++;
            }
        }
        report("getBytes", failed);

        failed = 0;
        for (int round = 0; round < 200; round++) {
            garbage(round);
            try {
                String s = round % 2 == 0 ? text.toUpperCase() : text.toLowerCase();
                sum += s.length() + s.charAt(round);
            } catch (OutOfMemoryError e) {
                failed++;
            }
        }
        report("toUpperCase and toLowerCase", failed);
        text = null;

        byte[] block = new byte[400000];
        block[7] = 7;
        failed = 0;
        for (int round = 0; round < 200; round++) {
            garbage(round);
            try {
                byte[] copy = (byte[]) block.clone();
                sum += copy.length + copy[7];
            } catch (OutOfMemoryError e) {
                failed++;
            }
        }
        report("byte[400000].clone()", failed);
        block = null;

        failed = 0;
        for (int round = 0; round < 200; round++) {
            garbage(round);
            try {
                Object[] a = (Object[]) Array.newInstance(Object.class, 100000);
                sum += a.length + (a[round] == null ? 1 : 0);
            } catch (OutOfMemoryError e) {
                failed++;
            }
        }
        report("Array.newInstance(Object.class, 100000)", failed);
        sum += live.length;
    }
}
