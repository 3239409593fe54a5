// The clipboard of the stand-in desktop, from the fixture's "clipboard" section: a string (the
// text), or {"text": "..."} / {"units": [...]} (a raw block, terminator not added) with
// "busy": true when another program holds it open. Absent or null: no text on the clipboard.
// A write records {"kind":"clipboard","text":...}.
#include <nlohmann/json.hpp>
#include <optional>

#include "core/standin/desktop.hpp"
#include "core/system/clipboard.hpp"
#include "core/text/unicode.hpp"

namespace orvik::clipboard {
namespace {

struct ClipboardState {
  std::optional<std::u16string> block;
  bool busy = false;

  static ClipboardState from_fixture(const nlohmann::json& section) {
    ClipboardState state;
    const auto text_block = [](const std::string& text) {
      return text::utf8_to_utf16(text) + u'\0';
    };
    if (section.is_string()) state.block = text_block(section.get<std::string>());
    if (!section.is_object()) return state;
    state.busy = section.value("busy", false);
    if (section.contains("text")) state.block = text_block(section.value("text", std::string()));
    if (section.contains("units")) {
      std::u16string units;
      for (const uint16_t u : section.value("units", std::vector<uint16_t>()))
        units += static_cast<char16_t>(u);
      state.block = units;
    }
    return state;
  }
};

class StandinClipboard final : public ClipboardBackend {
 public:
  CoreResult<void> open() override {
    // ERROR_ACCESS_DENIED, as the system reports a clipboard held open by another window.
    if (state_.lock()->busy) return Err(CoreError::win32(hresult_from_win32(5), "OpenClipboard"));
    return {};
  }
  void close() override {}
  bool read_text_block(const std::function<void(std::u16string_view)>& read) override {
    auto s = state_.lock();
    if (!s->block) return false;
    read(*s->block);
    return true;
  }
  CoreResult<void> empty() override {
    state_.lock()->block.reset();
    return {};
  }
  CoreResult<void> place_text(std::u16string_view units) override {
    state_.lock()->block = std::u16string(units);
    standin::Desktop::instance().record(
        {{"kind", "clipboard"}, {"text", text::utf16_to_utf8(units.substr(0, units.size() - 1))}});
    return {};
  }

 private:
  standin::SectionState<ClipboardState> state_{"clipboard", &ClipboardState::from_fixture};
};

}  // namespace

ClipboardBackend& system_clipboard_backend() {
  static StandinClipboard* backend = new StandinClipboard();
  return *backend;
}

}  // namespace orvik::clipboard
