import java.io.DataInputStream;
import java.io.EOFException;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.Reader;
import java.io.UTFDataFormatException;
import javax.microedition.io.Connector;

// An add-on reading the data file "addon.dat" of its data folder as add-ons
// do: through Connector's streams, every read, skip and available of the
// file stream, the data stream's values, lines and the readers' characters,
// each result checked against the file's bytes (an AssertionError on any
// difference); the same reads of the resource "addon.dat" of the class path
// (the embedder serves the same bytes); then the sample add-on's settings
// reader on the file. The order and sizes of the reads come from the file's
// bytes taken from its end backwards.
public class AddonDataReader {
    static final String NAME = "addon.dat";

    private final byte[] data;
    // Where the checked stream stands in data.
    private int at;
    // Bytes of the script taken so far, from the end of data.
    private int script;

    private AddonDataReader(byte[] data) { this.data = data; }

    // Files up to this size are also read line by line and character by
    // character (bigger ones only by the script, to keep each run short).
    static final int BYTEWISE = 512;

    // folder: the data folder's path; size: the file's length.
    public static void read(String folder, int size) throws IOException {
        AddonDataReader r = new AddonDataReader(whole(size));
        r.operations(Connector.openInputStream("file:///" + NAME));
        InputStream resource = ClassLoader.getSystemResourceAsStream(NAME);
        check(resource != null, "no resource");
        r.operations(resource);
        if (size > BYTEWISE)
            return;
        r.lines();
        r.characters("ISO-8859-1");
        r.characters("UTF-8");
        new KestrovaSample().readSettings(folder + NAME);
    }

    static void check(boolean ok, String what) {
        if (!ok)
            throw new AssertionError(what);
    }

    // The next byte of the script; 0 once it is used up.
    private int next() { return script < data.length ? data[data.length - 1 - script++] & 0xFF : 0; }
    private boolean scripted() { return script < data.length; }
    private int left() { return data.length - at; }

    static byte[] whole(int size) throws IOException {
        InputStream in = Connector.openInputStream(NAME);
        check(in.available() == size, "available at the start");
        byte[] b = new byte[size];
        new DataInputStream(in).readFully(b);
        check(in.available() == 0, "available at the end");
        check(in.read() == -1, "read() at the end");
        in.close();
        return b;
    }

    // Arguments out of range, the end of the file and a closed stream.
    void edges() throws IOException {
        FileInputStream in = (FileInputStream) Connector.openInputStream(NAME);
        byte[] b = new byte[8];
        try {
            in.read(null, 0, 1);
            check(false, "read into null");
        } catch (NullPointerException e) {
        }
        int[][] ranges = {{-1, 1}, {0, -1}, {1, 8}, {8, 1}, {1, Integer.MAX_VALUE}, {Integer.MAX_VALUE, 1}};
        for (int i = 0; i < ranges.length; i++) {
            try {
                in.read(b, ranges[i][0], ranges[i][1]);
                check(false, "read out of range");
            } catch (ArrayIndexOutOfBoundsException e) {
            }
        }
        check(in.read(b, 8, 0) == 0, "read of 0 bytes");
        check(in.skip(0) == 0 && in.skip(-1) == 0 && in.skip(Long.MIN_VALUE) == 0, "skip of nothing");
        check(in.available() == data.length, "available before the skip");
        check(in.skip(Long.MAX_VALUE) == data.length, "skip to the end");
        check(in.available() == 0 && in.read() == -1 && in.read(b, 0, 8) == -1 && in.read(b, 0, 0) == 0
              && in.skip(1) == 0, "reads at the end");
        in.close();
        in.close();
        for (int i = 0; i < 4; i++) {
            try {
                switch (i) {
                case 0: in.read(); break;
                case 1: in.read(b, 0, 1); break;
                case 2: in.skip(1); break;
                default: in.available(); break;
                }
                check(false, "closed stream " + i);
            } catch (IOException e) {
            }
        }
    }

    // The next bytes compared with what a read put into b at off.
    private void same(byte[] b, int off, int n) {
        for (int i = 0; i < n; i++)
            check(b[off + i] == data[at + i], "bytes read");
        at += n;
    }

    // The next k bytes as a big-endian number, consumed.
    private long value(int k) {
        check(left() >= k, "a value past the end");
        long v = 0;
        for (int i = 0; i < k; i++)
            v = (v << 8) | (data[at + i] & 0xFF);
        at += k;
        return v;
    }

    // An EOFException reading k bytes: fewer were left, and all are read.
    private void ended(int k) {
        check(left() < k, "EOFException with the bytes there");
        at = data.length;
    }

    private static boolean ascii(byte[] b, int off, int n) {
        for (int i = off; i < off + n; i++)
            if (b[i] < 0)
                return false;
        return true;
    }

    private static long skipCount(int p) {
        if ((p & 0xC0) == 0xC0)
            return (long) (p & 0x3F) << 40;
        return p - 64;
    }

    // The script's operations on a stream of the bytes and the data stream
    // over it, until the script is used up or two operations were made at
    // the end of the data. What a file stream has available is what is left;
    // other streams may answer less. Once in a run, the edge cases of a file
    // stream (on a stream of their own).
    void operations(InputStream file) throws IOException {
        script = 0;
        at = 0;
        boolean exact = file instanceof FileInputStream;
        DataInputStream in = new DataInputStream(file);
        byte[] buf = new byte[300];
        boolean edged = false;
        for (int ends = 0; scripted() && ends < 2; ends += left() == 0 ? 1 : 0) {
            int op = next() % 23;
            if (op == 22) {
                if (exact && !edged)
                    edges();
                edged = true;
                continue;
            }
            // The bytes a value needs: fewer left raise EOFException.
            int need = 0;
            try {
                switch (op) {
                case 0: {
                    int c = file.read();
                    check(c == (left() > 0 ? data[at++] & 0xFF : -1), "read()");
                    break;
                }
                case 1:
                case 2: {
                    int off = next() % 40, len = next();
                    int r = op == 1 ? file.read(buf, off, len) : in.read(buf, off, len);
                    check(r == (len == 0 ? 0 : left() == 0 ? -1 : Math.min(len, left())), "read(b, off, len)");
                    if (r > 0)
                        same(buf, off, r);
                    break;
                }
                case 3:
                case 4: {
                    long n = skipCount(next());
                    long r = op == 3 ? file.skip(n) : in.skip(n);
                    long want = n <= 0 ? 0 : Math.min(n, (long) left());
                    check(r == want, "skip");
                    at += (int) want;
                    break;
                }
                case 5: {
                    int a = file.available();
                    check(a == in.available() && (exact ? a == left() : a >= 0 && a <= left()), "available");
                    break;
                }
                case 6: {
                    byte[] b = new byte[next() % 16];
                    int r = file.read(b);
                    check(r == (b.length == 0 ? 0 : left() == 0 ? -1 : Math.min(b.length, left())), "read(b)");
                    if (r > 0)
                        same(b, 0, r);
                    break;
                }
                case 7: {
                    need = 1;
                    boolean v = in.readBoolean();
                    check(v == (value(1) != 0), "readBoolean");
                    break;
                }
                case 8: {
                    need = 1;
                    byte v = in.readByte();
                    check(v == (byte) value(1), "readByte");
                    break;
                }
                case 9: {
                    need = 1;
                    int v = in.readUnsignedByte();
                    check(v == value(1), "readUnsignedByte");
                    break;
                }
                case 10: {
                    need = 2;
                    short v = in.readShort();
                    check(v == (short) value(2), "readShort");
                    break;
                }
                case 11: {
                    need = 2;
                    int v = in.readUnsignedShort();
                    check(v == value(2), "readUnsignedShort");
                    break;
                }
                case 12: {
                    need = 2;
                    char v = in.readChar();
                    check(v == (char) value(2), "readChar");
                    break;
                }
                case 13: {
                    need = 4;
                    int v = in.readInt();
                    check(v == (int) value(4), "readInt");
                    break;
                }
                case 14: {
                    need = 8;
                    long v = in.readLong();
                    check(v == value(8), "readLong");
                    break;
                }
                case 15: {
                    need = 4;
                    float v = in.readFloat();
                    check(Float.floatToIntBits(v) == Float.floatToIntBits(Float.intBitsToFloat((int) value(4))),
                          "readFloat");
                    break;
                }
                case 16: {
                    need = 8;
                    double v = in.readDouble();
                    check(Double.doubleToLongBits(v) == Double.doubleToLongBits(Double.longBitsToDouble(value(8))),
                          "readDouble");
                    break;
                }
                case 17: {
                    int off = next() % 40, len = next();
                    need = len;
                    in.readFully(buf, off, len);
                    check(left() >= len, "readFully past the end");
                    same(buf, off, len);
                    break;
                }
                case 18: {
                    int n = next() - 32;
                    int r = in.skipBytes(n);
                    int want = n <= 0 ? 0 : Math.min(n, left());
                    check(r == want, "skipBytes");
                    at += want;
                    break;
                }
                default:
                    need = left() < 2 ? 2 : 2 + (int) peek(2);
                    utf(op == 19 ? in.readUTF() : DataInputStream.readUTF(in));
                    break;
                }
            } catch (EOFException e) {
                ended(need);
            } catch (UTFDataFormatException e) {
                check(op >= 19 && left() >= 2 && left() >= 2 + (int) peek(2), "UTFDataFormatException");
                check(!ascii(data, at + 2, (int) peek(2)), "UTFDataFormatException on ASCII");
                at += 2 + (int) peek(2);
            }
        }
        in.close();
        // Closed: a file stream raises IOException, a handle stream
        // NullPointerException.
        try {
            file.read();
            check(false, "read after close");
        } catch (IOException e) {
            check(exact, "IOException from a closed handle stream");
        } catch (NullPointerException e) {
            check(!exact, "NullPointerException from a closed file stream");
        }
    }

    // The next k bytes as a number, not consumed.
    private long peek(int k) {
        long v = 0;
        for (int i = 0; i < k; i++)
            v = (v << 8) | (data[at + i] & 0xFF);
        return v;
    }

    // A string of the data stream: its length, then modified UTF-8 in as
    // many characters as bytes at most; ASCII as itself.
    private void utf(String s) {
        int n = (int) value(2);
        check(left() >= n && s.length() <= n, "readUTF length");
        if (ascii(data, at, n)) {
            check(s.length() == n, "readUTF of ASCII: length");
            for (int i = 0; i < n; i++)
                check(s.charAt(i) == data[at + i], "readUTF of ASCII");
        }
        at += n;
    }

    // readLine: Latin-1 characters up to "\n", "\r" or "\r\n".
    void lines() throws IOException {
        DataInputStream in = Connector.openDataInputStream("//" + NAME);
        int p = 0;
        for (String line = in.readLine(); line != null; line = in.readLine()) {
            check(line.length() <= data.length - p, "line past the end");
            for (int i = 0; i < line.length(); i++) {
                char c = line.charAt(i);
                check(c == (char) (data[p + i] & 0xFF) && c != '\n' && c != '\r', "line");
            }
            p += line.length();
            if (p < data.length) {
                int c = data[p++];
                check(c == '\n' || c == '\r', "line end");
                if (c == '\r' && p < data.length && data[p] == '\n')
                    p++;
            }
            check(in.available() == data.length - p, "available after a line");
        }
        check(p == data.length, "lines end early");
        in.close();
    }

    // The characters of a reader in reads (and skips) of the script's sizes:
    // Latin-1 and ASCII give one character a byte.
    void characters(String encoding) throws IOException {
        script = 0;
        Reader in = new InputStreamReader(Connector.openInputStream(NAME), encoding);
        boolean bytewise = encoding.equals("ISO-8859-1") || ascii(data, 0, data.length);
        char[] b = new char[64];
        int made = 0;
        for (;;) {
            int p = scripted() ? next() : 0x3F;
            int len = 1 + (p & 0x3F);
            if ((p & 0xC0) == 0xC0) {
                long k = in.skip(len);
                check(k >= 0 && k <= len, "Reader.skip");
                made += (int) k;
                if (k == 0)
                    break;
                continue;
            }
            int r = in.read(b, 0, len);
            if (r < 0)
                break;
            check(r > 0 && r <= len && made + r <= data.length, "Reader.read");
            if (bytewise)
                for (int i = 0; i < r; i++)
                    check(b[i] == (char) (data[made + i] & 0xFF), "characters");
            made += r;
        }
        if (bytewise)
            check(made == data.length, "characters end early");
        check(in.read() == -1, "Reader.read() at the end");
        in.close();
    }
}
