package com.kelvora.lumen;

import android.util.Log;

import solar.engine.GameActivity;

// The game's activity and host: the static methods the game calls (on SDL's thread, so UI work is
// handed to the UI thread) and the native ControlSound. The publisher's advertising and promotion
// SDK (com.tarn.sdk.TarnUtil) is added beside it by the publisher; without it the game logs each
// missing method and goes on.
public class OrbActivity extends GameActivity {
    private static final String TAG = "OrbActivity";
    private static volatile OrbActivity current;

    // 0 pauses the game's music, non-zero resumes it (while the player's music switch is on).
    public native void ControlSound(int value);

    // The kind of screen now shown: 1002 home, theme and result, 1001 level screens and arcade
    // games, 1 leaving a mini-game. Where the publisher's advertising is told.
    public static void info(int kind) {
        Log.d(TAG, "info " + kind);
    }

    // The player asked to leave (the back key on the home screen, the exit button).
    public static void backButtonClicked() {
        final OrbActivity a = current;
        if (a != null) a.runOnUiThread(a::finish);
    }

    @Override
    protected void onCreate(android.os.Bundle savedInstanceState) {
        super.onCreate(savedInstanceState);
        current = this;
    }

    @Override
    protected void onPause() {
        super.onPause();
        if (nativesLoaded()) ControlSound(0);
    }

    @Override
    protected void onResume() {
        super.onResume();
        if (nativesLoaded()) ControlSound(1);
    }

    @Override
    protected void onDestroy() {
        if (current == this) current = null;
        super.onDestroy();
    }

    // The natives exist once SDL has loaded the libraries (it shows an error screen when it could not).
    private static boolean nativesLoaded() {
        return !mBrokenLibraries;
    }
}
