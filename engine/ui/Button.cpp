#include "engine/ui/Button.h"

#include <climits>

#include "engine/asset/SpriteFrameCache.h"
#include "engine/asset/TextureCache.h"
#include "engine/base/Log.h"

namespace engine::ui {

namespace {
constexpr int kPictureZ = INT_MIN / 2;
// Pressed look of a button without a pressed picture: its normal picture, this much larger.
constexpr float kPressedScale = 1.1f;
}  // namespace

Button::Button() { touchEnabled_ = true; }

Button* Button::create() {
    return createWith(new Button(), [](Button*) { return true; });
}

Button* Button::create(const std::string& normal, const std::string& pressed, const std::string& disabled,
                       TextureResType type) {
    Button* b = create();
    if (b) b->loadTextures(normal, pressed, disabled, type);
    return b;
}

bool Button::loadInto(Sprite** slot, const std::string& file, TextureResType type, const char* which, bool later) {
    if (file.empty()) {
        if (*slot) {
            removeChild(*slot);
            *slot = nullptr;
        }
        return true;
    }
    Texture* texture = nullptr;
    SpriteFrame* frame = nullptr;
    if (type == TextureResType::PLIST)
        frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(file);
    else if (later)
        texture = TextureCache::getInstance()->addImageLater(file);
    else
        texture = TextureCache::getInstance()->addImage(file);
    if (!texture && !frame) {
        log("Button: cannot load %s picture %s", which, file.c_str());
        return false;
    }
    if (!*slot) {
        Sprite* s = Sprite::create();
        if (!s) return false;
        s->setAnchorPoint(Vec2(0.5f, 0.5f));
        s->setColor(getColor());
        addChild(s, kPictureZ);
        *slot = s;
    }
    bool ok = frame ? (*slot)->initWithSpriteFrame(frame) : (*slot)->initWithTexture(texture);
    if (!ok) {
        log("Button: cannot show %s picture %s", which, file.c_str());
        return false;
    }
    (*slot)->setFlippedX(flippedX_);
    return true;
}

void Button::loadTextureNormal(const std::string& file, TextureResType type) {
    if (loadInto(&normalSprite_, file, type, "normal")) normal_ = file;
    layoutPictures();
}

void Button::loadTexturePressed(const std::string& file, TextureResType type) {
    if (loadInto(&pressedSprite_, file, type, "pressed", true)) pressed_ = file;
    layoutPictures();
}

void Button::loadTextureDisabled(const std::string& file, TextureResType type) {
    if (loadInto(&disabledSprite_, file, type, "disabled", true)) disabled_ = file;
    layoutPictures();
}

void Button::loadTextures(const std::string& normal, const std::string& pressed, const std::string& disabled,
                          TextureResType type) {
    loadTextureNormal(normal, type);
    loadTexturePressed(pressed, type);
    loadTextureDisabled(disabled, type);
}

// Pictures of other sizes share the normal one's centre: with a 100x40 normal picture all sit at
// (50, 20), so a 120x60 pressed one overhangs by 10 on each side.
void Button::layoutPictures() {
    Size size = normalSprite_ ? normalSprite_->getContentSize() : Size();
    setContentSize(size);
    for (Sprite* s : {normalSprite_, pressedSprite_, disabledSprite_})
        if (s) s->setPosition(size.width / 2, size.height / 2);
    onPressStateChanged();
}

// Disabled wins over pressed. A button that is not bright but has no disabled picture falls
// through to the pressed or normal one.
void Button::onPressStateChanged() {
    Sprite* shown = normalSprite_;
    if (!bright_ && disabledSprite_)
        shown = disabledSprite_;
    else if (highlighted_ && pressedSprite_)
        shown = pressedSprite_;
    for (Sprite* s : {normalSprite_, pressedSprite_, disabledSprite_})
        if (s) s->setVisible(s == shown);
    if (normalSprite_) {
        // Scaling the sprite and not the widget leaves the content size as it was. The other
        // branch restores 1.0 on release.
        bool grow = shown == normalSprite_ && highlighted_ && !pressedSprite_;
        normalSprite_->setScale(grow ? kPressedScale : 1.0f);
    }
}

void Button::setFlippedX(bool f) {
    flippedX_ = f;
    for (Sprite* s : {normalSprite_, pressedSprite_, disabledSprite_})
        if (s) s->setFlippedX(f);
}

// The order of these tests must match onPressStateChanged, or the name reported would differ from
// the picture shown.
std::string Button::imageName() const {
    if (!bright_ && disabledSprite_) return disabled_;
    if (highlighted_ && pressedSprite_) return pressed_;
    return normal_;
}

void Button::setColor(const Color3B& c) {
    Widget::setColor(c);
    for (Sprite* s : {normalSprite_, pressedSprite_, disabledSprite_})
        if (s) s->setColor(c);
}

}  // namespace engine::ui
