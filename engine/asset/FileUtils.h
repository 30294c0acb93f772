#pragma once
// Where files live: a read-only asset root and a writable directory (settings store, icon cache).
//
// Relative paths are resolved against the asset root; absolute paths are used as they are.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class FileUtils {
public:
    // The asset root, always ending in "/". Until set: $SOLAR_ASSETS when set, else "assets/" in
    // the executable's folder.
    static void setAssetRoot(const std::string& dir);
    static const std::string& assetRoot();
    // The writable directory, created on first use. On the desktop the platform's user data folder
    // (SDL_GetPrefPath) unless overridden with setWritablePath (runs and tests); a relative folder
    // given there is made absolute (from the current folder), so that reads find what was written.
    static void setWritablePath(const std::string& dir);
    // Always ends with "/".
    static std::string getWritablePath();

    // Full path of an asset (relative paths under the asset root).
    static std::string fullPathForFilename(const std::string& path);
    static bool isFileExist(const std::string& path);
    // Whole file as bytes; empty (and `ok` false) when it cannot be read (missing, a folder, over
    // 256 MiB).
    static std::vector<uint8_t> getDataFromFile(const std::string& path, bool* ok = nullptr);
    static std::string getStringFromFile(const std::string& path, bool* ok = nullptr);
    // Writes a whole file (replacing it: written beside it and renamed over it, so readers never
    // see half a file); false on failure (logged). The folder must exist.
    static bool writeDataToFile(const std::vector<uint8_t>& data, const std::string& fullPath);
};

}  // namespace engine
