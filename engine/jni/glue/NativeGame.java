package solar.engine;

// The engine's Java glue: what an Android activity (or any Java host) calls to run the game held
// in libsolarsystem.so. The host loads the library itself (System.loadLibrary("solarsystem") or
// System.load) from a class of its own class loader, before the first call.
public final class NativeGame {
    // Starts the game once per process and returns at once; the frame loop runs on a native
    // thread of its own, attached to the VM, as under an Android activity. Sizes in pixels.
    public static native void start(int widthPx, int heightPx, String assetRoot, String writableDir);
    // action 0 down, 1 move, 2 up, 3 cancel; pixels with the origin at the top left.
    public static native void touch(int action, int pointerId, float xPx, float yPx);
    // A released key, as an Android key code: 4 (KEYCODE_BACK) is the game's back key.
    public static native void key(int androidKeyCode);
    public static native void pause();   // the activity's onPause: the delegate's background
    public static native void resume();  // onResume: the delegate's foreground
    // Ends the frame loop and returns once the game's thread has stopped and detached.
    public static native void quit();
}
