#include "app/GameBoot.h"

#include "host/HostBridge.h"

namespace app {

engine::BootConfig gameBootConfig() {
    engine::BootConfig config;
    config.game.designSize = engine::Size(kDesignWidth, kDesignHeight);
    config.game.title = kWindowTitle;
    config.game.organisation = "kelvora";
    config.game.appName = "solarsystem";
    for (const host::Method& m : host::methods())
        config.host.methods.push_back({m.className, m.name, m.signature, m.desktopResult});
    config.host.exitMethod = "backButtonClicked";
    config.host.controlSound = [](int value) { host::ControlSound(value); };
    return config;
}

}  // namespace app
