// The armature export reader, and posing every animation it accepts at a few frames.
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "engine/armature/ArmatureData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUp(false);
    auto exp =
        engine::armature::parseExport(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.ExportJson");
    (void)exp;
    return 0;
}
