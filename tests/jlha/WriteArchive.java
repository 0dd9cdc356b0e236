import java.io.*;
import java.util.Date;
import jp.gr.java_conf.dangan.util.lha.*;

// Writes an LZH archive with one entry per input file:
//   WriteArchive OUT METHOD LEVEL FILE...
// METHOD is the method id such as -lh5-, LEVEL the header level 0, 1 or 2.
// The entry's name is the file's name without folders.
public class WriteArchive {
    public static void main(String[] args) throws Exception {
        String method = args[1];
        int level = Integer.parseInt(args[2]);
        try (OutputStream file = new BufferedOutputStream(new FileOutputStream(args[0]))) {
            LhaOutputStream lha = new LhaOutputStream(file);
            for (int i = 3; i < args.length; ++i) {
                File in = new File(args[i]);
                LhaHeader header = new LhaHeader(in.getName(), new Date(in.lastModified()));
                header.setCompressMethod(method);
                header.setHeaderLevel(level);
                header.setOriginalSize(in.length());
                lha.putNextEntry(header);
                try (InputStream data = new BufferedInputStream(new FileInputStream(in))) {
                    byte[] buffer = new byte[65536];
                    int n;
                    while ((n = data.read(buffer)) > 0)
                        lha.write(buffer, 0, n);
                }
                lha.closeEntry();
            }
            lha.close();
        }
    }
}
