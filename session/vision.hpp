#pragma once
// The vision-model clients: provider and key selection from the environment, the request and
// reply records of the Anthropic Messages and OpenAI-compatible chat-completions formats, the
// locate, badge and field-extraction requests, and the sending rule with its one retry.
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ground/types.hpp"
#include "session/error.hpp"
#include "session/http_client.hpp"

namespace orvik {

enum class VisionProvider : uint8_t { OpenAiCompat, Anthropic };

inline constexpr std::string_view kNvidiaEndpoint =
    "https://integrate.api.nvidia.com/v1/chat/completions";
inline constexpr std::string_view kAnthropicEndpoint = "https://api.anthropic.com/v1/messages";
inline constexpr std::string_view kVisionUserAgent = "orvik-vision/0.6.0";
inline constexpr std::string_view kLocateSystemPrompt =
    "You are a precise UI element locator. Always respond with a single-line JSON object. No "
    "prose, no explanation, no markdown.";

// Set, valid Unicode and not blank after trimming White_Space.
bool env_nonblank(const char* name);

SessionResult<VisionProvider> vision_provider();
// The trimmed key; empty for a keyless local server named by ORVIK_VISION_BASE_URL.
SessionResult<std::string> openai_compat_key();
std::chrono::milliseconds vlm_timeout();

// The HTTP client every vision request of the process shares, with the endpoints it uses.
struct VisionClient {
  std::unique_ptr<http::Backend> backend;
  std::chrono::milliseconds timeout{8000};
  std::string user_agent{kVisionUserAgent};
  std::string default_openai_endpoint{kNvidiaEndpoint};
  std::string anthropic_endpoint{kAnthropicEndpoint};
};

// Built at the first call with vlm_timeout(); a backend that cannot be built is fatal.
VisionClient& vision_client();

std::string base64_encode(std::span<const uint8_t> bytes);

// How an image sent to the model relates to the screen.
struct CropMapping {
  int32_t left = 0;
  int32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t img_w = 0;
  uint32_t img_h = 0;
};

Point image_to_screen(const CropMapping& crop, Point image_point);

std::string locate_prompt(std::string_view description, uint32_t width, uint32_t height);
std::optional<Point> parse_vlm_response(std::string_view reply, uint32_t width, uint32_t height);
std::string som_prompt(std::string_view description, std::span<const std::string> labels);
std::optional<uint32_t> parse_badge_reply(std::string_view reply, size_t badge_count);
std::string extract_prompt(std::span<const std::string> fields);
SessionResult<nlohmann::json> parse_extract_reply(std::string_view reply,
                                                  std::span<const std::string> fields);

// Request bodies, compact JSON.
std::string openai_body(std::string_view model, std::string_view prompt,
                        std::span<const uint8_t> jpeg, uint32_t max_tokens);
std::string anthropic_body(std::string_view model, std::string_view prompt,
                           std::span<const uint8_t> jpeg, uint32_t max_tokens);

// Reply records; a body that cannot be read is "error decoding response body".
struct OaiReply {
  std::vector<std::string> choice_contents;
};
struct AntReply {
  struct Block {
    std::string type;
    std::string text;
  };
  std::vector<Block> content;
};
std::optional<OaiReply> read_oai_reply(std::string_view body);
std::optional<AntReply> read_ant_reply(std::string_view body);

// Sends the request once more, at once, after a connect error or a 5xx reply.
SessionResult<std::unique_ptr<http::Response>> send_with_retry(VisionClient& client,
                                                               const http::Request& request,
                                                               std::string_view label);

// The three requests. The overloads without a client use vision_client().
SessionResult<std::optional<Point>> vision_locate(VisionClient& client,
                                                  std::string_view description,
                                                  std::span<const uint8_t> jpeg, uint32_t width,
                                                  uint32_t height);
SessionResult<std::optional<Point>> vision_locate(std::string_view description,
                                                  std::span<const uint8_t> jpeg, uint32_t width,
                                                  uint32_t height);
SessionResult<std::optional<uint32_t>> vision_pick_badge(VisionClient& client,
                                                         std::string_view description,
                                                         std::span<const uint8_t> jpeg,
                                                         std::span<const std::string> labels);
SessionResult<std::optional<uint32_t>> vision_pick_badge(std::string_view description,
                                                         std::span<const uint8_t> jpeg,
                                                         std::span<const std::string> labels);
SessionResult<nlohmann::json> vision_extract(VisionClient& client,
                                             std::span<const std::string> fields,
                                             std::span<const uint8_t> jpeg);
SessionResult<nlohmann::json> vision_extract(std::span<const std::string> fields,
                                             std::span<const uint8_t> jpeg);

}  // namespace orvik
