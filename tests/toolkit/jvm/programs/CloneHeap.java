// Clones arrays of references and objects with reference fields while the
// heap churns: a clone made when the young generation is full lands in an
// older one, and what it refers to must stay reachable through it across
// the collections that follow.
public class CloneHeap {
    static final class Cell implements Cloneable {
        Object first;
        Cell next;
        int[] numbers;
        int id;

        Cell(int id) {
            this.id = id;
        }

        Cell copy() {
            try {
                return (Cell) clone();
            } catch (CloneNotSupportedException e) {
                throw new InternalError();
            }
        }
    }

    static long check(Object[] a, int round) {
        long sum = 0;
        for (int i = 0; i < a.length; i++) {
            if (i % 7 != 0) {
                if (a[i] != null)
                    throw new RuntimeException("slot " + i + " of round " + round + " not null");
                continue;
            }
            int[] e = (int[]) a[i];
            if (e[0] != round || e[1] != i)
                throw new RuntimeException("slot " + i + " of round " + round + " changed");
            sum += e[0] + e[1];
        }
        return sum;
    }

    static long check(Cell c, int round) {
        if (c.id != round || c.next.id != -round || c.numbers[0] != round * 3 || !c.first.equals("cell " + round))
            throw new RuntimeException("cell of round " + round + " changed");
        return c.id + c.next.id + c.numbers[0] + c.first.hashCode();
    }

    public static void main(String[] args) {
        Object[][] arrays = new Object[32][];
        int[] arrayRounds = new int[32];
        Cell[] cells = new Cell[32];
        Object[][][] nested = new Object[32][][];
        long sum = 0;
        long garbage = 0;
        for (int round = 0; round < 3000; round++) {
            Object[] src = new Object[100 + round % 900];
            for (int i = 0; i < src.length; i += 7)
                src[i] = new int[] { round, i };
            Object[] a = (Object[]) src.clone();
            if (a == src || a.length != src.length)
                throw new RuntimeException("clone of round " + round + " is no copy");
            arrays[round & 31] = a;
            arrayRounds[round & 31] = round;
            nested[round & 31] = (Object[][]) new Object[][] { a, src }.clone();

            Cell c = new Cell(round);
            c.first = "cell " + round;
            c.next = new Cell(-round);
            c.numbers = new int[] { round * 3 };
            Cell copy = c.copy();
            copy.numbers = (int[]) c.numbers.clone();
            cells[round & 31] = copy;

            for (int g = 0; g < 40; g++)
                garbage += new byte[200 + g].length;
            int older = (round + 1) & 31;
            if (arrays[older] != null) {
                sum += check(arrays[older], arrayRounds[older]);
                sum += check((Object[]) nested[older][1], arrayRounds[older]);
                sum += check(cells[older], arrayRounds[older]);
            }
        }
        int[] empty = new int[0];
        int[] emptyCopy = (int[]) empty.clone();
        String[] words = { "one", "two", "three" };
        String[] wordsCopy = (String[]) words.clone();
        System.out.println("clones intact, checksum " + sum + ", garbage " + garbage);
        System.out.println("empty copy distinct " + (emptyCopy != empty) + " length " + emptyCopy.length);
        System.out.println("words " + wordsCopy[0] + " " + wordsCopy[2] + " same strings " + (wordsCopy[1] == words[1]));
    }
}
