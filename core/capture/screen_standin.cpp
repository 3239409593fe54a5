// The stand-in screen: the model's pixels, from the fixture's "screen" section (documented in
// core/standin/desktop.hpp).
// The screen is the primary monitor with its top-left corner at the virtual-screen origin;
// "virtual" (default: the primary monitor) may be larger, and pixels outside the primary
// monitor read as black, as a GDI copy of an empty area does.
#include <algorithm>
#include <string>

#include "core/capture/screen.hpp"
#include "core/standin/desktop.hpp"

namespace orvik::capture {
namespace {

constexpr uint32_t kENotImpl = 0x80004001;
constexpr uint32_t kDxgiUnsupported = 0x887A0004;  // DXGI_ERROR_UNSUPPORTED

class StandinDuplication final : public DuplicationDevice {
 public:
  CoreResult<void> duplicate_output() override {
    held_ = false;
    if (standin::Desktop::instance().lock()->duplication == "unavailable") {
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
    auto screen = standin::Desktop::instance().lock();
    Frame frame{screen->pixels(), static_cast<size_t>(screen->screen_width),
                static_cast<size_t>(screen->screen_height)};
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
  auto screen = standin::Desktop::instance().lock();
  return {screen->screen_width, screen->screen_height, screen->virtual_screen};
}

CoreResult<std::unique_ptr<DuplicationDevice>> open_duplication_device() {
  if (standin::Desktop::instance().lock()->duplication == "no_device") {
    return Err(CoreError::win32(kDxgiUnsupported, "D3D11CreateDevice"));
  }
  return std::unique_ptr<DuplicationDevice>(std::make_unique<StandinDuplication>());
}

CoreResult<Frame> blit_screen_rect(int32_t left, int32_t top, size_t width, size_t height) {
  auto screen = standin::Desktop::instance().lock();
  const std::vector<uint8_t>& pixels = screen->pixels();
  Frame frame{std::vector<uint8_t>(width * height * 4, 0), width, height};
  for (size_t i = 3; i < frame.rgba.size(); i += 4) frame.rgba[i] = 255;
  for (size_t y = 0; y < height; ++y) {
    const int64_t sy = int64_t{top} + static_cast<int64_t>(y);
    if (sy < 0 || sy >= screen->screen_height) continue;
    for (size_t x = 0; x < width; ++x) {
      const int64_t sx = int64_t{left} + static_cast<int64_t>(x);
      if (sx < 0 || sx >= screen->screen_width) continue;
      const uint8_t* src = &pixels[(static_cast<size_t>(sy) * screen->screen_width + sx) * 4];
      uint8_t* dst = &frame.rgba[(y * width + x) * 4];
      std::copy(src, src + 3, dst);
    }
  }
  return frame;
}

}  // namespace orvik::capture
