// The stand-in recogniser finds the model's words (the fixture's "ocr" section and the words of
// the shown windows, core/standin/desktop.hpp) in any image it is given; each recognition is
// recorded.
#include "core/ocr/ocr.hpp"
#include "core/standin/desktop.hpp"

namespace orvik::ocr {

CoreResult<bool> join_ocr_apartment() {
  return false;
}
void leave_ocr_apartment() {}

CoreResult<std::vector<OcrWord>> recognize_bgra(const std::vector<uint8_t>& bgra, int32_t width,
                                                int32_t height) {
  std::vector<OcrWord> words;
  {
    auto model = standin::Desktop::instance().lock();
    if (!model->ocr_engine) return Err(CoreError::win32(0, "OcrEngine::TryCreate"));
    for (const standin::OcrText& w : model->words()) words.push_back({w.text, w.rect});
  }
  nlohmann::json first_pixel = nlohmann::json::array();
  for (size_t i = 0; i < 4 && i < bgra.size(); ++i) first_pixel.push_back(bgra[i]);
  standin::Desktop::instance().record(
      {{"kind", "ocr"}, {"width", width}, {"height", height}, {"bgra0", first_pixel}});
  return words;
}

}  // namespace orvik::ocr
