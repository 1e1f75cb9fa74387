// A live set of a given size that slowly turns over while short-lived
// objects and arrays are made at a steady rate: the collector's work is the
// live set, the allocator's the garbage.
// Arguments: the live set in MB (1 KB arrays held by one array), the
// garbage in MB (default 1 and 2000).
public class BenchLive {
    static final class Node {
        Node next;
        int value;
        Node(int value, Node next) { this.value = value; this.next = next; }
    }
    public static void main(String[] args) {
        int liveMb = args.length > 0 ? Integer.parseInt(args[0]) : 1;
        int garbageMb = args.length > 1 ? Integer.parseInt(args[1]) : 2000;
        int[][] live = new int[liveMb * 1024][];
        for (int i = 0; i < live.length; i++)
            live[i] = new int[250];
        long sum = 0;
        long rounds = (long) garbageMb * 1024;
        Node list = null;
        for (long r = 0; r < rounds; r++) {
            // about 1 KB of garbage a round: short lists of small nodes and arrays
            for (int k = 0; k < 8; k++) {
                int[] a = new int[(k * 7 + (int) r) & 31];
                list = new Node(a.length, (k & 3) == 0 ? null : list);
                sum += list.value;
            }
            int[] b = new int[160];
            b[(int) r & 127] = (int) r;
            sum += b.length;
            // every 16th round one live array is replaced
            if ((r & 15) == 0) {
                int at = (int) ((r >> 4) * 7919 % live.length);
                int[] n = new int[250];
                n[0] = (int) r;
                live[at] = n;
            }
        }
        for (int i = 0; i < live.length; i++)
            sum += live[i][0];
        System.out.println(sum);
    }
}
