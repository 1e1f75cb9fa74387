// An add-on's kind of work: mostly interpreting (calls, arithmetic, array
// loops, virtual dispatch), with a steady stream of short-lived strings,
// buffers and objects and a live set of a few kilobytes. The time is the
// interpreter's; a collector that does more than the little live data asks
// for shows at once on a small heap.
public class BenchMixed {
    interface Step { int apply(int x); }
    static final class Add implements Step {
        final int k;
        Add(int k) { this.k = k; }
        public int apply(int x) { return x + k; }
    }
    static final class Mul implements Step {
        final int k;
        Mul(int k) { this.k = k; }
        public int apply(int x) { return x * k; }
    }
    static final class Point {
        final int x, y;
        Point(int x, int y) { this.x = x; this.y = y; }
        int dist2(Point o) { int dx = x - o.x, dy = y - o.y; return dx * dx + dy * dy; }
    }

    static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

    static int sieve(boolean[] composite) {
        int n = composite.length, count = 0;
        for (int i = 0; i < n; i++) composite[i] = false;
        for (int i = 2; i < n; i++) {
            if (composite[i]) continue;
            count++;
            for (int j = i + i; j < n; j += i) composite[j] = true;
        }
        return count;
    }

    public static void main(String[] args) {
        int rounds = args.length > 0 ? Integer.parseInt(args[0]) : 60;
        long total = 0;
        boolean[] composite = new boolean[20000];
        String[] names = new String[512];
        int[][] recent = new int[2048][];
        Step[] steps = { new Add(3), new Mul(5), new Add(-7), new Mul(3) };
        for (int r = 0; r < rounds; r++) {
            total += fib(16);
            total += sieve(composite);
            // short-lived strings and buffers
            StringBuffer sb = new StringBuffer();
            for (int i = 0; i < 1000; i++) {
                sb.append("item").append(i).append(';');
                if ((i & 63) == 63) {
                    String s = sb.toString();
                    total += s.length() + s.indexOf("item3");
                    sb = new StringBuffer();
                }
            }
            // small objects, dropped at once
            Point o = new Point(r, -r);
            for (int i = 0; i < 20000; i++) {
                Point p = new Point(i & 255, i >> 4);
                total += p.dist2(o) & 1023;
                total += steps[i & 3].apply(i);
            }
            // a table of a few hundred entries that turns over
            for (int i = 0; i < 200; i++) {
                Integer key = new Integer((r * 200 + i) % 500);
                names[key.hashCode() & 511] = "v" + i;
            }
            // buffers, a few hundred of the latest kept a while
            for (int i = 0; i < 10000; i++) {
                int[] b = new int[64 + (i & 127)];
                b[i & 63] = i;
                if ((i & 1) == 0) recent[(r * 5000 + (i >> 1)) & 2047] = b;
                total += b.length;
            }
            total += names[r & 255].length() + recent[r & 2047].length;
        }
        System.out.println(total);
    }
}
