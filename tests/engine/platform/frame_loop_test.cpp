// The one frame loop on a real SDL window (SDL's dummy video driver): SDL's lifecycle and input
// events are pushed with SDL_PushEvent, as SDL's Android backend and the desktop's window system
// deliver them, and the test looks at what the loop made of them: the delegate's hooks, pictures
// released on low memory, textures uploaded again with identical pixels after a reset, the frame
// size and touch mapping after a size change, the back key, and the end on termination.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "engine/asset/AssetTestSupport.h"
#include "engine/asset/FileUtils.h"
#include "engine/asset/TextureCache.h"
#include "engine/boot/Boot.h"
#include "engine/event/Event.h"
#include "engine/event/EventDispatcher.h"
#include "engine/platform/FrameLoop.h"
#include "engine/platform/SdlWindow.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/store/UserDefault.h"

namespace {

using namespace engine;
using testsupport::TempDir;

constexpr int kWindowW = 640, kWindowH = 360;  // points; the design is 960 x 540

// The test's platform: an SDL window as the desktop's, a fixed clock, and a hook that runs after
// the events of a frame were handled and before that frame draws.
class WindowAdapter : public PlatformAdapter {
public:
    bool openView(const std::string& title) override {
        return window.open("test", title, kWindowW, kWindowH, SDL_WINDOW_RESIZABLE);
    }
    void closeView() override { window.close(); }
    void pollEvents(FrameLoop& loop) override {
        SdlWindow::pollEvents(loop);
        if (afterEvents) afterEvents();
    }
    double frameTime() override { return 1.0 / 60; }
    float inputHeight() const override { return window.height(); }

    SdlWindow window;
    std::function<void()> afterEvents;
};

// A screen of two sprites: a picture from a file and a downloaded one (bytes, no file).
class LifecycleApp : public Application {
public:
    bool applicationDidFinishLaunching() override {
        Scene* scene = Scene::create();
        fromFile = TextureCache::getInstance()->addImage("shown.png");
        const std::vector<uint8_t> bytes = testsupport::readBytes(downloadPath);
        fromBytes = TextureCache::getInstance()->addImageFromBytes("download", bytes.data(), bytes.size());
        if (!fromFile || !fromBytes) return false;
        for (Texture* t : {fromFile, fromBytes}) {
            Sprite* s = Sprite::createWithTexture(t);
            s->setPosition(200, 200);
            scene->addChild(s);
        }
        Director::getInstance()->runWithScene(scene);
        return true;
    }
    void applicationDidEnterBackground() override {
        ++backgrounds;
        Director::getInstance()->stopAnimation();
    }
    void applicationWillEnterForeground() override {
        ++foregrounds;
        Director::getInstance()->startAnimation();
    }

    std::string downloadPath;
    Texture* fromFile = nullptr;
    Texture* fromBytes = nullptr;
    int backgrounds = 0, foregrounds = 0;
};

// RGBA bytes of a texture's pixels as the renderer holds them.
std::vector<uint8_t> pixelsOf(Texture* t) {
    SDL_Surface* s = t ? t->readPixels() : nullptr;
    if (!s) return {};
    std::vector<uint8_t> out;
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y) {
        const auto* row = static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
        out.insert(out.end(), row, row + s->w * 4);
    }
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
    return out;
}

void push(Uint32 type) {
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void pushWindow(SDL_Window* w, Uint8 event, int data1 = 0, int data2 = 0) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(w);
    e.window.event = event;
    e.window.data1 = data1;
    e.window.data2 = data2;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void pushKey(Uint32 type, SDL_Keycode key) {
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.key.keysym.sym = key;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void pushMouse(Uint32 type, int x, int y) {
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::savePng(dir.path() + "/shown.png", 8, 4, [](int x, int y) {
            return SDL_Color{Uint8(x * 30), Uint8(y * 60), 200, 255};
        });
        testsupport::savePng(dir.path() + "/spare.png", 4, 4, testsupport::solid({10, 20, 30, 255}));
        app.downloadPath = dir.path() + "/download.bin";
        testsupport::savePng(app.downloadPath, 5, 3, [](int x, int y) {
            return SDL_Color{Uint8(255 - x * 40), 90, Uint8(y * 80), 128};
        });
        BootConfig config;
        config.game.designSize = Size(960, 540);
        config.game.title = "frame loop test";
        config.assetRoot = dir.path();
        config.writableDir = dir.path() + "/data";
        std::filesystem::create_directories(config.writableDir);
        config.frameWidth = kWindowW;
        config.frameHeight = kWindowH;
        boot(std::move(config));
        loop = std::make_unique<FrameLoop>(app, adapter);
        ASSERT_TRUE(loop->launch());
        ASSERT_TRUE(loop->frame());
    }
    void TearDown() override {
        loop.reset();
        TextureCache::getInstance()->clear();
    }

    TempDir dir;
    LifecycleApp app;
    WindowAdapter adapter;
    std::unique_ptr<FrameLoop> loop;
};

// Background and foreground reach the delegate once per change, whether SDL reports the app's
// will/did pair (a phone) or the window minimised and restored (the desktop); the frames stop and
// restart with them.
TEST_F(FrameLoopTest, BackgroundAndForegroundReachTheDelegateOncePerChange) {
    push(SDL_APP_WILLENTERBACKGROUND);
    push(SDL_APP_DIDENTERBACKGROUND);
    loop->frame();
    EXPECT_EQ(app.backgrounds, 1);
    EXPECT_TRUE(loop->inBackground());
    EXPECT_FALSE(Director::getInstance()->isAnimating());
    push(SDL_APP_WILLENTERFOREGROUND);
    push(SDL_APP_DIDENTERFOREGROUND);
    loop->frame();
    EXPECT_EQ(app.foregrounds, 1);
    EXPECT_TRUE(Director::getInstance()->isAnimating());

    pushWindow(adapter.window.window(), SDL_WINDOWEVENT_MINIMIZED);
    loop->frame();
    pushWindow(adapter.window.window(), SDL_WINDOWEVENT_RESTORED);
    loop->frame();
    EXPECT_EQ(app.backgrounds, 2);
    EXPECT_EQ(app.foregrounds, 2);
}

// Low memory: a picture no screen holds lets go of its pixels; the shown ones keep theirs.
TEST_F(FrameLoopTest, LowMemoryReleasesPicturesNoScreenNeeds) {
    RefPtr<Texture> spare(TextureCache::getInstance()->addImage("spare.png"));
    ASSERT_TRUE(spare);
    // Only the cache holds it (this test's hold aside, which a cache hold stands for here).
    spare->addCacheHold();
    loop->frame();  // the frame's release pool lets go of the new texture
    ASSERT_TRUE(spare->isLoaded());
    push(SDL_APP_LOWMEMORY);
    loop->frame();
    EXPECT_FALSE(spare->isLoaded() && TextureCache::getInstance()->get("spare.png") == spare.get())
        << "the unused picture was kept";
    EXPECT_TRUE(app.fromFile->isLoaded());
    EXPECT_TRUE(app.fromBytes->isLoaded());
    spare->dropCacheHold();
}

// Lost targets or a reset device: every texture lets go of its handle when the event is handled
// and is uploaded again before the frame draws, with the same pixels: the picture read from its
// file, the download from the copy it keeps.
TEST_F(FrameLoopTest, LostTexturesAreUploadedAgainWithIdenticalPixels) {
    for (Uint32 event : {Uint32(SDL_RENDER_TARGETS_RESET), Uint32(SDL_RENDER_DEVICE_RESET)}) {
        SCOPED_TRACE(event == SDL_RENDER_TARGETS_RESET ? "targets reset" : "device reset");
        const std::vector<uint8_t> fileBefore = pixelsOf(app.fromFile);
        const std::vector<uint8_t> bytesBefore = pixelsOf(app.fromBytes);
        ASSERT_EQ(fileBefore.size(), size_t(8 * 4 * 4));
        ASSERT_EQ(bytesBefore.size(), size_t(5 * 3 * 4));
        bool lost = false;
        adapter.afterEvents = [&] {
            lost = app.fromFile->handle() == nullptr && app.fromBytes->handle() == nullptr;
            adapter.afterEvents = nullptr;
        };
        push(event);
        loop->frame();
        EXPECT_TRUE(lost) << "the textures kept their handles";
        Renderer* r = Director::getInstance()->getRenderer();
        EXPECT_NE(app.fromFile->handle(), nullptr) << "not uploaded again before the draw";
        EXPECT_NE(app.fromBytes->handle(), nullptr) << "not uploaded again before the draw";
        EXPECT_EQ(app.fromFile->handleFor(r), app.fromFile->handle());
        EXPECT_EQ(pixelsOf(app.fromFile), fileBefore);
        EXPECT_EQ(pixelsOf(app.fromBytes), bytesBefore);
    }
}

// A new window size: the frame size follows (the visible width with it), and the mouse maps to
// design units through the window's height.
TEST_F(FrameLoopTest, SizeChangedSetsTheFrameSize) {
    Director* d = Director::getInstance();
    EXPECT_EQ(d->getFrameSize().width, float(kWindowW));
    pushWindow(adapter.window.window(), SDL_WINDOWEVENT_SIZE_CHANGED, 1280, 540);
    loop->frame();
    EXPECT_EQ(d->getFrameSize().width, 1280.f);
    EXPECT_EQ(d->getFrameSize().height, 540.f);
    EXPECT_FLOAT_EQ(d->getVisibleSize().width, 1280.f);
    EXPECT_FLOAT_EQ(d->getVisibleSize().height, 540.f);
    // A size of nothing is clamped to the director's smallest frame.
    pushWindow(adapter.window.window(), SDL_WINDOWEVENT_SIZE_CHANGED, 0, 540);
    loop->frame();
    EXPECT_EQ(d->getFrameSize().width, float(Director::kMinFrameSide));
    EXPECT_EQ(d->getFrameSize().height, 540.f);
}

// Input: the left mouse button is touch 0 in design units (y up); SDL's AC_BACK (a phone's
// trapped back button), Escape and Backspace are the back key.
TEST_F(FrameLoopTest, MouseIsTouchZeroAndBackKeysAreTheBackCode) {
    std::vector<Vec2> touches;
    std::vector<int> released;
    auto* touch = EventListenerTouchOneByOne::create();
    touch->onTouchBegan = [&](Touch* t, Event*) {
        touches.push_back(t->getLocation());
        return true;
    };
    touch->onTouchEnded = [&](Touch* t, Event*) { touches.push_back(t->getLocation()); };
    auto* keys = EventListenerKeyboard::create();
    keys->onKeyReleased = [&](int code, Event*) { released.push_back(code); };
    EventDispatcher* input = Director::getInstance()->getEventDispatcher();
    input->addEventListenerWithFixedPriority(touch, 1);
    input->addEventListenerWithFixedPriority(keys, 1);

    pushMouse(SDL_MOUSEBUTTONDOWN, kWindowW / 2, kWindowH / 4);
    pushMouse(SDL_MOUSEBUTTONUP, kWindowW / 2, kWindowH / 4);
    for (SDL_Keycode k : {SDLK_AC_BACK, SDLK_ESCAPE, SDLK_BACKSPACE, SDLK_a, SDLK_F1}) {
        pushKey(SDL_KEYDOWN, k);
        pushKey(SDL_KEYUP, k);
    }
    loop->frame();
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_FLOAT_EQ(touches[0].x, 480);
    EXPECT_FLOAT_EQ(touches[0].y, 405);
    EXPECT_EQ(released, (std::vector<int>{KeyCode::kBack, KeyCode::kBack, KeyCode::kBack, KeyCode::kA}));
    input->removeEventListener(touch);
    input->removeEventListener(keys);
}

// The attract mode: the bot plays before every frame until a person's first press of any kind, a
// mouse button, a finger or a key the game has no use for.
TEST_F(FrameLoopTest, ThePersonsFirstPressEndsTheAttractMode) {
    struct Case {
        const char* name;
        std::function<void()> press;
    };
    const Case cases[] = {
        {"right button",
         [] {
             SDL_Event e;
             SDL_zero(e);
             e.type = SDL_MOUSEBUTTONDOWN;
             e.button.button = SDL_BUTTON_RIGHT;
             SDL_PushEvent(&e);
         }},
        {"left button", [] { pushMouse(SDL_MOUSEBUTTONDOWN, 10, 10); }},
        {"finger",
         [] {
             SDL_Event e;
             SDL_zero(e);
             e.type = SDL_FINGERDOWN;
             e.tfinger.fingerId = 77;
             e.tfinger.x = 0.5f;
             e.tfinger.y = 0.5f;
             SDL_PushEvent(&e);
         }},
        {"unused key", [] { pushKey(SDL_KEYDOWN, SDLK_F5); }},
    };
    for (const Case& c : cases) {
        int botFrames = 0, handovers = 0;
        loop->beforeFrame = [&](double) { ++botFrames; };
        loop->onPersonInput = [&] {
            ++handovers;
            loop->beforeFrame = nullptr;
        };
        loop->frame();
        EXPECT_EQ(botFrames, 1) << c.name;
        c.press();
        loop->frame();
        loop->frame();
        EXPECT_EQ(handovers, 1) << c.name;
        EXPECT_EQ(botFrames, 1) << c.name << ": the bot played on";
        // Whatever the press began ends before the next case.
        pushMouse(SDL_MOUSEBUTTONUP, 10, 10);
        SDL_Event up;
        SDL_zero(up);
        up.type = SDL_FINGERUP;
        up.tfinger.fingerId = 77;
        SDL_PushEvent(&up);
        loop->frame();
    }
}

// Termination: the store keeps what was set, and the loop ends; so does SDL's quit.
TEST_F(FrameLoopTest, TerminatingEndsTheLoopWithTheStoreKept) {
    UserDefault::getInstance()->setIntegerForKey("kept", 41);
    push(SDL_APP_TERMINATING);
    EXPECT_FALSE(loop->frame());
    EXPECT_TRUE(loop->isOver());
    const std::string store = FileUtils::getWritablePath() + "UserDefault.sqlite";
    loop->finish();
    EXPECT_FALSE(isBooted());
    UserDefault::setStorePath(store);
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("kept", 0), 41);
    UserDefault::destroyInstance();
}

TEST_F(FrameLoopTest, QuitEndsTheLoop) {
    push(SDL_QUIT);
    EXPECT_FALSE(loop->frame());
    EXPECT_FALSE(loop->frame()) << "a frame ran after the end";
}

}  // namespace
