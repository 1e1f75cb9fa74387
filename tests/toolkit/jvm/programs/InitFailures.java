// Classes made by reflection are initialised first: a class whose
// initialiser failed gives NoClassDefFoundError, even through an instance
// its initialiser let out, and one not yet initialised runs its initialiser
// before its constructor. The output is the same under java -Xint.
public class InitFailures {
    static Object leaked;

    static class Bad {
        static int value = 1;

        static {
            leaked = new Bad();
            if (value == 1)
                throw new IllegalStateException("bad start");
        }

        public Bad() {}
    }

    static class Later {
        static {
            System.out.println("Later initialised");
        }

        public Later() { System.out.println("Later constructed"); }
    }

    static void report(String what, Throwable t) { System.out.println(what + ": " + t.getClass().getName()); }

    public static void main(String[] args) {
        for (int round = 0; round < 2; round++) {
            try {
                System.out.println("value " + Bad.value);
            } catch (Throwable t) {
                report("Bad.value", t);
            }
        }
        System.out.println("leaked " + (leaked != null));
        for (int round = 0; round < 2; round++) {
            try {
                leaked.getClass().newInstance();
                System.out.println("Class.newInstance made one");
            } catch (Throwable t) {
                report("Class.newInstance", t);
            }
            try {
                leaked.getClass().getConstructor(new Class[0]).newInstance(new Object[0]);
                System.out.println("Constructor.newInstance made one");
            } catch (Throwable t) {
                report("Constructor.newInstance", t);
            }
        }
        try {
            Class later = new Later[0].getClass().getComponentType();
            System.out.println("component " + later.getName());
            later.newInstance();
            later.newInstance();
        } catch (Throwable t) {
            report("Later", t);
        }
        System.out.println("done");
    }
}
