/*
 * Starts programs through a ProcessBackend. launch first runs the text as a command line, with its
 * leading program path quoted if it has blanks. Only when that fails for a name without slashes
 * does it look the name up under App Paths, current user before local machine. quote_program_path
 * tries prefixes from longest to shortest and quotes the first that names an existing file.
 */
#include "core/process/manager.hpp"

#include "core/log.hpp"
#include "core/text/unicode.hpp"

namespace orvik::process {
namespace {

bool ends_with_exe(std::string_view s) {
  if (s.size() < 4) return false;
  std::string tail(s.substr(s.size() - 4));
  // Only ASCII capitals are lowered, so "APP.EXE" and "app.Exe" both match.
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return tail == ".exe";
}

std::optional<std::string> app_path(std::string_view exe, ProcessBackend& backend) {
  const std::string name = ends_with_exe(exe) ? std::string(exe) : std::string(exe) + ".exe";
  const std::u16string key = std::u16string(kAppPathsKey) + text::utf8_to_utf16(name);
  for (const Hive hive : {Hive::CurrentUser, Hive::LocalMachine}) {
    const std::optional<std::u16string> value = backend.default_value(hive, key);
    if (!value) continue;
    // The value can end in a zero unit and padding; the text stops at the first zero unit.
    const std::u16string_view units(value->data(), value->find(u'\0') == std::u16string::npos
                                                       ? value->size()
                                                       : value->find(u'\0'));
    const std::string path(text::trim_white_space(text::utf16_to_utf8(units)));
    // An empty or blank entry falls through to the next hive, so a blank current-user entry yields
    // to the machine's.
    if (!path.empty()) return path;
  }
  return std::nullopt;
}

}  // namespace

std::string quote_program_path(std::string_view command_line, ProcessBackend& backend) {
  constexpr std::string_view kBlanks = " \t";
  if (command_line.empty() || command_line.front() == '"') return std::string(command_line);
  // Longest first: the whole text, then each part before a blank, while the part has blanks.
  for (size_t end = command_line.size();
       end != std::string_view::npos &&
       command_line.substr(0, end).find_first_of(kBlanks) != std::string_view::npos;
       end = command_line.find_last_of(kBlanks, end - 1)) {
    // Only candidates with a separator count, so a bare name is never quoted. For C:\A B\c.exe -x
    // the whole text is tried first, then C:\A B\c.exe, which is returned quoted and followed by "
    // -x".
    const std::string_view program = command_line.substr(0, end);
    if (program.find_first_of("\\/") != std::string_view::npos &&
        backend.is_file(text::utf8_to_utf16(program))) {
      return "\"" + std::string(program) + "\"" + std::string(command_line.substr(end));
    }
  }
  return std::string(command_line);
}

CoreResult<uint32_t> spawn_command_line(std::string_view command_line, ProcessBackend& backend) {
  Result<uint32_t, uint32_t> created = backend.create_process(text::utf8_to_utf16(command_line));
  if (!created) return Err(CoreError::win32(created.error(), "CreateProcessW"));
  return created.value();
}

CoreResult<uint32_t> launch(std::string_view exe, ProcessBackend& backend) {
  CoreResult<uint32_t> first = spawn_command_line(quote_program_path(exe, backend), backend);
  // A success or any path ends here; a failed lookup also returns this first error.
  if (first || exe.find_first_of("\\/") != std::string_view::npos) return first;
  const std::optional<std::string> resolved = app_path(exe, backend);
  if (!resolved) return first;
  ORVIK_DEBUG("orvik_core::process::manager", "launch: resolved via App Paths",
              {"exe", log::dbg(exe)}, {"resolved", log::dbg(*resolved)});
  // A resolved path with blanks is quoted unless already quoted, so the system runs that file and
  // not a shorter prefix.
  const bool quote = resolved->find(' ') != std::string::npos && resolved->front() != '"';
  return spawn_command_line(quote ? "\"" + *resolved + "\"" : *resolved, backend);
}

}  // namespace orvik::process
