package engine.test;

// Records what the native side sends so tests can read it back through JNI.
public final class JniProbe {
    public static int lastInt;
    public static String lastString;
    public static int pings;
    public static int answer = 42;

    private JniProbe() {}

    public static void takeInt(int value) { lastInt = value; }

    public static void takeString(String value) { lastString = value; }

    public static void ping() { pings++; }

    public static int getAnswer() { return answer; }

    // Throws, so tests can check that the native side clears the exception.
    public static void fail() { throw new IllegalStateException("JniProbe.fail"); }

    public static int failInt() { throw new IllegalStateException("JniProbe.failInt"); }

    // Registered from C++ at run time.
    public static native int nativeTwice(int value);

    // Calls back into native code with the last int received.
    public static int viaNative() { return nativeTwice(lastInt) + 1; }
}
