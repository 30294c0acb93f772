/*
 * Holds the latest constructed application and the GL attributes as globals, and makes
 * autoreleased views that callers must retain to keep.
 */
#include "engine/scene/Application.h"

namespace engine {

namespace {
Application* gApplication = nullptr;
GLContextAttrs gAttrs;
}  // namespace

GLView* GLView::create(const std::string& title) {
    auto* v = new GLView();
    v->title_ = title;
    v->autorelease();
    return v;
}

void GLView::setGLContextAttrs(const GLContextAttrs& a) { gAttrs = a; }
GLContextAttrs GLView::getGLContextAttrs() { return gAttrs; }

Application::Application() { gApplication = this; }

Application::~Application() {
    // A later Application may have taken the slot; destroying an older one leaves it registered.
    if (gApplication == this) gApplication = nullptr;
}

Application* Application::getInstance() { return gApplication; }

}  // namespace engine
