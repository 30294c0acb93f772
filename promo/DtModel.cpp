#include "promo/DtModel.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/asset/FileUtils.h"
#include "engine/asset/TextureCache.h"
#include "engine/base/Log.h"
#include "engine/render/SpriteFrame.h"
#include "engine/net/HttpClient.h"

using namespace engine;
using engine::network::HttpClient;
using engine::network::HttpRequest;
using engine::network::HttpResponse;

namespace {

// The file writer puts the data beside its target under this suffix, then renames it.
constexpr std::string_view kPartSuffix = ".part";

// Whether the file name at the end of `path` (with the writer's suffix) fits the file system of
// its folder. Addresses are not shortened, so a long one can make a name no file system takes.
bool nameFits(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    errno = 0;
    long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    if (limit <= 0) limit = 255;
    if (name.size() + kPartSuffix.size() > size_t(limit)) return false;
    return path.size() + kPartSuffix.size() < size_t(PATH_MAX);
}

// No control bytes: a NUL would cut the file name short, and no address holds any.
bool plainText(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool startsWithNoCase(const std::string& s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool fetchable(const std::string& url) {
    return (startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://")) && plainText(url);
}

}  // namespace

DtModel* DtModel::create(const char* localPic) {
    const std::string path = localPic ? localPic : "";
    return createWith(new DtModel(), [&path](DtModel* m) { return m->initWithFile(path); });
}

DtModel::~DtModel() = default;

std::string& DtModel::replace_all(std::string& text, const std::string& pattern, const std::string& replacement) {
    if (pattern.empty()) return text;  // nothing to find
    if (replacement.size() >= pattern.size()) {
        // Replacing from the start again and again need not end when nothing shrinks: one pass,
        // left to right.
        for (size_t at = 0; (at = text.find(pattern, at)) != std::string::npos; at += replacement.size())
            text.replace(at, pattern.size(), replacement);
        return text;
    }
    // The same result as replacing the first occurrence until none is left ("////" with "//" ->
    // "/" gives "/"), in one pass: `out` never holds an occurrence, and a replacement goes back in
    // front of the unread input, where it may complete a new one.
    std::string out;
    out.reserve(text.size());
    std::string pending(text.rbegin(), text.rend());  // unread input, next byte last
    while (!pending.empty()) {
        out.push_back(pending.back());
        pending.pop_back();
        if (out.size() >= pattern.size() && out.compare(out.size() - pattern.size(), pattern.size(), pattern) == 0) {
            out.resize(out.size() - pattern.size());
            pending.append(replacement.rbegin(), replacement.rend());
        }
    }
    text = std::move(out);
    return text;
}

std::string DtModel::getImagePath(const std::string& url) {
    const bool png = url.find(".png") != std::string::npos;
    std::string name = url;
    replace_all(name, "/", "");
    replace_all(name, "\\", "");
    replace_all(name, ":", "");
    replace_all(name, ".", "");
    std::string path = FileUtils::getWritablePath() + "/" + name;
    replace_all(path, "//", "/");
    path += png ? ".png" : ".jpg";
    log("getImagePath=%s", path.c_str());
    return path;
}

bool DtModel::isExist(const std::string& url) { return FileUtils::isFileExist(getImagePath(url)); }

bool DtModel::initNetPic(const char* url) {
    const std::string address = url ? url : "";
    log("DtModel::initNetPic=%s", address.c_str());
    netPicUrl = address;
    const std::string path = getImagePath(address);
    const bool cacheable = nameFits(path) && plainText(address);
    if (!cacheable) log("DtModel: no cache file can be named for %s; the local picture stays", address.c_str());
    if (cacheable && FileUtils::isFileExist(path)) {
        bool ok = false;
        std::vector<uint8_t> bytes = FileUtils::getDataFromFile(path, &ok);
        log("exit.size=%i", int(bytes.size()));
        if (bytes.size() < kMinPictureBytes) return true;  // too small: no picture, not fetched again
        Texture* texture = TextureCache::instance().addImageFromBytes(path, bytes.data(), bytes.size());
        return texture != nullptr && initWithTexture(texture);
    }
    Texture* local = TextureCache::instance().addImage(localPicPath);
    if (cacheable) downloadImage(address);
    return local != nullptr && initWithTexture(local);
}

void DtModel::setSlot(const Size& slot) {
    slot_ = slot;
    if (Texture* shown = getTexture()) initWithTexture(shown, Rect(0, 0, float(shown->pixelsWide()), float(shown->pixelsHigh())));
}

bool DtModel::initWithTexture(Texture* texture, const Rect& rect) {
    if (!Sprite::initWithTexture(texture, rect)) return false;
    if (!(slot_.width > 0 && slot_.height > 0) || !(rect.size.width > 0 && rect.size.height > 0)) return true;
    // A frame over the whole picture whose pixels cover the units that fit it into the slot: the
    // sprite's own scale stays free for the panel's pulses.
    const float units = std::min(slot_.width / rect.size.width, slot_.height / rect.size.height);
    RefPtr<SpriteFrame> fitted(SpriteFrame::create(texture, rect, false, Vec2(), slot_, texture->name()));
    if (fitted == nullptr) return true;
    fitted->setUnitsPerPixel(units);
    setSpriteFrame(fitted.get());
    return true;
}

void DtModel::downloadImage(const std::string& url) {
    if (url.size() < 4) return;
    if (!fetchable(url)) {
        log("DtModel: %s is not an http or https address; not fetched", url.c_str());
        return;
    }
    HttpRequest* request = HttpRequest::create();
    request->setUrl(url);
    request->setRequestType(HttpRequest::Type::GET);
    request->setResponseCallback(this, [this](HttpClient* c, HttpResponse* r) { onDownloadCompleted(c, r); });
    HttpClient::getInstance()->send(request);
}

void DtModel::onDownloadCompleted(HttpClient* client, HttpResponse* response) {
    (void)client;
    if (response == nullptr) return;
    log("response code: %d", int(response->getResponseCode()));
    // Only a 2xx reply is a picture: an error page stored here would block the address for good.
    if (!response->isSucceed()) {
        log("response failed");
        log("error buffer: %s", response->getErrorBuffer().c_str());
        return;
    }
    // Stored under the address this download was for: the sprite may have been pointed at
    // another address since, and that one's file must not receive these bytes.
    const std::string address = response->getHttpRequest() ? response->getHttpRequest()->getUrl() : netPicUrl;
    const std::vector<char>& body = *response->getResponseData();
    const std::string path = saveImage(std::string(body.begin(), body.end()), address);
    if (path.empty()) return;
    // The cache is filled either way; a sprite that has left the scene, or now shows another
    // address, is not changed.
    showCachedFile(path, "onDownloadCompleted.size=%i", isRunning() && address == netPicUrl);
}

std::string DtModel::saveImage(const std::string& data) { return saveImage(data, netPicUrl); }

std::string DtModel::saveImage(const std::string& data, const std::string& address) {
    const std::string path = getImagePath(address);
    if (!nameFits(path) || !plainText(address)) {
        log("DtModel: no cache file can be named for %s; the download is dropped", address.c_str());
        return "";
    }
    // Written beside the target and renamed into place after a checked write: a crash or a full
    // disk leaves the old file or none, never a part of a picture.
    if (!FileUtils::writeDataToFile(std::vector<uint8_t>(data.begin(), data.end()), path)) return "";
    return path;
}

void DtModel::showCachedFile(const std::string& path, const char* sizeMessage, bool show) {
    bool ok = false;
    std::vector<uint8_t> bytes = FileUtils::getDataFromFile(path, &ok);
    log(sizeMessage, int(bytes.size()));
    if (!show || bytes.size() < kMinPictureBytes) return;
    if (Texture* texture = TextureCache::instance().addImageFromBytes(path, bytes.data(), bytes.size()))
        initWithTexture(texture);
}
