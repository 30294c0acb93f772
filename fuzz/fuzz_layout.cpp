// The layout loader: a layout of any bytes builds a widget tree or is refused, on a live director.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Widget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUp(true);
    engine::ui::Widget* w = engine::ui::LayoutReader::widgetFromJsonString(
        std::string(reinterpret_cast<const char*>(data), size), "fuzz.json");
    if (w != nullptr) (void)engine::ui::seekByTag(w, 906);
    engine::ReleasePool::drain();
    return 0;
}
