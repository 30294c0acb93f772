#include "engine/asset/SpriteFrameCache.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/asset/FileUtils.h"
#include "engine/asset/TextureCache.h"
#include "engine/base/Log.h"

namespace engine {

namespace {

// A plist value reduced to what frame lists use: dictionaries, strings, numbers, booleans.
struct PValue {
    // Other marks whatever could not be used: unknown elements, bad numbers and values nested too
    // deeply. Readers reject it by checking the type.
    enum class T { Dict, Array, String, Number, Bool, Other } type = T::Other;
    std::string text;
    double number = 0;
    bool boolean = false;
    std::vector<std::pair<std::string, std::unique_ptr<PValue>>> dict;
    // Entries keep file order, and the first of two equal keys is found.
    const PValue* find(const char* key) const {
        for (const auto& [k, v] : dict)
            if (k == key) return v.get();
        return nullptr;
    }
};

constexpr int kMaxPlistDepth = 16;

bool parseNumber(const std::string& s, double* out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
    // Sheet coordinates are pixels of a picture at most 4096 wide; far larger values are garbage
    // (and would not fit a float).
    if (errno != 0 || !end || *end != '\0' || !std::isfinite(v) || std::fabs(v) > 1e6) return false;
    *out = v;
    return true;
}

std::unique_ptr<PValue> readValue(const pugi::xml_node& node, int depth) {
    auto v = std::make_unique<PValue>();
    const std::string name = node.name();
    // Stops the recursion on deeply nested input; the value comes back as Other.
    if (depth > kMaxPlistDepth) return v;
    if (name == "dict") {
        v->type = PValue::T::Dict;
        std::string key;
        // A plist dictionary alternates key and value elements. A value without a key before it is
        // dropped, and of two keys in a row the second is used.
        bool haveKey = false;
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            if (std::string(c.name()) == "key") {
                key = c.child_value();
                haveKey = true;
            } else if (haveKey) {
                v->dict.emplace_back(key, readValue(c, depth + 1));
                haveKey = false;
            }
        }
    } else if (name == "array") {
        // Only the type is recorded; the elements of an array are not read.
        v->type = PValue::T::Array;
    } else if (name == "string") {
        v->type = PValue::T::String;
        v->text = node.child_value();
    } else if (name == "integer" || name == "real") {
        v->text = node.child_value();
        // On failure the type stays Other while the text is kept.
        if (parseNumber(v->text, &v->number)) v->type = PValue::T::Number;
    } else if (name == "true" || name == "false") {
        v->type = PValue::T::Bool;
        v->boolean = name == "true";
    }
    return v;
}

// Parses "{a,b}" (count 2) or "{{a,b},{c,d}}" (count 4), spaces allowed; false for any other shape.
class BraceParser {
public:
    explicit BraceParser(const std::string& s) : s_(s) {}
    bool pair(double* out) { return take('{') && number(out) && take(',') && number(out + 1) && take('}'); }
    bool rect(double* out) { return take('{') && pair(out) && take(',') && pair(out + 2) && take('}'); }
    bool atEnd() {
        skip();
        return i_ == s_.size();
    }

private:
    void skip() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    // Skips blanks, then moves past the character only if it matches.
    bool take(char c) {
        skip();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool number(double* out) {
        skip();
        // Finds the end of the number at a separator, brace or space, then lets parseNumber judge
        // the piece, so "4x" fails as a whole.
        size_t j = i_;
        while (j < s_.size() && s_[j] != ',' && s_[j] != '}' && s_[j] != '{' && s_[j] != ' ') ++j;
        if (!parseNumber(s_.substr(i_, j - i_), out)) return false;
        i_ = j;
        return true;
    }
    const std::string& s_;
    size_t i_ = 0;
};

bool parseBraces(const std::string& s, double* out, int count) {
    BraceParser p(s);
    bool ok = count == 4 ? p.rect(out) : p.pair(out);
    // The end check refuses text left over after the closing brace, as in "{1,2}3".
    return ok && p.atEnd();
}

// Accepts a number element or a string holding a number. False covers both an absent and a bad
// field, so optional fields are looked up with find() first.
bool numberField(const PValue& d, const char* key, double* out) {
    const PValue* v = d.find(key);
    if (!v) return false;
    if (v->type == PValue::T::Number) {
        *out = v->number;
        return true;
    }
    if (v->type == PValue::T::String) return parseNumber(v->text, out);
    return false;
}

struct FrameData {
    Rect rect;
    float units = 1;
    bool rotated = false;
    Vec2 offset;
    Size source;
};

// Reads one frame entry; returns a fault text, empty when the entry is good.
std::string readFrame(const PValue& d, FrameData* f) {
    if (d.type != PValue::T::Dict) return "entry is not a dictionary";
    double r[4];
    double o[2] = {0, 0};
    double s[2] = {-1, -1};
    const PValue* rectV = d.find("frame");
    if (!rectV) rectV = d.find("textureRect");
    if (rectV) {
        // formats 1, 2 and 3
        if (rectV->type != PValue::T::String || !parseBraces(rectV->text, r, 4))
            return "bad frame rectangle \"" + rectV->text + "\"";
        const PValue* offV = d.find("offset");
        if (!offV) offV = d.find("spriteOffset");
        if (offV && (offV->type != PValue::T::String || !parseBraces(offV->text, o, 2)))
            return "bad offset \"" + offV->text + "\"";
        const PValue* srcV = d.find("sourceSize");
        if (!srcV) srcV = d.find("spriteSourceSize");
        if (srcV && (srcV->type != PValue::T::String || !parseBraces(srcV->text, s, 2)))
            return "bad source size \"" + srcV->text + "\"";
        const PValue* rotV = d.find("rotated");
        if (!rotV) rotV = d.find("textureRotated");
        if (rotV) {
            if (rotV->type != PValue::T::Bool) return "bad rotated flag";
            f->rotated = rotV->boolean;
        }
    } else {
        // format 0
        if (!numberField(d, "x", &r[0]) || !numberField(d, "y", &r[1]) || !numberField(d, "width", &r[2]) ||
            !numberField(d, "height", &r[3]))
            return "missing or bad x, y, width or height";
        if (d.find("offsetX") && !numberField(d, "offsetX", &o[0])) return "bad offsetX";
        if (d.find("offsetY") && !numberField(d, "offsetY", &o[1])) return "bad offsetY";
        if (d.find("originalWidth") && !numberField(d, "originalWidth", &s[0])) return "bad originalWidth";
        if (d.find("originalHeight") && !numberField(d, "originalHeight", &s[1])) return "bad originalHeight";
        s[0] = std::fabs(s[0]);
        s[1] = std::fabs(s[1]);
    }
    if (r[0] < 0 || r[1] < 0 || r[2] <= 0 || r[3] <= 0) return "bad frame rectangle (negative or empty)";
    f->rect = Rect(float(r[0]), float(r[1]), float(r[2]), float(r[3]));
    f->offset = Vec2(float(o[0]), float(o[1]));
    bool sourceGiven = true;
    if (s[0] <= 0 || s[1] <= 0) {
        s[0] = r[2];
        s[1] = r[3];
        sourceGiven = false;
    }
    f->source = Size(float(s[0]), float(s[1]));
    // Optional: the picture is stored smaller than it is shown (design units per texture pixel).
    if (d.find("unitsPerPixel")) {
        double u = 0;
        if (!numberField(d, "unitsPerPixel", &u) || !(u > 0 && u <= 16)) return "bad unitsPerPixel";
        f->units = float(u);
        if (!sourceGiven) f->source = Size(float(r[2] * u), float(r[3] * u));
    }
    return {};
}

}  // namespace

SpriteFrameCache* SpriteFrameCache::getInstance() {
    static SpriteFrameCache cache;
    return &cache;
}

int SpriteFrameCache::addSpriteFramesWithFile(const std::string& plistPath, const std::string& texturePath) {
    bool ok = false;
    std::string text = FileUtils::getStringFromFile(plistPath, &ok);
    if (!ok) {
        log("SpriteFrameCache: cannot read frame list %s", plistPath.c_str());
        return 0;
    }
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size(), pugi::parse_default);
    if (!parsed) {
        log("SpriteFrameCache: %s: not XML (%s at offset %lld)", plistPath.c_str(), parsed.description(),
            static_cast<long long>(parsed.offset));
        return 0;
    }
    pugi::xml_node top = doc.child("plist").child("dict");
    if (!top) {
        log("SpriteFrameCache: %s: not a plist dictionary", plistPath.c_str());
        return 0;
    }
    std::unique_ptr<PValue> root = readValue(top, 0);
    const PValue* frames = root->find("frames");
    if (!frames || frames->type != PValue::T::Dict) {
        log("SpriteFrameCache: %s: no \"frames\" dictionary", plistPath.c_str());
        return 0;
    }
    Texture* texture = TextureCache::getInstance()->addImage(texturePath);
    if (!texture) {
        log("SpriteFrameCache: %s: picture %s cannot be loaded; no frames added", plistPath.c_str(),
            texturePath.c_str());
        return 0;
    }
    // Frame lists give places in 1x pixels: the texture's units, whichever set it came from.
    const float texW = texture->contentSize().width, texH = texture->contentSize().height;
    int added = 0;
    for (const auto& [name, value] : frames->dict) {
        FrameData f;
        std::string fault = readFrame(*value, &f);
        if (fault.empty()) {
            // A rotated frame lies in the picture turned, its width along the picture's y.
            float w = f.rotated ? f.rect.size.height : f.rect.size.width;
            float h = f.rotated ? f.rect.size.width : f.rect.size.height;
            if (f.rect.origin.x + w > texW || f.rect.origin.y + h > texH) fault = "frame rectangle outside the picture";
        }
        if (!fault.empty()) {
            log("SpriteFrameCache: %s: frame %s: %s; skipped", plistPath.c_str(), name.c_str(), fault.c_str());
            continue;
        }
        SpriteFrame* frame = SpriteFrame::create(texture, f.rect, f.rotated, f.offset, f.source, name);
        if (!frame) continue;
        frame->setUnitsPerPixel(f.units);
        frames_[name] = frame;
        ++added;
    }
    return added;
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
    // Replaces a frame of the same name; null is ignored and leaves the existing entry.
    if (frame) frames_[name] = frame;
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
    auto it = frames_.find(name);
    return it == frames_.end() ? nullptr : it->second.get();
}

void SpriteFrameCache::clear() { frames_.clear(); }

}  // namespace engine
