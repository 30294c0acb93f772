#include "support/HeadlessBoot.h"

#include <cmath>

#include "engine/asset/TextureCache.h"
#include "engine/boot/Boot.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"

namespace engine {

void bootHeadless(int pixelW, int pixelH) {
    Director::reset();
    Director* d = Director::getInstance();
    d->setRenderer(Renderer::createSoftware(pixelW, pixelH));
    d->setFrameSize(pixelW, pixelH);
    d->setDesignResolutionSize(1170, 540, ResolutionPolicy::FixedHeight);
    d->setAnimationInterval(1.0 / 60);
    d->setRenderEnabled(false);
    // Prefetched pictures arrive in the same frames every run.
    TextureCache::getInstance()->setDeterministic(true);
}

void stepFrames(int n, double dt) {
    for (int i = 0; i < n; ++i) stepFrame(dt);
}

void stepSeconds(double s) {
    long n = std::lround(s * 60);
    if (n > 0) stepFrames(int(n));
}

}  // namespace engine
