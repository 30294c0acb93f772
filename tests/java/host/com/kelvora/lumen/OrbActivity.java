package com.kelvora.lumen;

import solar.test.HostCalls;

// Test stand-in for the host activity: records the static calls it receives and can call its
// native ControlSound the way the real activity does.
public class OrbActivity {
    private static final StringBuilder calls = new StringBuilder();
    // Set: the exit request ends the game at once, from inside the call (on the game's thread).
    public static volatile boolean quitOnExit = false;

    private static synchronized void record(String line) {
        calls.append(line).append('\n');
        HostCalls.record("OrbActivity." + line);
    }

    public static void info(int value) { record("info " + value); }

    public static void backButtonClicked() {
        record("backButtonClicked");
        if (quitOnExit) solar.engine.NativeGame.quit();
    }

    public native void ControlSound(int value);

    // What the activity does when the app is paused (0) or resumed (1).
    public static void fireControlSound(int value) { new OrbActivity().ControlSound(value); }

    public static synchronized String takeCalls() {
        String s = calls.toString();
        calls.setLength(0);
        return s;
    }
}
