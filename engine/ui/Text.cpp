#include "engine/ui/Text.h"

#include <cmath>

#include "engine/asset/TextureCache.h"
#include "engine/base/Log.h"
#include "engine/render/Renderer.h"

namespace engine::ui {

namespace {

// Emits one textured quad: `local` in node space, `src` in texture units (1x pixels, y down).
void emitQuad(Renderer& renderer, Texture* texture, const AffineTransform& toWorld, const Rect& local, const Rect& src,
              Color4B color) {
    const float tw = texture->contentSize().width, th = texture->contentSize().height;
    const float u0 = src.minX() / tw, u1 = src.maxX() / tw;
    const float vTop = src.minY() / th, vBottom = src.maxY() / th;
    QuadVertex v[4] = {
        {toWorld.apply({local.minX(), local.minY()}), {u0, vBottom}, color},
        {toWorld.apply({local.maxX(), local.minY()}), {u1, vBottom}, color},
        {toWorld.apply({local.minX(), local.maxY()}), {u0, vTop}, color},
        {toWorld.apply({local.maxX(), local.maxY()}), {u1, vTop}, color},
    };
    renderer.drawQuad(texture, v);
}

Color4B tint(const Color3B& c, uint8_t opacity) { return Color4B{c.r, c.g, c.b, opacity}; }

}  // namespace

// ---- TextAtlas ----

TextAtlas::TextAtlas() = default;

TextAtlas* TextAtlas::create() {
    return createWith(new TextAtlas(), [](TextAtlas*) { return true; });
}

TextAtlas* TextAtlas::create(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
                             const std::string& startChar) {
    TextAtlas* t = create();
    if (t) t->setProperty(text, charMapFile, itemWidth, itemHeight, startChar);
    return t;
}

void TextAtlas::setProperty(const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight,
                            const std::string& startChar) {
    file_ = charMapFile;
    texture_ = TextureCache::getInstance()->addImage(charMapFile);
    if (!texture_) log("TextAtlas: cannot load glyph picture %s; text draws nothing", charMapFile.c_str());
    if (itemWidth <= 0 || itemHeight <= 0) {
        log("TextAtlas: %s: bad glyph size %dx%d; text draws nothing", charMapFile.c_str(), itemWidth, itemHeight);
        itemWidth = itemHeight = 0;
    }
    itemW_ = itemWidth;
    itemH_ = itemHeight;
    if (startChar.size() != 1)
        log("TextAtlas: %s: start character \"%s\" is not one character; using \"0\"", charMapFile.c_str(),
            startChar.c_str());
    startChar_ = startChar.size() == 1 ? startChar[0] : '0';
    setString(text);
}

void TextAtlas::setString(const std::string& text) {
    text_ = text;
    // text_ is assigned first because fitScale measures it. The width counts bytes, one cell for
    // each, and the height stays that of an unscaled glyph even when the text is shrunk.
    setContentSize(Size(float(text_.size()) * float(itemW_) * fitScale(), float(itemH_)));
}

void TextAtlas::setFitWidth(float width) {
    // Zero, a negative or a non-finite width turns fitting off. Setting the same text again then
    // recomputes the content size.
    fitWidth_ = std::isfinite(width) && width > 0 ? width : 0;
    setString(text_);
}

// Only shrinks, never enlarges: ten glyphs of 20 make 200, which a fit width of 150 scales by
// 0.75. Empty text has a natural width of 0 and takes the 1.0 branch, so there is no division by
// zero.
float TextAtlas::fitScale() const {
    const float natural = float(text_.size()) * float(itemW_);
    return fitWidth_ > 0 && natural > fitWidth_ ? fitWidth_ / natural : 1.0f;
}

void TextAtlas::draw(Renderer& renderer, const AffineTransform& nodeToWorld, uint8_t opacity) {
    if (!texture_ || itemW_ <= 0 || itemH_ <= 0 || opacity == 0) return;
    // Cells are laid out in texture units (1x pixels), whichever set the atlas came from.
    const int cols = int(std::lround(texture_->contentSize().width)) / itemW_;
    const int rows = int(std::lround(texture_->contentSize().height)) / itemH_;
    const int count = cols * rows;
    const Color4B color = tint(getColor(), opacity);
    const float f = fitScale(), w = float(itemW_) * f, h = float(itemH_) * f, y = (float(itemH_) - h) / 2;
    for (size_t k = 0; k < text_.size(); ++k) {
        int index = int(static_cast<unsigned char>(text_[k])) - int(static_cast<unsigned char>(startChar_));
        if (index < 0 || index >= count) continue;  // outside the atlas: a blank cell
        Rect src(float((index % cols) * itemW_), float((index / cols) * itemH_), float(itemW_), float(itemH_));
        Rect local(float(k) * w, y, w, h);
        emitQuad(renderer, texture_.get(), nodeToWorld, local, src, color);
    }
}

// ---- TextBMFont ----

TextBMFont::TextBMFont() = default;

TextBMFont* TextBMFont::create() {
    return createWith(new TextBMFont(), [](TextBMFont*) { return true; });
}

TextBMFont* TextBMFont::create(const std::string& text, const std::string& fntFile) {
    TextBMFont* t = create();
    if (t) {
        // Set directly and not through setString, so the layout runs once, when the font arrives.
        t->text_ = text;
        t->setFntFile(fntFile);
    }
    return t;
}

void TextBMFont::setFntFile(const std::string& fntFile) {
    fnt_ = fntFile;
    font_ = FontCache::getInstance()->get(fntFile);
    relayout();
}

void TextBMFont::setString(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    relayout();
}

// Has to follow every change of text_ or font_, since draw looks up pages in font_ for the glyphs
// placed here. Without a font the glyph list stays empty.
void TextBMFont::relayout() {
    glyphs_.clear();
    Size extent;
    if (font_) glyphs_ = font_->layout(text_, &extent);
    setContentSize(extent);
}

void TextBMFont::draw(Renderer& renderer, const AffineTransform& nodeToWorld, uint8_t opacity) {
    if (!font_ || opacity == 0) return;
    const Color4B color = tint(getColor(), opacity);
    for (const BitmapFont::Placed& p : glyphs_) {
        Texture* page = font_->pageTexture(p.glyph->page);
        // A glyph without area, such as a space may be, has nothing to draw; the positions of the
        // others are already fixed by the layout.
        if (!page || p.glyph->width == 0 || p.glyph->height == 0) continue;
        Rect src(float(p.glyph->x), float(p.glyph->y), float(p.glyph->width), float(p.glyph->height));
        emitQuad(renderer, page, nodeToWorld, p.quad, src, color);
    }
}

}  // namespace engine::ui
