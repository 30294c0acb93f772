package solar.test;

import com.kelvora.lumen.OrbActivity;
import solar.engine.NativeGame;

// The test's host app, loaded by a class loader of its own with the host stand-ins and the
// engine's glue class, as an Android app's classes are: it loads the native library itself and
// drives the game only through NativeGame and the activity's ControlSound.
public final class HostApp {
    private HostApp() {}

    public static void load(String libraryPath) { System.load(libraryPath); }

    public static void start(int widthPx, int heightPx, String assetRoot, String writableDir) {
        NativeGame.start(widthPx, heightPx, assetRoot, writableDir);
    }

    // The same, answering whether the game runs.
    public static boolean startGame(int widthPx, int heightPx, String assetRoot, String writableDir) {
        return NativeGame.start(widthPx, heightPx, assetRoot, writableDir);
    }

    public static void resize(int widthPx, int heightPx) { NativeGame.resize(widthPx, heightPx); }

    public static void setOption(String key, String value) { NativeGame.setOption(key, value); }

    // The host ends the process while the game runs.
    public static void exit(int status) { System.exit(status); }

    // A finger down and, a little later, up at one pixel.
    public static void tap(float xPx, float yPx) throws InterruptedException {
        NativeGame.touch(0, 0, xPx, yPx);
        Thread.sleep(60);
        NativeGame.touch(2, 0, xPx, yPx);
    }

    public static void touch(int action, float xPx, float yPx) { NativeGame.touch(action, 0, xPx, yPx); }

    public static void back() { NativeGame.key(4); }

    public static void key(int androidKeyCode) { NativeGame.key(androidKeyCode); }

    public static void pause() { NativeGame.pause(); }

    public static void resume() { NativeGame.resume(); }

    public static void quit() { NativeGame.quit(); }

    // The activity's exit request then ends the game from inside the call.
    public static void quitOnExit() throws ReflectiveOperationException {
        OrbActivity.class.getField("quitOnExit").setBoolean(null, true);
    }

    public static void throwFromIntMethods() { com.tarn.sdk.TarnUtil.throwFromIntMethods = true; }

    // The activity calls its native ControlSound from a thread of its own, as the platform's
    // lifecycle callbacks may.
    public static void controlSound(int value) throws InterruptedException {
        Thread host = new Thread(() -> new OrbActivity().ControlSound(value), "host-sound");
        host.start();
        host.join();
    }
}
