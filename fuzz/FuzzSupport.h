#pragma once
// Shared by the fuzz targets: a scratch folder of the process (the asset root and writable folder
// for readers that open files by path), a silent log, a headless director for readers that make
// textures, and writing one input to a file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/asset/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "support/HeadlessBoot.h"

namespace fuzzsupport {

inline const std::string& scratchDir() {
    // Never freed: the exit handler that removes the folder runs after static destructors.
    static const std::string* dir = [] {
        const char* base = std::getenv("SOLAR_FUZZ_SCRATCH");
        auto* d =
            new std::string(std::string(base && *base ? base : "/tmp") + "/solar-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(*d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratchDir(), ec);
        });
        return d;
    }();
    return *dir;
}

inline void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

// A 4 x 4 PNG (one colour), the sheet every frame list points at.
inline const unsigned char kSheet[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x02, 0x00, 0x00, 0x00, 0x26, 0x93, 0x09, 0x29, 0x00, 0x00, 0x00, 0x12, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x64, 0x60, 0xf8, 0xcf, 0x80, 0x07, 0x31, 0x8c, 0x4a, 0x63, 0x01, 0x00, 0x1f,
    0x2e, 0x0b, 0xf5, 0x86, 0x5b, 0x1b, 0x70, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Writes the 4 x 4 sheet under the scratch folder once per name.
inline void writeSheet(const std::string& name) {
    static std::string written;
    if (written.find("|" + name + "|") != std::string::npos) return;
    std::filesystem::create_directories(std::filesystem::path(scratchDir() + "/" + name).parent_path());
    writeFile(scratchDir() + "/" + name, kSheet, sizeof kSheet);
    written += "|" + name + "|";
}

// Once per process: no log output (set SOLAR_FUZZ_LOG=1 to see it), the scratch folder as asset
// root and writable folder, and with `director` a headless director on the software renderer.
inline void setUp(bool director) {
    static bool done = false;
    if (done) return;
    done = true;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (std::getenv("SOLAR_FUZZ_LOG") == nullptr) engine::setLogSink([](std::string_view) {});
    engine::FileUtils::setAssetRoot(scratchDir());
    engine::FileUtils::setWritablePath(scratchDir());
    if (director) engine::bootHeadless(64, 32);
}

}  // namespace fuzzsupport
