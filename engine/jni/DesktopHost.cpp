// The desktop stand-in for the host app's Java part: a table of static methods.
#include "engine/jni/JniHelper.h"

namespace engine {

void DesktopHost::define(const std::string& cls, const std::string& name, const std::string& sig, int result) {
    methods_[Key(cls, name, sig)] = result;
}

void DesktopHost::remove(const std::string& cls, const std::string& name, const std::string& sig) {
    methods_.erase(Key(cls, name, sig));
}

bool DesktopHost::has(const std::string& cls, const std::string& name, const std::string& sig) const {
    return methods_.count(Key(cls, name, sig)) != 0;
}

int DesktopHost::result(const Key& k) const {
    auto it = methods_.find(k);
    return it == methods_.end() ? 0 : it->second;
}

}  // namespace engine
