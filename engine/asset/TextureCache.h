#pragma once
// One texture per path, shared. Pictures are decoded from their bytes whatever the name ends in:
// the game's own picture file (PictureFile.h; every ".qtex" of the asset root), unpacked straight
// into the renderer's upload format; PNG and JPEG (".qjpg", other ".png", downloads) by SDL2_image.
// Nothing else is read. The size in the header is checked before any pixel is decoded. Pictures
// over 4096 x 4096, truncated, corrupt or not a picture: a logged error naming the file, no texture.
//
// Lifetime: the cache lets go of what nothing uses. After a scene replacement has finished the
// director calls releaseUnused(): a texture that no sprite, label or other drawer holds (the
// cache's and the sprite frames' own holds do not count, see Texture::inUse) and that no prefetch
// wants is released; one that frames still point at keeps its object and loads its pixels again,
// at once, when something takes it (addImage, a sprite, the renderer).
//
// Prefetch: prefetch() names the pictures the next screens will take. A worker reads and decodes
// them on the engine's background queue (JobQueue, shared with the armature exports read ahead);
// pump(), on the main thread once per frame, uploads the finished ones. A picture asked for before
// its decode is done is decoded at once: by the worker, first in its queue, while the main thread
// waits for it (the main thread's time goes to the frame, not to decoding); a
// picture nobody prefetched is decoded on the main thread. Nothing is ever drawn missing.
//
// Picture sets: the asset root holds every picture at one pixel a design unit (the 1x set); the
// folder "2x/" under it the same paths at two pixels a unit, "3x/" some of them (those the game
// enlarges) at three. The cache reads each relative path from the set of its density (setDensity)
// when that set has the file, else from the nearest set that has it (sparser ones first), and gives
// the texture the scale of the set it came from (Texture::scale), so content sizes in design units
// are the same in every set. The choice is per picture, and a sheet is one picture: its frames all
// come from one set. Each picture is held once, at one density. A picture of a denser set that
// cannot be decoded is logged and the next set holding it serves.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/render/Texture.h"

namespace engine {

class TextureCache {
public:
    static TextureCache* getInstance();
    ~TextureCache();
    // Path relative to the asset root or absolute. Null on failure (logged).
    Texture* addImage(const std::string& path);
    // A picture not shown yet (a button's pressed or disabled look): when it is not cached, a
    // pending texture of its size (read from the file's header) whose decode goes to the worker at
    // the next pump(), behind what is asked for before; the first draw before the worker is done
    // waits for it (or decodes it), so it is never drawn missing. A file whose header cannot be
    // read goes through addImage (its error is logged now). Null as addImage.
    Texture* addImageLater(const std::string& path);
    // Decodes bytes already read (downloads). `key` names the picture in messages and, when
    // non-empty, is its cache key: a key already cached returns that texture without decoding
    // (remove() it first to replace it). With an empty key the texture is not cached.
    Texture* addImageFromBytes(const std::string& key, const uint8_t* data, size_t size);
    Texture* get(const std::string& path) const;
    void remove(const std::string& path);
    // Drops every texture and every prefetch (tests, and when the renderer is replaced).
    void clear();
    size_t size() const { return textures_.size(); }

    // Releases what nothing uses and no prefetch wants (see above). Returns how many textures
    // let go of their pixels (freed or released).
    size_t releaseUnused();
    // Bytes of pixels held by the cached textures (4 per pixel), for reports.
    size_t residentBytes() const;

    // The pictures (paths as for addImage) the screens reachable from the running one will take.
    // Replaces the previous list: decodes it asked for that are not started are dropped. Pictures
    // already loaded are only marked as wanted.
    void prefetch(const std::vector<std::string>& paths);
    // Adds to the list (a finger down on a button whose screen was not expected): nothing asked
    // for before is dropped.
    void prefetchMore(const std::vector<std::string>& paths);
    // Uploads decodes the worker finished (main thread, once per frame; the director calls it).
    // At most about `kUploadBytesPerFrame` of pixels a frame (always at least one picture).
    void pump();
    // When on (headless runs, tests), pump() first waits for every decode asked for before it, so
    // the same pictures are uploaded in the same frames every run.
    void setDeterministic(bool on);
    // When on, the worker's jobs run on the calling thread instead of a thread of their own: each
    // pump() decodes one prefetched picture (while fewer than kAheadBytes wait), and a picture
    // asked for is decoded at once. The browser build, which has no threads, runs so (the
    // default there); tests use it to check that mode. Stops a running worker first.
    void setInlineDecoding(bool on);
    bool isInlineDecoding() const { return inline_; }
    // Stops the worker: queued decodes are dropped, a decode in progress is waited for and thrown
    // away. Prefetch() starts it again. Safe to call at any time, also with nothing running.
    void stopWorker();
    // Decodes asked for and not yet uploaded (queued, in progress or finished).
    size_t pendingDecodes() const;

    // The picture sets there are, by density (pixels a design unit), and the set a view takes: the
    // smallest whose density is at least the view's pixels a unit, else the densest.
    static constexpr int kDensities[] = {1, 2, 3};
    static int densityFor(float pixelsPerUnit);
    // The set pictures are read from (1 until set). A change lets go of the pixels of every picture
    // held at another density: what a sprite still uses is loaded again at once from the new set,
    // the rest on its next use; prefetches start again. Densities without a set are refused (logged).
    void setDensity(int density);
    int density() const { return density_; }
    // Where `path` is read from at the current density and the scale it gets.
    struct Source {
        std::string file;
        float scale = 1;
    };
    Source sourceOf(const std::string& path) const;
    // The sets holding `path` (at most `most`), in the order they are tried; sourceOf is the first.
    std::vector<Source> sourcesOf(const std::string& path, size_t most = size_t(-1)) const;

    static constexpr int kMaxPictureSide = 4096;
    static constexpr size_t kUploadBytesPerFrame = size_t(4) << 20;
    // The worker decodes at most this much ahead of the uploads (decoded pixels wait in memory).
    static constexpr size_t kAheadBytes = size_t(8) << 20;

private:
    TextureCache();
    struct Worker;
    Texture* insert(const std::string& key, Texture* texture);
    void startWorker();
    void uploadDecoded();  // pump()'s uploads
    // Pixels for `path`: from the worker when it has (or is making) them, else decoded here.
    // The surface is RGBA32, owned by the caller; null on failure (logged).
    // `scale` receives the scale of the set the pixels came from.
    SDL_Surface* takeOrDecode(const std::string& path, float* scale);
    static bool reload(Texture* texture);

    std::map<std::string, RefPtr<Texture>> textures_;
    std::vector<std::string> wanted_;
    std::vector<std::string> later_;  // pending textures whose decode pump() queues
    std::unique_ptr<Worker> worker_;
    bool deterministic_ = false;
    int density_ = 1;
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    bool inline_ = true;
#else
    bool inline_ = false;
#endif
};

}  // namespace engine
