#pragma once
// Text recognition of the screen: captures a region, recognises its words with the system's
// on-device recogniser and maps their boxes to virtual-screen pixels.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/geometry.hpp"

namespace orvik::ocr {

struct OcrWord {
  std::string text;  // UTF-8
  Rect rect;         // virtual-screen pixels once returned by ocr_region
  friend bool operator==(const OcrWord&, const OcrWord&) = default;
};

// The centre of the first word whose lower-cased text contains the lower-cased needle; the
// needle is matched against one word at a time.
[[nodiscard]] CoreResult<std::optional<Point>> ocr_find_text(std::string_view needle,
                                                             const std::optional<Rect>& region);
// The words of the region (the whole screen when absent), in the recogniser's order.
[[nodiscard]] CoreResult<std::vector<OcrWord>> ocr_region(const std::optional<Rect>& region);

std::optional<Point> first_word_containing(const std::vector<OcrWord>& words,
                                           std::string_view needle);
// A recogniser box (X, Y, Width, Height) as a Rect, each edge rounded half away from zero.
Rect box_from_float(float x, float y, float width, float height);

// Platform functions.
// Joins the multithreaded apartment for this call; true when it must be left afterwards.
[[nodiscard]] CoreResult<bool> join_ocr_apartment();
void leave_ocr_apartment();
// Recognises the words of a tight BGRA image; boxes relative to the image.
[[nodiscard]] CoreResult<std::vector<OcrWord>> recognize_bgra(const std::vector<uint8_t>& bgra,
                                                              int32_t width, int32_t height);

}  // namespace orvik::ocr
