#pragma once
// Text that a vision server or model wrote (an error body, a reply) on its way into a message
// or a log line. A gateway may echo the request's headers, so the API key can come back in
// it, and terminal control sequences in it would reach the user's terminal raw.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace orvik {

// Every configured key value (ORVIK_VISION_API_KEY, OPENAI_API_KEY, NVIDIA_API_KEY,
// ANTHROPIC_API_KEY) replaced by "***", then the first `max_chars` characters kept, then
// control characters other than line feed and tab escaped as \u{..}.
std::string shown_server_text(std::string_view text, size_t max_chars);

// The same with the secrets given.
std::string shown_server_text(std::string_view text, size_t max_chars,
                              std::span<const std::string> secrets);

}  // namespace orvik
