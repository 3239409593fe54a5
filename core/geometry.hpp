#pragma once
// Screen geometry in physical virtual-screen pixels.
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

  // Sums in 32-bit arithmetic (wrapping, as the platform does), halves rounded toward zero.
  Point center() const {
    const auto half = [](int32_t a, int32_t b) {
      return static_cast<int32_t>(static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)) / 2);
    };
    return {half(left, right), half(top, bottom)};
  }
  bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace orvik
