#pragma once
// The parsed command line: one subcommand and the two global options.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/arg_parser.hpp"

namespace orvik::cli {

namespace commands {
struct Click {
  std::optional<std::string> name, role;
};
struct ClickAt {
  int32_t x = 0, y = 0;
};
struct Type {
  std::optional<std::string> name, role;
  std::string text;
};
struct Press {
  std::string key;
};
struct Hotkey {
  std::vector<std::string> mods;
  std::string key;
};
struct Screenshot {
  std::filesystem::path out;
};
struct Launch {
  std::string exe;
};
struct ListWindows {};
struct FocusWindow {
  std::string name;
};
struct WindowState {
  std::string name, state;
};
struct Describe {
  std::optional<std::string> window;
  std::optional<uint64_t> since_seq;
};
struct GetClipboard {};
struct SetClipboard {
  std::string text;
};
struct Run {
  std::string path;
};
struct See {
  std::string mode;
  std::optional<std::string> window;
  std::optional<uint64_t> since_seq;
};
struct Find {
  std::optional<std::string> name, role, description, text;
  std::string mode;
};
struct Act {
  std::optional<std::string> name, role, description, text;
  std::string action;
  std::optional<std::string> text_input;
};
struct Key {
  std::string keys;
};
struct Window {
  std::string op;
  std::optional<std::string> name, state, exe;
};
struct Query {
  std::string fields;
  std::optional<std::string> window;
};
struct Snapshot {
  std::optional<std::filesystem::path> out;
  bool foreground = true;
};
struct Serve {};
struct Doctor {};
struct Verify {
  bool strict_cursor = false;
};
}  // namespace commands

// The 24 subcommands, in declaration order (the order of the help listing).
using Commands =
    std::variant<commands::Click, commands::ClickAt, commands::Type, commands::Press,
                 commands::Hotkey, commands::Screenshot, commands::Launch, commands::ListWindows,
                 commands::FocusWindow, commands::WindowState, commands::Describe,
                 commands::GetClipboard, commands::SetClipboard, commands::Run, commands::See,
                 commands::Find, commands::Act, commands::Key, commands::Window, commands::Query,
                 commands::Snapshot, commands::Serve, commands::Doctor, commands::Verify>;

// The subcommand name of an alternative ("click-at" for ClickAt).
std::string_view command_name(const Commands& command);

struct Cli {
  Commands command;
  uint64_t timeout_ms = 5000;
  bool verbose = false;

  // The grammar, built afresh on each call.
  static CommandSpec command_spec();
  // Parses the process arguments; help, version and usage errors come back as an exit.
  static std::variant<Cli, ParseExit> try_parse(const std::vector<Arg>& args);
  // As try_parse, but writes the parser's answer and ends the process when there is one.
  static Cli parse(const std::vector<Arg>& args);
};

}  // namespace orvik::cli
