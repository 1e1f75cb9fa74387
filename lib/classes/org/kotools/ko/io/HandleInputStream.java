package org.kotools.ko.io;

public class HandleInputStream extends java.io.InputStream {
    private long nativeHandle;
    public HandleInputStream(long handle) { this.nativeHandle = handle; }
    public native int read() throws java.io.IOException;
    public native int read(byte[] b, int off, int len) throws java.io.IOException;
    public native void close() throws java.io.IOException;
}
