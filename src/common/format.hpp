#pragma once
// Number formatting shared by every text the program writes.
#include <optional>
#include <string>

namespace velmora::common {

// Fixed notation with `decimals` digits, rounded half to even on the exact
// binary value of `value` (2.675 is 2.67499… and gives "2.67"; 0.125 gives "0.12").
std::string fixed(double value, int decimals);

// Shortest decimal text that reads back to the same double, always with a
// decimal point in plain notation: 45.0, 37.5, 16.666666666666668. Very large
// or very small magnitudes use exponent notation (1e+16, 1e-05), "nan", "inf".
std::string shortest(double value);

// Whole number text of an integer-valued double after half-even rounding ("48" for 48.5).
std::string whole(double value);

// True when the optional holds a finite number (NaN and infinities count as absent).
inline bool has_number(const std::optional<double>& v) { return v.has_value() && *v == *v && *v - *v == 0.0; }

// The value when it is a finite number, else absent.
inline std::optional<double> finite_or_absent(const std::optional<double>& v) {
    return has_number(v) ? v : std::nullopt;
}

}  // namespace velmora::common
