#pragma once
// Lenient reads of JSON members for the session files and their index: a
// missing member or one of the wrong type gives the fallback.
#include <optional>

#include <nlohmann/json.hpp>

namespace velmora::session::detail {

template <typename T>
T member_or(const nlohmann::json& j, const char* key, T fallback) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    try {
        return it->get<T>();
    } catch (const nlohmann::json::exception&) {
        return fallback;
    }
}

inline std::optional<double> number_member(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

}  // namespace velmora::session::detail
