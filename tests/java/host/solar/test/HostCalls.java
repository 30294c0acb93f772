package solar.test;

import java.util.ArrayList;
import java.util.List;

// The host stand-ins' shared record: every call they receive, in the order it arrived, with the
// name of the thread it arrived on. Safe to read from any thread while the game calls.
public final class HostCalls {
    private static final List<String> calls = new ArrayList<>();
    private static final List<String> threads = new ArrayList<>();

    private HostCalls() {}

    public static synchronized void record(String call) {
        calls.add(call);
        threads.add(Thread.currentThread().getName());
        HostCalls.class.notifyAll();
    }

    // "call@thread" lines, oldest first.
    public static synchronized String log() {
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < calls.size(); i++) out.append(calls.get(i)).append('@').append(threads.get(i)).append('\n');
        return out.toString();
    }

    public static synchronized int count(String call) {
        int n = 0;
        for (String c : calls)
            if (c.equals(call)) n++;
        return n;
    }

    // Waits until `call` has arrived at least `times` times; false when the time ran out first.
    public static synchronized boolean await(String call, int times, long timeoutMs) throws InterruptedException {
        long end = System.currentTimeMillis() + timeoutMs;
        while (count(call) < times) {
            long left = end - System.currentTimeMillis();
            if (left <= 0) return false;
            HostCalls.class.wait(left);
        }
        return true;
    }
}
