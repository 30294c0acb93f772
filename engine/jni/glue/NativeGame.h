#pragma once
// The engine's Android glue: the native side of the Java class `solar.engine.NativeGame` and the
// library's JNI_OnLoad (NativeGame.cpp, compiled into the native library only).
//
// `NativeGame.start` boots the engine on a native thread of its own, attached to the VM, calls the
// game's native entry `solar_android_app_init(JNIEnv*)`, launches the application delegate and
// runs the frame loop there. Input, pause and resume from Java are queued for that thread.
//
// The game supplies three things, defined in its own Android glue: the native entry, its boot
// config below (its facts and host table) and its host options. The glue adds the file roots (from
// Java, or SDL's on SDL's own activity), the SDL_mixer audio backend and the system clock; the
// host is real JNI.
//
// SdlMain.cpp holds `SDL_main`, the entry SDL's own Android activity calls on its thread: the
// engine booted with the Android file roots and the frame loop on SDL's window.
#include <string>

#include "engine/boot/Boot.h"

namespace engine::android {

BootConfig gameBootConfig();
// A host option (NativeGame.setOption) for the game's boot: false for a key the game does not know
// or a value it refuses. With a config, the option is applied to it (or to the game's own setting).
bool gameOption(const std::string& key, const std::string& value, BootConfig* config);

}  // namespace engine::android
