#include "engine/ui/ImageView.h"

#include <climits>

#include "engine/asset/SpriteFrameCache.h"
#include "engine/asset/TextureCache.h"
#include "engine/base/Log.h"

namespace engine::ui {

namespace {
// The picture is drawn below every child a layout adds.
constexpr int kPictureZ = INT_MIN / 2;
}  // namespace

ImageView::ImageView() = default;

ImageView* ImageView::create() {
    return createWith(new ImageView(), [](ImageView*) { return true; });
}

ImageView* ImageView::create(const std::string& image, TextureResType type) {
    ImageView* v = create();
    if (v) v->loadTexture(image, type);
    return v;
}

void ImageView::loadTexture(const std::string& image, TextureResType type) {
    if (image.empty()) return;
    Texture* texture = nullptr;
    SpriteFrame* frame = nullptr;
    if (type == TextureResType::PLIST)
        frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(image);
    else
        texture = TextureCache::getInstance()->addImage(image);
    if (!texture && !frame) {
        log("ImageView: cannot load %s %s; picture unchanged", type == TextureResType::PLIST ? "frame" : "picture",
            image.c_str());
        return;
    }
    if (!sprite_) {
        sprite_ = Sprite::create();
        if (!sprite_) return;
        sprite_->setAnchorPoint(Vec2(0.5f, 0.5f));
        sprite_->setColor(getColor());
        addChild(sprite_, kPictureZ);
    }
    bool ok = frame ? sprite_->initWithSpriteFrame(frame) : sprite_->initWithTexture(texture);
    if (!ok) {
        log("ImageView: cannot show %s", image.c_str());
        return;
    }
    sprite_->setFlippedX(flippedX_);
    image_ = image;
    Size size = sprite_->getContentSize();
    setContentSize(size);
    sprite_->setPosition(size.width / 2, size.height / 2);
}

void ImageView::setFlippedX(bool f) {
    flippedX_ = f;
    if (sprite_) sprite_->setFlippedX(f);
}

void ImageView::setColor(const Color3B& c) {
    Widget::setColor(c);
    if (sprite_) sprite_->setColor(c);
}

}  // namespace engine::ui
