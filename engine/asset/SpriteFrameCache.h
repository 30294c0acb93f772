#pragma once
// Named sprite frames, filled from XML plist frame lists in the usual sprite-sheet layout:
// a "frames" dictionary of frame name -> { "frame" "{{x,y},{w,h}}", "offset" "{x,y}",
// "rotated" <true/>|<false/>, "sourceSize" "{w,h}" } (format 2; format 0/1 keys "x","y","width",
// "height","offsetX","offsetY","originalWidth","originalHeight" are accepted too). An optional
// "unitsPerPixel" number (0 < u <= 16, default 1) says the picture is stored smaller than shown:
// one texture pixel covers u design units ("offset" and "sourceSize" are then in design units). A malformed
// entry is logged with the file and frame name and skipped.
#include <map>
#include <string>

#include "engine/base/Ref.h"
#include "engine/render/SpriteFrame.h"

namespace engine {

class SpriteFrameCache {
public:
    static SpriteFrameCache* getInstance();
    // Adds the frames of `plistPath` on the picture `texturePath` (both relative to the asset
    // root). Returns the number of frames added (0 on failure, logged).
    int addSpriteFramesWithFile(const std::string& plistPath, const std::string& texturePath);
    void addSpriteFrame(SpriteFrame* frame, const std::string& name);
    // Null when missing (not logged here; callers log with context).
    SpriteFrame* getSpriteFrameByName(const std::string& name) const;
    void clear();
    size_t size() const { return frames_.size(); }

private:
    std::map<std::string, RefPtr<SpriteFrame>> frames_;
};

}  // namespace engine
