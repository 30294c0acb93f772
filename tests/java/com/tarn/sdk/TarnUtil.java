package com.tarn.sdk;

// Test stand-in for the host app's utility class: records every call, answers set values.
public final class TarnUtil {
    public static final StringBuilder calls = new StringBuilder();
    public static int openday = 20240101;
    public static int pkgType = 0;
    public static int showCommAgent = 1;

    private TarnUtil() {}

    private static void record(String line) { calls.append(line).append('\n'); }

    public static void showOrHideAd(int value) { record("showOrHideAd " + value); }

    public static void showApp(String pkg) { record("showApp " + pkg); }

    public static void disableExitDialog(int value) { record("disableExitDialog " + value); }

    public static int getOpenday() { record("getOpenday"); return openday; }

    public static int getPkgType() { record("getPkgType"); return pkgType; }

    public static int IsShowCommAgent() { record("IsShowCommAgent"); return showCommAgent; }

    public static void showCommAgent(int value) { record("showCommAgent " + value); }

    public static void showPrivcyDlg(int value) { record("showPrivcyDlg " + value); }

    public static String takeCalls() {
        String s = calls.toString();
        calls.setLength(0);
        return s;
    }
}
