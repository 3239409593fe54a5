// Synthesised input on the stand-in desktop. The fixture's "screen" section gives the virtual
// screen ({"left", "top", "width", "height"}, default 1920x1080 at 0,0) and "input":
// {"blocked": true} makes SendInput insert nothing (as when the system refuses the input).
// Each inserted event is recorded as an effect:
//   {"kind":"move","x","y"}  {"kind":"button","button":"left"|"right","down",x,y}
//   {"kind":"key","vk","down"}  {"kind":"text","text"} (one per character, on its key down)
#include <nlohmann/json.hpp>

#include "core/input/input.hpp"
#include "core/standin/desktop.hpp"
#include "core/text/unicode.hpp"

namespace orvik::input {
namespace {

struct PointerState {
  VirtualScreen screen{0, 0, 1920, 1080};
  bool blocked = false;
  Point pointer;
  char16_t pending_high = 0;

  static PointerState from_fixture(const nlohmann::json& screen);
};

PointerState PointerState::from_fixture(const nlohmann::json& screen) {
  PointerState state;
  if (screen.is_object()) {
    state.screen.left = screen.value("left", 0);
    state.screen.top = screen.value("top", 0);
    state.screen.width = screen.value("width", 1920);
    state.screen.height = screen.value("height", 1080);
  }
  const nlohmann::json input = standin::Desktop::instance().section("input");
  state.blocked = input.is_object() && input.value("blocked", false);
  return state;
}

// Where the system puts the pointer for an absolute coordinate: the inverse of the mapping,
// exact for every pixel of a screen narrower than 65536 pixels.
int32_t from_absolute(int32_t v, int32_t origin, int32_t extent) {
  if (extent < 2) return origin;
  return origin + static_cast<int32_t>((int64_t{v} * (extent - 1) + 65534) / 65535);
}

class StandinInput final : public InputBackend {
 public:
  uint32_t send_input(std::span<const InputEvent> events) override {
    auto state = state_.lock();
    if (state->blocked) return 0;
    auto& desktop = standin::Desktop::instance();
    for (const InputEvent& e : events) {
      if (e.type == InputEvent::Type::Mouse) {
        mouse(*state, e);
      } else if (e.flags & kKeyUnicode) {
        unicode(*state, e);
      } else {
        desktop.record({{"kind", "key"}, {"vk", e.vk}, {"down", !(e.flags & kKeyUp)}});
      }
    }
    return static_cast<uint32_t>(events.size());
  }

  VirtualScreen virtual_screen() override { return state_.lock()->screen; }

 private:
  static void mouse(PointerState& state, const InputEvent& e) {
    auto& desktop = standin::Desktop::instance();
    if (e.flags & kMouseMove) {
      state.pointer = {from_absolute(e.dx, state.screen.left, state.screen.width),
                       from_absolute(e.dy, state.screen.top, state.screen.height)};
      desktop.record({{"kind", "move"}, {"x", state.pointer.x}, {"y", state.pointer.y}});
    }
    const auto button = [&](const char* name, bool down) {
      desktop.record({{"kind", "button"},
                      {"button", name},
                      {"down", down},
                      {"x", state.pointer.x},
                      {"y", state.pointer.y}});
    };
    if (e.flags & kMouseLeftDown) button("left", true);
    if (e.flags & kMouseLeftUp) button("left", false);
    if (e.flags & kMouseRightDown) button("right", true);
    if (e.flags & kMouseRightUp) button("right", false);
  }

  static void unicode(PointerState& state, const InputEvent& e) {
    if (e.flags & kKeyUp) return;
    const auto unit = static_cast<char16_t>(e.scan);
    std::u16string units;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      state.pending_high = unit;
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF && state.pending_high != 0) units += state.pending_high;
    units += unit;
    state.pending_high = 0;
    standin::Desktop::instance().record({{"kind", "text"}, {"text", text::utf16_to_utf8(units)}});
  }

  standin::SectionState<PointerState> state_{"screen", &PointerState::from_fixture};
};

}  // namespace

InputBackend& system_input_backend() {
  static StandinInput* backend = new StandinInput();
  return *backend;
}

}  // namespace orvik::input
