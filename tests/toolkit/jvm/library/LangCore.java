// Object, Class, ClassLoader, System, Runtime, Thread and StackTraceElement
// as this VM's class library defines them.
public class LangCore {
    static boolean fail = true;

    static class Plain {
        int a = 1;
        Object ref;

        Object copy() throws CloneNotSupportedException {
            return clone();
        }
    }

    static class Faulty {
        static {
            if (LangCore.fail)
                throw new IllegalStateException("no");
        }
    }

    static class Finder extends ClassLoader {
        Class find(String name) {
            return findLoadedClass(name);
        }
    }

    static void forName(String name) {
        try {
            System.out.println("forName " + name + ": " + Class.forName(name).getName());
        } catch (ClassNotFoundException e) {
            System.out.println("forName " + name + ": ClassNotFoundException " + e.getMessage());
        } catch (Throwable t) {
            System.out.println("forName " + name + ": " + t.getClass().getName());
        }
    }

    static void property(String key) {
        String v = System.getProperty(key);
        System.out.println("property " + key + ": " + (v == null ? "null" : "[" + (v.equals("\n") ? "\\n" : v) + "]"));
    }

    static String copy(int from, int to, int n) {
        int[] a = { 0, 1, 2, 3, 4, 5, 6, 7 };
        System.arraycopy(a, from, a, to, n);
        StringBuffer b = new StringBuffer();
        for (int i = 0; i < a.length; i++)
            b.append(a[i]);
        return b.toString();
    }

    static String arraycopy(Object src, Object dst, int n) {
        try {
            System.arraycopy(src, 0, dst, 0, n);
            return "copied";
        } catch (RuntimeException e) {
            return e.getClass().getName();
        }
    }

    public static void main(String[] args) throws Exception {
        Object o = new Object();
        System.out.println("hash " + o.hashCode() + " " + new Object().hashCode() + " " + System.identityHashCode("s")
                           + " " + System.identityHashCode(null));
        System.out.println("equals " + o.equals(o) + " " + o.equals(new Object()) + " " + o.equals(null));
        Plain p = new Plain();
        p.ref = "kept";
        Plain q = (Plain) p.copy();
        System.out.println("clone without Cloneable " + (q != p) + " " + q.a + " " + (q.ref == p.ref));
        int[] empty = new int[0];
        int[] emptyCopy = (int[]) empty.clone();
        Object[] refs = { "a", "b" };
        Object[] refsCopy = (Object[]) refs.clone();
        System.out.println("array clones " + (emptyCopy != empty) + " " + emptyCopy.length + " " + (refsCopy != refs) + " "
                           + (refsCopy[0] == refs[0]) + " " + (refsCopy[1] == refs[1]));
        try {
            o.wait();
        } catch (IllegalMonitorStateException e) {
            System.out.println("wait without the monitor: IllegalMonitorStateException");
        }
        try {
            o.notifyAll();
        } catch (IllegalMonitorStateException e) {
            System.out.println("notifyAll without the monitor: IllegalMonitorStateException");
        }

        System.out.println("primitive " + Boolean.class.isPrimitive() + " " + Integer.class.isPrimitive() + " "
                           + Void.class.isPrimitive() + " " + String.class.isPrimitive() + " " + int[].class.isPrimitive());
        System.out.println("toString " + Boolean.class + " " + Byte.class + " " + Character.class + " " + Short.class + " "
                           + Integer.class + " " + Long.class + " " + Float.class + " " + Double.class + " " + Void.class);
        System.out.println("toString " + String.class + " " + Runnable.class + " " + LangCore.class + " " + int[].class
                           + " " + String[].class);
        System.out.println("getName " + String.class.getName() + " " + Integer.class.getName() + " " + String[].class.getName());
        System.out.println("assertions " + LangCore.class.desiredAssertionStatus());
        forName("java.lang.String");
        forName("LangCore$Plain");
        forName("Nowhere");
        forName("LangCore$Faulty");
        forName("LangCore$Faulty");
        try {
            Class.forName(null);
        } catch (NullPointerException e) {
            System.out.println("forName null: NullPointerException");
        }
        System.out.println("assignable " + Object.class.isAssignableFrom(String.class) + " "
                           + String.class.isAssignableFrom(Object.class) + " " + Runnable.class.isAssignableFrom(Thread.class));
        try {
            Object.class.isAssignableFrom(null);
        } catch (NullPointerException e) {
            System.out.println("isAssignableFrom null: NullPointerException");
        }
        System.out.println("interface " + Runnable.class.isInterface() + " " + String.class.isInterface() + " array "
                           + int[].class.isArray() + " " + String.class.isArray());
        System.out.println("superclass " + Object.class.getSuperclass() + " " + Runnable.class.getSuperclass() + " "
                           + String.class.getSuperclass().getName() + " " + String[].class.getSuperclass().getName());
        System.out.println("component " + String[].class.getComponentType().getName() + " " + String.class.getComponentType());
        System.out.println("modifiers " + LangCore.class.getModifiers() + " " + Runnable.class.getModifiers() + " "
                           + String[].class.getModifiers());
        System.out.println("class loader " + LangCore.class.getClassLoader());
        Finder finder = new Finder();
        System.out.println("findLoadedClass " + finder.find("java/lang/String").getName() + " " + finder.find("java.lang.String")
                           + " " + finder.find("NeverLoaded"));
        try {
            finder.find(null);
        } catch (NullPointerException e) {
            System.out.println("findLoadedClass null: NullPointerException");
        }

        property("file.separator");
        property("path.separator");
        property("line.separator");
        property("os.name");
        property("java.ext.dirs");
        property("java.version");
        property("os.nam");
        try {
            System.getProperty(null);
        } catch (NullPointerException e) {
            System.out.println("getProperty null: NullPointerException");
        }
        try {
            System.setOut(null);
        } catch (NullPointerException e) {
            System.out.println("setOut null: NullPointerException");
        }
        System.out.println("arraycopy overlap " + copy(0, 2, 5) + " " + copy(2, 0, 5) + " " + copy(3, 3, 0));
        System.out.println("arraycopy " + arraycopy(new int[2], new long[2], 1) + " " + arraycopy(new int[2], new int[3], 2) + " "
                           + arraycopy("ab", new int[2], 1) + " " + arraycopy(new int[2], new int[1], 2) + " "
                           + arraycopy(null, new int[1], 0) + " " + arraycopy(new String[] { "x" }, new Object[1], 1) + " "
                           + arraycopy(new int[2], new int[2], -1));
        System.out.println("time " + (System.currentTimeMillis() > 1000000000000L));

        Runtime r = Runtime.getRuntime();
        System.out.println("runtime " + (r != Runtime.getRuntime()) + " processors " + r.availableProcessors() + " max is total "
                           + (r.maxMemory() == r.totalMemory()) + " free below total " + (r.freeMemory() <= r.totalMemory()));
        int before = org.kotools.kojvm.KoJvm.getGCCount();
        r.gc();
        System.out.println("gc collects every generation " + (org.kotools.kojvm.KoJvm.getGCCount() - before));

        Thread t = new Thread();
        t.setPriority(10);
        System.out.println("priority " + t.getPriority() + " " + Thread.currentThread().getPriority());
        t.start();
        try {
            t.start();
        } catch (IllegalThreadStateException e) {
            System.out.println("second start: IllegalThreadStateException");
        }
        System.out.println("current thread " + (Thread.currentThread() != null) + " active " + (Thread.activeCount() >= 1));

        Throwable here = new Throwable();
        StackTraceElement top = here.getStackTrace()[0];
        System.out.println("stack " + top.getClassName() + " " + top.getMethodName() + " " + top.getFileName() + " "
                           + top.getLineNumber());
        StackTraceElement[] trace = new Exception("deep").getStackTrace();
        System.out.println("frames " + trace.length + " " + trace[0].getMethodName());

        // A thread that has ended is not started again either.
        final int[] runs = { 0 };
        Thread once = new Thread() {
            public void run() {
                runs[0]++;
            }
        };
        once.start();
        once.join();
        try {
            once.start();
            System.out.println("start after the end: started");
        } catch (IllegalThreadStateException e) {
            System.out.println("start after the end: IllegalThreadStateException");
        }
        once.join();
        System.out.println("runs " + runs[0] + " alive " + once.isAlive());
    }
}
