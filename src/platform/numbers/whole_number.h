#pragma once
// The one conversion of an outside number (JSON, a settings file) to an integer type:
// the range is checked before converting, so no value gives undefined behaviour.
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

namespace quillsong {

// `value` as T when it is a whole number T can hold; nullopt otherwise (fractions,
// NaN, infinities, and values out of range, such as exactly 2^63 for a qint64).
template <typename T>
std::optional<T> wholeNumberAs(double value) {
    static_assert(std::is_integral_v<T>);
    if (!std::isfinite(value) || value != std::trunc(value)) return std::nullopt;
    // 2^digits is exact as a double: T holds [-2^digits, 2^digits) when signed and
    // [0, 2^digits) when unsigned. Comparing with double(max) instead would let 2^63 in.
    const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const double lowest = std::is_signed_v<T> ? -limit : 0.0;
    if (value < lowest || value >= limit) return std::nullopt;
    return static_cast<T>(value);
}

}  // namespace quillsong
