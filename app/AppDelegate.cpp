#include "app/AppDelegate.h"

#include "app/ScreenPictures.h"
#include "engine/asset/TextureCache.h"
#include "app/GameBoot.h"
#include "engine/scene/Director.h"
#include "menus/HomeLayer.h"

using namespace engine;

AppDelegate::~AppDelegate() = default;

void AppDelegate::initGLContextAttrs() {
    GLContextAttrs attrs;
    attrs.redBits = 8;
    attrs.greenBits = 8;
    attrs.blueBits = 8;
    attrs.alphaBits = 8;
    attrs.depthBits = 24;
    attrs.stencilBits = 8;
    GLView::setGLContextAttrs(attrs);
}

bool AppDelegate::applicationDidFinishLaunching() {
    Director* director = Director::getInstance();
    GLView* view = director->getOpenGLView();
    if (view == nullptr) {
        view = GLView::create("My Game");
        director->setOpenGLView(view);
    }
    director->setDesignResolutionSize(app::kDesignWidth, app::kDesignHeight, ResolutionPolicy::FixedHeight);
    director->setDisplayStats(false);
    director->setAnimationInterval(1.0 / 60);
    // Each screen settled, the pictures of the screens it leads to decode on the worker.
    screenpictures::install();
    // The home screen's own pictures decode on the worker while the main thread builds it.
    TextureCache::getInstance()->prefetch(screenpictures::picturesOf("HomeLayer"));
    director->runWithScene(HomeLayer::createScene(0));
    return true;
}

void AppDelegate::applicationDidEnterBackground() { Director::getInstance()->stopAnimation(); }

void AppDelegate::applicationWillEnterForeground() { Director::getInstance()->startAnimation(); }
