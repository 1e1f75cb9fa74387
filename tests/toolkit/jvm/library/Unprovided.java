// Calls one native that the class library does not provide, named by the
// argument; the VM ends the program.
public class Unprovided {
    public static void main(String[] args) throws Exception {
        String which = args[0];
        System.out.println("calling " + which);
        if (which.equals("title"))
            Character.toTitleCase('a');
        else if (which.equals("interfaces"))
            String.class.getInterfaces();
        else if (which.equals("hidden"))
            new java.io.File("/").isHidden();
        else if (which.equals("encoding"))
            new java.io.InputStreamReader(System.in).getEncoding();
        else if (which.equals("stack"))
            Thread.dumpStack();
        System.out.println("returned");
    }
}
