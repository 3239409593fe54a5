// The clipboard of the stand-in desktop: a view of the model's clipboard (the "clipboard"
// section of the fixture, documented in core/standin/desktop.hpp). A write replaces the text
// that later reads see and records {"kind":"clipboard","text":...}.
#include "core/standin/desktop.hpp"
#include "core/system/clipboard.hpp"
#include "core/text/unicode.hpp"

namespace orvik::clipboard {
namespace {

class StandinClipboard final : public ClipboardBackend {
 public:
  CoreResult<void> open() override {
    // ERROR_ACCESS_DENIED, as the system reports a clipboard held open by another window.
    if (standin::Desktop::instance().lock()->clipboard_busy) {
      return Err(CoreError::win32(hresult_from_win32(5), "OpenClipboard"));
    }
    return {};
  }
  void close() override {}
  bool read_text_block(const std::function<void(std::u16string_view)>& read) override {
    std::optional<std::u16string> block = standin::Desktop::instance().lock()->clipboard;
    if (!block) return false;
    read(*block);
    return true;
  }
  CoreResult<void> empty() override {
    standin::Desktop::instance().lock()->clipboard.reset();
    return {};
  }
  CoreResult<void> place_text(std::u16string_view units) override {
    auto model = standin::Desktop::instance().lock();
    model->clipboard = std::u16string(units);
    model->record(
        {{"kind", "clipboard"}, {"text", text::utf16_to_utf8(units.substr(0, units.size() - 1))}});
    return {};
  }
};

}  // namespace

ClipboardBackend& system_clipboard_backend() {
  static StandinClipboard* backend = new StandinClipboard();
  return *backend;
}

}  // namespace orvik::clipboard
