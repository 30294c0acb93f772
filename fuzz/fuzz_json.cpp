// The JSON reader: any bytes parse or are refused (depth limit included), and what parses can be
// walked, copied and dumped.
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "engine/json/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUp(false);
    auto doc = engine::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json");
    if (doc) {
        nlohmann::json copy = *doc;
        (void)copy.dump();
        if (copy.is_object()) {
            (void)engine::json::getString(copy, "name");
            (void)engine::json::getInt(copy, "tag");
            (void)engine::json::getNumber(copy, "x");
            (void)engine::json::getBool(copy, "visible");
        }
    }
    return 0;
}
