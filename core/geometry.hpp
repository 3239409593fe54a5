#pragma once
// Screen geometry shared by every subsystem: virtual-screen pixels, right and bottom exclusive.
#include <cstdint>

namespace orvik {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  // Sums in 64 bits: a rectangle near the limits of int32 must not overflow its centre.
  Point center() const {
    return {static_cast<int32_t>((int64_t{left} + right) / 2),
            static_cast<int32_t>((int64_t{top} + bottom) / 2)};
  }
  bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace orvik
