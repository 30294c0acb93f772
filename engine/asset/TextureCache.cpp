#include "engine/asset/TextureCache.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <vector>

#include "engine/asset/FileUtils.h"
#include "engine/asset/PictureFile.h"
#include "engine/base/JobQueue.h"
#include "engine/base/Log.h"
#include "engine/base/WholeFile.h"
#include "engine/render/Renderer.h"

namespace engine {

namespace {

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | uint32_t(p[1]); }

enum class Kind { Png, Jpeg, Other };

// What the header says before any pixel is decoded. `fault` non-empty: reject.
struct HeaderInfo {
    Kind kind = Kind::Other;
    uint32_t width = 0, height = 0;
    std::string fault;
};

// PNG: signature, IHDR first, then a chunk walk that must reach IEND inside the data (a cut file
// never does).
HeaderInfo checkPng(const uint8_t* d, size_t n) {
    HeaderInfo h;
    h.kind = Kind::Png;
    if (n < 33 || be32(d + 8) != 13 || std::memcmp(d + 12, "IHDR", 4) != 0) {
        h.fault = "truncated PNG header";
        return h;
    }
    h.width = be32(d + 16);
    h.height = be32(d + 20);
    size_t pos = 8;
    while (true) {
        if (n - pos < 12) {
            h.fault = "truncated PNG data";
            return h;
        }
        uint32_t len = be32(d + pos);
        if (len > n - pos - 12) {
            h.fault = "truncated PNG data";
            return h;
        }
        bool end = std::memcmp(d + pos + 4, "IEND", 4) == 0;
        pos += 12 + size_t(len);
        if (end) return h;
    }
}

// JPEG: marker segments up to the start of scan, the size taken from the start-of-frame; then an
// end-of-image marker must follow in the scan data (libjpeg pads a cut file with grey instead of
// failing). Inside entropy-coded data a 0xFF byte is always followed by 0x00 or a marker.
HeaderInfo checkJpeg(const uint8_t* d, size_t n) {
    HeaderInfo h;
    h.kind = Kind::Jpeg;
    size_t pos = 2;
    bool haveFrame = false;
    while (true) {
        while (pos + 1 < n && d[pos] == 0xFF && d[pos + 1] == 0xFF) ++pos;  // fill bytes
        if (n < 4 || pos > n - 4 || d[pos] != 0xFF) {
            h.fault = "truncated or malformed JPEG header";
            return h;
        }
        uint8_t marker = d[pos + 1];
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9) {
            h.fault = "JPEG without image data";
            return h;
        }
        uint32_t len = be16(d + pos + 2);
        if (len < 2 || len > n - pos - 2) {
            h.fault = "truncated JPEG header";
            return h;
        }
        bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof && !haveFrame) {
            if (len < 7) {
                h.fault = "malformed JPEG frame header";
                return h;
            }
            h.height = be16(d + pos + 5);
            h.width = be16(d + pos + 7);
            haveFrame = true;
        }
        pos += 2 + len;
        if (marker == 0xDA) break;
    }
    if (!haveFrame) {
        h.fault = "JPEG without a frame header";
        return h;
    }
    for (size_t i = pos; i + 1 < n; ++i)
        if (d[i] == 0xFF && d[i + 1] == 0xD9) return h;
    h.fault = "truncated JPEG data (no end of image)";
    return h;
}

HeaderInfo checkHeader(const uint8_t* d, size_t n) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::memcmp(d, kPng, 8) == 0) return checkPng(d, n);
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return checkJpeg(d, n);
    return {};
}

bool sizeAllowed(uint32_t w, uint32_t h) {
    return w > 0 && h > 0 && w <= uint32_t(TextureCache::kMaxPictureSide) &&
           h <= uint32_t(TextureCache::kMaxPictureSide);
}

// Whether `format` is 32 bits of four 8-bit channels, alpha among them (every renderer's upload
// format is), and where each channel lies in it.
bool orderOf(uint32_t format, picture_file::PixelOrder& order) {
    SDL_PixelFormat* pf = SDL_AllocFormat(format);
    const bool ok = pf && pf->BytesPerPixel == 4 && pf->Amask != 0 && pf->Rmask >> pf->Rshift == 0xFF &&
                    pf->Gmask >> pf->Gshift == 0xFF && pf->Bmask >> pf->Bshift == 0xFF &&
                    pf->Amask >> pf->Ashift == 0xFF;
    if (ok) order = {pf->Rshift, pf->Gshift, pf->Bshift, pf->Ashift};
    if (pf) SDL_FreeFormat(pf);
    return ok;
}

// A decoded surface in `format`: SDL's conversion, except for the two layouts SDL2_image gives
// (JPEG's RGB24, PNG's RGBA32) into a 32-bit format of 8-bit channels, which a plain loop here
// does in a fraction of the time of SDL's general 24-bit blitter. Null (SDL's error set) on failure.
SDL_Surface* inFormat(SDL_Surface* decoded, uint32_t format) {
    const uint32_t from = decoded->format->format;
    picture_file::PixelOrder order;
    if ((from != SDL_PIXELFORMAT_RGB24 && from != SDL_PIXELFORMAT_RGBA32) || !orderOf(format, order))
        return SDL_ConvertSurfaceFormat(decoded, format, 0);
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, decoded->w, decoded->h, 32, format);
    if (!out) return nullptr;
    picture_file::convert(static_cast<const uint8_t*>(decoded->pixels), size_t(decoded->pitch),
                          from == SDL_PIXELFORMAT_RGB24 ? 3 : 4, static_cast<uint8_t*>(out->pixels), size_t(out->pitch),
                          uint32_t(decoded->w), uint32_t(decoded->h), order);
    return out;
}

// The game's own picture file (PictureFile.h), unpacked straight into `format` when that is a
// 32-bit format of 8-bit channels (every renderer's upload format), else through RGBA32.
SDL_Surface* decodePictureFile(const uint8_t* data, size_t size, std::string& fault, uint32_t format) {
    picture_file::Header head;
    if (!picture_file::readHeader(data, size, head, fault)) return nullptr;
    if (!sizeAllowed(head.width, head.height)) {
        char text[160];
        std::snprintf(text, sizeof text, "picture size %ux%u outside 1..%d", head.width, head.height,
                      TextureCache::kMaxPictureSide);
        fault = text;
        return nullptr;
    }
    picture_file::PixelOrder order;
    const bool direct = orderOf(format, order);
    const uint32_t made = direct ? format : uint32_t(SDL_PIXELFORMAT_RGBA32);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, int(head.width), int(head.height), 32, made);
    if (!s) {
        fault = std::string("no memory for the picture (") + SDL_GetError() + ")";
        return nullptr;
    }
    if (!picture_file::decode(data, size, head, static_cast<uint8_t*>(s->pixels), size_t(s->pitch), order, fault)) {
        SDL_FreeSurface(s);
        return nullptr;
    }
    if (made == format) return s;
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(s, format, 0);
    SDL_FreeSurface(s);
    if (!converted) fault = std::string("cannot convert the picture to RGBA (") + SDL_GetError() + ")";
    return converted;
}

// Checks and decodes picture bytes to a surface in `format` (the renderer's upload format, so the
// upload copies it as it is; owned by the caller). On failure null and `fault` says why. Logs
// nothing and touches no shared state: the worker thread runs it too.
SDL_Surface* decodePicture(const uint8_t* data, size_t size, std::string& fault, uint32_t format) {
    if (!data || size == 0) {
        fault = "empty picture";
        return nullptr;
    }
    if (size > size_t(INT32_MAX)) {
        fault = "picture data too large";
        return nullptr;
    }
    if (picture_file::looksLike(data, size)) return decodePictureFile(data, size, fault, format);
    HeaderInfo head = checkHeader(data, size);
    if (!head.fault.empty()) {
        fault = head.fault;
        return nullptr;
    }
    if (head.kind == Kind::Other) {
        // Other formats SDL_image knows (GIF, BMP, TIFF, WebP, SVG, ...) are refused: their sizes
        // are not checked before decoding, and nothing here ships or downloads them.
        fault = "not a picture (only QPIC, PNG and JPEG are read)";
        return nullptr;
    }
    char text[160];
    if (!sizeAllowed(head.width, head.height)) {
        std::snprintf(text, sizeof text, "picture size %ux%u outside 1..%d", head.width, head.height,
                      TextureCache::kMaxPictureSide);
        fault = text;
        return nullptr;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(data, int(size));
    SDL_Surface* decoded = rw ? IMG_Load_RW(rw, 1) : nullptr;
    if (!decoded) {
        fault = std::string("corrupt picture (") + IMG_GetError() + ")";
        return nullptr;
    }
    if (!sizeAllowed(uint32_t(decoded->w), uint32_t(decoded->h))) {
        std::snprintf(text, sizeof text, "picture size %dx%d outside 1..%d", decoded->w, decoded->h,
                      TextureCache::kMaxPictureSide);
        fault = text;
        SDL_FreeSurface(decoded);
        return nullptr;
    }
    // JPEG arrives as RGB24, palettes as indices: the upload takes the renderer's format.
    if (decoded->format->format != format) {
        SDL_Surface* rgba = inFormat(decoded, format);
        SDL_FreeSurface(decoded);
        if (!rgba) {
            fault = std::string("cannot convert the picture to RGBA (") + SDL_GetError() + ")";
            return nullptr;
        }
        decoded = rgba;
    }
    return decoded;
}

uint32_t uploadFormat() {
    Renderer* r = Renderer::current();
    return r ? r->uploadFormat() : uint32_t(SDL_PIXELFORMAT_RGBA32);
}

// Whole file by its full path, without logging (worker thread). Empty on any failure.
std::vector<uint8_t> readWhole(const std::string& full) {
    std::vector<uint8_t> data;
    readWholeFile(full, data);
    return data;
}

}  // namespace

// The decoding worker. Jobs are picture paths; results wait in `done` until the main thread
// uploads them. The decodes run on the engine's background queue (JobQueue), one picture a queued
// job: `posted` while one waits there or runs. Everything below `mutex` is shared with it.
struct TextureCache::Worker {
    struct Job {
        std::string path;                          // the cache key
        std::string full;                          // resolved on the main thread, in the set of the density asked for
        uint32_t format = SDL_PIXELFORMAT_RGBA32;  // the renderer's upload format
        float scale = 1;                           // of the set `full` lies in
        bool later = false;                        // for a pending texture (addImageLater): kept by prefetch()
    };
    struct Done {
        std::string path;
        SDL_Surface* pixels = nullptr;  // null: the decode failed (the main thread decodes again and logs)
        float scale = 1;
    };

    std::mutex mutex;
    std::condition_variable idle;  // main thread: a job finished
    std::deque<Job> queue;
    std::string busy;  // the path being decoded, empty when none
    std::vector<Done> done;
    size_t doneBytes = 0;  // pixels in `done`: the worker rests at kAheadBytes
    std::string urgent;    // the path the main thread waits for: decoded even past kAheadBytes
    bool stop = false;
    bool posted = false;
    const bool inlineJobs;  // no thread: runOne() does the jobs on the caller's thread

    explicit Worker(bool inlineMode) : inlineJobs(inlineMode) {}
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            queue.clear();
        }
        // A decode queued is dropped, one running is waited for (and throws its pixels away).
        if (!inlineJobs) JobQueue::shared().takeBack(this);
        for (Done& d : done)
            if (d.pixels) SDL_FreeSurface(d.pixels);
    }

    bool canDecode() const {
        return !stop && !queue.empty() && (doneBytes < kAheadBytes || queue.front().path == urgent);
    }
    // Queues the next decode on the background queue when there is one to do and none is queued
    // (`mutex` held). The picture the main thread waits for goes ahead of the queue's other jobs.
    void kick() {
        if (inlineJobs || !canDecode()) return;
        if (!posted) {
            posted = true;
            JobQueue::shared().post(this, [this] { turn(); });
        }
        if (!urgent.empty()) JobQueue::shared().hurry(this);
    }

    // Inline mode: decodes the first job here (`lock` held on entry and on return). False when
    // there is none.
    bool runOne(std::unique_lock<std::mutex>& lock) {
        if (queue.empty()) return false;
        std::string path;
        float scale = 1;
        SDL_Surface* pixels = decodeFront(lock, path, scale);
        if (pixels) doneBytes += bytesOf(pixels);
        done.push_back({std::move(path), pixels, scale});
        return true;
    }

    // Takes the first job and decodes it with `lock` released (held on entry and on return; the
    // queue must not be empty). Its path goes to `path`; null pixels when it could not be read or
    // decoded (the main thread then decodes it again and logs why).
    SDL_Surface* decodeFront(std::unique_lock<std::mutex>& lock, std::string& path, float& scale) {
        Job job = std::move(queue.front());
        queue.pop_front();
        busy = job.path;
        lock.unlock();
        std::vector<uint8_t> bytes = readWhole(job.full);
        std::string fault;
        SDL_Surface* pixels = bytes.empty() ? nullptr : decodePicture(bytes.data(), bytes.size(), fault, job.format);
        lock.lock();
        busy.clear();
        path = std::move(job.path);
        scale = job.scale;
        return pixels;
    }

    // Waits until `ready` holds: for the thread, or (inline) doing jobs here until it holds or
    // none is left.
    template <class Ready>
    void await(std::unique_lock<std::mutex>& lock, Ready ready) {
        if (!inlineJobs) {
            idle.wait(lock, ready);
            return;
        }
        while (!ready() && runOne(lock)) {}
    }

    // One decode, on the background queue's thread; then the next one is queued.
    void turn() {
        std::unique_lock<std::mutex> lock(mutex);
        posted = false;
        if (!canDecode()) return;
        std::string path;
        float scale = 1;
        SDL_Surface* pixels = decodeFront(lock, path, scale);
        if (stop) {
            if (pixels) SDL_FreeSurface(pixels);
            idle.notify_all();
            return;
        }
        if (pixels) doneBytes += bytesOf(pixels);
        done.push_back({std::move(path), pixels, scale});
        idle.notify_all();
        kick();
    }

    static size_t bytesOf(const SDL_Surface* s) { return size_t(s->w) * size_t(s->h) * 4; }

    // Takes done[i] out (the caller owns its pixels).
    Done take(size_t i) {
        Done d = std::move(done[i]);
        done.erase(done.begin() + long(i));
        if (d.pixels) doneBytes -= bytesOf(d.pixels);
        kick();  // room again below kAheadBytes
        return d;
    }

    bool knows(const std::string& path) {
        if (busy == path) return true;
        for (const Job& j : queue)
            if (j.path == path) return true;
        for (const Done& d : done)
            if (d.path == path) return true;
        return false;
    }
};

TextureCache* TextureCache::getInstance() {
    static TextureCache cache;
    return &cache;
}

TextureCache::TextureCache() { Texture::setReloader(&TextureCache::reload); }

TextureCache::~TextureCache() {
    stopWorker();
    Texture::setReloader(nullptr);
    for (auto& [path, t] : textures_) t->dropCacheHold();
}

bool TextureCache::reload(Texture* texture) {
    float scale = 1;
    SDL_Surface* pixels = getInstance()->takeOrDecode(texture->name(), &scale);
    if (!pixels) return false;
    bool ok = texture->reloadWith(pixels);
    if (ok) texture->setScale(scale);
    SDL_FreeSurface(pixels);
    return ok;
}

int TextureCache::densityFor(float pixelsPerUnit) {
    // A hair of slack: 1080 / 540 is 2 exactly, but a float view size need not be.
    for (int d : kDensities)
        if (float(d) >= pixelsPerUnit - 1e-3f) return d;
    return kDensities[std::size(kDensities) - 1];
}

namespace {
std::string inSet(int density, const std::string& path) {
    return density == 1 ? path : std::to_string(density) + "x/" + path;
}
}  // namespace

std::vector<TextureCache::Source> TextureCache::sourcesOf(const std::string& path, size_t most) const {
    if (path.empty() || path[0] == '/') return {{path, 1}};  // not an asset: a download, a test's file
    // The set of the density first, then the sparser ones, then the denser ones (a browser that
    // fetched only the 2x pictures and whose window moved to a 1x screen).
    std::vector<int> order;
    for (auto d = std::rbegin(kDensities); d != std::rend(kDensities); ++d)
        if (*d <= density_) order.push_back(*d);
    for (int d : kDensities)
        if (d > density_) order.push_back(d);
    std::vector<Source> out;
    for (int d : order) {
        std::string file = inSet(d, path);
        if (FileUtils::isFileExist(file)) out.push_back({std::move(file), float(d)});
        if (out.size() == most) break;
    }
    if (out.empty()) out.push_back({path, 1});
    return out;
}

TextureCache::Source TextureCache::sourceOf(const std::string& path) const { return sourcesOf(path, 1).front(); }

void TextureCache::setDensity(int density) {
    if (density == density_) return;
    if (std::find(std::begin(kDensities), std::end(kDensities), density) == std::end(kDensities)) {
        log("TextureCache: no picture set of density %d; keeping %dx", density, density_);
        return;
    }
    density_ = density;
    // Decodes asked for were read from the old set.
    stopWorker();
    for (auto& [path, t] : textures_)
        if (t->isPending() && std::find(later_.begin(), later_.end(), path) == later_.end()) later_.push_back(path);
    for (auto& [path, t] : textures_) {
        if (!t->isReloadable() || !t->isLoaded()) continue;  // a released one loads from the new set
        if (sourceOf(path).scale == t->scale()) continue;    // the same file in both (no denser one)
        if (t->inUse()) {
            float scale = 1;
            if (SDL_Surface* pixels = takeOrDecode(path, &scale)) {
                if (t->reloadWith(pixels)) t->setScale(scale);
                SDL_FreeSurface(pixels);
            }
        } else {
            t->unload();
        }
    }
    if (!wanted_.empty()) prefetch(std::vector<std::string>(wanted_));
}

SDL_Surface* TextureCache::takeOrDecode(const std::string& path, float* scale) {
    *scale = 1;
    if (worker_) {
        std::unique_lock<std::mutex> lock(worker_->mutex);
        auto& q = worker_->queue;
        auto queued = std::find_if(q.begin(), q.end(), [&](const Worker::Job& j) { return j.path == path; });
        if (queued != q.end()) {
            // Asked for now: it goes first, and the worker decodes it while this thread waits
            // (the main thread stays free of the decoding itself).
            Worker::Job job = std::move(*queued);
            q.erase(queued);
            q.push_front(std::move(job));
            worker_->urgent = path;
            worker_->kick();
        }
        worker_->await(lock, [&] {
            return worker_->busy != path &&
                   std::none_of(q.begin(), q.end(), [&](const Worker::Job& j) { return j.path == path; });
        });
        if (worker_->urgent == path) worker_->urgent.clear();
        auto& done = worker_->done;
        for (size_t i = 0; i < done.size(); ++i) {
            if (done[i].path != path) continue;
            Worker::Done d = worker_->take(i);
            if (d.pixels) {
                *scale = d.scale;
                return d.pixels;
            }
            break;  // failed there: decode here, which logs why
        }
    }
    // The picture of the chosen set; one that cannot be read or decoded is logged and the next set
    // that holds the picture serves.
    const std::vector<Source> sources = sourcesOf(path);
    for (size_t i = 0; i < sources.size(); ++i) {
        const Source& src = sources[i];
        bool ok = false;
        std::vector<uint8_t> bytes = FileUtils::getDataFromFile(src.file, &ok);
        std::string fault = "cannot read the file";
        SDL_Surface* pixels = ok ? decodePicture(bytes.data(), bytes.size(), fault, uploadFormat()) : nullptr;
        if (pixels) {
            *scale = src.scale;
            return pixels;
        }
        if (i + 1 < sources.size()) {
            log("TextureCache: %s: %s; taking the %dx picture", src.file.c_str(), fault.c_str(),
                int(sources[i + 1].scale));
        } else if (!ok) {
            log("TextureCache: cannot read picture %s", src.file.c_str());
        } else {
            log("TextureCache: %s: %s", src.file.c_str(), fault.c_str());
        }
    }
    return nullptr;
}

Texture* TextureCache::insert(const std::string& key, Texture* texture) {
    auto& slot = textures_[key];
    if (slot) slot->dropCacheHold();
    slot = texture;
    texture->addCacheHold();
    return texture;
}

Texture* TextureCache::addImage(const std::string& path) {
    if (path.empty()) return nullptr;
    if (Texture* t = get(path)) {
        // Released earlier: what a screen takes is loaded at once.
        if (!t->isLoaded() && !t->ensureLoaded()) return nullptr;
        return t;
    }
    float scale = 1;
    SDL_Surface* pixels = takeOrDecode(path, &scale);
    if (!pixels) return nullptr;
    Texture* texture = Texture::createWithSurface(pixels, path);
    SDL_FreeSurface(pixels);
    if (!texture) {
        log("TextureCache: %s: cannot make a texture of the picture", path.c_str());
        return nullptr;
    }
    texture->setScale(scale);
    texture->setReloadable(true);
    return insert(path, texture);
}

Texture* TextureCache::addImageLater(const std::string& path) {
    if (path.empty()) return nullptr;
    if (Texture* t = get(path)) return t;
    const Source src = sourceOf(path);
    bool ok = false;
    const std::vector<uint8_t> bytes = FileUtils::getDataFromFile(src.file, &ok);
    uint32_t w = 0, h = 0;
    if (ok) {
        std::string fault;
        picture_file::Header qpic;
        if (picture_file::looksLike(bytes.data(), bytes.size())) {
            if (picture_file::readHeader(bytes.data(), bytes.size(), qpic, fault)) w = qpic.width, h = qpic.height;
        } else {
            const HeaderInfo head = checkHeader(bytes.data(), bytes.size());
            if (head.fault.empty() && head.kind != Kind::Other) w = head.width, h = head.height;
        }
    }
    if (!sizeAllowed(w, h)) return addImage(path);  // says why now
    Texture* texture = Texture::createPending(path, int(w), int(h));
    texture->setScale(src.scale);
    later_.push_back(path);
    return insert(path, texture);
}

Texture* TextureCache::addImageFromBytes(const std::string& key, const uint8_t* data, size_t size) {
    if (!key.empty())
        if (Texture* t = get(key)) return t;
    const char* name = key.empty() ? "(bytes)" : key.c_str();
    std::string fault;
    SDL_Surface* pixels = decodePicture(data, size, fault, uploadFormat());
    if (!pixels) {
        log("TextureCache: %s: %s", name, fault.c_str());
        return nullptr;
    }
    Texture* texture = Texture::createWithSurface(pixels, key);
    // No file holds these pixels: a copy stays for when the render device loses its textures.
    if (texture) texture->keepCopy(pixels);
    SDL_FreeSurface(pixels);
    if (!texture) {
        log("TextureCache: %s: cannot make a texture of the picture", name);
        return nullptr;
    }
    if (key.empty()) return texture;
    return insert(key, texture);
}

Texture* TextureCache::get(const std::string& path) const {
    auto it = textures_.find(path);
    return it == textures_.end() ? nullptr : it->second.get();
}

void TextureCache::remove(const std::string& path) {
    auto it = textures_.find(path);
    if (it == textures_.end()) return;
    it->second->dropCacheHold();
    textures_.erase(it);
}

void TextureCache::clear() {
    stopWorker();
    wanted_.clear();
    later_.clear();
    for (auto& [path, t] : textures_) t->dropCacheHold();
    textures_.clear();
}

size_t TextureCache::releaseUnused() {
    size_t released = 0;
    for (auto it = textures_.begin(); it != textures_.end();) {
        Texture* t = it->second.get();
        const bool wanted = std::find(wanted_.begin(), wanted_.end(), it->first) != wanted_.end();
        // Pictures made from bytes (downloads) cannot be loaded again: they stay while frames
        // point at them.
        if (t->inUse() || wanted || (!t->isReloadable() && t->referenceCount() > 1)) {
            ++it;
            continue;
        }
        if (t->isLoaded()) ++released;
        if (t->referenceCount() == 1) {
            // Only the cache holds it: free it whole.
            t->dropCacheHold();
            it = textures_.erase(it);
        } else {
            // Sprite frames still point at it: keep the object, drop the pixels.
            t->unload();
            ++it;
        }
    }
    return released;
}

size_t TextureCache::residentBytes() const {
    size_t bytes = 0;
    for (const auto& [path, t] : textures_)
        if (t->isLoaded()) bytes += size_t(t->pixelsWide()) * size_t(t->pixelsHigh()) * 4;
    return bytes;
}

void TextureCache::prefetchMore(const std::vector<std::string>& paths) {
    std::vector<std::string> all = wanted_;
    for (const std::string& p : paths)
        if (std::find(all.begin(), all.end(), p) == all.end()) all.push_back(p);
    prefetch(all);
}

void TextureCache::prefetch(const std::vector<std::string>& paths) {
    wanted_ = paths;
    std::vector<Worker::Job> jobs;
    for (const std::string& p : paths) {
        if (p.empty()) continue;
        Texture* t = get(p);
        if (t && t->isLoaded()) continue;
        const Source src = sourceOf(p);
        jobs.push_back({p, FileUtils::fullPathForFilename(src.file), uploadFormat(), src.scale});
    }
    if (jobs.empty() && !worker_) return;
    startWorker();
    {
        std::lock_guard<std::mutex> lock(worker_->mutex);
        auto& q = worker_->queue;
        q.erase(std::remove_if(q.begin(), q.end(),
                               [&](const Worker::Job& j) {
                                   return !j.later && std::find(paths.begin(), paths.end(), j.path) == paths.end();
                               }),
                q.end());
        for (Worker::Job& j : jobs)
            if (!worker_->knows(j.path)) q.push_back(std::move(j));
        worker_->kick();
    }
}

void TextureCache::startWorker() {
    if (worker_) return;
    // Decoders initialise themselves on first use: do it here, not on two threads at once.
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    worker_ = std::make_unique<Worker>(inline_);
}

void TextureCache::pump() {
    uploadDecoded();
    if (later_.empty()) return;
    // Pending textures asked for since the last frame: decoded behind what was asked for before.
    std::vector<Worker::Job> jobs;
    for (const std::string& p : later_) {
        Texture* t = get(p);
        if (!t || !t->isPending()) continue;  // dropped, or loaded by a draw meanwhile
        const Source src = sourceOf(p);
        jobs.push_back({p, FileUtils::fullPathForFilename(src.file), uploadFormat(), src.scale, true});
    }
    later_.clear();
    if (jobs.empty()) return;
    startWorker();
    std::lock_guard<std::mutex> lock(worker_->mutex);
    for (Worker::Job& j : jobs)
        if (!worker_->knows(j.path)) worker_->queue.push_back(std::move(j));
    worker_->kick();
}

void TextureCache::uploadDecoded() {
    if (!worker_) return;
    std::vector<Worker::Done> ready;
    {
        std::unique_lock<std::mutex> lock(worker_->mutex);
        // Deterministic: everything asked for is decoded, or enough is waiting for this frame's
        // uploads (kAheadBytes >= kUploadBytesPerFrame), so each frame uploads the same pictures.
        if (deterministic_)
            worker_->await(lock, [&] {
                return (worker_->queue.empty() && worker_->busy.empty()) || worker_->doneBytes >= kAheadBytes;
            });
        else if (worker_->inlineJobs && worker_->doneBytes < kAheadBytes)
            worker_->runOne(lock);  // one picture a frame, ahead of the screens that take them
        auto& done = worker_->done;
        size_t bytes = 0;
        while (!done.empty() && (ready.empty() || bytes < kUploadBytesPerFrame)) {
            ready.push_back(worker_->take(0));
            if (ready.back().pixels) bytes += Worker::bytesOf(ready.back().pixels);
        }
    }
    for (Worker::Done& d : ready) {
        if (!d.pixels) continue;  // a screen that takes it decodes it again and logs why
        const bool wanted = std::find(wanted_.begin(), wanted_.end(), d.path) != wanted_.end();
        Texture* t = get(d.path);
        if ((wanted || (t && t->isPending())) && t && !t->isLoaded()) {
            if (t->reloadWith(d.pixels)) t->setScale(d.scale);
        } else if (wanted && !t) {
            if (Texture* made = Texture::createWithSurface(d.pixels, d.path)) {
                made->setScale(d.scale);
                made->setReloadable(true);
                insert(d.path, made);
            }
        }
        SDL_FreeSurface(d.pixels);
    }
}

void TextureCache::setDeterministic(bool on) { deterministic_ = on; }

void TextureCache::setInlineDecoding(bool on) {
    if (on == inline_) return;
    stopWorker();
    inline_ = on;
}

void TextureCache::stopWorker() { worker_.reset(); }

size_t TextureCache::pendingDecodes() const {
    if (!worker_) return 0;
    std::lock_guard<std::mutex> lock(worker_->mutex);
    return worker_->queue.size() + (worker_->busy.empty() ? 0 : 1) + worker_->done.size();
}

}  // namespace engine
