// Library methods beyond the first class library's set: yielding, a class's
// signers, the thread's group, the Unicode identifier tests, byte and short
// texts.
public class LibraryExtras {
    public static void main(String[] args) {
        Thread.yield();
        System.out.println("yield returned");
        System.out.println("signers of String: " + String.class.getSigners());
        System.out.println("main has a group: " + (Thread.currentThread().getThreadGroup() != null));
        char[] cs = { 'a', 'Z', '1', '_', '$', ' ', '\u0000', '\u0007', '\u007f', '\u00ad', '\u00e9' };
        StringBuffer sb = new StringBuffer();
        for (int i = 0; i < cs.length; i++) {
            char c = cs[i];
            sb.append(Character.isUnicodeIdentifierStart(c) ? 'S' : '-');
            sb.append(Character.isUnicodeIdentifierPart(c) ? 'P' : '-');
            sb.append(Character.isIdentifierIgnorable(c) ? 'I' : '-');
            sb.append(' ');
        }
        System.out.println("identifiers: " + sb);
        System.out.println("byte " + Byte.toString((byte) -128) + " short " + Short.toString((short) 32767));
    }
}
