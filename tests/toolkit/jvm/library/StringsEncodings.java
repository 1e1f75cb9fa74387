// String's natives and the readers' and writers' encodings as this VM's
// class library defines them.
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.io.OutputStreamWriter;
import java.lang.reflect.Method;

public class StringsEncodings {
    // Hands its bytes out at most 'step' at a time.
    static class Bytes extends InputStream {
        byte[] data;
        int at;
        int step;

        Bytes(int[] values, int step) {
            data = new byte[values.length];
            for (int i = 0; i < values.length; i++)
                data[i] = (byte) values[i];
            this.step = step;
        }

        public int read() {
            return at < data.length ? data[at++] & 0xFF : -1;
        }

        public int read(byte[] b, int off, int len) {
            if (at >= data.length)
                return -1;
            int n = Math.min(Math.min(len, step), data.length - at);
            System.arraycopy(data, at, b, off, n);
            at += n;
            return n;
        }
    }

    // Keeps what is written.
    static class Sink extends OutputStream {
        StringBuffer hex = new StringBuffer();
        int count;
        int sum;

        public void write(int b) {
            b &= 0xFF;
            if (count < 12)
                hex.append(Integer.toHexString(b >> 4)).append(Integer.toHexString(b & 15)).append(' ');
            count++;
            sum = sum * 31 + b;
        }

        public void write(byte[] b, int off, int len) {
            for (int i = 0; i < len; i++)
                write(b[off + i]);
        }
    }

    static String hex(byte[] b) {
        StringBuffer s = new StringBuffer();
        for (int i = 0; i < b.length; i++)
            s.append(Integer.toHexString((b[i] >> 4) & 15)).append(Integer.toHexString(b[i] & 15)).append(i + 1 < b.length ? " " : "");
        return s.toString();
    }

    static String units(String s) {
        StringBuffer b = new StringBuffer();
        for (int i = 0; i < s.length(); i++)
            b.append(i > 0 ? " " : "").append((int) s.charAt(i));
        return b.toString();
    }

    static String bytes(String s, String enc) {
        try {
            return hex(s.getBytes(enc));
        } catch (IOException e) {
            return e.getClass().getName();
        }
    }

    static String string(int[] values, String enc) {
        byte[] b = new byte[values.length];
        for (int i = 0; i < values.length; i++)
            b[i] = (byte) values[i];
        try {
            return units(new String(b, enc));
        } catch (IOException e) {
            return e.getClass().getName();
        } catch (RuntimeException e) {
            return e.getClass().getName();
        }
    }

    static String read(int[] values, int step, String enc) {
        try {
            InputStreamReader r = enc == null ? new InputStreamReader(new Bytes(values, step))
                                              : new InputStreamReader(new Bytes(values, step), enc);
            StringBuffer b = new StringBuffer();
            for (int c = r.read(); c >= 0; c = r.read())
                b.append(b.length() > 0 ? " " : "").append(c);
            return b.toString();
        } catch (IOException e) {
            return e.getClass().getName();
        }
    }

    static String write(String text, String enc) {
        try {
            Sink sink = new Sink();
            OutputStreamWriter w = enc == null ? new OutputStreamWriter(sink) : new OutputStreamWriter(sink, enc);
            w.write(text);
            return w.getEncoding() + ": " + sink.hex + "(" + sink.count + " bytes, " + sink.sum + ")";
        } catch (IOException e) {
            return e.getClass().getName();
        }
    }

    static String thrown(Runnable r) {
        try {
            r.run();
            return "nothing";
        } catch (RuntimeException e) {
            return e.getClass().getName();
        }
    }

    public static void main(String[] args) throws Exception {
        String e = "\u00e9";
        System.out.println("getBytes " + bytes(e, "UTF-8") + " | " + bytes(e, "US-ASCII") + " | " + bytes(e, "iso-8859-1") + " | "
                           + bytes(e, "ISO-LATIN-1") + " | " + bytes(e, "utf-8") + " | " + bytes(e, "UTF8") + " | "
                           + hex("\u00e9\u20ac".getBytes()) + " | " + bytes("\uD83D\uDE00", "UTF-8") + " | "
                           + bytes("a\u07ff\u0800", "UTF-8"));
        System.out.println("new String " + string(new int[] { 0x80 }, "UTF-8") + " | " + string(new int[] { 0xC3 }, "UTF-8")
                           + " | " + string(new int[] { 0xC3, 0x41 }, "UTF-8") + " | "
                           + string(new int[] { 0xF0, 0x9F, 0x98, 0x80 }, "UTF-8") + " | " + string(new int[] { 0xE9 }, "US-ASCII")
                           + " | " + string(new int[] { 0xFE, 0x41 }, "UTF-8") + " | " + string(new int[] { 0x41 }, "UTF8") + " | "
                           + units(new String(new byte[] { (byte) 0xE9, 0x41 })) + " | " + string(new int[] { 0xC3, 0xA9 }, "utf-8"));
        try {
            new String(new byte[2], 1, 2);
        } catch (IndexOutOfBoundsException x) {
            System.out.println("range " + x.getClass().getName());
        }
        Method toChars = null;
        Method[] ms = String.class.getDeclaredMethods();
        for (int i = 0; i < ms.length; i++)
            if (ms[i].getName().equals("bytesToChar"))
                toChars = ms[i];
        char[] cs = new char[2];
        toChars.invoke(null, new Object[] { cs, new byte[] { 0x41, (byte) 0xFF, 0x42 }, new Integer(1), new Integer(2) });
        System.out.println("bytesToChar " + (int) cs[0] + " " + (int) cs[1]);

        System.out.println("compareTo " + "a".compareTo("c") + " " + "c".compareTo("a") + " " + "abc".compareTo("ab") + " "
                           + "ab".compareTo("abc") + " " + "x".compareTo("x"));
        System.out.println("equalsIgnoreCase " + "ABC".equalsIgnoreCase("abc") + " " + "ABC".equalsIgnoreCase("abd") + " "
                           + "\u00c0".equalsIgnoreCase("\u00e0") + " " + thrown(new Runnable() {
                               public void run() { "a".equalsIgnoreCase(null); } }));
        System.out.println("compareToIgnoreCase " + "a".compareToIgnoreCase("B") + " " + "B".compareToIgnoreCase("a") + " "
                           + "abc".compareToIgnoreCase("ABD") + " " + "abcd".compareToIgnoreCase("ABC") + " "
                           + "Abc".compareToIgnoreCase("aBC"));
        System.out.println("regionMatches " + "abc".regionMatches(0, null, 0, 1) + " " + "abc".regionMatches(-1, "x", 0, 1) + " "
                           + "abc".regionMatches(0, "abc", 0, 0) + " " + "abc".regionMatches(true, 0, "ABC", 0, 3) + " "
                           + "abc".regionMatches(false, 0, "ABC", 0, 3) + " " + "abc".regionMatches(1, "bcd", 0, 3) + " "
                           + "abc".regionMatches(2, "xc", 1, -5) + " " + "abc".regionMatches(true, 0, null, 0, 0));
        System.out.println("startsWith " + "abc".startsWith("abcd") + " " + "abc".startsWith("ab") + " " + "abc".endsWith("bc")
                           + " " + "abc".endsWith("abcd") + " " + thrown(new Runnable() {
                               public void run() { "a".startsWith(null); } }));
        System.out.println("hashCode " + "abc".hashCode() + " " + "".hashCode());
        System.out.println("indexOf " + thrown(new Runnable() { public void run() { "abc".indexOf('c', -1); } }) + " "
                           + thrown(new Runnable() { public void run() { "abc".indexOf('c', 4); } }) + " " + "abc".indexOf('c', 3)
                           + " " + "abc".indexOf('b') + " " + "abcabc".indexOf("bc", -5) + " " + "abcabc".indexOf("", 6) + " "
                           + "abcabc".indexOf("", 7) + " " + "abcabc".indexOf("ca", 3));
        System.out.println("lastIndexOf " + "".lastIndexOf('a', 5) + " " + "abca".lastIndexOf('a', 4) + " "
                           + thrown(new Runnable() { public void run() { "abca".lastIndexOf('a', 5); } }) + " "
                           + thrown(new Runnable() { public void run() { "abca".lastIndexOf('a', -1); } }) + " "
                           + "abca".lastIndexOf('b') + " " + "abca".lastIndexOf('a', 2));
        String lower = "abc";
        System.out.println("case " + units("\u00c0B".toLowerCase()) + " " + units("\u00df".toUpperCase()) + " " + (lower.toLowerCase() != lower)
                           + " " + "x\u0130".toLowerCase().length());
        String built = new StringBuffer("unique-").append(42).append("-text").toString();
        String again = new StringBuffer("unique-42").append("-text").toString();
        System.out.println("intern " + (built.intern() == again.intern()) + " " + (built.intern() == built) + " "
                           + ("abc".intern() == "abc") + " " + new StringBuffer("ab").append('c').toString().intern().equals("abc"));
        // U+0000 interned as the class file holds the literal's text.
        String withNul = new StringBuffer("a").append('\u0000').append("b").toString();
        System.out.println("intern U+0000 " + (withNul.intern() == "a\u0000b") + " " + ("a\u0000b".intern() != "a"));

        System.out.println("reader UTF-8 " + read(new int[] { 0x68, 0xC3, 0xA9, 0x21 }, 1, "UTF-8") + " | "
                           + read(new int[] { 0xE2, 0x82, 0xAC, 0x80, 0x41 }, 2, "UTF8") + " | "
                           + read(new int[] { 0x41, 0xC3 }, 8, "UTF-8"));
        System.out.println("reader 8-bit " + read(new int[] { 0xC3, 0xA9 }, 8, null) + " | " + read(new int[] { 0xE9 }, 8, "US-ASCII")
                           + " | " + read(new int[] { 0xE9 }, 8, "ISO-LATIN-1") + " | " + read(new int[] { 0x41 }, 8, "utf-8"));
        StringBuffer many = new StringBuffer();
        for (int i = 0; i < 200; i++)
            many.append("\u00e9");
        System.out.println("writer " + write("\u00e9\u20ac", null) + " | " + write("\u00e9\u20ac", "UTF8") + " | "
                           + write("\u00e9\u20ac", "US-ASCII") + " | " + write("x", "ISO-LATIN-1") + " | " + write("x", "utf-8"));
        System.out.println("writer many " + write(many.toString(), "UTF-8"));
    }
}
