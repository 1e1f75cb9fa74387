// Class.forName: classes that are there (loaded and initialised) and ones
// that are not. (A class whose initialiser fails is in library/LangCore.)
public class ForName {
    static class Present {
        static int v = 5;
    }

    static void load(String name) {
        try {
            Class c = Class.forName(name);
            System.out.println("loaded " + c.getName());
        } catch (ClassNotFoundException e) {
            System.out.println("not found " + name);
        }
    }

    public static void main(String[] args) {
        load("ForName$Present");
        System.out.println("present " + Present.v);
        load("java.lang.String");
        load("Nowhere");
        load("no.such.pkg.Thing");
    }
}
