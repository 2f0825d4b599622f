#pragma once
// The WHATWG decoding indexes of the supported encodings, generated into tables.cpp.

#include <array>
#include <cstdint>

namespace charset::tables {

// One row of the gb18030 four-byte ranges: the first pointer of a range and its first code point.
struct GbRange {
  std::uint32_t pointer;
  std::uint32_t code_point;
};

extern const std::array<std::uint16_t, 128> windows_1252;
extern const std::array<std::uint16_t, 128> iso_8859_15;
extern const std::array<std::uint16_t, 128> windows_1250;
extern const std::array<std::uint16_t, 128> iso_8859_2;
extern const std::array<std::uint16_t, 128> windows_1251;
extern const std::array<std::uint16_t, 128> koi8_r;
extern const std::array<std::uint16_t, 128> windows_1253;
extern const std::array<std::uint16_t, 128> windows_1254;

extern const std::array<std::uint16_t, 23940> gb18030_index;
extern const std::array<std::uint32_t, 19782> big5_index;
extern const std::array<std::uint16_t, 23940> euc_kr_index;
extern const std::array<std::uint16_t, 11280> jis0208_index;
extern const std::array<std::uint16_t, 8836> jis0212_index;
extern const std::array<GbRange, 207> gb18030_ranges;

}  // namespace charset::tables
