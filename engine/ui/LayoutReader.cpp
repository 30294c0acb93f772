#include "engine/ui/LayoutReader.h"

#include <climits>
#include <cmath>
#include <optional>

#include "engine/asset/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/json/Json.h"
#include "engine/scene/Director.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Text.h"

namespace engine::ui {

namespace {

using nlohmann::json;

// Typed reading of one widget object. A key that is present with the wrong type or out of range
// records the first fault; absent keys keep the default.
class Fields {
public:
    // Keeps a reference to `j`, which must outlive this object and must be a JSON object; build
    // checks that before making one.
    explicit Fields(const json& j) : j_(j) {}
    const std::string& fault() const { return fault_; }
    bool ok() const { return fault_.empty(); }
    bool has(const char* key) const { return j_.contains(key); }
    bool isArray(const char* key) const {
        const json* v = get(key);
        return v && v->is_array();
    }

    // The bound is checked on the double, before narrowing to float. On a fault *out keeps its
    // default, here and in the other readers.
    void number(const char* key, float* out) {
        const json* v = get(key);
        if (!v) return;
        if (!v->is_number()) return fail(key, "expected a number");
        double d = v->get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 1e7) return fail(key, "number out of range");
        *out = float(d);
    }
    // Accepts a number written as a real if it has no fraction: 3.0 gives 3, while 3.5 is a fault.
    // The range test has to come before the cast, because converting a double outside int's range
    // is undefined.
    void integer(const char* key, int* out, long long lo = INT_MIN, long long hi = INT_MAX) {
        const json* v = get(key);
        if (!v) return;
        if (!v->is_number()) return fail(key, "expected an integer");
        double d = v->get<double>();
        if (!std::isfinite(d) || d != std::floor(d)) return fail(key, "expected an integer");
        if (d < double(lo) || d > double(hi)) return fail(key, "integer out of range");
        *out = int(d);
    }
    void boolean(const char* key, bool* out) {
        const json* v = get(key);
        if (!v) return;
        if (!v->is_boolean()) return fail(key, "expected true or false");
        *out = v->get<bool>();
    }
    void string(const char* key, std::string* out) {
        const json* v = get(key);
        if (!v) return;
        if (!v->is_string()) return fail(key, "expected a string");
        *out = v->get<std::string>();
    }
    void color(const char* key, Color3B* out) {
        const json* v = get(key);
        if (!v) return;
        if (!v->is_array() || v->size() != 3) return fail(key, "expected [r, g, b]");
        uint8_t c[3];
        for (size_t i = 0; i < 3; ++i) {
            const json& e = (*v)[i];
            // Stricter than integer(): a component written as 255.0 is refused here. The
            // components gather in a local array, so a bad third one leaves *out untouched.
            if (!e.is_number_integer() || e.get<long long>() < 0 || e.get<long long>() > 255)
                return fail(key, "expected [r, g, b] of integers 0..255");
            c[i] = uint8_t(e.get<long long>());
        }
        *out = Color3B{c[0], c[1], c[2]};
    }
    void require(const char* key) {
        if (ok() && !j_.contains(key)) fault_ = std::string("missing required \"") + key + "\"";
    }
    // Only the first fault is kept, since later ones are often just its consequences. Reading may
    // therefore go on after a failure without spoiling the message.
    void fail(const char* key, const char* what) {
        if (ok()) fault_ = std::string("\"") + key + "\": " + what;
    }

private:
    const json* get(const char* key) const {
        auto it = j_.find(key);
        return it == j_.end() ? nullptr : &*it;
    }
    const json& j_;
    std::string fault_;
};

class Builder {
public:
    explicit Builder(const std::string& file) : file_(file) {}

    // Builds the widget and its subtree; null (logged) when the widget is bad.
    Widget* build(const json& j, bool isRoot, const std::string& where) {
        if (!j.is_object()) {
            log("LayoutReader: %s: %s: widget is not an object; skipped", file_.c_str(), where.c_str());
            return nullptr;
        }
        Fields f(j);
        // Read ahead of everything else so that the message about a bad widget can name its tag;
        // it stays kInvalidTag if absent or faulty.
        int tag = kInvalidTag;
        f.integer("tag", &tag);
        std::string type;
        f.require("type");
        f.string("type", &type);
        Widget* w = nullptr;
        if (f.ok()) w = makeTyped(type, f);
        // makeTyped also returns null after recording a fault of its own; the ok() test keeps that
        // more exact message.
        if (f.ok() && !w) f.fail("type", ("unknown widget type \"" + type + "\"").c_str());
        if (f.ok()) applyCommon(w, type, isRoot, f);
        if (!f.ok()) {
            log("LayoutReader: %s: %s (tag %d, type \"%s\"): %s; skipped with its children", file_.c_str(),
                where.c_str(), tag, type.c_str(), f.fault().c_str());
            return nullptr;  // `w`, if made, is autoreleased and goes with the pool
        }
        w->setTag(tag);
        if (auto it = j.find("children"); it != j.end()) {
            size_t i = 0;
            for (const json& c : *it) {
                // The index advances for skipped children too, so a path such as root.children[2]
                // names the position in the document and not in the finished tree.
                std::string childWhere = where + ".children[" + std::to_string(i++) + "]";
                Widget* child = build(c, false, childWhere);
                if (!child) continue;
                // The parent needs z at the moment it adds the child. applyCommon has already
                // validated the key during the child's build, so this second reading cannot fail.
                int z = 0;
                Fields cf(c);
                cf.integer("z", &z);
                w->addChild(child, z);
            }
        }
        return w;
    }

private:
    // Null with f still ok means that the type is unknown or the widget could not be created. Keys
    // shared by all types are left to applyCommon.
    Widget* makeTyped(const std::string& type, Fields& f) {
        if (type == "Widget") {
            // Only a plain Widget must state its size; the other types take theirs from their
            // picture or text.
            f.require("width");
            f.require("height");
            return Widget::create();
        }
        if (type == "ImageView") {
            std::string image, imageType = "file";
            f.string("image", &image);
            f.string("imageType", &imageType);
            if (imageType != "file" && imageType != "frame") f.fail("imageType", "expected \"file\" or \"frame\"");
            if (!f.ok()) return nullptr;
            ImageView* v = ImageView::create();
            // A missing or empty image is no fault: the view is created without a picture.
            if (v && !image.empty())
                v->loadTexture(image, imageType == "frame" ? TextureResType::PLIST : TextureResType::LOCAL);
            return v;
        }
        if (type == "Button") {
            std::string normal, pressed, disabled;
            f.require("normal");
            f.string("normal", &normal);
            f.string("pressed", &pressed);
            f.string("disabled", &disabled);
            if (!f.ok()) return nullptr;
            return Button::create(normal, pressed, disabled);
        }
        if (type == "TextAtlas") {
            std::string text, charMap, startChar = "0";
            int iw = 0, ih = 0;
            f.require("charMap");
            f.require("itemWidth");
            f.require("itemHeight");
            f.string("text", &text);
            f.string("charMap", &charMap);
            f.integer("itemWidth", &iw, 1, 4096);
            f.integer("itemHeight", &ih, 1, 4096);
            f.string("startChar", &startChar);
            float fitWidth = 0;
            f.number("fitWidth", &fitWidth);
            // The length is counted in bytes, so a character that takes several bytes in UTF-8 is
            // refused as well.
            if (f.ok() && startChar.size() != 1) f.fail("startChar", "expected one character");
            if (f.ok() && fitWidth < 0) f.fail("fitWidth", "negative width");
            if (!f.ok()) return nullptr;
            TextAtlas* atlas = TextAtlas::create(text, charMap, iw, ih, startChar);
            if (atlas != nullptr) atlas->setFitWidth(fitWidth);
            return atlas;
        }
        if (type == "TextBMFont") {
            std::string text, font;
            f.require("font");
            f.string("text", &text);
            f.string("font", &font);
            if (!f.ok()) return nullptr;
            return TextBMFont::create(text, font);
        }
        return nullptr;
    }

    void applyCommon(Widget* w, const std::string& type, bool isRoot, Fields& f) {
        float x = 0, y = 0, sx = 1, sy = 1, rotation = 0, shiftX = 0;
        float defaultAnchor = (isRoot || type == "Widget") ? 0.0f : 0.5f;
        float ax = defaultAnchor, ay = defaultAnchor;
        float width = 0, height = 0;
        int opacity = 255, z = 0;
        Color3B color;
        bool visible = true, touch = type == "Button", flipX = false;
        std::string name;
        f.number("x", &x);
        f.number("y", &y);
        f.number("viewShiftX", &shiftX);
        f.number("anchorX", &ax);
        f.number("anchorY", &ay);
        f.number("width", &width);
        f.number("height", &height);
        if (width < 0 || height < 0) f.fail("width", "negative size");
        f.number("scaleX", &sx);
        f.number("scaleY", &sy);
        f.number("rotation", &rotation);
        f.integer("opacity", &opacity, 0, 255);
        f.color("color", &color);
        f.boolean("visible", &visible);
        f.integer("z", &z);
        f.boolean("touchEnabled", &touch);
        f.boolean("flipX", &flipX);
        f.string("name", &name);
        if (f.has("children") && !f.isArray("children")) f.fail("children", "expected an array");
        if (!f.ok()) return;
        (void)z;  // applied by the parent when it adds this widget
        w->setLayoutPlace(Vec2(x, y), shiftX);
        w->setPosition(w->layoutPlaceFor(Director::getInstance()->getVisibleSize().width));
        w->setAnchorPoint(Vec2(ax, ay));
        if (type == "Widget") w->setContentSize(Size(width, height));
        w->setScaleX(sx);
        w->setScaleY(sy);
        w->setRotation(rotation);
        w->setOpacity(uint8_t(opacity));
        w->setColor(color);
        w->setVisible(visible);
        w->setTouchEnabled(touch);
        w->setName(name);
        if (flipX) {
            if (auto* iv = dynamic_cast<ImageView*>(w)) iv->setFlippedX(true);
            if (auto* b = dynamic_cast<Button*>(w)) b->setFlippedX(true);
        }
    }

    // A reference, so the name must outlive the Builder; buildDocument uses its Builder within a
    // single expression.
    const std::string& file_;
};

Widget* buildDocument(const std::string& text, const std::string& name) {
    std::optional<json> doc = engine::json::parse(text, name);
    if (!doc) {
        log("LayoutReader: %s: not a usable JSON document; no root", name.c_str());
        return nullptr;
    }
    if (!doc->is_object()) {
        log("LayoutReader: %s: the document is not an object", name.c_str());
        return nullptr;
    }
    auto format = doc->find("format");
    // A document without "format" is accepted; one that has the key must carry exactly this
    // string.
    if (format != doc->end() && (!format->is_string() || format->get<std::string>() != "solar-layout")) {
        log("LayoutReader: %s: \"format\" is not \"solar-layout\"", name.c_str());
        return nullptr;
    }
    auto root = doc->find("root");
    if (root == doc->end() || !root->is_object()) {
        log("LayoutReader: %s: no \"root\" object", name.c_str());
        return nullptr;
    }
    return Builder(name).build(*root, true, "root");
}

}  // namespace

Widget* LayoutReader::widgetFromJsonFile(const std::string& path) {
    bool ok = false;
    std::string text = FileUtils::getStringFromFile(path, &ok);
    if (!ok) {
        log("LayoutReader: cannot read layout %s", path.c_str());
        return nullptr;
    }
    return buildDocument(text, path);
}

Widget* LayoutReader::widgetFromJsonString(const std::string& json, const std::string& nameForMessages) {
    return buildDocument(json, nameForMessages);
}

void placeForView(Node* root, float visibleWidth) {
    if (root == nullptr) return;
    if (auto* w = dynamic_cast<Widget*>(root))
        if (w->hasLayoutPlace()) w->setPosition(w->layoutPlaceFor(visibleWidth));
    for (Node* c : root->getChildren()) placeForView(c, visibleWidth);
}

// Each child is tested before its own subtree, and that subtree before the next sibling. If a tag
// occurs twice, a deep match under the first child therefore wins over the second child itself.
Node* seekByTag(Node* root, int tag) {
    if (!root) return nullptr;
    for (Node* child : root->getChildren()) {
        if (child->getTag() == tag) return child;
        if (Node* found = seekByTag(child, tag)) return found;
    }
    return nullptr;
}

}  // namespace engine::ui
