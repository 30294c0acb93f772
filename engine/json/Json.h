#pragma once
// A JSON reader for layouts, exports and server replies: nlohmann/json without exceptions.
// Malformed input, input nested deeper than kMaxDepth, or input larger than kMaxBytes is rejected
// with a logged error naming the input, never a crash.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine::json {

constexpr size_t kMaxDepth = 64;
constexpr size_t kMaxBytes = 4 * 1024 * 1024;

// `name` names the input in messages (a file path, "server reply", ...). nullopt on rejection.
std::optional<nlohmann::json> parse(std::string_view text, const std::string& name);

// Typed field access that never throws: the default when missing or of another type.
std::string getString(const nlohmann::json& obj, const char* key, const std::string& def = "");
double getNumber(const nlohmann::json& obj, const char* key, double def = 0);
int getInt(const nlohmann::json& obj, const char* key, int def = 0);
bool getBool(const nlohmann::json& obj, const char* key, bool def = false);

}  // namespace engine::json
