package com.zel.tavo.dialer.common;

import static com.zel.tavo.testing.ReferenceCipher.ciphertextOf;
import static com.zel.tavo.testing.ReferenceCipher.modifiedUtf8;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.Semaphore;
import java.util.concurrent.atomic.AtomicBoolean;
import org.junit.jupiter.api.Test;

/** Both native methods from many threads at once, while collections move and free objects. */
class TavoEncryptionConcurrencyTest {
    private static final String SHARED_KEY = "correct horse battery staple";
    private static final int WORKERS = 16;
    private static final int ROUNDS = 2000;
    private static final int COLLECTION_ROUNDS = 500;

    @Test
    void manyThreadsCallBothMethodsWhileTheCollectorRuns() throws Exception {
        // One array that every thread decrypts at once: it must come through unchanged.
        String sharedText = "one text for every thread ✓ \uD83D\uDE00";
        byte[] sharedCiphertext = ciphertextOf(SHARED_KEY, modifiedUtf8(sharedText));
        byte[] sharedCopy = sharedCiphertext.clone();
        CyclicBarrier start = new CyclicBarrier(WORKERS + 1);
        // Each worker asks for a full collection every COLLECTION_ROUNDS rounds, part-way through
        // its rounds, and goes on calling the library while it runs; the collector stops when
        // the workers are done.
        Semaphore requests = new Semaphore(0);
        AtomicBoolean working = new AtomicBoolean(true);
        ExecutorService pool = Executors.newFixedThreadPool(WORKERS + 1);
        try {
            Future<Integer> collector = pool.submit(() -> {
                start.await();
                byte[][] garbage = new byte[64][];
                int collections = 0;
                while (true) {
                    requests.acquire();
                    if (!working.get()) return collections;
                    System.gc();
                    collections++;
                    for (int i = 0; i < 1024; i++) garbage[i % garbage.length] = new byte[64 + i];
                }
            });
            List<Future<Integer>> workers = new ArrayList<>();
            for (int t = 0; t < WORKERS; t++) {
                String key = t % 2 == 0 ? SHARED_KEY : "thread key " + t;
                workers.add(pool.submit(() -> {
                    start.await();
                    int checked = 0;
                    for (int i = 0; i < ROUNDS; i++) {
                        String text = key + " text " + i + " ✓ \uD83D\uDE00".repeat(i % 5);
                        byte[] ciphertext = TavoEncryption.nativeEncrypt(key, text);
                        assertArrayEquals(ciphertextOf(key, modifiedUtf8(text)), ciphertext);
                        assertEquals(text, TavoEncryption.nativeDecrypt(key, ciphertext));
                        assertEquals(sharedText, TavoEncryption.nativeDecrypt(SHARED_KEY, sharedCiphertext));
                        assertNull(TavoEncryption.nativeDecrypt(key, Arrays.copyOf(ciphertext, ciphertext.length - 1)));
                        checked++;
                        if (checked % COLLECTION_ROUNDS == 0 && checked < ROUNDS) requests.release();
                    }
                    return checked;
                }));
            }
            try {
                for (Future<Integer> worker : workers) assertEquals(ROUNDS, worker.get());
            } finally {
                working.set(false);
                requests.release();
            }
            assertTrue(collector.get() > 0, "no collection ran");
            assertArrayEquals(sharedCopy, sharedCiphertext);
        } finally {
            pool.shutdownNow();
        }
    }
}
