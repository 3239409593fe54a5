#pragma once
// Screen geometry shared by every layer: physical pixels of the virtual screen.
#include <cstdint>

namespace orvik {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Right and bottom are exclusive.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  Point center() const {
    // Widened so that rectangles near the edges of the 32-bit range cannot overflow.
    return {static_cast<int32_t>((int64_t{left} + right) / 2),
            static_cast<int32_t>((int64_t{top} + bottom) / 2)};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace orvik
