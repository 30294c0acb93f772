package com.kelvora.lumen;

// Test stand-in for the host activity: records the static calls it receives and can call its
// native ControlSound the way the real activity does.
public class OrbActivity {
    public static final StringBuilder calls = new StringBuilder();

    public static void info(int value) { calls.append("info ").append(value).append('\n'); }

    public static void backButtonClicked() { calls.append("backButtonClicked\n"); }

    public native void ControlSound(int value);

    // What the activity does when the app is paused (0) or resumed (1).
    public static void fireControlSound(int value) { new OrbActivity().ControlSound(value); }

    public static String takeCalls() {
        String s = calls.toString();
        calls.setLength(0);
        return s;
    }
}
