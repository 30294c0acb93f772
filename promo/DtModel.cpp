#include "promo/DtModel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string_view>
#include <utility>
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
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
    }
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

// Icon downloads beyond kParallelDownloads wait here, each holding its sprite. Never destroyed:
// nothing of the engine runs on it at process exit.
struct Downloads {
    std::deque<std::pair<DtModel*, std::string>> waiting;  // retained sprites
    size_t inFlight = 0;
};
Downloads& downloads() {
    static Downloads* d = new Downloads();
    return *d;
}

// A cache file of the picture cache: a ".png" or ".jpg" file directly in the writable folder.
bool isCacheFile(const std::filesystem::directory_entry& e) {
    std::error_code ec;
    if (!e.is_regular_file(ec)) return false;
    const std::string ext = e.path().extension().string();
    return ext == ".png" || ext == ".jpg";
}

// Marks a cache file as just used (the cache forgets the least recently used first).
void touch(const std::string& path) { ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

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
        touch(path);
        Texture* texture = TextureCache::getInstance()->addImageFromBytes(path, bytes.data(), bytes.size());
        return texture != nullptr && initWithTexture(texture);
    }
    Texture* local = TextureCache::getInstance()->addImage(localPicPath);
    if (cacheable) downloadImage(address);
    return local != nullptr && initWithTexture(local);
}

void DtModel::setSlot(const Size& slot) {
    slot_ = slot;
    // The whole picture, in texture units (a picture of the 2x set holds twice the pixels).
    if (Texture* shown = getTexture()) initWithTexture(shown, Rect(Vec2(), shown->contentSize()));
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
    Downloads& d = downloads();
    // Completions of a client shut down never run: nothing is in flight beyond what it holds.
    HttpClient* client = HttpClient::getInstance();
    d.inFlight = std::min(d.inFlight, client->pendingCount());
    if (d.inFlight >= kParallelDownloads) {
        for (const auto& [sprite, address] : d.waiting)
            if (sprite == this && address == url) return;  // already waiting
        retain();
        d.waiting.emplace_back(this, url);
        client->setBacklog([] { return DtModel::waitingDownloads(); });
        return;
    }
    ++d.inFlight;
    HttpRequest* request = HttpRequest::create();
    request->setUrl(url);
    request->setRequestType(HttpRequest::Type::GET);
    request->setMaxBodyBytes(kMaxIconBytes);
    request->setResponseCallback(this, [this](HttpClient* c, HttpResponse* r) {
        Downloads& dl = downloads();
        if (dl.inFlight > 0) --dl.inFlight;
        onDownloadCompleted(c, r);
        startWaitingDownloads();
    });
    client->send(request);
}

void DtModel::startWaitingDownloads() {
    Downloads& d = downloads();
    while (!d.waiting.empty() && d.inFlight < kParallelDownloads) {
        auto [sprite, url] = std::move(d.waiting.front());
        d.waiting.pop_front();
        // A sprite that has left the scene (or that only this queue still holds) shows nothing: its
        // icon waits for the next panel.
        if (sprite->referenceCount() > 1 && sprite->isRunning()) sprite->downloadImage(url);
        sprite->release();
    }
}

size_t DtModel::waitingDownloads() { return downloads().waiting.size(); }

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
    const std::string path = getImagePath(address);
    // Only a picture is cached (a captive portal's page, a cut PNG or packed bytes would block the
    // address for good): the body must decode within the picture rules. One that is large enough
    // to be shown is kept as its texture at once.
    const bool showable = body.size() >= kMinPictureBytes;
    TextureCache& textures = *TextureCache::getInstance();
    if (showable) textures.remove(path);  // the bytes of an earlier download of this address
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    RefPtr<Texture> texture(textures.addImageFromBytes(showable ? path : "", bytes, body.size()));
    if (texture == nullptr) {
        log("DtModel: the reply for %s (%zu bytes) is not a picture; not cached", address.c_str(), body.size());
        return;
    }
    const std::string saved = saveImage(std::string(body.begin(), body.end()), address);
    if (saved.empty()) {
        if (showable) textures.remove(path);
        return;
    }
    log("onDownloadCompleted.size=%i", int(body.size()));
    trimCache(saved);
    // The cache is filled either way; a sprite that has left the scene, or now shows another
    // address, is not changed.
    if (showable && isRunning() && address == netPicUrl) initWithTexture(texture.get());
}

void DtModel::trimCache(const std::string& keep) {
    struct File {
        std::filesystem::path path;
        std::filesystem::file_time_type used;
        uintmax_t size;
    };
    std::vector<File> files;
    uintmax_t total = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(FileUtils::getWritablePath(), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!isCacheFile(*it)) continue;
        std::error_code e2;
        File f{it->path(), it->last_write_time(e2), it->file_size(e2)};
        if (e2) continue;
        total += f.size;
        files.push_back(std::move(f));
    }
    if (total <= kCacheBudgetBytes) return;
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.used < b.used; });
    const std::filesystem::path kept(keep);
    for (const File& f : files) {
        if (total <= kCacheBudgetBytes) break;
        if (std::filesystem::equivalent(f.path, kept, ec)) continue;
        if (std::filesystem::remove(f.path, ec)) {
            total -= f.size;
            log("DtModel: the picture cache is over %zu bytes; removed %s, the least recently used", kCacheBudgetBytes,
                f.path.string().c_str());
        }
    }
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
