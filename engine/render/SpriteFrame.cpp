#include "engine/render/SpriteFrame.h"

namespace engine {

SpriteFrame* SpriteFrame::create(Texture* texture, const Rect& rect, bool rotated, Vec2 offset, Size originalSize,
                                 const std::string& name) {
    if (!texture) return nullptr;
    auto* f = new SpriteFrame();
    f->texture_ = texture;
    texture->addCacheHold();
    f->rect_ = rect;
    f->rotated_ = rotated;
    f->offset_ = offset;
    f->originalSize_ = (originalSize.width > 0 && originalSize.height > 0) ? originalSize : rect.size;
    f->name_ = name;
    f->autorelease();
    return f;
}

SpriteFrame::~SpriteFrame() {
    if (texture_) texture_->dropCacheHold();
}

SpriteFrame* SpriteFrame::createWithTexture(Texture* texture, const std::string& name) {
    if (!texture) return nullptr;
    const Size units = texture->contentSize();
    return create(texture, Rect(0, 0, units.width, units.height), false, {}, texture->contentSize(), name);
}

}  // namespace engine
