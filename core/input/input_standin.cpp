// Synthesised input on the stand-in desktop. The fixture's "screen" section gives the virtual
// screen input maps to and "input": {"blocked": true} makes SendInput insert nothing (as when
// the system refuses the input); see core/standin/desktop.hpp. Input acts on the model as the
// system and its applications would: typed characters reach the focused element of the
// foreground window, which edits like a one-line edit control, a left click activates the window
// under the pointer, focuses the element there and, released over the same element, runs that
// element's reactions; Enter runs the focused element's "on_enter" reactions. Each inserted event
// is recorded as an effect:
//   {"kind":"move","x","y"}  {"kind":"button","button":"left"|"right","down",x,y}
//   {"kind":"key","vk","down"}  {"kind":"text","text"} (one per character, on its key down)
#include <nlohmann/json.hpp>
#include <utility>

#include "core/input/input.hpp"
#include "core/standin/desktop.hpp"
#include "core/text/unicode.hpp"

namespace orvik::input {
namespace {

constexpr uint16_t kVkBack = 0x08;
constexpr uint16_t kVkReturn = 0x0D;
constexpr uint16_t kVkControl = 0x11;
constexpr uint16_t kVkDelete = 0x2E;
constexpr uint16_t kVkLeftControl = 0xA2;
constexpr uint16_t kVkRightControl = 0xA3;

// Where the system puts the pointer for an absolute coordinate: the inverse of the mapping,
// exact for every pixel of a screen narrower than 65536 pixels.
int32_t from_absolute(int32_t v, int32_t origin, int32_t extent) {
  if (extent < 2) return origin;
  return origin + static_cast<int32_t>((int64_t{v} * (extent - 1) + 65534) / 65535);
}

class StandinInput final : public InputBackend {
 public:
  uint32_t send_input(std::span<const InputEvent> events) override {
    auto model = standin::Desktop::instance().lock();
    if (model->input_blocked) return 0;
    for (const InputEvent& e : events) {
      if (e.type == InputEvent::Type::Mouse) {
        mouse(*model, e);
      } else if (e.flags & kKeyUnicode) {
        unicode(*model, e);
      } else {
        key(*model, e);
      }
    }
    return static_cast<uint32_t>(events.size());
  }

  VirtualScreen virtual_screen() override {
    auto model = standin::Desktop::instance().lock();
    return {model->input_left, model->input_top, model->input_width, model->input_height};
  }

 private:
  static void mouse(standin::Model& model, const InputEvent& e) {
    if (e.flags & kMouseMove) {
      model.pointer = {from_absolute(e.dx, model.input_left, model.input_width),
                       from_absolute(e.dy, model.input_top, model.input_height)};
      model.record({{"kind", "move"}, {"x", model.pointer.x}, {"y", model.pointer.y}});
    }
    const auto button = [&](const char* name, bool down) {
      model.record({{"kind", "button"},
                    {"button", name},
                    {"down", down},
                    {"x", model.pointer.x},
                    {"y", model.pointer.y}});
    };
    if (e.flags & kMouseLeftDown) {
      button("left", true);
      press(model);
    }
    if (e.flags & kMouseLeftUp) {
      button("left", false);
      const standin::Node* hit = model.at(model.pointer);
      if (hit != nullptr && hit->id == model.pressed) model.react(hit->id);
      model.pressed = 0;
    }
    if (e.flags & kMouseRightDown) button("right", true);
    if (e.flags & kMouseRightUp) button("right", false);
  }

  // A press activates the window under the pointer and gives the element there the focus.
  static void press(standin::Model& model) {
    standin::Node* hit = model.at(model.pointer);
    model.pressed = hit == nullptr ? 0 : hit->id;
    if (hit == nullptr) return;
    bool change = std::exchange(model.foreground, hit->window) != hit->window;
    // A disabled element takes neither the focus nor the click.
    if (hit->enabled == false) model.pressed = 0;
    if (hit->parent != nullptr && !hit->focused && hit->enabled != false) {
      if (standin::Node* previous = model.focused()) previous->focused = false;
      hit->focused = true;
      model.all_selected = false;
      change = true;
    }
    if (change) model.changed();
  }

  // The focused element edits like a one-line edit control with its caret at the end:
  // Ctrl+A selects everything, Backspace and Delete remove the selection, Backspace otherwise
  // the last character, and typing replaces the selection.
  static void key(standin::Model& model, const InputEvent& e) {
    const bool down = !(e.flags & kKeyUp);
    model.record({{"kind", "key"}, {"vk", e.vk}, {"down", down}});
    if (e.vk == kVkControl || e.vk == kVkLeftControl || e.vk == kVkRightControl) {
      model.control_down = down;
      return;
    }
    standin::Node* focused = model.focused();
    if (!down || focused == nullptr) return;
    if (e.vk == 'A' && model.control_down) {
      model.all_selected = true;
      return;
    }
    if (e.vk == kVkReturn) {
      model.all_selected = false;
      model.react(focused->id, standin::Model::Trigger::Enter);
      return;
    }
    if (e.vk != kVkBack && e.vk != kVkDelete) {
      model.all_selected = false;
      return;
    }
    if (std::exchange(model.all_selected, false)) {
      model.set_text(*focused, "");
      return;
    }
    if (e.vk == kVkDelete) return;
    std::u16string units = text::utf8_to_utf16(focused->text);
    if (units.empty()) return;
    const bool pair = units.size() >= 2 && units.back() >= 0xDC00 && units.back() <= 0xDFFF &&
                      units[units.size() - 2] >= 0xD800 && units[units.size() - 2] <= 0xDBFF;
    units.resize(units.size() - (pair ? 2 : 1));
    model.set_text(*focused, text::utf16_to_utf8(units));
  }

  static void unicode(standin::Model& model, const InputEvent& e) {
    if (e.flags & kKeyUp) return;
    const auto unit = static_cast<char16_t>(e.scan);
    std::u16string units;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      model.pending_high = unit;
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF && model.pending_high != 0) units += model.pending_high;
    units += unit;
    model.pending_high = 0;
    const std::string text = text::utf16_to_utf8(units);
    model.record({{"kind", "text"}, {"text", text}});
    if (standin::Node* focused = model.focused()) {
      model.set_text(*focused,
                     std::exchange(model.all_selected, false) ? text : focused->text + text);
    }
  }
};

}  // namespace

InputBackend& system_input_backend() {
  static StandinInput* backend = new StandinInput();
  return *backend;
}

}  // namespace orvik::input
