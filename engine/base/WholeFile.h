#pragma once
// The one whole-file read of the engine: every reader (assets, pictures on the decoding worker,
// armature exports on their parse, the store's salvage) goes through it. The file is read through
// SDL's file streams (SDL_RWops), so a relative path on Android is an asset inside the APK and
// everywhere else a file; a path on disk that is not a regular file (a folder, a device) is
// refused. Quiet: it logs nothing, so it can run on any thread; callers log what they need.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// Nothing the game reads comes close; a runaway read of a huge file must not exhaust memory.
constexpr size_t kMaxFileBytes = size_t(256) << 20;

// The whole file into `out` (replaced). False, with `why` saying so when given, when it is missing,
// not a file, unreadable or larger than `cap` bytes; `out` is empty then.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t cap = kMaxFileBytes,
                   std::string* why = nullptr);
// Whether a file can be opened for reading there (a file on disk, or an asset of the APK).
bool fileExists(const std::string& path);

}  // namespace engine
