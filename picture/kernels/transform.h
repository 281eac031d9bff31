// Geometric transforms that move whole 32-bit pixels, and colour inversion in a rectangle.
#pragma once
#include <cstdint>
#include "picture/kernels/pixels.h"

// dst.row(x)[x'] = src.row(x')[x]: dst is src.height wide and src.width high.
void transpose(const Pixels32& dst, const Pixels32& src);

// Quarter turn counter-clockwise: source (x, y) lands on (y, W-1-x). dst is H x W.
void rotate90(const Pixels32& dst, const Pixels32& src);
// Half turn: (x, y) lands on (W-1-x, H-1-y). dst is W x H.
void rotate180(const Pixels32& dst, const Pixels32& src);
// Quarter turn clockwise: (x, y) lands on (H-1-y, x). dst is H x W.
void rotate270(const Pixels32& dst, const Pixels32& src);
// Row y lands on row H-1-y.
void mirrorTopBottom(const Pixels32& dst, const Pixels32& src);
// (x, y) lands on (W-1-x, y).
void mirrorLeftRight(const Pixels32& dst, const Pixels32& src);

// Inside the rectangle left, top, width, height clipped to the picture, dst gets the
// inverted blue, green and red of src and a fourth byte of 0; nothing else is written.
// Any int arguments are safe: the far edges are computed in 64 bits.
void invertRect(const Pixels32& dst, const Pixels32& src,
                int32_t left, int32_t top, int32_t width, int32_t height);
