package com.tarn.sdk;

import solar.test.HostCalls;

// Test stand-in for the host app's utility class: records every call, answers set values; while
// `throwFromIntMethods` is set, the int methods throw instead of answering.
public final class TarnUtil {
    private static final StringBuilder calls = new StringBuilder();
    public static int openday = 20240101;
    public static int pkgType = 0;
    public static int showCommAgent = 1;
    public static volatile boolean throwFromIntMethods = false;

    private TarnUtil() {}

    private static synchronized void record(String line) {
        calls.append(line).append('\n');
        HostCalls.record("TarnUtil." + line);
    }

    private static int answer(String name, int value) {
        record(name);
        if (throwFromIntMethods) throw new IllegalStateException("TarnUtil." + name + " failed");
        return value;
    }

    public static void showOrHideAd(int value) { record("showOrHideAd " + value); }

    public static void showApp(String pkg) { record("showApp " + pkg); }

    public static void disableExitDialog(int value) { record("disableExitDialog " + value); }

    public static int getOpenday() { return answer("getOpenday", openday); }

    public static int getPkgType() { return answer("getPkgType", pkgType); }

    public static int IsShowCommAgent() { return answer("IsShowCommAgent", showCommAgent); }

    public static void showCommAgent(int value) { record("showCommAgent " + value); }

    public static void showPrivcyDlg(int value) { record("showPrivcyDlg " + value); }

    public static synchronized String takeCalls() {
        String s = calls.toString();
        calls.setLength(0);
        return s;
    }
}
