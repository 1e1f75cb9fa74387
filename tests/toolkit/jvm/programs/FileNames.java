// Names with a character beyond U+FFFF (a surrogate pair in Java) between
// Java and the system: a folder and a file made from Java, and a file the
// caller made, found by the name its listing gives. The folder to work in
// is the first argument; the caller checks the bytes on disk. With a second
// argument, "lone", a file named with a lone surrogate instead.
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;

public class FileNames {
    public static void main(String[] args) throws IOException {
        String dir = args[0];
        if (args.length > 1 && args[1].equals("lone")) {
            new FileOutputStream(new File(dir, "lone\uD83D")).close();
            String[] names = new File(dir).list();
            for (int i = 0; i < names.length; i++)
                System.out.println(Names.units(names[i]) + ": exists " + new File(dir, names[i]).exists());
            return;
        }
        String folder = "f\uD83D\uDE00lder";
        File sub = new File(dir, folder);
        System.out.println("made " + sub.mkdir());
        String file = dir + "/" + folder + "/n\u00E4me\uD83D\uDE00.txt";
        FileOutputStream out = new FileOutputStream(file);
        out.write('A');
        out.close();
        System.out.println("written " + new File(file).exists() + " length " + new File(file).length());

        String[] names = new File(dir).list();
        Names.sort(names);
        for (int i = 0; i < names.length; i++) {
            File f = new File(dir, names[i]);
            System.out.println(Names.units(names[i]) + ": exists " + f.exists() + " directory " + f.isDirectory()
                + " length " + (f.isDirectory() ? 0 : f.length()));
        }
        System.out.println("folder found " + names[0].equals(folder));
    }
}
