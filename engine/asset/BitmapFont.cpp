#include "engine/asset/BitmapFont.h"

#include "engine/base/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "engine/asset/FileUtils.h"
#include "engine/asset/TextureCache.h"
#include "engine/base/Log.h"

namespace engine {

namespace {

// Page ids run from 0 to 63. The id in the file sets the size of the page list, so this also caps
// that allocation.
constexpr int kMaxPages = 64;
constexpr int kMaxMetric = 8192;  // any offset, advance or glyph side beyond this is nonsense
constexpr size_t kMaxGlyphs = 1u << 16;

// One "tag key=value key="quoted value" ..." line.
struct Line {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> pairs;
    // When a key is repeated on a line, the first value wins. Null means the key is absent, which
    // toInt rejects and optInt accepts.
    const std::string* find(const char* key) const {
        for (const auto& [k, v] : pairs)
            if (k == key) return &v;
        return nullptr;
    }
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// False when the line has a broken pair (e.g. an unterminated quote).
bool splitLine(const std::string& s, Line* out) {
    size_t i = 0, n = s.size();
    while (i < n && isSpace(s[i])) ++i;
    size_t t = i;
    while (i < n && !isSpace(s[i])) ++i;
    // A blank line gives an empty tag and still counts as well formed; parse() passes over it.
    out->tag = s.substr(t, i - t);
    while (true) {
        while (i < n && isSpace(s[i])) ++i;
        if (i >= n) return true;
        size_t k = i;
        while (i < n && s[i] != '=' && !isSpace(s[i])) ++i;
        std::string key = s.substr(k, i - k);
        // The '=' must follow the key directly, so a bare word or "x =5" fails the whole line.
        // Pairs already stored stay in `out`, but parse() drops the line.
        if (i >= n || s[i] != '=') return false;
        ++i;
        std::string value;
        if (i < n && s[i] == '"') {
            // There are no escapes: the next quote ends the value. Quoting is what lets a value
            // hold spaces, as in file="my page.png".
            size_t close = s.find('"', i + 1);
            if (close == std::string::npos) return false;
            value = s.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            size_t v = i;
            while (i < n && !isSpace(s[i])) ++i;
            value = s.substr(v, i - v);
        }
        out->pairs.emplace_back(std::move(key), std::move(value));
    }
}

// Accepts a whole decimal number from lo to hi, both included; on failure `*out` keeps its old
// value.
bool toInt(const std::string* s, long lo, long hi, long* out) {
    if (!s || s->empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(s->c_str(), &end, 10);
    // errno catches numbers too large for a long, and the check on *end rejects trailing text such
    // as "12px".
    if (errno != 0 || !end || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Optional field: absent keeps `*out`; present must be a valid integer.
bool optInt(const Line& l, const char* key, long lo, long hi, long* out) {
    const std::string* s = l.find(key);
    return !s || toInt(s, lo, hi, out);
}

// The first character fills the high 32 bits, so the pairs (65, 86) and (86, 65) get different
// keys.
uint64_t kernKey(uint32_t a, uint32_t b) { return uint64_t(a) << 32 | b; }

// A page picture is a file in the font's folder or below it: no absolute path, no ".." step, no
// backslash (a font must not make the game read files outside the asset tree).
bool isPagePathInsideFolder(const std::string& file) {
    if (file.empty() || file.front() == '/' || file.find('\\') != std::string::npos) return false;
    size_t start = 0;
    // Walks the path one step at a time. In "a/../b" the second step starts at 2 and ends at 4,
    // which is "..", so the path is refused; a name like "..a" passes because the whole step is
    // compared.
    while (start <= file.size()) {
        size_t slash = file.find('/', start);
        if (slash == std::string::npos) slash = file.size();
        if (file.compare(start, slash - start, "..") == 0 && slash - start == 2) return false;
        start = slash + 1;
    }
    // C file calls end a path at a NUL, so the name opened would differ from the one checked here.
    return file.find('\0') == std::string::npos;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // Keeps the slash so a page name can be appended directly: "fonts/a.fnt" gives "fonts/", and
    // "a.fnt" gives an empty prefix.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

BitmapFont* BitmapFont::createWithString(const std::string& text, const std::string& fntPath) {
    auto* font = new BitmapFont();
    // Must be set before parse() runs, which uses the path in its messages and to find the page
    // folder.
    font->path_ = fntPath;
    return createWith(font, [&](BitmapFont* f) { return f->parse(text); });
}

BitmapFont* BitmapFont::createWithFile(const std::string& fntPath) {
    bool ok = false;
    std::string text = FileUtils::getStringFromFile(fntPath, &ok);
    if (!ok) {
        log("BitmapFont: cannot read font %s", fntPath.c_str());
        return nullptr;
    }
    return createWithString(text, fntPath);
}

bool BitmapFont::parse(const std::string& text) {
    const char* name = path_.c_str();
    if (text.compare(0, 3, "BMF") == 0) {
        log("BitmapFont: %s: binary BMFont files are not supported (text format only)", name);
        return false;
    }
    bool haveCommon = false;
    std::vector<std::string> pageFiles;
    size_t lineNo = 0, pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string raw = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        Line l;
        if (!splitLine(raw, &l)) {
            log("BitmapFont: %s: line %zu: malformed key=value pairs; skipped", name, lineNo);
            continue;
        }
        if (l.tag.empty() || l.tag == "info" || l.tag == "chars" || l.tag == "kernings") continue;
        if (l.tag == "common") {
            long lh = 0, base = 0, pages = 1;
            if (!toInt(l.find("lineHeight"), 1, kMaxMetric, &lh) ||
                !optInt(l, "base", -kMaxMetric, kMaxMetric, &base) || !optInt(l, "pages", 0, kMaxPages, &pages)) {
                log("BitmapFont: %s: line %zu: bad \"common\" line (lineHeight, base, pages)", name, lineNo);
                return false;
            }
            lineHeight_ = int(lh);
            base_ = int(base);
            haveCommon = true;
        } else if (l.tag == "page") {
            long id = -1;
            const std::string* file = l.find("file");
            if (!toInt(l.find("id"), 0, kMaxPages - 1, &id) || !file || file->empty()) {
                log("BitmapFont: %s: line %zu: bad \"page\" line; skipped", name, lineNo);
                continue;
            }
            if (!isPagePathInsideFolder(*file)) {
                log("BitmapFont: %s: line %zu: page file \"%s\" is not a path inside the font's folder; skipped", name,
                    lineNo, file->c_str());
                continue;
            }
            if (pageFiles.size() <= size_t(id)) pageFiles.resize(size_t(id) + 1);
            pageFiles[size_t(id)] = *file;
        } else if (l.tag == "char") {
            long id = 0, x = 0, y = 0, w = 0, h = 0, xo = 0, yo = 0, xa = 0, page = 0;
            bool ok = toInt(l.find("id"), 0, 0x10FFFF, &id) && optInt(l, "x", 0, kMaxMetric, &x) &&
                      optInt(l, "y", 0, kMaxMetric, &y) && optInt(l, "width", 0, kMaxMetric, &w) &&
                      optInt(l, "height", 0, kMaxMetric, &h) && optInt(l, "xoffset", -kMaxMetric, kMaxMetric, &xo) &&
                      optInt(l, "yoffset", -kMaxMetric, kMaxMetric, &yo) &&
                      optInt(l, "xadvance", -kMaxMetric, kMaxMetric, &xa) && optInt(l, "page", 0, kMaxPages - 1, &page);
            if (!ok) {
                log("BitmapFont: %s: line %zu: bad \"char\" line; skipped", name, lineNo);
                continue;
            }
            if (glyphs_.size() >= kMaxGlyphs) {
                log("BitmapFont: %s: more than %zu glyphs; the rest are skipped", name, kMaxGlyphs);
                break;
            }
            BitmapGlyph g;
            g.id = uint32_t(id);
            g.x = int(x), g.y = int(y), g.width = int(w), g.height = int(h);
            g.xoffset = int(xo), g.yoffset = int(yo), g.xadvance = int(xa), g.page = int(page);
            glyphs_[g.id] = g;
        } else if (l.tag == "kerning") {
            long a = 0, b = 0, amount = 0;
            if (!toInt(l.find("first"), 0, 0x10FFFF, &a) || !toInt(l.find("second"), 0, 0x10FFFF, &b) ||
                !toInt(l.find("amount"), -kMaxMetric, kMaxMetric, &amount)) {
                log("BitmapFont: %s: line %zu: bad \"kerning\" line; skipped", name, lineNo);
                continue;
            }
            kernings_[kernKey(uint32_t(a), uint32_t(b))] = int(amount);
        } else {
            log("BitmapFont: %s: line %zu: unknown line \"%s\"; skipped", name, lineNo, l.tag.c_str());
        }
    }
    if (!haveCommon) {
        log("BitmapFont: %s: not a BMFont text file (no \"common\" line)", name);
        return false;
    }
    const std::string folder = folderOf(path_);
    pages_.resize(pageFiles.size());
    for (size_t i = 0; i < pageFiles.size(); ++i) {
        if (pageFiles[i].empty()) continue;
        const std::string file = folder + pageFiles[i];
        pages_[i] = TextureCache::getInstance()->addImage(file);
        if (!pages_[i])
            log("BitmapFont: %s: page %zu picture %s missing; its glyphs draw nothing", name, i, file.c_str());
    }
    for (auto it = glyphs_.begin(); it != glyphs_.end();) {
        const BitmapGlyph& g = it->second;
        Texture* t = pageTexture(g.page);
        // Glyph places are in texture units (1x pixels), whichever set the page came from.
        if (t && (float(g.x + g.width) > t->contentSize().width || float(g.y + g.height) > t->contentSize().height)) {
            log("BitmapFont: %s: glyph %u lies outside its page picture; skipped", name, g.id);
            it = glyphs_.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

const BitmapGlyph* BitmapFont::glyph(uint32_t id) const {
    auto it = glyphs_.find(id);
    return it == glyphs_.end() ? nullptr : &it->second;
}

int BitmapFont::kerning(uint32_t first, uint32_t second) const {
    auto it = kernings_.find(kernKey(first, second));
    return it == kernings_.end() ? 0 : it->second;
}

Texture* BitmapFont::pageTexture(int page) const {
    if (page < 0 || size_t(page) >= pages_.size()) return nullptr;
    return pages_[size_t(page)].get();
}

std::vector<BitmapFont::Placed> BitmapFont::layout(const std::string& utf8, Size* extent) const {
    // First pass in y-down line coordinates, then flipped once the number of lines is known.
    std::vector<Placed> out;
    // Counting starts at one, so empty text is still one line high, and a trailing newline adds an
    // empty line.
    size_t lines = 1;
    float pen = 0, width = 0;
    // 0 stands for no previous glyph. It is reset at a newline and at a character the font lacks,
    // so kerning applies only between direct neighbours on one line.
    uint32_t prev = 0;
    for (size_t i = 0; i < utf8.size();) {
        // Strict UTF-8; each ill-formed subpart shows as U+FFFD.
        const Utf8Step step = decodeUtf8(utf8, i);
        const uint32_t cp = step.codePoint;
        i += step.length;
        if (cp == '\n') {
            ++lines;
            pen = 0;
            prev = 0;
            continue;
        }
        const BitmapGlyph* g = glyph(cp);
        if (!g) {
            prev = 0;
            continue;
        }
        if (prev) pen += float(kerning(prev, cp));
        float top = float(lines - 1) * float(lineHeight_) + float(g->yoffset);
        out.push_back({g, Rect(pen + float(g->xoffset), top, float(g->width), float(g->height))});
        // The box must cover both the picture edge and the pen. A glyph at pen 0 with xoffset 2,
        // width 12 and xadvance 10 reaches 14, though the pen stops at 10.
        width = std::max(width, pen + float(g->xoffset + g->width));
        pen += float(g->xadvance);
        width = std::max(width, pen);
        prev = cp;
    }
    const float height = float(lines) * float(lineHeight_);
    // Flips to y up and moves the origin from the top of the quad to its bottom. With two lines of
    // 20, a first-line glyph with yoffset 4 and height 10 has top 4 and ends at y = 40 - 4 - 10 =
    // 26.
    for (Placed& p : out) p.quad.origin.y = height - p.quad.origin.y - p.quad.size.height;
    if (extent) *extent = Size(width, height);
    return out;
}

FontCache* FontCache::getInstance() {
    static FontCache cache;
    return &cache;
}

BitmapFont* FontCache::get(const std::string& fntPath) {
    auto it = fonts_.find(fntPath);
    // Tests for the entry, not the pointer, so a remembered failure returns null here without
    // reading the file again.
    if (it != fonts_.end()) return it->second.get();
    BitmapFont* font = BitmapFont::createWithFile(fntPath);
    fonts_[fntPath] = font;  // null remembered too
    return font;
}

void FontCache::clear() { fonts_.clear(); }

}  // namespace engine
