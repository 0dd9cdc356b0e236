// An independent reader for the packer's tests: lists every entry of an LZH
// archive with Debian's libjlha and extracts it under a folder.
//
//   java -cp jlha.jar:CLASSES ListAndExtract ARCHIVE OUTDIR [ENCODING]
//
// One line per entry on stdout, in UTF-8, fields separated by tabs:
//   method, packed size, original size, CRC-16 (4 hex digits), modification
//   time (seconds since 1970 UTC), level, path as the library reports it.
// Folders (-lhd-) are created, files written with their contents. Exit
// status 1 on any error, with the reason on stderr.
import java.io.File;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.util.Properties;

import jp.gr.java_conf.dangan.util.lha.LhaFile;
import jp.gr.java_conf.dangan.util.lha.LhaHeader;
import jp.gr.java_conf.dangan.util.lha.LhaProperty;

public class ListAndExtract {
    public static void main(String[] args) throws Exception {
        if (args.length < 2) {
            System.err.println("usage: ListAndExtract ARCHIVE OUTDIR [ENCODING]");
            System.exit(2);
        }
        PrintStream out = new PrintStream(System.out, true, "UTF-8");
        Properties properties = LhaProperty.getProperties();
        properties.setProperty("lha.encoding", args.length > 2 ? args[2] : "windows-31j");
        File root = new File(args[1]).getCanonicalFile();
        LhaFile archive = new LhaFile(new File(args[0]), properties);
        try {
            for (LhaHeader header : archive.getEntries()) {
                String path = header.getPath();
                out.printf("%s\t%d\t%d\t%04x\t%d\t%d\t%s%n", header.getCompressMethod(),
                    header.getCompressedSize(), header.getOriginalSize(),
                    header.getCRC() & 0xFFFF, header.getLastModified().getTime() / 1000,
                    header.getHeaderLevel(), path);
                File target = new File(root, path.replace('\\', '/')).getCanonicalFile();
                if (!target.toPath().startsWith(root.toPath()))
                    throw new Exception("entry outside the folder: " + path);
                if (header.getCompressMethod().equals("-lhd-")) {
                    target.mkdirs();
                    continue;
                }
                target.getParentFile().mkdirs();
                try (InputStream in = archive.getInputStream(header);
                     OutputStream file = new FileOutputStream(target)) {
                    byte[] buffer = new byte[65536];
                    int n;
                    while ((n = in.read(buffer)) > 0)
                        file.write(buffer, 0, n);
                }
            }
        } finally {
            archive.close();
        }
    }
}
