package java.io;

// Characters from a stream of bytes in an encoding: the decoding is the
// native convert's, on the bytes read ahead into a buffer.
public class InputStreamReader extends Reader {
    private long nativeEncoding;
    private InputStream in;
    private byte[] bytes = new byte[256];
    private int count;      // bytes read ahead, from index 0
    private boolean ended;  // the stream is at its end

    public InputStreamReader(InputStream in) {
        super(in);
        this.in = in;
        initEncoding(null);
    }
    // An unknown encoding raises java.io.UnsupportedEncodingException.
    public InputStreamReader(InputStream in, String enc) throws IOException {
        super(in);
        this.in = in;
        initEncoding(enc);
    }
    private native void initEncoding(String enc);
    private native long convert(char[] chars, int offset, int length, byte[] bytes, int byteCount);
    public native String getEncoding();

    // Reads more bytes behind those held; false at the end of the stream.
    private boolean fill() throws IOException {
        if (ended)
            return false;
        int n = in.read(bytes, count, bytes.length - count);
        if (n < 0)
            ended = true;
        else
            count += n;
        return n >= 0;
    }
    // Decodes what the held bytes give; 0 when they end inside a character.
    private int decode(char[] b, int off, int len) {
        long r = convert(b, off, len, bytes, count);
        int made = (int) (r >>> 32);
        int used = (int) r;
        System.arraycopy(bytes, used, bytes, 0, count - used);
        count -= used;
        return made;
    }
    public int read(char[] b, int off, int len) throws IOException {
        if (off < 0 || len < 0 || off + len > b.length)
            throw new IndexOutOfBoundsException();
        if (len == 0)
            return 0;
        for (;;) {
            int made = count > 0 ? decode(b, off, len) : 0;
            if (made > 0)
                return made;
            if (!fill()) {
                count = 0; // a character cut off by the end
                return -1;
            }
        }
    }
    public int read() throws IOException {
        char[] b = new char[1];
        return read(b, 0, 1) < 1 ? -1 : b[0];
    }
    public boolean ready() throws IOException { return count > 0 || in.available() > 0; }
    public boolean markSupported() { return false; }
    public void close() throws IOException { in.close(); }
}
