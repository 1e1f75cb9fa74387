// Hostile add-on: a class whose static initialiser throws, used again
// afterwards (arrays of it, type checks, its static field and method, its
// class by name); each later use ends in an exception the add-on catches
// (NoClassDefFoundError; ClassNotFoundException by name), never in the
// navigator's end.
public class BadInit implements com.kestrovatech.KestrovaPlugin {
    static class Bad {
        static int value = 1 / zero();

        static int zero() { return 0; }

        static int twice(int x) { return 2 * x; }
    }

    interface Use { Object run() throws Exception; }

    static void attempt(String name, Use u)
    {
        try {
            System.out.println("badinit: " + name + " returned " + u.run());
        } catch (Throwable t) {
            System.out.println("badinit: " + name + " threw " + t.getClass().getName() + ": " + t.getMessage());
        }
    }

    public void init()
    {
        final Object plain = new Object();
        final Object nothing = null;
        attempt("Bad.value", new Use() { public Object run() { return new Integer(Bad.value); } });
        attempt("new Bad[1]", new Use() { public Object run() { return new Bad[1]; } });
        attempt("new Bad[1][1]", new Use() { public Object run() { return new Bad[1][1]; } });
        attempt("instanceof Bad", new Use() { public Object run() { return new Boolean(plain instanceof Bad); } });
        attempt("(Bad) null", new Use() { public Object run() { return (Bad) nothing; } });
        attempt("Bad.value again", new Use() { public Object run() { return new Integer(Bad.value); } });
        attempt("Class.forName", new Use() { public Object run() throws Exception { return Class.forName("BadInit$Bad"); } });
        attempt("Bad.twice", new Use() { public Object run() { return new Integer(Bad.twice(2)); } });
        System.out.println("badinit: done");
    }
}
