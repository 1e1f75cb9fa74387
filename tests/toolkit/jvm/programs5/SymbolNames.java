// Class, method and interned names with a character beyond U+FFFF (a
// surrogate pair) or a lone surrogate: strings built at run time find the
// symbols the class file holds.
import java.lang.reflect.Method;

public class SymbolNames {
    static class In\uD835\uDC00ner {
        static String where() { return "inner"; }
    }

    public static String m\uD835\uDC00() { return "method"; }

    public static void main(String[] args) throws Exception {
        String pair = new StringBuffer().append('\uD835').append('\uDC00').toString();
        Class c = Class.forName("SymbolNames$In" + pair + "ner");
        System.out.println("class " + Names.units(c.getName()));
        System.out.println("same class " + (c == In\uD835\uDC00ner.class) + " " + In\uD835\uDC00ner.where());
        Method m = SymbolNames.class.getMethod("m" + pair, new Class[0]);
        System.out.println("method " + Names.units(m.getName()) + " " + m.invoke(null, new Object[0]));

        String[] built = {
            "y" + pair,
            new StringBuffer("x").append('\uD83D').toString(),
            new StringBuffer().append('\uDE00').append('z').toString(),
        };
        String[] literals = {"y\uD835\uDC00", "x\uD83D", "\uDE00z"};
        for (int i = 0; i < built.length; i++)
            System.out.println("interned " + Names.units(built[i]) + " " + (built[i].intern() == literals[i]));
    }
}
