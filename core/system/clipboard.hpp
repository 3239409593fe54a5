#pragma once
// Unicode text (CF_UNICODETEXT) on the clipboard, read and replaced.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace orvik::clipboard {

inline constexpr size_t kReadLimitUnits = 10'000'000;

// The text of a clipboard block: the units before the first zero, looking no further than the
// block itself or the read limit, with unpaired surrogates as U+FFFD.
std::string text_from_block(std::u16string_view block);

// The system calls of the clipboard. Errors carry the failing call as their context.
class ClipboardBackend {
 public:
  virtual ~ClipboardBackend() = default;
  [[nodiscard]] virtual CoreResult<void> open() = 0;
  virtual void close() = 0;
  // Hands the locked CF_UNICODETEXT block (its whole allocation) to `read`; false when the
  // clipboard holds no text or it cannot be locked.
  virtual bool read_text_block(const std::function<void(std::u16string_view)>& read) = 0;
  [[nodiscard]] virtual CoreResult<void> empty() = 0;
  // Allocates a block, copies the units (terminating zero included) and hands it to the
  // clipboard; the block is freed again when that fails.
  [[nodiscard]] virtual CoreResult<void> place_text(std::u16string_view units) = 0;
};

ClipboardBackend& system_clipboard_backend();

[[nodiscard]] CoreResult<std::string> get_clipboard_text(
    ClipboardBackend& backend = system_clipboard_backend());
[[nodiscard]] CoreResult<void> set_clipboard_text(
    std::string_view text, ClipboardBackend& backend = system_clipboard_backend());

}  // namespace orvik::clipboard
