// Natives that allocate an array sized by their data (String.getBytes) on
// the navigator's 4 MB heap with 1.8 MB alive: each allocation finds room,
// the garbage of earlier rounds collected first.
public class NativeRoom {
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
        long sum = 0;
        for (int round = 0; round < 200; round++) {
            for (int i = 0; i < round % 50; i++)
                sum += new byte[1000 + 37 * i].length;
            try {
                byte[] b = text.getBytes();
                sum += b.length + b[round];
            } catch (OutOfMemoryError e) {
                failed++;
            }
        }
        System.out.println("getBytes: 200 rounds, " + failed + " out of memory, sum " + sum);
    }
}
