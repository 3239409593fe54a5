// screenshot and snapshot.
#include "cli/command_support.hpp"
#include "core/capture/capture.hpp"
#include "core/system/file.hpp"
#include "session/session.hpp"
#include "session/vision.hpp"

namespace orvik::cli {
namespace {

constexpr uint32_t kSnapshotMaxDim = 768;
constexpr uint8_t kSnapshotQuality = 75;

CommandResult write_and_report(Output& out, const std::filesystem::path& path,
                               const std::vector<uint8_t>& bytes) {
  if (Result<void, std::string> written = file::write_all(path, bytes); !written) {
    return Err(std::move(written).error());
  }
  out.line(file_write_line(bytes.size(), path));
  return {};
}

}  // namespace

CommandResult run_subcommand(Session& session, Output& out, commands::Screenshot command) {
  const SessionResult<std::vector<uint8_t>> png = session.screenshot();
  if (!png) return Err(png.error().message());
  return write_and_report(out, command.out, *png);
}

CommandResult run_subcommand(Session& session, Output& out, commands::Snapshot command) {
  capture::CaptureOptions options;
  if (command.foreground) options.rect = session.platform().windows.foreground_window_rect();
  options.max_dim = kSnapshotMaxDim;
  options.jpeg_quality = kSnapshotQuality;
  const SessionResult<std::vector<uint8_t>> jpeg = session.screenshot_region(options);
  if (!jpeg) return Err(jpeg.error().message());
  if (command.out) return write_and_report(out, *command.out, *jpeg);
  out.line(snapshot_line(base64_encode(*jpeg), jpeg->size()));
  return {};
}

}  // namespace orvik::cli
