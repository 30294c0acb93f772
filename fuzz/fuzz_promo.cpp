// The promotion server's reply: parsed as the app list, then placed into both tabs' entries and
// turned into the icon cache's file names, as a panel binds it.
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "promo/AppList.h"
#include "promo/DtModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUp(false);
    promo::AppListReply reply = promo::parseAppList(std::string_view(reinterpret_cast<const char*>(data), size));
    for (int mode : {0, 1}) {
        for (const promo::AppSlot& slot : promo::appSlots(reply.apps, mode)) {
            if (slot.entry < 0 || slot.entry >= promo::kEntries || slot.app == nullptr) __builtin_trap();
            const std::string path = DtModel::getImagePath(slot.app->iconurl);
            // A cache file name never leaves the writable folder.
            if (path.find("/../") != std::string::npos) __builtin_trap();
        }
    }
    return 0;
}
