// Emscripten's C++ library has std::from_chars for integers only. The
// reader's floats go through fast_float here, which reads the same texts to
// the same correctly rounded values; a value beyond float's range comes back
// as strtof makes it (infinite, or zero and subnormal below) without an
// out-of-range error. Included before every source of the page's module.
#pragma once

#include <charconv>

#include <fast_float/fast_float.h>

namespace charconvFloat {

// The general format only, the one the reader uses.
template <typename Float>
inline std::from_chars_result read(const char* first, const char* last, Float& value) {
    fast_float::from_chars_result r = fast_float::from_chars(first, last, value);
    return std::from_chars_result{r.ptr, r.ec};
}

}  // namespace charconvFloat

namespace std {

inline from_chars_result from_chars(const char* first, const char* last, float& value) {
    return charconvFloat::read(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
    return charconvFloat::read(first, last, value);
}

}  // namespace std
