#include "cli/cli.hpp"

#include <array>
#include <cstdlib>

#include "core/system/console.hpp"

namespace orvik::cli {
namespace {

using VT = ValueType;
using P = Presence;

ArgSpec opt(std::string id, VT type = VT::Text, P presence = P::Optional, std::string help = {},
            std::string default_value = {}) {
  ArgSpec a;
  a.long_name = id;
  for (char& c : a.long_name) {
    if (c == '_') c = '-';
  }
  a.value_name = id;
  for (char& c : a.value_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  a.id = std::move(id);
  a.type = type;
  a.presence = presence;
  a.help = std::move(help);
  a.default_value = std::move(default_value);
  return a;
}

ArgSpec pos(std::string id, VT type = VT::Text, std::string help = {}) {
  ArgSpec a = opt(std::move(id), type, P::Required, std::move(help));
  a.long_name.clear();
  return a;
}

ArgSpec defaulted(std::string id, std::string value, std::string help = {}, VT type = VT::Text) {
  return opt(std::move(id), type, P::Defaulted, std::move(help), std::move(value));
}

CommandSpec sub(std::string name, std::string about, std::vector<ArgSpec> args = {}) {
  CommandSpec c;
  c.name = std::move(name);
  c.about = std::move(about);
  c.args = std::move(args);
  return c;
}

constexpr std::array<std::string_view, 24> kNames = {
    "click", "click-at", "type", "press", "hotkey", "screenshot", "launch", "list-windows",
    "focus-window", "window-state", "describe", "get-clipboard", "set-clipboard", "run", "see",
    "find", "act", "key", "window", "query", "snapshot", "serve", "doctor", "verify"};

// Adds the 24 subcommands in declaration order.
void augment_subcommands(CommandSpec& root) {
  const auto locators = [](std::vector<ArgSpec> extra) {
    std::vector<ArgSpec> a{opt("name"), opt("role"), opt("description"), opt("text")};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  ArgSpec mods = opt("mods", VT::TextList);
  ArgSpec snapshot_foreground =
      defaulted("foreground", "true", "Foreground window crop (default true)", VT::Flag);
  ArgSpec strict_cursor = defaulted(
      "strict_cursor", "false",
      "Also fail if the cursor position changed during the run (off by default because the "
      "human at the machine moves their own mouse)",
      VT::Flag);

  root.subcommands = {
      sub(std::string(kNames[0]), "Click a UI element by name or role", {opt("name"), opt("role")}),
      sub(std::string(kNames[1]), "Click at absolute screen coordinates",
          {pos("x", VT::I32), pos("y", VT::I32)}),
      sub(std::string(kNames[2]), "Type text into an element",
          {opt("name"), opt("role"), opt("text", VT::Text, P::Required)}),
      sub(std::string(kNames[3]), "Press a key: Enter, Tab, Escape, F5, ArrowUp, etc", {pos("key")}),
      sub(std::string(kNames[4]), "Press a hotkey combo. Example: orvik hotkey --mods Ctrl --key c",
          {mods, opt("key", VT::Text, P::Required)}),
      sub(std::string(kNames[5]), "Capture primary monitor to a PNG file",
          {defaulted("out", "orvik.png", "", VT::Path)}),
      sub(std::string(kNames[6]), "Launch an executable. Prints the PID", {pos("exe")}),
      sub(std::string(kNames[7]), "List visible top-level windows as JSON"),
      sub(std::string(kNames[8]), "Bring a window to the foreground by partial name match",
          {pos("name")}),
      sub(std::string(kNames[9]), "Set window state: maximize, minimize, restore, close",
          {pos("name"), pos("state")}),
      sub(std::string(kNames[10]),
          "Describe interactive elements in a window (or all windows) as JSON",
          {opt("window"),
           opt("since_seq", VT::U64, P::Optional, "Return only the delta since this sequence number")}),
      sub(std::string(kNames[11]), "Read the clipboard"),
      sub(std::string(kNames[12]), "Write text to the clipboard", {pos("text")}),
      sub(std::string(kNames[13]), "Execute a JSON intent file or stdin (pass `-` for stdin)",
          {pos("path", VT::Text, "Path to intent JSON, or `-` for stdin")}),
      sub(std::string(kNames[14]),
          "Describe the active screen's UI elements (lean alias for describe). mode=fast "
          "(default), full, delta",
          {defaulted("mode", "fast"), opt("window"), opt("since_seq", VT::U64)}),
      sub(std::string(kNames[15]),
          "Ground a target via the cascade: cache\u2192UIA\u2192OCR\u2192VLM. Returns center, rect, source",
          locators({defaulted("mode", "instant",
                              "Dispatch mode: instant (default), deliberate, instant_only")})),
      sub(std::string(kNames[16]),
          "Atomic find\u2192focus\u2192action in one call. action: click|type|double_click|right_click|hover",
          locators({opt("action", VT::Text, P::Required),
                    opt("text_input", VT::Text, P::Optional, "Text to type when action=type")})),
      sub(std::string(kNames[17]),
          "Key input. Single key: \"Enter\". Combo: \"Ctrl+C\". Hold: \"down:Shift\" / \"up:Shift\"",
          {pos("keys")}),
      sub(std::string(kNames[18]), "Window management. op: list|focus|state|launch",
          {defaulted("op", "list"), opt("name"), opt("state"), opt("exe")}),
      sub(std::string(kNames[19]),
          "Extract structured data from the screen via UIA name-matching + VLM fallback. Specify "
          "field names as a comma-separated list",
          {opt("fields", VT::Text, P::Required, "Comma-separated field names to extract"),
           opt("window")}),
      sub(std::string(kNames[20]),
          "Take a screenshot (lean alias). Output to --out file (PNG) or print JPEG base64 to stdout",
          {opt("out", VT::Path), snapshot_foreground}),
      sub(std::string(kNames[21]),
          "Start the orvik MCP stdio server. Executes the orvik-mcp binary found in PATH or "
          "adjacent to this binary. Communicates over stdio; there is no addr/port"),
      sub(std::string(kNames[22]),
          "Check that this machine can run Orvik. Reports PASS/WARN/FAIL per item. Exit code 1 if "
          "anything is FAIL. Run this before reporting a problem"),
      sub(std::string(kNames[23]),
          "Prove the product claims on this machine: background enforcement, concurrent tabs, "
          "latency budgets, a second server alongside, emergency stop, and an untouched "
          "foreground. Drives the real orvik-mcp server over stdio. Exit code 1 if any claim fails",
          {strict_cursor}),
  };
}

// Thrown only inside the conversion below, never past Cli::try_parse.
struct ConversionFailure {
  std::string message;
};

template <class T>
T required(Matches& m, const std::string& id) {
  std::optional<T> v = m.take<T>(id);
  if (!v) throw ConversionFailure{"the following required argument was not provided: " + id};
  return std::move(*v);
}

Commands convert(size_t index, Matches& m) {
  using namespace commands;
  const auto text = [&](const char* id) { return required<std::string>(m, id); };
  const auto maybe = [&](const char* id) { return m.take<std::string>(id); };
  switch (index) {
    case 0: { auto name = maybe("name"); return Click{name, maybe("role")}; }
    case 1: { const int32_t x = required<int32_t>(m, "x"); return ClickAt{x, required<int32_t>(m, "y")}; }
    case 2: { auto name = maybe("name"); auto role = maybe("role"); return Type{name, role, text("text")}; }
    case 3: return Press{text("key")};
    case 4: { auto mods = m.take_list("mods").value_or(std::vector<std::string>{}); return Hotkey{mods, text("key")}; }
    case 5: return Screenshot{required<std::filesystem::path>(m, "out")};
    case 6: return Launch{text("exe")};
    case 7: return ListWindows{};
    case 8: return FocusWindow{text("name")};
    case 9: { auto name = text("name"); return WindowState{name, text("state")}; }
    case 10: { auto window = maybe("window"); return Describe{window, m.take<uint64_t>("since_seq")}; }
    case 11: return GetClipboard{};
    case 12: return SetClipboard{text("text")};
    case 13: return Run{text("path")};
    case 14: { auto mode = text("mode"); auto window = maybe("window"); return See{mode, window, m.take<uint64_t>("since_seq")}; }
    case 15: {
      Find f;
      f.name = maybe("name"), f.role = maybe("role"), f.description = maybe("description");
      f.text = maybe("text"), f.mode = text("mode");
      return f;
    }
    case 16: {
      Act a;
      a.name = maybe("name"), a.role = maybe("role"), a.description = maybe("description");
      a.text = maybe("text"), a.action = text("action"), a.text_input = maybe("text_input");
      return a;
    }
    case 17: return Key{text("keys")};
    case 18: {
      Window w;
      w.op = text("op"), w.name = maybe("name"), w.state = maybe("state"), w.exe = maybe("exe");
      return w;
    }
    case 19: { auto fields = text("fields"); return Query{fields, maybe("window")}; }
    case 20: { auto out = m.take<std::filesystem::path>("out"); return Snapshot{out, required<bool>(m, "foreground")}; }
    case 21: return Serve{};
    case 22: return Doctor{};
    default: return Verify{required<bool>(m, "strict_cursor")};
  }
}

}  // namespace

std::string_view command_name(const Commands& command) { return kNames[command.index()]; }

CommandSpec Cli::command_spec() {
  CommandSpec root;
  root.name = "orvik";
  augment_subcommands(root);
  ArgSpec timeout = defaulted("timeout_ms", "5000", "Per-action timeout in milliseconds (default 5000)", VT::U64);
  timeout.global = true;
  ArgSpec verbose = defaulted("verbose", "false", "Print verbose tracing to stderr", VT::Flag);
  verbose.global = true;
  root.args = {timeout, verbose};
  root.about = "Windows desktop automation - UIA + SendInput, no CDP, MCP-native";
  root.long_about =
      "Automate Windows apps via UI Automation and SendInput.\n"
      "Use subcommands for one-shot actions or `run` to execute a JSON intent.";
  root.version = ORVIK_VERSION;
  root.subcommand_required = true;
  root.help_when_no_args = true;
  return root;
}

std::variant<Cli, ParseExit> Cli::try_parse(const std::vector<Arg>& args) {
  const CommandSpec grammar = command_spec();
  std::variant<Matches, ParseExit> matched = match(grammar, args);
  if (auto* exit = std::get_if<ParseExit>(&matched)) return std::move(*exit);
  Matches& m = std::get<Matches>(matched);
  std::vector<std::string> path{grammar.name};
  try {
    if (!m.subcommand) throw ConversionFailure{"a subcommand is required but one was not provided"};
    path.push_back(m.subcommand_name);
    size_t index = 0;
    while (index < kNames.size() && kNames[index] != m.subcommand_name) ++index;
    if (index == kNames.size()) {
      throw ConversionFailure{"the subcommand '" + m.subcommand_name + "' wasn't recognized"};
    }
    Commands command = convert(index, *m.subcommand);
    const uint64_t timeout_ms = required<uint64_t>(m, "timeout_ms");
    const bool verbose = required<bool>(m, "verbose");
    return Cli{std::move(command), timeout_ms, verbose};
  } catch (const ConversionFailure& failure) {
    return usage_error(command_spec(), path, failure.message);
  }
}

Cli Cli::parse(const std::vector<Arg>& args) {
  std::variant<Cli, ParseExit> parsed = try_parse(args);
  if (auto* cli = std::get_if<Cli>(&parsed)) return std::move(*cli);
  const ParseExit& exit = std::get<ParseExit>(parsed);
  if (!exit.out.empty()) console::print(exit.out);
  if (!exit.err.empty()) (void)console::write_all(console::Stream::Err, exit.err);
  std::exit(exit.status);
}

}  // namespace orvik::cli
