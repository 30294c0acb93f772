// The bitmap font reader (.fnt text format) with its page picture.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "engine/asset/BitmapFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUp(true);
    fuzzsupport::writeSheet("fonts/FZHuPo-M04S.png");
    engine::BitmapFont::createWithString(std::string(reinterpret_cast<const char*>(data), size), "fonts/fuzz.fnt");
    engine::ReleasePool::drain();
    return 0;
}
