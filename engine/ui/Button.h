#pragma once
#include "engine/ui/Widget.h"

namespace engine::ui {

// A touch-enabled picture button: normal, pressed and disabled pictures (empty: none; without a
// pressed picture the pressed look is the normal one scaled up slightly). Content size is the
// normal picture's. Touch enabled from creation.
class Button : public Widget {
public:
    static Button* create();
    static Button* create(const std::string& normal, const std::string& pressed = "", const std::string& disabled = "",
                          TextureResType type = TextureResType::LOCAL);
    std::string typeName() const override { return "Button"; }
    void loadTextureNormal(const std::string& file, TextureResType type = TextureResType::LOCAL);
    void loadTexturePressed(const std::string& file, TextureResType type = TextureResType::LOCAL);
    void loadTextureDisabled(const std::string& file, TextureResType type = TextureResType::LOCAL);
    void loadTextures(const std::string& normal, const std::string& pressed, const std::string& disabled,
                      TextureResType type = TextureResType::LOCAL);
    void setFlippedX(bool f);
    bool isFlippedX() const { return flippedX_; }
    // Picture currently shown (for dumps): the normal one unless pressed.
    std::string imageName() const;
    const std::string& normalImage() const { return normal_; }
    const std::string& pressedImage() const { return pressed_; }
    const std::string& disabledImage() const { return disabled_; }
    // The tint applies to every picture.
    void setColor(const Color3B& c) override;

protected:
    Button();
    void onPressStateChanged() override;
    // Loads `file` into *slot (creating the child sprite); false (logged) when it cannot be loaded.
    // `later`: a look not shown at first (pressed, disabled), whose file is decoded on the texture
    // cache's worker after this frame (TextureCache::addImageLater) unless drawn before.
    bool loadInto(Sprite** slot, const std::string& file, TextureResType type, const char* which, bool later = false);
    void layoutPictures();
    Sprite* normalSprite_ = nullptr;
    Sprite* pressedSprite_ = nullptr;
    Sprite* disabledSprite_ = nullptr;
    std::string normal_, pressed_, disabled_;
    bool flippedX_ = false;
};

}  // namespace engine::ui
