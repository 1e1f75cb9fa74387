// Reflection as this VM's class library defines it: member lists with
// private members and in class order, finders over the class's own methods,
// primitive types as their wrapper classes, exceptions passed on unwrapped.
import java.lang.reflect.Array;
import java.lang.reflect.Constructor;
import java.lang.reflect.Field;
import java.lang.reflect.Method;

public class ReflectionNatives {
    static class Base {
        public int base = 1;
        private String hidden = "h";

        void inherited() {}
    }

    static class Sub extends Base {
        private long count = 5;
        public byte small = -3;
        boolean flag;
        Object ref;
        static int shared = 7;

        int f(int x) { return x + 1; }
        int f(Integer x) { return -1; }
        static String twice(String s) { return s + s; }
        void nothing() {}
        void fail() { throw new IllegalStateException("from fail"); }
    }

    static class Init {
        static int value;
        static {
            value = 42;
            System.out.println("Init initialised");
        }

        Init() {}
    }

    static class OnlyInit {
        static int x = 1;
        OnlyInit() {}
    }

    static class Measures {
        double d = 2.5;
        float f = 0.75f;
        static double sd = -1.25;
    }

    static class NoDefault {
        NoDefault(int x) {}
    }

    static String names(Object[] members) {
        StringBuffer b = new StringBuffer();
        for (int i = 0; i < members.length; i++) {
            String n = members[i] instanceof Field ? ((Field) members[i]).getName()
                       : members[i] instanceof Method ? ((Method) members[i]).getName() : ((Constructor) members[i]).getName();
            b.append(i > 0 ? " " : "").append(n);
        }
        return b.toString();
    }

    static String thrown(Throwable t) {
        return t.getClass().getName() + (t.getMessage() != null ? " " + t.getMessage() : "");
    }

    static Field field(Class c, String name) throws Exception {
        Field[] fs = c.getDeclaredFields();
        for (int i = 0; i < fs.length; i++)
            if (fs[i].getName().equals(name))
                return fs[i];
        throw new NoSuchFieldException(name);
    }

    public static void main(String[] args) throws Exception {
        Class sub = Sub.class;
        System.out.println("fields " + names(sub.getFields()));
        System.out.println("declared fields " + names(sub.getDeclaredFields()));
        Method[] ms = sub.getMethods();
        System.out.println("methods " + names(new Object[] { ms[0], ms[1], ms[2], ms[3], ms[4], ms[5] }));
        System.out.println("declared methods " + names(sub.getDeclaredMethods()));
        System.out.println("only initialisers: methods " + OnlyInit.class.getDeclaredMethods().length + " constructors "
                           + OnlyInit.class.getConstructors().length + " " + OnlyInit.class.getConstructors()[0].getName());

        Method byInteger = sub.getMethod("f", new Class[] { Integer.class });
        System.out.println("f by Integer " + byInteger.invoke(new Sub(), new Object[] { new Integer(4) }) + " "
                           + byInteger.getParameterTypes()[0].getName());
        try {
            sub.getMethod("inherited", new Class[0]);
            System.out.println("inherited found");
        } catch (NoSuchMethodException e) {
            System.out.println("inherited: " + thrown(e));
        }
        try {
            sub.getMethod("f", new Class[] { null });
        } catch (NoSuchMethodException e) {
            System.out.println("null parameter class: " + thrown(e));
        }
        try {
            sub.getMethod(null, new Class[0]);
        } catch (NullPointerException e) {
            System.out.println("null name: " + thrown(e));
        }
        System.out.println("by name <init>: " + sub.getMethod("<init>", null).getName());
        try {
            sub.getConstructor(null);
        } catch (NullPointerException e) {
            System.out.println("null constructor types: " + thrown(e));
        }
        System.out.println("constructor " + String.class.getConstructor(new Class[] { char[].class }).getName() + " "
                           + String.class.getConstructor(new Class[] { char[].class }).getParameterTypes()[0].getName());

        Method twice = sub.getDeclaredMethods()[2];
        System.out.println("static invoke " + twice.getName() + " " + twice.invoke(null, new Object[] { "ab" }));
        try {
            twice.invoke(null, null);
        } catch (NullPointerException e) {
            System.out.println("null argument array: " + thrown(e));
        }
        Method nothing = sub.getDeclaredMethods()[3];
        System.out.println("void result " + nothing.invoke(new Sub(), new Object[0]));
        try {
            sub.getDeclaredMethods()[4].invoke(new Sub(), new Object[0]);
        } catch (IllegalStateException e) {
            System.out.println("unwrapped: " + thrown(e));
        }
        Method f = sub.getDeclaredMethods()[0];
        System.out.println("types " + f.getReturnType().getName() + " " + nothing.getReturnType().getName() + " "
                           + twice.getReturnType().getName() + " " + f.getModifiers() + " " + twice.getModifiers() + " "
                           + f.isVarArgs() + " " + f.getDeclaringClass().getName());

        Sub s = new Sub();
        Field count = field(sub, "count");
        Field small = field(sub, "small");
        Field flag = field(sub, "flag");
        Field ref = field(sub, "ref");
        count.setInt(s, -2);
        System.out.println("setInt on a long " + count.get(s) + " " + count.get(s).getClass().getName());
        try {
            small.setLong(s, 1L);
        } catch (IllegalArgumentException e) {
            System.out.println("setLong on a byte: " + thrown(e));
        }
        try {
            count.setBoolean(s, true);
        } catch (IllegalArgumentException e) {
            System.out.println("setBoolean on a long: " + thrown(e));
        }
        flag.setBoolean(s, true);
        ref.set(s, "kept");
        System.out.println("get " + small.get(s) + " " + small.get(s).getClass().getName() + " " + flag.get(s) + " " + ref.get(s)
                           + " " + field(Base.class, "hidden").get(s) + " " + small.getType().getName() + " "
                           + small.getModifiers());
        try {
            small.get(null);
        } catch (NullPointerException e) {
            System.out.println("instance field of null: " + thrown(e));
        }
        try {
            small.get("not a Sub");
        } catch (IllegalArgumentException e) {
            System.out.println("instance field of another class: " + thrown(e));
        }
        try {
            field(Base.class, "hidden").set(s, new Integer(1));
        } catch (IllegalArgumentException e) {
            System.out.println("unassignable reference: " + thrown(e));
        }
        System.out.println("static " + field(sub, "shared").get(null));
        System.out.println("before reading Init");
        System.out.println("static of a class not yet initialised " + field(Init.class, "value").get(null));

        Object[] a = (Object[]) Array.newInstance(String.class, 3);
        System.out.println("array " + a.getClass().getName() + " " + Array.getLength(a) + " " + Array.getLength(new int[5]));
        try {
            Array.getLength("x");
        } catch (IllegalArgumentException e) {
            System.out.println("length of a string: " + thrown(e));
        }
        try {
            Array.newInstance(String.class, -1);
        } catch (NegativeArraySizeException e) {
            System.out.println("negative length: " + thrown(e));
        }
        try {
            Array.newInstance(null, 1);
        } catch (NullPointerException e) {
            System.out.println("null class: " + thrown(e));
        }
        Object made = Init.class.newInstance();
        System.out.println("newInstance " + made.getClass().getName());
        try {
            NoDefault.class.newInstance();
        } catch (InstantiationException e) {
            System.out.println("no constructor without arguments: " + thrown(e));
        }
        // Instance fields of type double and float are read like the others.
        Measures m = new Measures();
        System.out.println("double and float fields " + field(Measures.class, "d").get(m) + " "
                           + field(Measures.class, "f").get(m) + " " + field(Measures.class, "sd").get(null));
    }
}
