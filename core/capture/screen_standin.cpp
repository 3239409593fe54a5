// The stand-in screen: pixels from the fixture's "screen" section.
//   "screen": {"width": W, "height": H, "fill": [r, g, b], "rects": [{"rect": [l, t, r, b],
//              "rgba": [r, g, b, a]}], "virtual": [l, t, r, b],
//              "duplication": "ok" | "black" | "unavailable" | "no_device"}
// The screen is the primary monitor with its top-left corner at the virtual-screen origin;
// "virtual" (default: the primary monitor) may be larger, and pixels outside the primary
// monitor read as black, as a GDI copy of an empty area does.
#include <algorithm>
#include <string>

#include "core/capture/screen.hpp"
#include "core/standin/desktop.hpp"
#include "core/standin/geometry_json.hpp"

namespace orvik::capture {
namespace {

constexpr uint32_t kENotImpl = 0x80004001;
constexpr uint32_t kDxgiUnsupported = 0x887A0004;  // DXGI_ERROR_UNSUPPORTED

struct StandinScreen {
  int32_t width = 0;
  int32_t height = 0;
  Rect virtual_screen;
  std::vector<uint8_t> rgba;
  std::string duplication = "ok";

  static StandinScreen from_fixture(const nlohmann::json& section) {
    StandinScreen s;
    if (!section.is_object()) return s;
    s.width = std::max(0, section.value("width", 0));
    s.height = std::max(0, section.value("height", 0));
    s.duplication = section.value("duplication", std::string("ok"));
    s.virtual_screen = {0, 0, s.width, s.height};
    if (const auto v = section.find("virtual"); v != section.end() && v->size() == 4) {
      s.virtual_screen = standin::rect_from_json(*v);
    }
    s.rgba.assign(static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * 4, 255);
    const auto paint = [&s](Rect r, const nlohmann::json& colour) {
      r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, s.width),
           std::min(r.bottom, s.height)};
      for (int32_t y = r.top; y < r.bottom; ++y) {
        for (int32_t x = r.left; x < r.right; ++x) {
          uint8_t* p = &s.rgba[(static_cast<size_t>(y) * s.width + x) * 4];
          for (size_t c = 0; c < 3 && c < colour.size(); ++c) p[c] = colour.at(c).get<uint8_t>();
        }
      }
    };
    paint({0, 0, s.width, s.height}, section.value("fill", nlohmann::json::array({0, 0, 0})));
    for (const nlohmann::json& r : section.value("rects", nlohmann::json::array())) {
      paint(standin::rect_from_json(r.at("rect")), r.at("rgba"));
    }
    return s;
  }
};

standin::SectionState<StandinScreen>& screen_state() {
  static standin::SectionState<StandinScreen> state("screen", &StandinScreen::from_fixture);
  return state;
}

class StandinDuplication final : public DuplicationDevice {
 public:
  CoreResult<void> duplicate_output() override {
    held_ = false;
    if (screen_state().lock()->duplication == "unavailable") {
      return Err(CoreError::win32(kENotImpl, "DuplicateOutput"));
    }
    return {};
  }
  uint32_t acquire_next_frame(uint32_t) override {
    held_ = true;
    return 0;
  }
  CoreResult<Frame> read_held_frame() override {
    held_ = false;
    auto screen = screen_state().lock();
    Frame frame{screen->rgba, static_cast<size_t>(screen->width),
                static_cast<size_t>(screen->height)};
    if (screen->duplication == "black") {
      for (size_t i = 0; i < frame.rgba.size(); ++i) frame.rgba[i] = i % 4 == 3 ? 255 : 0;
    }
    return frame;
  }

 private:
  bool held_ = false;
};

}  // namespace

ScreenMetrics screen_metrics() {
  auto screen = screen_state().lock();
  return {screen->width, screen->height, screen->virtual_screen};
}

CoreResult<std::unique_ptr<DuplicationDevice>> open_duplication_device() {
  if (screen_state().lock()->duplication == "no_device") {
    return Err(CoreError::win32(kDxgiUnsupported, "D3D11CreateDevice"));
  }
  return std::unique_ptr<DuplicationDevice>(std::make_unique<StandinDuplication>());
}

CoreResult<Frame> blit_screen_rect(int32_t left, int32_t top, size_t width, size_t height) {
  auto screen = screen_state().lock();
  Frame frame{std::vector<uint8_t>(width * height * 4, 0), width, height};
  for (size_t i = 3; i < frame.rgba.size(); i += 4) frame.rgba[i] = 255;
  for (size_t y = 0; y < height; ++y) {
    const int64_t sy = int64_t{top} + static_cast<int64_t>(y);
    if (sy < 0 || sy >= screen->height) continue;
    for (size_t x = 0; x < width; ++x) {
      const int64_t sx = int64_t{left} + static_cast<int64_t>(x);
      if (sx < 0 || sx >= screen->width) continue;
      const uint8_t* src = &screen->rgba[(static_cast<size_t>(sy) * screen->width + sx) * 4];
      uint8_t* dst = &frame.rgba[(y * width + x) * 4];
      std::copy(src, src + 3, dst);
    }
  }
  return frame;
}

}  // namespace orvik::capture
