package solar.engine;

import android.app.Activity;
import android.os.Build;
import android.os.Bundle;
import android.view.KeyEvent;
import android.window.OnBackInvokedCallback;
import android.window.OnBackInvokedDispatcher;

import org.libsdl.app.SDLActivity;

// The engine's glue activity: SDL's own activity (SDL 2.26.5, fetched by android/fetch-sdl.sh)
// owns the surface, the GL ES context, touch, keys, audio, the lifecycle and the packed assets;
// the game's library exports SDL_main, which SDL runs on its own thread.
//
// The back key always reaches the game, which decides (through the host's backButtonClicked)
// whether the app ends: before Android 13 the activity ignores onBackPressed (SDL has already
// passed the key on), from Android 13 on a back callback hands it to SDL as a key press.
public class GameActivity extends SDLActivity {
    // Android 13 and later: the back callback (its own class, loaded only there).
    private Object back;

    // The libraries SDL loads, in order; the last one holds SDL_main. SDL2_image, SDL2_mixer,
    // SQLite and pugixml are linked into libsolarsystem.so.
    @Override
    protected String[] getLibraries() {
        return new String[] {"SDL2", "solarsystem"};
    }

    @Override
    protected void onCreate(Bundle savedInstanceState) {
        super.onCreate(savedInstanceState);
        if (Build.VERSION.SDK_INT >= 33) back = BackToGame.register(this);
    }

    @Override
    protected void onDestroy() {
        if (back != null && Build.VERSION.SDK_INT >= 33) BackToGame.unregister(this, back);
        back = null;
        super.onDestroy();
    }

    @Override
    public void onBackPressed() {
        // The key went to the game already; the game ends the app through the host.
    }

    // The back gesture or key of Android 13 and later, given to SDL as the back key's press and
    // release (SDL then passes it to the game as on older versions).
    private static final class BackToGame implements OnBackInvokedCallback {
        static Object register(Activity a) {
            BackToGame cb = new BackToGame();
            a.getOnBackInvokedDispatcher().registerOnBackInvokedCallback(OnBackInvokedDispatcher.PRIORITY_DEFAULT, cb);
            return cb;
        }

        static void unregister(Activity a, Object cb) {
            a.getOnBackInvokedDispatcher().unregisterOnBackInvokedCallback((OnBackInvokedCallback) cb);
        }

        @Override
        public void onBackInvoked() {
            SDLActivity.onNativeKeyDown(KeyEvent.KEYCODE_BACK);
            SDLActivity.onNativeKeyUp(KeyEvent.KEYCODE_BACK);
        }
    }
}
