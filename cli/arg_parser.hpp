#pragma once
// A small declarative argument parser: the program declares commands and arguments as data,
// the parser matches the process arguments against them and renders help, version and
// usage errors. Long options only (plus -h/-V), no abbreviations, no negative-number
// exception: a value that begins with a hyphen must follow "--" or be attached with "=".
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvik::cli {

enum class ValueType { Text, Path, I32, U64, Flag, TextList };
enum class Presence { Optional, Required, Defaulted };

struct ArgSpec {
  std::string id;          // the field name
  std::string long_name;   // empty for a positional argument
  std::string value_name;  // shown as <VALUE_NAME>
  ValueType type = ValueType::Text;
  Presence presence = Presence::Optional;
  std::string default_value;
  std::string help;
  bool global = false;  // accepted before the subcommand and among its arguments

  bool positional() const { return long_name.empty(); }
};

struct CommandSpec {
  std::string name;
  std::string version;
  std::string about;
  std::string long_about;
  std::vector<ArgSpec> args;
  std::vector<CommandSpec> subcommands;
  bool subcommand_required = false;
  bool help_when_no_args = false;
};

// One process argument. On Windows it is WTF-8 (unpaired surrogates kept so that paths round
// trip), elsewhere the raw bytes; `unicode` says whether it is valid Unicode text.
struct Arg {
  std::string text;
  bool unicode = true;
};
std::vector<Arg> args_from_utf8(const std::vector<std::string>& texts);

using Value = std::variant<std::string, int32_t, uint64_t, bool, std::filesystem::path>;

struct Matches {
  std::map<std::string, std::vector<Value>, std::less<>> values;
  std::string subcommand_name;
  std::unique_ptr<Matches> subcommand;

  // Typed retrieval by id; takes the value(s) out of the matches.
  template <class T>
  std::optional<T> take(const std::string& id) {
    auto it = values.find(id);
    if (it == values.end() || it->second.empty()) return std::nullopt;
    T v = std::get<T>(std::move(it->second.front()));
    values.erase(it);
    return v;
  }
  std::optional<std::vector<std::string>> take_list(const std::string& id);
};

// What the parser answers instead of matches: help, version or a usage error, with the
// text for each stream and the exit status.
struct ParseExit {
  int status = 0;
  std::string out;
  std::string err;
};

std::variant<Matches, ParseExit> match(const CommandSpec& root, const std::vector<Arg>& args);

// The parser's error form (message, usage line, hint) for `command_path` (e.g. {"orvik",
// "click"}), as a usage-error exit.
ParseExit usage_error(const CommandSpec& root, const std::vector<std::string>& command_path,
                      const std::string& message);

}  // namespace orvik::cli
