#pragma once
// The engine's Android glue: the native side of the Java class `solar.engine.NativeGame` and the
// library's JNI_OnLoad (NativeGame.cpp, compiled into the native library only).
//
// `NativeGame.start` boots the engine on a native thread of its own, attached to the VM, calls the
// game's native entry `solar_android_app_init(JNIEnv*)`, launches the application delegate and
// runs the frame loop there. Input, pause and resume from Java are queued for that thread.
//
// The game supplies two things, defined in its own Android glue: the native entry, and its boot
// config below (its facts and host table). The glue adds the file roots from Java, the SDL_mixer
// audio backend and the system clock; the host is real JNI.
#include "engine/boot/Boot.h"

namespace engine::android {

BootConfig gameBootConfig();

}  // namespace engine::android
