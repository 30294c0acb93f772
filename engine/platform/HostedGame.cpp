/*
 * Runs the game on a single thread of its own and lets host threads feed it through a queue
 * guarded by gMutex. start launches runGame, which boots the engine, opens the view and then
 * loops: take the queued events, handle them, step one frame, sleep until the next is due. Host
 * calls go through post and touch no engine object themselves; the director and the dispatcher are
 * used on the game's thread alone. The state goes from Idle to Running to Over and never back to
 * Idle, so a process gets one run.
 */
#include "engine/platform/HostedGame.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/event/EventDispatcher.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"

namespace engine {

namespace {

// What action holds depends on the kind: the touch action for Touch, the engine key code for Key.
// x and y stay in host pixels until handle converts them, because the conversion needs the
// director.
struct HostEvent {
    enum class Kind { Touch, Key, Pause, Resume } kind;
    int action = 0, id = 0;
    float x = 0, y = 0;
};

enum class State { Idle, Running, Over };

// Everything the host's threads share with the game's thread.
std::mutex gMutex;
// Notified by quit alone. A posted event does not wake the loop; it waits for the next frame.
std::condition_variable gWake;
State gState = State::Idle;
bool gStop = false;
std::vector<HostEvent> gEvents;
// A game thread nobody joined (the engine ended and the host never called quit) must not end the
// process when the statics go.
struct GameThread {
    std::thread thread;
    ~GameThread() {
        if (thread.joinable()) thread.detach();
    }
} gThread;
// Kept apart from the thread object, which quit moves out before joining; the game's own thread
// can still be recognised after that.
std::thread::id gGameThread;

bool post(const HostEvent& e) {
    std::lock_guard<std::mutex> lock(gMutex);
    // Check and push share one lock, so nothing can be queued after runGame has set Over and
    // cleared the queue.
    if (gState != State::Running || gStop) return false;
    gEvents.push_back(e);
    return true;
}

// Host pixels (origin top left, y down) to design units (y up) under the fixed-height mapping.
Vec2 toDesign(float x, float y) {
    Director* d = Director::getInstance();
    const float designH = d->getDesignResolutionSize().height;
    const float frameH = d->getFrameSize().height;
    // With a design height of 640, a frame height of 1280 and the visible origin at (0, 0), k is
    // 0.5 and a touch at pixel (100, 200) becomes (50, 540).
    const float k = frameH > 0 ? designH / frameH : 1;
    const Vec2 o = d->getVisibleOrigin();
    return Vec2(o.x + x * k, o.y + designH - y * k);
}

void handle(Application& app, const HostEvent& e) {
    EventDispatcher* input = Director::getInstance()->getEventDispatcher();
    switch (e.kind) {
        case HostEvent::Kind::Touch:
            switch (e.action) {
                case 0: input->touchBegan(e.id, toDesign(e.x, e.y)); break;
                case 1: input->touchMoved(e.id, toDesign(e.x, e.y)); break;
                case 2: input->touchEnded(e.id, toDesign(e.x, e.y)); break;
                // A cancel carries no position; an action outside 0 to 2 is treated as one.
                default: input->touchCancelled(e.id); break;
            }
            break;
        case HostEvent::Kind::Key:
            input->keyPressed(e.action);
            input->keyReleased(e.action);
            break;
        case HostEvent::Kind::Pause: app.applicationDidEnterBackground(); break;
        case HostEvent::Kind::Resume: app.applicationWillEnterForeground(); break;
    }
}

// The view: an SDL window drawn every frame, else a software surface.
struct View {
    SDL_Window* window = nullptr;
    bool sdlVideo = false;

    void open(const std::string& title, int w, int h) {
        Director* d = Director::getInstance();
        Renderer* renderer = nullptr;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            sdlVideo = true;
            window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, 0);
            if (window) renderer = Renderer::createForWindow(window);
            else log("HostedGame: cannot open a window: %s", SDL_GetError());
        } else {
            log("HostedGame: SDL video is not available (%s)", SDL_GetError());
        }
        // Reached without SDL video, without a window, or when the window got no renderer.
        if (!renderer) {
            log("HostedGame: drawing into a software surface of %d x %d", w, h);
            renderer = Renderer::createSoftware(w, h);
        }
        d->setRenderer(renderer);
        d->setFrameSize(w, h);
        d->setRenderEnabled(true);
        if (!d->getOpenGLView()) {
            GLView* view = GLView::create(title);
            view->setFrameSize(float(w), float(h));
            d->setOpenGLView(view);
        }
    }
    // After the shutdown, which freed the renderer.
    void close() {
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
        // SDL counts subsystem starts, so this must pair with a start that succeeded, even if no
        // window came of it.
        if (sdlVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        sdlVideo = false;
    }
};

void runGame(HostedStart s) {
    if (s.threadStarted) s.threadStarted();
    // Sizes and title are copied out here because the config is moved into boot below. A size of
    // zero or less becomes 1.
    const int w = std::max(1, s.config.frameWidth);
    const int h = std::max(1, s.config.frameHeight);
    const std::string title = s.config.game.title;
    boot(std::move(s.config));
    Application* app = s.createApp ? s.createApp() : Application::getInstance();
    View view;
    if (app) {
        app->initGLContextAttrs();
        view.open(title, w, h);
        if (!app->applicationDidFinishLaunching()) log("HostedGame: the application did not finish launching");
    } else {
        log("HostedGame: the game made no application; the run ends");
    }

    using Clock = std::chrono::steady_clock;
    Director* director = Director::getInstance();
    // Taken after the launch, so loading time does not count towards the first step.
    Clock::time_point last = Clock::now();
    std::vector<HostEvent> events;
    while (app) {
        {
            std::lock_guard<std::mutex> lock(gMutex);
            if (gStop) {
                log("HostedGame: the frame loop stops on quit");
                break;
            }
            // The lock covers only the swap, so host threads do not wait while events are handled.
            // The emptied vector goes back in on the next swap and its storage is reused.
            events.swap(gEvents);
        }
        for (const HostEvent& e : events) handle(*app, e);
        events.clear();
        const Clock::time_point now = Clock::now();
        // After a stall of 2 s the game advances 0.25 s and the rest is dropped, as last moves on
        // to now.
        const double dt = std::clamp(std::chrono::duration<double>(now - last).count(), 0.0, 0.25);
        last = now;
        stepFrame(dt);
        if (director->hasEnded()) {
            log("HostedGame: the engine ended; the frame loop stops");
            break;
        }
        // Keep to the frame interval; a quit wakes the loop at once.
        const auto next = now + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(director->getAnimationInterval()));
        // The wait counts from the start of the frame: with a 16 ms interval and a 10 ms step
        // about 6 ms remain, and a step longer than the interval does not wait. The predicate also
        // catches a quit made before the wait began.
        std::unique_lock<std::mutex> lock(gMutex);
        gWake.wait_until(lock, next, [] { return gStop; });
    }
    {
        // Over is set before the shutdown, so post refuses events while the engine is being taken
        // down.
        std::lock_guard<std::mutex> lock(gMutex);
        gState = State::Over;
        gEvents.clear();
    }
    shutdown();
    view.close();
    if (s.threadEnding) s.threadEnding();
}

}  // namespace

bool HostedGame::start(HostedStart start) {
    // Held until gGameThread is written, so a quit from the new thread cannot compare against an
    // unset id.
    std::lock_guard<std::mutex> lock(gMutex);
    if (gState != State::Idle) return false;
    gState = State::Running;
    gStop = false;
    gThread.thread = std::thread(runGame, std::move(start));
    gGameThread = gThread.thread.get_id();
    return true;
}

bool HostedGame::touch(int action, int pointerId, float xPx, float yPx) {
    return post(HostEvent{HostEvent::Kind::Touch, action, pointerId, xPx, yPx});
}

bool HostedGame::key(int engineKeyCode) { return post(HostEvent{HostEvent::Kind::Key, engineKeyCode}); }

bool HostedGame::pause() { return post(HostEvent{HostEvent::Kind::Pause}); }

bool HostedGame::resume() { return post(HostEvent{HostEvent::Kind::Resume}); }

bool HostedGame::quit() {
    std::thread game;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gState == State::Idle) return false;
        gStop = true;
        gWake.notify_all();
        // A thread cannot join itself, so here the call only leaves the stop flag for the loop to
        // find.
        if (std::this_thread::get_id() == gGameThread) return true;  // the loop ends after this frame
        if (!gThread.thread.joinable()) return false;                  // quit before
        // Moving the thread out under the lock leaves exactly one caller to join it; a second one
        // finds nothing joinable and returns false.
        game = std::move(gThread.thread);
    }
    // Joined without the lock, because runGame needs gMutex to leave its loop and set Over.
    game.join();
    std::lock_guard<std::mutex> lock(gMutex);
    gState = State::Over;
    return true;
}

bool HostedGame::isRunning() {
    std::lock_guard<std::mutex> lock(gMutex);
    // False as soon as quit has been asked for, even while the last frame still runs.
    return gState == State::Running && !gStop;
}

}  // namespace engine
