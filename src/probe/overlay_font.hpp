#pragma once
// The overlay's bitmap font, drawn for it: 5×7 glyphs in 6×8 cells, one byte
// of coverage per texel, for the few characters the panel shows. The atlas
// holds the printable ASCII range in a grid; '`' is drawn as a degree sign,
// and DEL as a full cell for solid quads.
#include <cstdint>

namespace velmora::probe {

inline constexpr int FONT_CELL_W = 6;  // texels per glyph cell, across
inline constexpr int FONT_CELL_H = 8;  // texels per glyph cell, down
inline constexpr int FONT_COLUMNS = 16;
inline constexpr int FONT_ROWS = 6;                              // characters 32 … 127
inline constexpr int FONT_ATLAS_W = FONT_CELL_W * FONT_COLUMNS;  // 96 texels
inline constexpr int FONT_ATLAS_H = FONT_CELL_H * FONT_ROWS;     // 48 texels
inline constexpr char FONT_DEGREE = '`';
inline constexpr char FONT_SOLID = 127;

// Fills `out` (FONT_ATLAS_W × FONT_ATLAS_H bytes, rows top-down) with coverage
// 0 or 255.
void build_font_atlas(std::uint8_t* out) noexcept;

// Whether the font has a drawn glyph for `c` (space counts as drawn).
bool font_has_glyph(char c) noexcept;

}  // namespace velmora::probe
