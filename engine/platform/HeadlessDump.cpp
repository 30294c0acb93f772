// The scene tree as JSON for the runner's "dump" command.
#include <climits>
#include <cmath>
#include <cstdio>

#include "engine/platform/Headless.h"

#include "engine/base/Utf8.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Text.h"

namespace engine {

namespace {

// Widgets keep their pictures in child sprites at this z; the widget's "image" stands for them.
constexpr int kWidgetPictureZ = INT_MIN / 2;

// JSON has no NaN or infinity, so these become null and the line stays parseable.
void number(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    // Six significant digits hide the noise of a float widened to double: 0.1f prints as 0.1 and
    // not as 0.100000001.
    std::snprintf(buf, sizeof buf, "%.6g", v);
    out += buf;
}

// Begins with a comma, so an object must already have a member before the first call; dumpInto()
// writes "type" by hand for that. The key is not escaped and must be plain text.
void field(std::string& out, const char* key, double v) {
    out += ",\"";
    out += key;
    out += "\":";
    number(out, v);
}

// All three tests are needed: an ordinary sprite that the game adds to a widget has another z and
// must stay in the dump.
bool isWidgetPicture(const Node* parent, const Node* child) {
    return dynamic_cast<const ui::Widget*>(parent) != nullptr && child->getLocalZOrder() == kWidgetPictureZ &&
           child->typeName() == "Sprite";
}

void dumpInto(std::string& out, const Node* n, int depth) {
    out += "{\"type\":";
    out += jsonQuote(n->typeName());
    if (!n->getName().empty()) out += ",\"name\":" + jsonQuote(n->getName());
    field(out, "tag", n->getTag());
    field(out, "z", n->getLocalZOrder());
    const Vec2 p = n->getPosition();
    field(out, "x", p.x);
    field(out, "y", p.y);
    const Vec2 w = n->getParent() ? n->getParent()->convertToWorldSpace(p) : p;
    field(out, "wx", w.x);
    field(out, "wy", w.y);
    field(out, "scaleX", n->getScaleX());
    field(out, "scaleY", n->getScaleY());
    field(out, "rotation", n->getRotation());
    field(out, "opacity", n->getOpacity());
    out += ",\"visible\":";
    out += n->isVisible() ? "true" : "false";
    field(out, "w", n->getContentSize().width);
    field(out, "h", n->getContentSize().height);
    if (auto* atlas = dynamic_cast<const ui::TextAtlas*>(n)) {
        out += ",\"text\":" + jsonQuote(atlas->getString());
        out += ",\"image\":" + jsonQuote(atlas->charMapFile());
    } else if (auto* label = dynamic_cast<const ui::TextBMFont*>(n)) {
        out += ",\"text\":" + jsonQuote(label->getString());
    } else if (auto* button = dynamic_cast<const ui::Button*>(n)) {
        out += ",\"image\":" + jsonQuote(button->imageName());
    } else if (auto* image = dynamic_cast<const ui::ImageView*>(n)) {
        out += ",\"image\":" + jsonQuote(image->imageName());
    } else if (auto* sprite = dynamic_cast<const Sprite*>(n)) {
        out += ",\"image\":" + jsonQuote(sprite->imageName());
    }
    out += ",\"children\":[";
    bool first = true;
    if (depth < 200) {
        for (const Node* c : n->getChildren()) {
            if (isWidgetPicture(n, c)) continue;
            if (!first) out += ',';
            first = false;
            dumpInto(out, c, depth + 1);
        }
    }
    out += "]}";
}

}  // namespace

// Escapes ASCII byte by byte and handles longer sequences as a unit.
std::string jsonQuote(const std::string& s) {
    std::string out = "\"";
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Large enough for a backslash, u, four digits and the terminator, 7 bytes in all.
        char buf[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7f) {
            switch (c) {
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default: std::snprintf(buf, sizeof buf, "\\u%04x", c); out += buf;
            }
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            // A well-formed UTF-8 sequence passes whole; each byte of an ill-formed one is
            // written as \u00XX.
            const Utf8Step step = decodeUtf8(s, i);
            if (step.valid) {
                out.append(s, i, step.length);
            } else {
                for (size_t k = 0; k < step.length; ++k) {
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(s[i + k]));
                    out += buf;
                }
            }
            // The loop depends on a step length of at least 1, for ill-formed input too; with 0 it
            // would not end.
            i += step.length;
        }
    }
    out += '"';
    return out;
}

std::string dumpNodeJson(const Node* node) {
    // With no scene the dump is still a valid JSON value.
    if (node == nullptr) return "null";
    std::string out;
    dumpInto(out, node, 0);
    return out;
}

}  // namespace engine
