#include "engine/platform/HostedGame.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/platform/FrameLoop.h"
#include "engine/platform/SdlWindow.h"
#include "engine/scene/Director.h"

namespace engine {

namespace {

struct HostEvent {
    enum class Kind { Touch, Key, Pause, Resume, Resize } kind;
    int action = 0, id = 0;
    float x = 0, y = 0;
};

// Idle: no game thread. Starting: the thread opens its view. Running: frames run. Over: the thread
// ended or is ending, not joined yet.
enum class State { Idle, Starting, Running, Over };

// Everything the host's threads share with the game's thread. Heap objects never freed: a game
// thread still running at process exit must not find them destroyed.
struct Shared {
    std::mutex mutex;
    std::condition_variable wake;     // the game thread: quit, or the start's answer
    std::condition_variable changed;  // the host: the state changed
    State state = State::Idle;
    bool stop = false;
    bool started = false;  // the start's answer: the view and sound are there
    std::vector<HostEvent> events;
    std::thread thread;
    std::thread::id gameThread;
};
Shared& shared() {
    static Shared* s = new Shared();
    return *s;
}
// Set when the process ends while a game thread would not: that thread stops at its next frame.
std::atomic<bool> gAbandoned{false};

bool post(const HostEvent& e) {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.state != State::Running || s.stop) return false;
    s.events.push_back(e);
    return true;
}

class HostedAdapter : public PlatformAdapter {
public:
    HostedAdapter(int w, int h) : w_(w), h_(h) {}
    bool openView(const std::string& title) override {
        // The host owns the process: SDL must not take its signals.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        last_ = std::chrono::steady_clock::now();
        return window_.open("HostedGame", title, w_, h_, 0);
    }
    void closeView() override { window_.close(); }
    void pollEvents(FrameLoop& loop) override {
        Shared& s = shared();
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.stop) {
                log("HostedGame: the frame loop stops on quit");
                loop.requestQuit();
                return;
            }
            events_.swap(s.events);
        }
        for (const HostEvent& e : events_) handle(loop, e);
        events_.clear();
        SdlWindow::pollEvents(loop);
    }
    double frameTime() override {
        const auto now = std::chrono::steady_clock::now();
        const double dt = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        return dt;
    }
    // Keep to the frame interval; a quit wakes the loop at once.
    void waitForNextFrame(const FrameLoop&, double spent) override {
        const double wait = std::max(0.0, Director::getInstance()->getAnimationInterval() - spent);
        Shared& s = shared();
        std::unique_lock<std::mutex> lock(s.mutex);
        s.wake.wait_for(lock, std::chrono::duration<double>(wait), [&s] { return s.stop; });
    }
    // The host's pixels are the frame's.
    float inputHeight() const override { return 0; }

private:
    void handle(FrameLoop& loop, const HostEvent& e) {
        switch (e.kind) {
            case HostEvent::Kind::Touch:
                switch (e.action) {
                    case 0: loop.touchBegan(e.id, e.x, e.y); break;
                    case 1: loop.touchMoved(e.id, e.x, e.y); break;
                    case 2: loop.touchEnded(e.id, e.x, e.y); break;
                    default: loop.touchCancelled(e.id); break;
                }
                break;
            case HostEvent::Kind::Key:
                loop.keyPressed(e.action);
                loop.keyReleased(e.action);
                break;
            case HostEvent::Kind::Pause: loop.enterBackground(); break;
            case HostEvent::Kind::Resume: loop.enterForeground(); break;
            case HostEvent::Kind::Resize:
                if (window_.window()) SDL_SetWindowSize(window_.window(), e.action, e.id);
                loop.viewSizeChanged(e.action, e.id);
                break;
        }
    }

    int w_, h_;
    SdlWindow window_;
    std::chrono::steady_clock::time_point last_;
    std::vector<HostEvent> events_;
};

void answerStart(bool ok) {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.started = ok;
    s.state = ok ? State::Running : State::Over;
    s.changed.notify_all();
}

// Whether the boot's sound opens (the recording backend always does).
bool soundOpens() {
    AudioBackend* audio = SimpleAudioEngine::backend();
    return audio == nullptr || audio->open();
}

void runGame(HostedStart st) {
    if (st.threadStarted) st.threadStarted();
    const int w = std::max(1, st.config.frameWidth);
    const int h = std::max(1, st.config.frameHeight);
    boot(std::move(st.config));
    Application* app = st.createApp ? st.createApp() : Application::getInstance();
    if (!app) {
        log("HostedGame: the game made no application; the run ends");
        answerStart(false);
        shutdown();
    } else {
        HostedAdapter adapter(w, h);
        FrameLoop loop(*app, adapter);
        // The view and the sound first: without either the host learns it, and nothing runs.
        bool ok = loop.openView();
        if (ok && !soundOpens()) {
            log("HostedGame: SDL gives no audio; the game does not start");
            ok = false;
        } else if (!ok) {
            log("HostedGame: SDL gives no window; the game does not start");
        }
        if (ok) ok = loop.launch();
        answerStart(ok);
        if (ok) {
            using Clock = std::chrono::steady_clock;
            for (;;) {
                if (gAbandoned.load()) {
                    // The process is ending around this thread: it must not touch the engine again.
                    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
                }
                const Clock::time_point start = Clock::now();
                if (!loop.frame()) break;
                adapter.waitForNextFrame(loop, std::chrono::duration<double>(Clock::now() - start).count());
            }
            if (Director::peekInstance() && Director::getInstance()->hasEnded())
                log("HostedGame: the engine ended; the frame loop stops");
        }
        {
            std::lock_guard<std::mutex> lock(shared().mutex);
            shared().events.clear();
        }
        loop.finish();
    }
    {
        Shared& s = shared();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.state = State::Over;
        s.changed.notify_all();
    }
    if (st.threadEnding) st.threadEnding();
}

}  // namespace

bool HostedGame::start(HostedStart start) {
    Shared& s = shared();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.state == State::Starting || (s.state == State::Running && !s.stop)) {
        log("HostedGame: the game is running already; ignored");
        return false;
    }
    if (s.thread.joinable()) {
        // A game that ended (itself, or a quit from its own thread): its thread is joined first.
        if (std::this_thread::get_id() == s.gameThread) {
            log("HostedGame: a start from inside the game; ignored");
            return false;
        }
        std::thread old = std::move(s.thread);
        lock.unlock();
        old.join();
        lock.lock();
    }
    s.state = State::Starting;
    s.stop = false;
    s.started = false;
    s.events.clear();
    s.thread = std::thread(runGame, std::move(start));
    s.gameThread = s.thread.get_id();
    s.changed.wait(lock, [&s] { return s.state != State::Starting; });
    if (s.started) return true;
    std::thread failed = std::move(s.thread);
    lock.unlock();
    failed.join();
    lock.lock();
    s.state = State::Idle;
    return false;
}

bool HostedGame::touch(int action, int pointerId, float xPx, float yPx) {
    return post(HostEvent{HostEvent::Kind::Touch, action, pointerId, xPx, yPx});
}

bool HostedGame::key(int engineKeyCode) { return post(HostEvent{HostEvent::Kind::Key, engineKeyCode}); }

bool HostedGame::pause() { return post(HostEvent{HostEvent::Kind::Pause}); }

bool HostedGame::resume() { return post(HostEvent{HostEvent::Kind::Resume}); }

bool HostedGame::resize(int w, int h) { return post(HostEvent{HostEvent::Kind::Resize, w, h}); }

bool HostedGame::quit() {
    Shared& s = shared();
    std::thread game;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.state == State::Idle) return false;
        s.stop = true;
        s.wake.notify_all();
        if (std::this_thread::get_id() == s.gameThread) return true;  // the loop ends after this frame
        if (!s.thread.joinable()) return false;                       // quit before
        game = std::move(s.thread);
    }
    game.join();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.state = State::Idle;
    return true;
}

bool HostedGame::isRunning() {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.state == State::Running && !s.stop;
}

void HostedGame::processExiting(double seconds) {
    Shared& s = shared();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.state == State::Idle || std::this_thread::get_id() == s.gameThread) return;
    s.stop = true;
    s.wake.notify_all();
    const bool ended =
        s.changed.wait_for(lock, std::chrono::duration<double>(seconds), [&s] { return s.state == State::Over; });
    if (!ended) {
        log("HostedGame: the game did not end within %g s of the process's exit; it stops where it is", seconds);
        gAbandoned = true;
        if (s.thread.joinable()) s.thread.detach();
        return;
    }
    std::thread game = std::move(s.thread);
    lock.unlock();
    if (game.joinable()) game.join();
    lock.lock();
    s.state = State::Idle;
}

}  // namespace engine
