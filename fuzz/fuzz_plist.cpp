// The sprite-sheet frame list (XML plist) against a small real sheet picture.
#include <cstdint>

#include "FuzzSupport.h"
#include "engine/asset/SpriteFrameCache.h"
#include "engine/asset/TextureCache.h"
#include "engine/render/SpriteFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUp(true);
    fuzzsupport::writeSheet("sheet.qtex");
    fuzzsupport::writeFile(fuzzsupport::scratchDir() + "/frames.plist", data, size);
    engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile("frames.plist", "sheet.qtex");
    engine::SpriteFrameCache::getInstance()->clear();
    engine::ReleasePool::drain();
    return 0;
}
