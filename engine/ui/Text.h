#pragma once
// Text widgets: a digit atlas (a picture of equal-width glyphs starting at a given character) and a
// bitmap-font label (BMFont text format).
#include <vector>

#include "engine/asset/BitmapFont.h"
#include "engine/ui/Widget.h"

namespace engine {
namespace ui {

class TextAtlas : public Widget {
public:
    static TextAtlas* create();
    // charMapFile: the glyph picture; itemWidth/itemHeight: one glyph's size in pixels;
    // startChar: the first character of the picture (e.g. "0" or "+"). Characters outside the
    // atlas are drawn as blanks.
    static TextAtlas* create(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
                             const std::string& startChar);
    std::string typeName() const override { return "TextAtlas"; }
    void setProperty(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
                     const std::string& startChar);
    void setString(const std::string& text);
    const std::string& getString() const { return text_; }
    // A box width the text must fit (design units, before the node's scale; 0: no limit). A
    // longer text is drawn shrunk evenly to that width, centred on its row; the content size is
    // then that width by the glyph height.
    void setFitWidth(float width);
    float fitWidth() const { return fitWidth_; }
    // How much the glyphs are shrunk to fit (1: not at all).
    float fitScale() const;
    void draw(Renderer& renderer, const AffineTransform& nodeToWorld, uint8_t opacity) override;
    const std::string& charMapFile() const { return file_; }

protected:
    TextAtlas();
    std::string text_, file_;
    int itemW_ = 0, itemH_ = 0;
    char startChar_ = '0';
    float fitWidth_ = 0;
    RefPtr<Texture> texture_;
};

class TextBMFont : public Widget {
public:
    static TextBMFont* create();
    // A font that cannot be loaded is logged (once, by the font cache); the label then shows
    // nothing and has no size.
    static TextBMFont* create(const std::string& text, const std::string& fntFile);
    std::string typeName() const override { return "TextBMFont"; }
    void setFntFile(const std::string& fntFile);
    void setString(const std::string& text);
    const std::string& getString() const { return text_; }
    void draw(Renderer& renderer, const AffineTransform& nodeToWorld, uint8_t opacity) override;
    const std::string& fntFile() const { return fnt_; }
    BitmapFont* font() const { return font_.get(); }

protected:
    TextBMFont();
    void relayout();
    std::string text_, fnt_;
    RefPtr<BitmapFont> font_;  // shared with the font cache
    std::vector<BitmapFont::Placed> glyphs_;
};

}  // namespace ui
}  // namespace engine
