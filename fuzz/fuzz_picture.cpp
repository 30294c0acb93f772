// A picture through the texture cache: the size check before decoding, then the decoder.
#include <cstdint>

#include "FuzzSupport.h"
#include "engine/asset/TextureCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUp(true);
    engine::TextureCache::getInstance()->addImageFromBytes("", data, size);
    engine::TextureCache::getInstance()->addImageFromBytes("icon.png", data, size);
    engine::TextureCache::getInstance()->remove("icon.png");
    engine::ReleasePool::drain();
    return 0;
}
