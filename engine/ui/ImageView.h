#pragma once
#include "engine/ui/Widget.h"

namespace engine::ui {

// A picture from a file or a sprite frame. Content size is the picture's.
class ImageView : public Widget {
public:
    static ImageView* create();
    static ImageView* create(const std::string& image, TextureResType type = TextureResType::LOCAL);
    std::string typeName() const override { return "ImageView"; }
    // Keeps the old picture (logged) when the new one cannot be loaded.
    void loadTexture(const std::string& image, TextureResType type = TextureResType::LOCAL);
    // The file path or frame name shown.
    const std::string& imageName() const { return image_; }
    Sprite* renderer() const { return sprite_; }
    void setFlippedX(bool f);
    bool isFlippedX() const { return flippedX_; }
    // The tint applies to the picture.
    void setColor(const Color3B& c) override;

protected:
    ImageView();
    Sprite* sprite_ = nullptr;  // child owned by this widget
    std::string image_;
    bool flippedX_ = false;
};

}  // namespace engine::ui
