package java.io;

// Characters to a stream of bytes in an encoding: the encoding is the native
// convert's, a buffer at a time.
public class OutputStreamWriter extends Writer {
    private long nativeEncoding;
    private OutputStream out;
    private byte[] bytes = new byte[256];

    public OutputStreamWriter(OutputStream out) {
        super(out);
        this.out = out;
        initEncoding(null);
    }
    // An unknown encoding raises java.io.UnsupportedEncodingException.
    public OutputStreamWriter(OutputStream out, String enc) throws IOException {
        super(out);
        this.out = out;
        initEncoding(enc);
    }
    private native void initEncoding(String enc);
    private native long convert(char[] chars, int offset, int length, byte[] bytes);
    public native String getEncoding();
    public void write(char[] b, int off, int len) throws IOException {
        if (off < 0 || len < 0 || off + len > b.length)
            throw new IndexOutOfBoundsException();
        while (len > 0) {
            long r = convert(b, off, len, bytes);
            int used = (int) (r >>> 32);
            out.write(bytes, 0, (int) r);
            off += used;
            len -= used;
        }
    }
    public void flush() throws IOException { out.flush(); }
    public void close() throws IOException { out.close(); }
}
