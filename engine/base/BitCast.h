#pragma once
// std::bit_cast where the standard library has it; the compiler's own built-in where it does not
// (the web build's libc++ 13). Same contract: To and From of one size, both trivially copyable.
#include <bit>
#include <type_traits>

namespace engine {

template <class To, class From>
constexpr To bitCast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From), "bitCast needs types of one size");
    static_assert(std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>,
                  "bitCast needs trivially copyable types");
#if defined(__cpp_lib_bit_cast)
    return std::bit_cast<To>(from);
#else
    return __builtin_bit_cast(To, from);
#endif
}

}  // namespace engine
