#pragma once
// Bitmap fonts in the BMFont text format (".fnt"): "info", "common", "page", "chars", "char" and
// "kerning" lines of key=value pairs. Page pictures are loaded through the texture cache, relative
// to the folder of the .fnt file; a page path that leaves that folder (absolute, "..", a
// backslash) is logged and that page is skipped.
//
// Bad input: a file that is not BMFont text, or lacks "common", gives no font (logged). A bad
// "char" or "kerning" line is logged and skipped. A page picture that cannot be loaded is logged
// and the font still loads: the glyphs of that page are laid out but draw nothing.
//
// Coordinates: glyph rectangles are in page pixels (y down, as the format has them); laid-out
// glyphs are in the label's node space (y up), origin at the lower left of the text box.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/render/Texture.h"

namespace engine {

struct BitmapGlyph {
    uint32_t id = 0;
    int x = 0, y = 0, width = 0, height = 0;  // in the page picture, texture units (1x pixels), y down
    int xoffset = 0, yoffset = 0;             // from the pen position / line top to the picture
    int xadvance = 0;                         // pen advance after this glyph
    int page = 0;
};

class BitmapFont : public Ref {
public:
    // Parses `text` as the contents of the font file `fntPath` (the path locates the pages and
    // names the font in messages). Null when the text is not a usable font (logged).
    static BitmapFont* createWithString(const std::string& text, const std::string& fntPath);
    static BitmapFont* createWithFile(const std::string& fntPath);

    const std::string& path() const { return path_; }
    int lineHeight() const { return lineHeight_; }
    int base() const { return base_; }
    size_t glyphCount() const { return glyphs_.size(); }
    // Null for a character the font lacks.
    const BitmapGlyph* glyph(uint32_t id) const;
    int kerning(uint32_t first, uint32_t second) const;
    size_t pageCount() const { return pages_.size(); }
    // Null when the page is missing or could not be loaded.
    Texture* pageTexture(int page) const;

    // One glyph placed by layout(): its picture rectangle in node space.
    struct Placed {
        const BitmapGlyph* glyph;
        Rect quad;
    };
    // Lays out UTF-8 text (lines split at '\n'); characters the font lacks take no room. The
    // extent is (widest line's pen advance or rightmost glyph edge, lines x lineHeight).
    std::vector<Placed> layout(const std::string& utf8, Size* extent) const;

private:
    BitmapFont() = default;
    bool parse(const std::string& text);

    std::string path_;
    int lineHeight_ = 0, base_ = 0;
    std::map<uint32_t, BitmapGlyph> glyphs_;
    std::map<uint64_t, int> kernings_;
    std::vector<RefPtr<Texture>> pages_;
};

// Fonts by path, loaded once. A font that failed to load is remembered and not retried (so a
// broken font is logged once, not for every label) until clear().
class FontCache {
public:
    static FontCache* getInstance();
    BitmapFont* get(const std::string& fntPath);
    void clear();

private:
    std::map<std::string, RefPtr<BitmapFont>> fonts_;
};

}  // namespace engine
