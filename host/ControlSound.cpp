// The activity's native method: the host pauses or resumes the music.
#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/sched/Scheduler.h"
#include "host/HostBridge.h"
#include "state/SoundManager.h"

extern "C" JNIEXPORT void JNICALL Java_com_kelvora_lumen_OrbActivity_ControlSound(JNIEnv* env, jobject thiz, jint value) {
    (void)env;
    (void)thiz;
    const int v = static_cast<int>(value);
    // The host may call from its own thread: everything, the log line included, runs on the main
    // thread at the start of its next frame.
    engine::Director::getInstance()->getScheduler()->performInMainThread([v] {
        engine::log("GameData::ControlSound  %i", v);
        if (v != 0)
            SoundManager::sharedSoundManager()->resumeBackgroundMusic();
        else
            SoundManager::sharedSoundManager()->pauseBackgroundMusic();
    });
}
