// File and the file streams as this VM's class library defines them: a
// File keeps the first stat that succeeded; a symbolic link is neither file
// nor directory; appending appends; names beyond Latin-1 reach the file
// system as UTF-8. The test prepares a folder, named by the
// first argument, with a file "target" and a link "link" to it.
import java.io.File;
import java.io.FileInputStream;
import java.io.FileNotFoundException;
import java.io.FileOutputStream;
import java.io.IOException;

public class FileNatives {
    static String DIR;

    static void write(String name, int count, boolean append) throws IOException {
        FileOutputStream out = new FileOutputStream(DIR + name, append);
        for (int i = 0; i < count; i++)
            out.write(i);
        out.close();
    }

    static String names(String[] list) {
        if (list == null)
            return "null";
        for (int i = 1; i < list.length; i++)
            for (int j = i; j > 0 && list[j - 1].compareTo(list[j]) > 0; j--) {
                String t = list[j];
                list[j] = list[j - 1];
                list[j - 1] = t;
            }
        StringBuffer b = new StringBuffer();
        for (int i = 0; i < list.length; i++)
            b.append(i > 0 ? " " : "").append(list[i]);
        return b.toString();
    }

    public static void main(String[] args) throws Exception {
        DIR = args[0] + "/";
        File later = new File(DIR + "later");
        System.out.println("missing " + later.exists() + " " + later.length() + " " + later.lastModified() + " " + later.isFile());
        write("later", 3, false);
        System.out.println("created " + later.exists() + " " + later.length() + " " + later.isFile() + " "
                           + (later.lastModified() > 1000000000000L) + " " + later.canRead() + " " + later.canWrite());
        write("later", 4, true);
        System.out.println("appended: the File keeps its first answer " + later.length() + ", a new one " + new File(DIR + "later").length());
        File link = new File(DIR + "link");
        System.out.println("link exists " + link.exists() + " file " + link.isFile() + " directory " + link.isDirectory());
        File dir = new File(DIR);
        System.out.println("directory " + dir.isDirectory() + " " + dir.isFile() + " list " + names(dir.list()));
        System.out.println("missing directory " + names(new File(DIR + "none").list()));
        File made = new File(DIR + "made");
        System.out.println("mkdir " + made.mkdir() + " " + made.mkdir() + " " + new File(DIR + "none/deeper").mkdir());
        System.out.println("absolute " + new File("relative").getAbsolutePath().endsWith("/relative"));

        FileInputStream in = new FileInputStream(DIR + "later");
        byte[] b = new byte[4];
        System.out.println("read " + in.read() + " " + in.available() + " " + in.read(b, 1, 3) + " " + b[1] + b[2] + b[3] + " "
                           + in.read(b, 0, 0) + " " + in.skip(-5) + " " + in.skip(1000) + " " + in.read(b, 0, 4) + " " + in.read());
        try {
            in.read(b, 2, 3);
        } catch (ArrayIndexOutOfBoundsException e) {
            System.out.println("range: ArrayIndexOutOfBoundsException");
        }
        try {
            in.read(null, 0, 1);
        } catch (NullPointerException e) {
            System.out.println("null array: NullPointerException");
        }
        in.close();
        in.close();
        try {
            in.read();
        } catch (IOException e) {
            System.out.println("read after close: " + e.getClass().getName());
        }
        try {
            in.skip(1);
        } catch (IOException e) {
            System.out.println("skip after close: " + e.getClass().getName());
        }
        FileOutputStream big = new FileOutputStream(DIR + "big");
        byte[] chunk = new byte[700];
        chunk[0] = (byte) 0xFF;
        big.write(chunk, 0, 700);
        big.close();
        try {
            big.write(1);
        } catch (IOException e) {
            System.out.println("write after close: " + e.getClass().getName());
        }
        FileInputStream bigIn = new FileInputStream(new File(DIR + "big"));
        System.out.println("byte 0xFF reads " + bigIn.read() + ", skip(1000) from 1 skips " + bigIn.skip(1000));
        bigIn.close();
        try {
            new FileInputStream(DIR + "none");
        } catch (FileNotFoundException e) {
            System.out.println("open missing: FileNotFoundException");
        }
        try {
            new FileOutputStream(DIR + "none/file");
        } catch (FileNotFoundException e) {
            System.out.println("create in a missing directory: FileNotFoundException");
        }
        try {
            new FileOutputStream(DIR + "later").write(null, 0, 1);
        } catch (NullPointerException e) {
            System.out.println("write null: NullPointerException");
        }
        FileOutputStream overwrite = new FileOutputStream(DIR + "later");
        overwrite.write(new byte[] { 9, 8 }, 1, 1);
        overwrite.close();
        System.out.println("truncated " + new File(DIR + "later").length());

        // Names beyond Latin-1 as the file system has them (UTF-8).
        File cheese = new File(DIR + "K\u00e4se");
        System.out.println("folder Kaese " + cheese.mkdir() + " " + cheese.exists() + " " + cheese.isDirectory());
        String beetle = DIR + "K\u00e4se/\u0416\u0443\u043a";
        FileOutputStream out = new FileOutputStream(beetle);
        out.write(new byte[] { 1, 2, 3 }, 0, 3);
        out.close();
        File beetleFile = new File(beetle);
        FileInputStream back = new FileInputStream(beetleFile);
        System.out.println("file Zhuk " + beetleFile.isFile() + " " + beetleFile.length() + " reads " + back.read(new byte[8], 0, 8)
                           + " listed " + names(cheese.list()).equals("\u0416\u0443\u043a"));
        back.close();
    }
}
