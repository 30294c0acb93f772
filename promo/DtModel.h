#pragma once
// A sprite that shows a local picture at once and a picture fetched over HTTP once it is cached.
//
// Every fetched picture is kept as one file in the writable directory, named from its address
// (getImagePath), so later runs show it without a new download. A cache file is a usable picture
// only when it holds at least kMinPictureBytes; a smaller one is no picture, and its address is not
// fetched again while the file remains.
//
// Only replies with a 2xx status whose body decodes as a picture (PNG or JPEG within the texture
// cache's size rules) are cached, and a cache file is written whole or not at all. An icon's body
// is capped at kMaxIconBytes; at most kParallelDownloads icons download at once; the cache files
// stay within kCacheBudgetBytes, the least recently used removed first.
// Addresses are fetched only over http and https. While a download is in flight its request holds
// the sprite; a completion for a sprite that has left the scene still fills the cache but changes
// nothing of the sprite. Main thread only.
#include <string>

#include "engine/scene/Sprite.h"

namespace engine::network {
class HttpClient;
class HttpResponse;
}  // namespace engine::network

class DtModel : public engine::Sprite {
public:
    static constexpr size_t kMinPictureBytes = 5000;
    // One icon's reply may be at most this large (an icon of 128 x 128 is far smaller); a larger
    // one fails unread.
    static constexpr size_t kMaxIconBytes = size_t(1) << 20;
    // Icon downloads at once; more wait for one of them to finish.
    static constexpr size_t kParallelDownloads = 3;
    // The picture cache's files together stay within this; the least recently used (written or
    // shown) go first.
    static constexpr size_t kCacheBudgetBytes = size_t(8) << 20;

    // A sprite made from a local picture file; null when the picture cannot be loaded. Does not set
    // localPicPath.
    static DtModel* create(const char* localPic);
    ~DtModel() override;
    std::string typeName() const override { return "DtModel"; }

    // Shows the cached picture of `url` when there is a usable one; with no cache file, shows
    // localPicPath and starts the download. False when the sprite could not be re-initialised.
    bool initNetPic(const char* url);
    // The cache file for `url` exists.
    static bool isExist(const std::string& url);
    // The cache file path for `url`: the writable directory, the address without "/", "\", ":"
    // and ".", then ".png" when the address holds ".png" anywhere, else ".jpg".
    static std::string getImagePath(const std::string& url);
    // One GET of `url` (at least 4 characters, http or https), completing in onDownloadCompleted;
    // it waits (holding the sprite) while kParallelDownloads others are in flight.
    void downloadImage(const std::string& url);
    // Icon downloads waiting for their turn.
    static size_t waitingDownloads();
    // Removes the least recently used cache files until they fit kCacheBudgetBytes, never `keep`.
    static void trimCache(const std::string& keep);
    void onDownloadCompleted(engine::network::HttpClient* client, engine::network::HttpResponse* response);
    // Writes `data` as the cache file of netPicUrl (whole or not at all); the path, or empty when
    // it could not be written.
    std::string saveImage(const std::string& data);
    // The same for the cache file of `address`.
    std::string saveImage(const std::string& data, const std::string& address);
    // Replaces every occurrence of `pattern` in `text` (changed in place) and returns it.
    static std::string& replace_all(std::string& text, const std::string& pattern, const std::string& replacement);

    // The slot the icon fills: every picture it shows (the local one, a cached or downloaded one)
    // is drawn fitted into this box, whole and centred, whatever its own size. Zero: the picture
    // at its own size.
    void setSlot(const engine::Size& slot);
    const engine::Size& slot() const { return slot_; }
    bool initWithTexture(engine::Texture* texture, const engine::Rect& rect) override;
    using engine::Sprite::initWithTexture;

    std::string localPicPath;  // the stand-in picture, relative to the asset root
    std::string netPicUrl;     // the address of the latest initNetPic

protected:
    DtModel() = default;
    static void startWaitingDownloads();
    engine::Size slot_;
};
