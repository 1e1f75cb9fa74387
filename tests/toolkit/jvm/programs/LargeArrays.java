// Arrays of more than half a generation made after some garbage, round
// after round: each one needs the garbage collected first (at a 4 MB heap a
// generation holds 1 MB), and the dead arrays of earlier rounds too.
public class LargeArrays {
    public static void main(String[] args) {
        long sum = 0;
        int rounds = 12;
        for (int round = 0; round < rounds; round++) {
            for (int i = 0; i < 500; i++) {
                byte[] garbage = new byte[1000];
                garbage[i] = (byte) i;
                sum += garbage.length;
            }
            byte[] large = new byte[600000];
            large[round] = (byte) round;
            large[large.length - 1] = 1;
            sum += large.length + large[round] + large[large.length - 1];
        }
        System.out.println("large arrays: " + rounds + " rounds, sum " + sum);
    }
}
