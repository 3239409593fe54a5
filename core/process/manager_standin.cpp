// Process creation on the stand-in desktop, from the model's "programs", "search_path" and
// "app_paths" (documented in core/standin/desktop.hpp). A command line is resolved as the
// system does without an application name: a quoted program, otherwise the shortest part
// before a blank that names a program, ".exe" added to a name without extension. A start
// records {"kind":"launch","program","command_line","pid"} and opens the program's window, if
// the fixture gives it one.
#include "core/process/manager.hpp"
#include "core/standin/desktop.hpp"
#include "core/text/unicode.hpp"

namespace orvik::process {
namespace {

constexpr uint32_t kErrorFileNotFound = 2;

const standin::Program* program(standin::Model& model, std::string_view path) {
  for (const standin::Program& p : model.programs) {
    if (text::to_lower(p.path) == text::to_lower(path)) return &p;
  }
  return nullptr;
}

const standin::Program* resolve(standin::Model& model, std::string name) {
  const size_t last = name.find_last_of("\\/");
  if (name.find('.', last == std::string::npos ? 0 : last) == std::string::npos) name += ".exe";
  if (last != std::string::npos) return program(model, name);
  for (const std::string& dir : model.search_path) {
    if (const standin::Program* found = program(model, dir + "\\" + name)) return found;
  }
  return nullptr;
}

class StandinProcess final : public ProcessBackend {
 public:
  Result<uint32_t, uint32_t> create_process(std::u16string command_line) override {
    auto model = standin::Desktop::instance().lock();
    const std::string line = text::utf16_to_utf8(command_line);
    const standin::Program* found = nullptr;
    if (!line.empty() && line.front() == '"') {
      found = resolve(*model, line.substr(1, line.find('"', 1) - 1));
    } else {
      for (size_t end = line.find_first_of(" \t"); found == nullptr;
           end = line.find_first_of(" \t", end + 1)) {
        if (end != 0) found = resolve(*model, line.substr(0, end));
        if (end == std::string::npos) break;
      }
    }
    if (found == nullptr) return Err(hresult_from_win32(kErrorFileNotFound));
    const uint32_t pid = model->next_pid++;
    model->record(
        {{"kind", "launch"}, {"program", found->path}, {"command_line", line}, {"pid", pid}});
    if (!found->window.is_null()) model->open(found->window, pid);
    return pid;
  }

  std::optional<std::u16string> default_value(Hive hive, std::u16string_view key) override {
    auto model = standin::Desktop::instance().lock();
    const std::string name = text::utf16_to_utf8(key.substr(kAppPathsKey.size()));
    const auto hive_paths =
        model->app_paths.find(hive == Hive::CurrentUser ? "current_user" : "local_machine");
    if (hive_paths == model->app_paths.end() || !hive_paths->is_object()) return std::nullopt;
    for (const auto& [registered, value] : hive_paths->items()) {
      // Registry key names compare without regard to case.
      if (text::to_lower(registered) == text::to_lower(name) && value.is_string()) {
        std::u16string units = text::utf8_to_utf16(value.get<std::string>());
        if (units.empty()) return std::nullopt;
        return units + u'\0';
      }
    }
    return std::nullopt;
  }

  bool is_file(std::u16string_view path) override {
    auto model = standin::Desktop::instance().lock();
    return program(*model, text::utf16_to_utf8(path)) != nullptr;
  }
};

}  // namespace

ProcessBackend& system_process_backend() {
  static StandinProcess* backend = new StandinProcess();
  return *backend;
}

}  // namespace orvik::process
