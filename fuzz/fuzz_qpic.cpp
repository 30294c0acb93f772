// The game's own picture file: its header and LZ4 block straight through the decoder (every
// pixel order the renderers take, packed rows and padded ones), then through the texture cache.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/asset/PictureFile.h"
#include "engine/asset/TextureCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace pf = engine::picture_file;
    pf::Header head;
    std::string fault;
    // The size bound the cache applies, smaller here so that every input runs fast.
    if (pf::readHeader(data, size, head, fault) && head.width >= 1 && head.height >= 1 && head.width <= 512 &&
        head.height <= 512) {
        const size_t pitch = size_t(head.width) * 4 + (size & 1 ? 8 : 0);
        std::vector<uint8_t> pixels(pitch * head.height);
        const pf::PixelOrder order = size & 2 ? pf::PixelOrder{16, 8, 0, 24} : pf::PixelOrder{0, 8, 16, 24};
        pf::decode(data, size, head, pixels.data(), pitch, order, fault);
    }
    fuzzsupport::setUp(true);
    engine::TextureCache::getInstance()->addImageFromBytes("", data, size);
    engine::ReleasePool::drain();
    return 0;
}
