package com.zel.tavo.tool;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.ArrayList;
import java.util.List;

/**
 * Standard streams that were closed when the JVM started. The JVM then opens its own files on
 * the free descriptors, its modules file first, so that a closed standard input would read the
 * JDK and a closed output would be written over whatever the JVM opened. The launcher checks the
 * descriptors before the JVM starts; for {@code java -jar} this is the check, on Linux's /proc.
 */
final class StandardStreams {
    private static final String[] NAMES = {"standard input", "standard output", "standard error"};

    private StandardStreams() {}

    /** The standard descriptors (0, 1, 2) that are missing or hold the JVM's modules file. */
    static List<Integer> closedAtStart() {
        List<Integer> closed = new ArrayList<>();
        Path descriptors = Path.of("/proc/self/fd");
        if (!Files.isDirectory(descriptors)) return closed;
        Path modules = Path.of(System.getProperty("java.home"), "lib", "modules");
        boolean hasModules = Files.exists(modules);
        for (int fd = 0; fd < NAMES.length; fd++) {
            Path descriptor = descriptors.resolve(String.valueOf(fd));
            try {
                if (!Files.exists(descriptor, LinkOption.NOFOLLOW_LINKS)
                        || hasModules && Files.isSameFile(descriptor, modules)) {
                    closed.add(fd);
                }
            } catch (IOException e) {
                // Nothing known about this descriptor: take it as given.
            }
        }
        return closed;
    }

    /** Where this process's descriptor fd is open, as a path that stat follows to it; null without /proc. */
    static Path descriptor(int fd) {
        Path descriptors = Path.of("/proc/self/fd");
        return Files.isDirectory(descriptors) ? descriptors.resolve(String.valueOf(fd)) : null;
    }

    /** The file's identity (device and inode), to compare with another's; null if path is null or gives none. */
    static Object identity(Path path) {
        if (path == null) return null;
        try {
            return Files.readAttributes(path, BasicFileAttributes.class).fileKey();
        } catch (IOException e) {
            return null;
        }
    }

    /**
     * The name of the regular file that input and output both are, or null: writing to it would
     * overwrite the input, or give more input to read, and another record to write, without end.
     */
    static String sameRegularFile(Path input, Path output) {
        if (input == null || output == null) return null;
        try {
            BasicFileAttributes in = Files.readAttributes(input, BasicFileAttributes.class);
            BasicFileAttributes out = Files.readAttributes(output, BasicFileAttributes.class);
            if (!in.isRegularFile() || in.fileKey() == null || !in.fileKey().equals(out.fileKey())) return null;
        } catch (IOException e) {
            return null;
        }
        try {
            // /proc's link names the file the descriptor is open on.
            return Files.readSymbolicLink(output).toString();
        } catch (IOException | UnsupportedOperationException e) {
            return output.toString();
        }
    }

    /** Says which streams are closed, on standard error or else standard output, if either is open. */
    static void report(List<Integer> closed) {
        FileDescriptor target = !closed.contains(2) ? FileDescriptor.err : !closed.contains(1) ? FileDescriptor.out : null;
        if (target == null) return;
        List<String> names = new ArrayList<>();
        for (int fd : closed) names.add(NAMES[fd]);
        String message = "tavo-crypt: closed at start: " + String.join(" and ", names)
                + "; give each standard stream a file, a pipe or /dev/null\n";
        try {
            new FileOutputStream(target).write(message.getBytes(StandardCharsets.UTF_8));
        } catch (IOException e) {
            // Nowhere left to say it: the exit status does.
        }
    }
}
