package solar.engine;

// The engine's Java glue: what an Android activity (or any Java host) calls to run the game held
// in libsolarsystem.so. The host loads the library itself (System.loadLibrary("solarsystem") or
// System.load) from a class of its own class loader, before the first call.
public final class NativeGame {
    // Starts the game and returns once it has its window and sound; the frame loop runs on a
    // native thread of its own, attached to the VM as a daemon, as under an Android activity.
    // Sizes in pixels. True when the game runs; false (logged) when it runs already, the view or
    // the roots are unusable, or SDL gives no window or no audio. After quit it may start again:
    // the engine boots afresh and reads the saved state from disk.
    public static native boolean start(int widthPx, int heightPx, String assetRoot, String writableDir);
    // action 0 down, 1 move, 2 up, 3 cancel; pixels with the origin at the top left.
    public static native void touch(int action, int pointerId, float xPx, float yPx);
    // A released key, as an Android key code: 4 (KEYCODE_BACK) is the game's back key.
    public static native void key(int androidKeyCode);
    public static native void pause();   // the activity's onPause: the delegate's background
    public static native void resume();  // onResume: the delegate's foreground
    // The view has a new size in pixels (the next frames and the touch mapping use it).
    public static native void resize(int widthPx, int heightPx);
    // Before start: a host option of the game ("promoBase": the promotion server's base address,
    // an https origin followed by "/"; "parentalGate": "1" or "0"). Unknown keys and refused
    // values are logged and ignored; an option keeps until it is set again.
    public static native void setOption(String key, String value);
    // Ends the frame loop and returns once the game's thread has stopped and detached.
    public static native void quit();

    // The process ends (System.exit, or the end of the host's last thread): the game is quit
    // first, its store flushed, so nothing of it runs while the process's globals are destroyed.
    private static native void processExiting();

    static {
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
            try {
                processExiting();
            } catch (Throwable notLoaded) {
                // The library was never loaded: no game to end.
            }
        }, "solar-exit"));
    }
}
