#include "engine/json/Json.h"

#include <cmath>
#include <limits>
#include <vector>

#include "engine/base/Log.h"

namespace engine::json {

namespace {

using nlohmann::json;

// Builds the DOM from SAX events, refusing to open a container deeper than kMaxDepth. The parser
// underneath is iterative and reports errors here instead of throwing, so neither a hostile
// nesting depth nor a syntax error can unwind or overflow the stack.
class BoundedDomBuilder {
public:
    // In each handler, returning true lets the parser go on and false stops it.
    bool null() { return add(json(nullptr)); }
    bool boolean(bool v) { return add(json(v)); }
    bool number_integer(json::number_integer_t v) { return add(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return add(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return add(json(v)); }
    bool string(json::string_t& v) { return add(json(std::move(v))); }
    // JSON text has no binary values; the handler is here because the SAX interface requires it.
    bool binary(json::binary_t& v) { return add(json(json::binary_t(std::move(v)))); }

    bool start_object(std::size_t) { return open(json::object()); }
    bool key(json::string_t& k) {
        // Held until the value arrives. A nested object may overwrite it, since `open` has already
        // placed that object under its own key.
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error_ = ex.what();
        return false;
    }

    json& root() { return root_; }
    bool tooDeep() const { return tooDeep_; }
    const std::string& error() const { return error_; }

private:
    // Places a value in the container being built; returns where it now lives.
    json* place(json&& v) {
        // An empty stack means this is the top-level value, which may be a plain scalar.
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json* top = stack_.back();
        if (top->is_array()) {
            // Growing the array may move its elements, but no pointer on the stack goes stale:
            // only the innermost open container grows, and its earlier children are already
            // closed.
            top->get_ref<json::array_t&>().push_back(std::move(v));
            return &top->get_ref<json::array_t&>().back();
        }
        // A repeated key reuses its slot, so the last value wins: {"a":1,"a":2} gives 2.
        json& slot = top->get_ref<json::object_t&>()[key_];
        slot = std::move(v);
        return &slot;
    }
    bool add(json&& v) {
        place(std::move(v));
        return true;
    }
    bool open(json&& container) {
        // Checked before the push: with a limit of 64, the 64th nested container opens and the
        // 65th stops the parse.
        if (stack_.size() >= kMaxDepth) {
            tooDeep_ = true;
            return false;
        }
        stack_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        if (!stack_.empty()) stack_.pop_back();
        return true;
    }

    json root_;
    std::vector<json*> stack_;
    std::string key_;
    std::string error_;
    bool tooDeep_ = false;
};

// "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error ..." ->
// "line 1, column 4: syntax error ...".
std::string shortReason(const std::string& what) {
    std::string s = what;
    if (!s.empty() && s[0] == '[') {
        size_t close = s.find("] ");
        if (close != std::string::npos) s.erase(0, close + 2);
    }
    const char* prefix = "parse error at ";
    // `rfind` from position 0 matches only at the start; a message without this prefix keeps all
    // its text after the tag.
    if (s.rfind(prefix, 0) == 0) s.erase(0, std::char_traits<char>::length(prefix));
    return s;
}

const json* member(const json& obj, const char* key) {
    // The type test comes first because `find` is only meaningful on objects. The pointer returned
    // points into `obj` and lives no longer than it.
    if (key == nullptr || !obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

}  // namespace

std::optional<nlohmann::json> parse(std::string_view text, const std::string& name) {
    if (text.size() > kMaxBytes) {
        log("%s: not valid JSON (input of %zu bytes is over the limit of %zu)", name.c_str(), text.size(), kMaxBytes);
        return std::nullopt;
    }
    BoundedDomBuilder builder;
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                        /*strict=*/true);
    if (builder.tooDeep()) {
        log("%s: not valid JSON (nested deeper than %zu levels)", name.c_str(), kMaxDepth);
        return std::nullopt;
    }
    if (!ok) {
        log("%s: not valid JSON (%s)", name.c_str(),
            builder.error().empty() ? "parse failed" : shortReason(builder.error()).c_str());
        return std::nullopt;
    }
    return std::move(builder.root());
}

std::string getString(const nlohmann::json& obj, const char* key, const std::string& def) {
    const json* v = member(obj, key);
    if (v == nullptr || !v->is_string()) return def;
    return v->get_ref<const json::string_t&>();
}

double getNumber(const nlohmann::json& obj, const char* key, double def) {
    const json* v = member(obj, key);
    if (v == nullptr || !v->is_number()) return def;
    // Integers beyond 2^53 may be rounded to the nearest double.
    if (v->is_number_unsigned()) return static_cast<double>(v->get<json::number_unsigned_t>());
    if (v->is_number_integer()) return static_cast<double>(v->get<json::number_integer_t>());
    return v->get<json::number_float_t>();
}

// Integers out of the int range are clamped; floats are truncated towards zero (then clamped);
// NaN cannot come out of the parser but is still answered with the default.
int getInt(const nlohmann::json& obj, const char* key, int def) {
    const json* v = member(obj, key);
    if (v == nullptr || !v->is_number()) return def;
    constexpr auto lo = std::numeric_limits<int>::min();
    constexpr auto hi = std::numeric_limits<int>::max();
    // Unsigned goes first because `is_number_integer` is true for it as well. Read as signed,
    // 18446744073709551615 would become -1 instead of being clamped to the maximum.
    if (v->is_number_unsigned()) {
        auto u = v->get<json::number_unsigned_t>();
        return u > static_cast<json::number_unsigned_t>(hi) ? hi : static_cast<int>(u);
    }
    if (v->is_number_integer()) {
        auto i = v->get<json::number_integer_t>();
        if (i < lo) return lo;
        if (i > hi) return hi;
        return static_cast<int>(i);
    }
    double d = v->get<json::number_float_t>();
    if (std::isnan(d)) return def;
    // The range is tested before the cast, because converting an out-of-range double to int is
    // undefined. So 1e10 gives 2147483647 and -3.7 gives -3.
    if (d <= static_cast<double>(lo)) return lo;
    if (d >= static_cast<double>(hi)) return hi;
    return static_cast<int>(d);
}

bool getBool(const nlohmann::json& obj, const char* key, bool def) {
    const json* v = member(obj, key);
    // There is no conversion: 1 or "true" gives the default.
    if (v == nullptr || !v->is_boolean()) return def;
    return v->get<bool>();
}

}  // namespace engine::json
