// Prints the bytes the heap's generations hold together, for kojvm's -Xmx.
public class HeapSize {
    public static void main(String[] args) {
        System.out.println(Runtime.getRuntime().totalMemory());
    }
}
