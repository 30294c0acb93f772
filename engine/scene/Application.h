#pragma once
// The application delegate base and the GL view, as the game's start-up sees them.
#include <string>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"

namespace engine {

struct GLContextAttrs {
    int redBits = 8, greenBits = 8, blueBits = 8, alphaBits = 8, depthBits = 24, stencilBits = 8;
};

// The view the director draws into. On the desktop it wraps the SDL window; headless it only
// holds the frame size. Created by the platform before launch, or by the game when missing.
class GLView : public Ref {
public:
    static GLView* create(const std::string& title);
    static void setGLContextAttrs(const GLContextAttrs& a);
    static GLContextAttrs getGLContextAttrs();
    const std::string& title() const { return title_; }
    Size getFrameSize() const { return frameSize_; }
    void setFrameSize(float w, float h) { frameSize_ = Size(w, h); }

private:
    std::string title_;
    Size frameSize_;  // set by the platform as it opens the view
};

class Application {
public:
    Application();
    virtual ~Application();
    static Application* getInstance();

    virtual void initGLContextAttrs() {}
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
};

}  // namespace engine
