// Garbage at a steady rate with a small live set that keeps changing: 4 GB
// of 1 KB arrays while a ring of 256 of them (a quarter of a megabyte) stays
// alive. A collection's work is the ring, whatever the heap's size.
public class BenchGcStress {
    public static void main(String[] args) {
        int[][] ring = new int[256][];
        long sum = 0;
        for (int i = 0; i < 4000000; i++) {
            int[] a = new int[250];
            a[i & 127] = i;
            if ((i & 15) == 0)
                ring[(i >> 4) & 255] = a;
            sum += a.length;
        }
        for (int i = 0; i < ring.length; i++)
            sum += ring[i].length;
        System.out.println(sum);
    }
}
