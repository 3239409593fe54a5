// The stand-in recogniser: the fixture's "ocr" section lists what it recognises, in the
// coordinates of the image it is given, and each recognition is recorded as an effect.
//   "ocr": {"words": [{"text": "OK", "rect": [l, t, r, b]}], "engine": "ok" | "missing"}
#include "core/ocr/ocr.hpp"
#include "core/standin/desktop.hpp"
#include "core/standin/geometry_json.hpp"

namespace orvik::ocr {
namespace {

struct StandinOcr {
  std::vector<OcrWord> words;
  bool engine = true;

  static StandinOcr from_fixture(const nlohmann::json& section) {
    StandinOcr s;
    if (!section.is_object()) return s;
    s.engine = section.value("engine", std::string("ok")) != "missing";
    for (const nlohmann::json& w : section.value("words", nlohmann::json::array())) {
      s.words.push_back({w.at("text").get<std::string>(), standin::rect_from_json(w.at("rect"))});
    }
    return s;
  }
};

standin::SectionState<StandinOcr>& ocr_state() {
  static standin::SectionState<StandinOcr> state("ocr", &StandinOcr::from_fixture);
  return state;
}

}  // namespace

CoreResult<bool> join_ocr_apartment() { return false; }
void leave_ocr_apartment() {}

CoreResult<std::vector<OcrWord>> recognize_bgra(const std::vector<uint8_t>& bgra, int32_t width,
                                                int32_t height) {
  std::vector<OcrWord> words;
  {
    auto ocr = ocr_state().lock();
    if (!ocr->engine) return Err(CoreError::win32(0, "OcrEngine::TryCreate"));
    words = ocr->words;
  }
  nlohmann::json first_pixel = nlohmann::json::array();
  for (size_t i = 0; i < 4 && i < bgra.size(); ++i) first_pixel.push_back(bgra[i]);
  standin::Desktop::instance().record(
      {{"kind", "ocr"}, {"width", width}, {"height", height}, {"bgra0", first_pixel}});
  return words;
}

}  // namespace orvik::ocr
