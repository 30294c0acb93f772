#pragma once
// One texture per path, shared. Pictures are decoded by SDL2_image from their bytes whatever the
// name ends in (".qtex" holds PNG, ".qjpg" JPEG); only PNG and JPEG are read. The size in the
// header is checked before any pixel is decoded. Pictures over 4096 x 4096, truncated, corrupt or
// not a picture: a logged error naming the file, no texture.
#include <map>
#include <string>

#include "engine/base/Ref.h"
#include "engine/render/Texture.h"

namespace engine {

class TextureCache {
public:
    static TextureCache& instance();
    // Path relative to the asset root or absolute. Null on failure (logged).
    Texture* addImage(const std::string& path);
    // Decodes bytes already read (downloads). `key` names the picture in messages and, when
    // non-empty, is its cache key: a key already cached returns that texture without decoding
    // (remove() it first to replace it). With an empty key the texture is not cached.
    Texture* addImageFromBytes(const std::string& key, const uint8_t* data, size_t size);
    Texture* get(const std::string& path) const;
    void remove(const std::string& path);
    // Drops every texture (tests, and when the renderer is replaced).
    void clear();
    size_t size() const { return textures_.size(); }

    static constexpr int kMaxPictureSide = 4096;

private:
    std::map<std::string, RefPtr<Texture>> textures_;
};

}  // namespace engine
