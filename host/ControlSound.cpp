// The activity's native method: the host pauses or resumes the music.
#include "engine/base/Log.h"
#include "engine/boot/Boot.h"
#include "host/HostBridge.h"
#include "state/SoundManager.h"

namespace host {

void ControlSound(int value) {
    // The host may call from its own thread: everything, the log line included, runs on the main
    // thread at the start of its next frame.
    const bool queued = engine::postToMainThread([value] {
        engine::log("GameData::ControlSound  %i", value);
        if (value != 0)
            SoundManager::sharedSoundManager()->resumeBackgroundMusic();
        else
            SoundManager::sharedSoundManager()->pauseBackgroundMusic();
    });
    if (!queued) engine::log("ControlSound %i ignored: the engine is not running", value);
}

}  // namespace host
