// The VM's own runtime classes as the class library defines them: KoJvm,
// the handle classes and their streams.
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Method;
import org.kotools.ko.io.HandleInputStream;
import org.kotools.ko.io.HandleOutputStream;
import org.kotools.kojvm.KoJvm;

public class RuntimeClasses {
    static Method declared(Class c, String name) {
        Method[] ms = c.getDeclaredMethods();
        for (int i = 0; i < ms.length; i++)
            if (ms[i].getName().equals(name))
                return ms[i];
        return null;
    }

    static String thrown(Throwable t) {
        return t.getClass().getName() + (t.getMessage() != null ? " " + t.getMessage() : "");
    }

    public static void main(String[] args) throws Exception {
        KoJvm.debug("not printed");
        KoJvm.debug(7);
        KoJvm.debug(7L);
        KoJvm.dumpHeap();
        KoJvm.dumpObject("x");
        System.out.println("time " + (KoJvm.time() > 1000000000) + " " + (KoJvm.time() - System.currentTimeMillis() / 1000 <= 1));

        char[] chars = { 'a', 'b', 'c', 'd', '\u0100', 'f' };
        byte[] bytes = new byte[4];
        KoJvm.convertToLatin1(chars, 2, bytes, 3);
        System.out.println("latin-1 " + bytes[0] + " " + bytes[1] + " " + bytes[2] + " " + bytes[3]);
        int[][] ranges = { { -1, 1 }, { 5, 2 }, { 0, 5 }, { 0, -1 } };
        for (int i = 0; i < ranges.length; i++) {
            try {
                KoJvm.convertToLatin1(chars, ranges[i][0], bytes, ranges[i][1]);
                System.out.println("latin-1 range " + ranges[i][0] + "," + ranges[i][1] + ": done");
            } catch (ArrayIndexOutOfBoundsException e) {
                System.out.println("latin-1 range " + ranges[i][0] + "," + ranges[i][1] + ": " + thrown(e));
            }
        }
        try {
            KoJvm.convertToLatin1(null, 0, bytes, 0);
        } catch (NullPointerException e) {
            System.out.println("latin-1 null: " + thrown(e));
        }

        int before = KoJvm.getGCCount();
        System.gc();
        System.out.println("collections counted " + (KoJvm.getGCCount() > before));
        KoJvm.setDebugGC(false);
        System.out.println("shutting down " + declared(KoJvm.class, "isShuttingDown").invoke(null, new Object[0]));
        try {
            KoJvm.systemStackTrace(null);
        } catch (NullPointerException e) {
            System.out.println("stack of null: " + thrown(e));
        }
        try {
            KoJvm.systemStackTrace(new Thread());
        } catch (NullPointerException e) {
            System.out.println("stack of a thread not started: " + thrown(e));
        }
        System.out.println("own stack " + (KoJvm.systemStackTrace(Thread.currentThread()).length >= 1));
        System.out.println("loadClass " + KoJvm.loadClass("java.lang.String").getName() + " "
                           + KoJvm.loadClass("RuntimeClasses").getName());
        try {
            KoJvm.loadClass("no.such.Thing");
        } catch (Exception e) {
            System.out.println("loadClass missing: " + thrown(e));
        }
        try {
            KoJvm.loadClass(null);
        } catch (NullPointerException e) {
            System.out.println("loadClass null: " + thrown(e));
        }

        Method copy = declared(Class.forName("org.kotools.ko.io.Handle"), "copy");
        try {
            copy.invoke(null, new Object[] { new Long(0) });
        } catch (NullPointerException e) {
            System.out.println("copy of no handle: " + thrown(e));
        }
        long err = ((Long) declared(Class.forName("org.kotools.kojvm.KoJvmSystemStreams"), "getSystemErrStreamHandle")
                        .invoke(null, new Object[0])).longValue();
        System.out.println("standard error handle " + (err != 0) + " copy is the same " + (((Long) copy.invoke(null, new Object[] {
                               new Long(err) })).longValue() == err));
        HandleOutputStream out = new HandleOutputStream(err);
        out.write(new byte[0]);
        try {
            out.write(new byte[2], 1, 2);
        } catch (ArrayIndexOutOfBoundsException e) {
            System.out.println("write range: " + thrown(e));
        }
        try {
            out.write(null);
        } catch (NullPointerException e) {
            System.out.println("write null: " + thrown(e));
        }
        out.close();
        out.close();
        try {
            out.write(1);
        } catch (NullPointerException e) {
            System.out.println("write after close: " + thrown(e));
        }

        InputStream in = ClassLoader.getSystemResourceAsStream("RuntimeClasses.class");
        byte[] head = new byte[4];
        System.out.println("resource " + (in instanceof HandleInputStream) + " " + in.read(head, 0, 4) + " "
                           + Integer.toHexString(head[0] & 0xFF) + Integer.toHexString(head[1] & 0xFF)
                           + Integer.toHexString(head[2] & 0xFF) + Integer.toHexString(head[3] & 0xFF));
        int total = 4;
        byte[] rest = new byte[1000];
        for (int n; (n = in.read(rest, 0, rest.length)) > 0;)
            total += n;
        System.out.println("resource ends " + in.read(rest, 0, 10) + " " + in.read() + " " + (total > 1000));
        try {
            in.read(rest, -1, 1);
        } catch (ArrayIndexOutOfBoundsException e) {
            System.out.println("read range: " + thrown(e));
        }
        in.close();
        try {
            in.read();
        } catch (NullPointerException e) {
            System.out.println("read after close: " + thrown(e));
        }
        System.out.println("no such resource " + ClassLoader.getSystemResourceAsStream("no-such-resource"));
    }
}
