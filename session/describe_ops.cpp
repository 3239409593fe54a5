// Reading the screen for the agent without acting on it: the element listing, the mirror
// delta and field extraction. None of them is blocked by the emergency stop.
#include "core/log.hpp"
#include "session/blocking.hpp"
#include "session/core_result.hpp"
#include "session/session.hpp"

namespace orvik {
namespace {

constexpr uint32_t kExtractMaxDim = 1024;
constexpr uint8_t kExtractJpegQuality = 80;

}  // namespace

SessionResult<std::vector<uia::ElementRecord>> Session::describe(
    std::optional<std::string_view> title) {
  return lift(uia::describe_window(*automation_, platform_.windows, title));
}

SessionResult<MirrorDelta> Session::describe_since(std::optional<uint64_t> since) {
  Result<MirrorDelta, CacheError> delta = mirror_.query(since);
  if (!delta) return Err(SessionError::from_cache(delta.error()));
  return std::move(delta).value();
}

SessionResult<nlohmann::json> Session::extract_fields(std::span<const std::string> fields,
                                                      std::optional<Rect> region) {
  if (fields.empty()) return nlohmann::json::object();
  if (!region) region = platform_.windows.foreground_window_rect();
  const capture::CaptureOptions options{region, kExtractMaxDim, kExtractJpegQuality};
  ScreenCapture& capture = platform_.capture;
  SessionResult<capture::Bytes> jpeg =
      run_blocking(blocking_pool(), [&capture, options] { return capture.encoded(options); });
  if (!jpeg) return Err(std::move(jpeg).error());
  return platform_.extract_fields(fields, *jpeg);
}

}  // namespace orvik
