// Process creation on the stand-in desktop, from the fixture:
//   "programs": ["C:\\Windows\\notepad.exe", ...]      program files that exist
//   "search_path": ["C:\\Windows", ...]                folders searched for a bare name
//   "app_paths": {"current_user": {"tool.exe": "C:\\..."}, "local_machine": {...}}
// A command line is resolved as the system does without an application name: a quoted
// program, otherwise the shortest part before a blank that names a program, ".exe" added to a
// name without extension. A start records {"kind":"launch","program","command_line","pid"}.
#include <nlohmann/json.hpp>

#include "core/process/manager.hpp"
#include "core/standin/desktop.hpp"
#include "core/text/unicode.hpp"

namespace orvik::process {
namespace {

constexpr uint32_t kErrorFileNotFound = 2;

struct ProcessState {
  nlohmann::json fixture;
  uint32_t next_pid = 1000;

  static ProcessState from_fixture(const nlohmann::json&) {
    auto& desktop = standin::Desktop::instance();
    return {{{"programs", desktop.section("programs")},
             {"search_path", desktop.section("search_path")},
             {"app_paths", desktop.section("app_paths")}}};
  }

  std::vector<std::string> list(const char* name) const {
    const nlohmann::json& v = fixture[name];
    return v.is_array() ? v.get<std::vector<std::string>>() : std::vector<std::string>();
  }

  std::optional<std::string> program(std::string_view path) const {
    for (const std::string& p : list("programs")) {
      if (text::to_lower(p) == text::to_lower(path)) return p;
    }
    return std::nullopt;
  }

  std::optional<std::string> resolve(std::string name) const {
    const size_t last = name.find_last_of("\\/");
    if (name.find('.', last == std::string::npos ? 0 : last) == std::string::npos) name += ".exe";
    if (last != std::string::npos) return program(name);
    for (const std::string& dir : list("search_path")) {
      if (auto found = program(dir + "\\" + name)) return found;
    }
    return std::nullopt;
  }
};

class StandinProcess final : public ProcessBackend {
 public:
  Result<uint32_t, uint32_t> create_process(std::u16string command_line) override {
    auto s = state_.lock();
    const std::string line = text::utf16_to_utf8(command_line);
    std::optional<std::string> program;
    if (!line.empty() && line.front() == '"') {
      program = s->resolve(line.substr(1, line.find('"', 1) - 1));
    } else {
      for (size_t end = line.find_first_of(" \t"); !program;
           end = line.find_first_of(" \t", end + 1)) {
        if (end != 0) program = s->resolve(line.substr(0, end));
        if (end == std::string::npos) break;
      }
    }
    if (!program) return Err(hresult_from_win32(kErrorFileNotFound));
    const uint32_t pid = s->next_pid++;
    standin::Desktop::instance().record(
        {{"kind", "launch"}, {"program", *program}, {"command_line", line}, {"pid", pid}});
    return pid;
  }

  std::optional<std::u16string> default_value(Hive hive, std::u16string_view key) override {
    auto s = state_.lock();
    const std::string name = text::utf16_to_utf8(key.substr(kAppPathsKey.size()));
    const nlohmann::json& hive_paths =
        s->fixture["app_paths"][hive == Hive::CurrentUser ? "current_user" : "local_machine"];
    if (!hive_paths.is_object()) return std::nullopt;
    for (const auto& [registered, value] : hive_paths.items()) {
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
    return state_.lock()->program(text::utf16_to_utf8(path)).has_value();
  }

 private:
  standin::SectionState<ProcessState> state_{"programs", &ProcessState::from_fixture};
};

}  // namespace

ProcessBackend& system_process_backend() {
  static StandinProcess* backend = new StandinProcess();
  return *backend;
}

}  // namespace orvik::process
