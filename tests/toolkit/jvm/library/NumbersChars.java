// Character, the number classes and Math as this VM's class library
// defines them: Unicode 4.0's categories in the standard's order, strtol
// and strtod parsing, printf formatting, the toolkit's IEEE 754 bits.
public class NumbersChars {
    static String parseInt(String s, int radix) {
        try {
            return String.valueOf(Integer.parseInt(s, radix));
        } catch (NumberFormatException e) {
            return "NumberFormatException " + e.getMessage();
        } catch (NullPointerException e) {
            return "NullPointerException";
        }
    }

    static String parseLong(String s, int radix) {
        try {
            return String.valueOf(Long.parseLong(s, radix));
        } catch (NumberFormatException e) {
            return "NumberFormatException " + e.getMessage();
        }
    }

    static String parseDouble(String s) {
        try {
            return String.valueOf(Double.parseDouble(s));
        } catch (NumberFormatException e) {
            return "NumberFormatException " + e.getMessage();
        }
    }

    // Values printed at run time: a constant expression would be joined by
    // the compiler.
    static String s(double v) {
        return "" + v;
    }

    static String s(float v) {
        return "" + v;
    }

    static String s(long v) {
        return "" + v;
    }

    public static void main(String[] args) {
        char[] typed = { 'A', 'a', '0', ' ', '$', '_', '\u30FB', '\u0358', '\u200B', '\u2028', '\uE123', '\u4E2D', '\u01C5',
                         '\u0301', '\u0600' };
        StringBuffer types = new StringBuffer("getType");
        for (int i = 0; i < typed.length; i++)
            types.append(' ').append(Character.getType(typed[i]));
        System.out.println(types);
        System.out.println("isWhitespace " + Character.isWhitespace('\u000B') + " " + Character.isWhitespace('\u00A0') + " "
                           + Character.isWhitespace('\u2007') + " " + Character.isWhitespace('\u202F') + " "
                           + Character.isWhitespace('\t') + " " + Character.isWhitespace('\u001C') + " "
                           + Character.isWhitespace('\u3000') + " " + Character.isWhitespace('x'));
        System.out.println("isSpace " + Character.isSpace(' ') + " " + Character.isSpace('\u000B') + " "
                           + Character.isSpace('\u00A0') + " isSpaceChar " + Character.isSpaceChar('\u00A0') + " "
                           + Character.isSpaceChar('\t') + " " + Character.isSpaceChar('\u2029'));
        System.out.println("identifier start " + Character.isJavaIdentifierStart('$') + " "
                           + Character.isJavaIdentifierStart('_') + " " + Character.isJavaIdentifierStart('1') + " "
                           + Character.isJavaLetter('$') + " " + Character.isJavaIdentifierStart('\u16EE'));
        System.out.println("identifier part " + Character.isJavaIdentifierPart('\u0301') + " "
                           + Character.isJavaIdentifierPart('\u20DD') + " " + Character.isJavaIdentifierPart('\u00B2') + " "
                           + Character.isJavaIdentifierPart('\u200C') + " " + Character.isJavaIdentifierPart((char) 0) + " "
                           + Character.isJavaIdentifierPart('9'));
        System.out.println("letter or digit " + Character.isJavaLetterOrDigit('\u200C') + " "
                           + Character.isJavaLetterOrDigit((char) 0) + " " + Character.isJavaLetterOrDigit('\u0085') + " "
                           + Character.isJavaLetterOrDigit('\u20DD') + " " + Character.isLetterOrDigit('\u0669'));
        System.out.println("classes " + Character.isLetter('\u4E2D') + " " + Character.isDigit('\u0669') + " "
                           + Character.isLowerCase('\u00AA') + " " + Character.isUpperCase('\u2118') + " "
                           + Character.isTitleCase('\u01C5') + " " + Character.isDefined('\u0358') + " "
                           + Character.isDefined('\u0357'));
        System.out.println("digit " + Character.digit('7', 8) + " " + Character.digit('8', 8) + " " + Character.digit('z', 36)
                           + " " + Character.digit('b', 16) + " " + Character.digit('\u00B2', 10) + " "
                           + Character.digit('A', 100) + " " + Character.digit('\uFF21', 16) + " " + Character.digit('\u0669', 10));
        System.out.println("numeric " + Character.getNumericValue('z') + " " + Character.getNumericValue('\u00BD') + " "
                           + Character.getNumericValue('\u2182') + " " + Character.getNumericValue('!') + " "
                           + Character.getNumericValue('\u2473') + " " + Character.getNumericValue('\u216C'));
        System.out.println("case " + (int) Character.toLowerCase('A') + " " + (int) Character.toUpperCase('\u00FF') + " "
                           + (int) Character.toLowerCase('\u0130') + " " + (int) Character.toUpperCase('\u00B5') + " "
                           + (int) Character.toUpperCase('7'));

        System.out.println("binary " + Integer.toBinaryString(0) + " " + Integer.toBinaryString(5) + " "
                           + Integer.toBinaryString(-1));
        System.out.println("hex " + Integer.toHexString(-1) + " " + Integer.toHexString(255) + " octal "
                           + Integer.toOctalString(8) + " " + Integer.toOctalString(-1) + " decimal " + Integer.toString(-42) + " "
                           + s(Integer.MIN_VALUE));
        System.out.println("parseInt " + parseInt("12a", 10) + " | " + parseInt(" 12", 10) + " | " + parseInt("+7", 10) + " | "
                           + parseInt("99999999999", 10) + " | " + parseInt("-99999999999", 10) + " | " + parseInt("0x1A", 16)
                           + " | " + parseInt("0x1A", 0) + " | " + parseInt("017", 0) + " | " + parseInt("", 10) + " | "
                           + parseInt("-", 10) + " | " + parseInt("ff", 16) + " | " + parseInt("12 ", 10) + " | "
                           + parseInt(null, 10));
        System.out.println("long " + Long.toHexString(-1L) + " " + Long.toString(255L, 16) + " " + Long.toString(255L, 2) + " "
                           + Long.toString(8L, 8) + " " + Long.toString(-8L, 10) + " " + s(Long.MIN_VALUE));
        System.out.println("parseLong " + parseLong("123456789012", 10) + " | " + parseLong("9999999999999999999", 10) + " | "
                           + parseLong("-0x10", 16) + " | " + parseLong("1L", 10));

        System.out.println("double " + s(1.5) + " " + s(-0.25) + " " + s(1e20) + " " + s(1.0 / 3) + " " + Double.toString(0.0005)
                           + " " + s(-0.0) + " " + s(0.0 / 0.0) + " " + s(1 / 0.0) + " " + s(-1 / 0.0));
        System.out.println("float " + s(0.1f) + " " + s(1e10f) + " " + Float.toString(2.5f) + " " + s((float) (1.0 / 3)));
        String max = Double.toString(Double.MAX_VALUE);
        System.out.println("largest double " + max.length() + " " + max.substring(0, 12) + " " + max.substring(max.length() - 8));
        System.out.println("parseDouble " + parseDouble("2.5f") + " | " + parseDouble("2.5x") + " | " + parseDouble(" 1e3") + " | "
                           + parseDouble("1e3 ") + " | " + parseDouble("-Infinity") + " | " + parseDouble("nan") + " | "
                           + parseDouble("1d") + " | " + parseDouble("0x10") + " | " + parseDouble(".5") + " | "
                           + parseDouble("1e400") + " | " + Float.parseFloat("3.25"));
        System.out.println("bits " + Double.doubleToLongBits(1.0) + " " + Double.doubleToLongBits(-0.0) + " "
                           + Double.doubleToLongBits(0.0 / 0.0) + " " + Double.doubleToLongBits(-2.5) + " "
                           + Float.floatToIntBits(1.0f) + " " + Float.floatToIntBits(0.0f / 0.0f) + " "
                           + Float.floatToIntBits(-1.5f) + " " + Float.floatToIntBits(1.0f / 0.0f));
        System.out.println("from bits " + Double.longBitsToDouble(4607182418800017408L) + " "
                           + Double.isNaN(Double.longBitsToDouble(0x7ff0000000000001L)) + " "
                           + Double.isInfinite(Double.longBitsToDouble(0xfff0000000000000L)) + " "
                           + Float.intBitsToFloat(0x40200000) + " " + Float.isInfinite(Float.intBitsToFloat(0x7f800000)) + " "
                           + Float.isNaN(Float.intBitsToFloat(0x7fc00000)));
        System.out.println("zero equals minus zero " + new Double(0.0).equals(new Double(-0.0)));

        System.out.println("round " + Math.round(2.5) + " " + Math.round(-2.5) + " " + Math.round(0.0 / 0.0) + " "
                           + Math.round(1e20) + " " + Math.round(-1e20) + " " + Math.round(0.49999999999999994) + " "
                           + Math.round(2.5f) + " " + Math.round(0.0f / 0.0f) + " " + Math.round(1e10f) + " "
                           + Math.round(-1e10f) + " " + Math.round(-0.5f));
        System.out.println("abs " + Math.abs(Integer.MIN_VALUE) + " " + Math.abs(Long.MIN_VALUE) + " " + Math.abs(-0.0f) + " "
                           + Math.abs(-0.0) + " " + Math.abs(-3.5) + " " + Math.abs(-2.5f) + " " + (1 / Math.abs(-0.0)) + " "
                           + Math.abs(0.0 / 0.0));
        System.out.println("math " + Math.sqrt(2.0) + " " + Math.pow(2, 10) + " " + Math.floor(-1.5) + " " + Math.ceil(-1.5) + " "
                           + Math.sin(0) + " " + Math.atan(1) * 4);
    }
}
