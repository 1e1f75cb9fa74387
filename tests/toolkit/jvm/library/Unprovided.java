// Natives that the class library does not provide raise
// UnsatisfiedLinkError naming the method, and the program goes on; an array
// of a primitive type answers the class standing for its element type.
import java.io.File;
import java.io.InputStreamReader;

public class Unprovided {
    static void call(int which) throws Exception {
        switch (which) {
        case 0: String.class.getInterfaces(); break;
        case 1: String.class.getDeclaringClass(); break;
        case 2: String.class.getClasses(); break;
        case 3: String.class.getDeclaredClasses(); break;
        case 4: Character.toTitleCase('a'); break;
        case 5: Character.getDirectionality('a'); break;
        case 6: Character.isMirrored('('); break;
        case 7: Thread.currentThread().countStackFrames(); break;
        case 8: Thread.dumpStack(); break;
        case 9: new File("/").isHidden(); break;
        case 10: new InputStreamReader(System.in).getEncoding(); break;
        default: Unprovided.class.getMethod("main", new Class[] { String[].class }).hashCode(); break;
        }
    }

    public static void main(String[] args) throws Exception {
        for (int i = 0; i <= 11; i++) {
            try {
                call(i);
                System.out.println(i + " returned");
            } catch (UnsatisfiedLinkError e) {
                System.out.println(i + " UnsatisfiedLinkError " + e.getMessage());
            }
        }
        System.out.println("component " + int[].class.getComponentType() + " " + (int[].class.getComponentType() == int.class)
                           + " " + double[].class.getComponentType().isPrimitive() + " " + boolean[][].class.getComponentType());
        System.out.println("goes on");
    }
}
