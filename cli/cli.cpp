#include "cli/cli.hpp"

#include <array>
#include <cstdlib>
#include <tuple>
#include <type_traits>
#include <utility>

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

std::string text(Matches& m, const char* id) {
  return required<std::string>(m, id);
}
std::optional<std::string> maybe(Matches& m, const char* id) {
  return m.take<std::string>(id);
}

std::vector<ArgSpec> locators(std::vector<ArgSpec> extra) {
  std::vector<ArgSpec> a{opt("name"), opt("role"), opt("description"), opt("text")};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// One subcommand: its name, about text, arguments and the conversion of its matches into
// its alternative. The conversion's return type names the alternative, and the table below
// must list the alternatives in the order of `Commands`.
template <class C>
struct Def {
  using Command = C;
  std::string_view name;
  std::string_view about;
  std::vector<ArgSpec> (*args)();
  C (*read)(Matches&);
};

using namespace commands;

constexpr std::tuple kCommands{
    Def<Click>{"click", "Click a UI element by name or role",
               [] {
                 return std::vector{opt("name"), opt("role")};
               },
               [](Matches& m) {
                 auto name = maybe(m, "name");
                 return Click{name, maybe(m, "role")};
               }},
    Def<ClickAt>{"click-at", "Click at absolute screen coordinates",
                 [] {
                   return std::vector{pos("x", VT::I32), pos("y", VT::I32)};
                 },
                 [](Matches& m) {
                   const int32_t x = required<int32_t>(m, "x");
                   return ClickAt{x, required<int32_t>(m, "y")};
                 }},
    Def<Type>{"type", "Type text into an element",
              [] {
                return std::vector{opt("name"), opt("role"), opt("text", VT::Text, P::Required)};
              },
              [](Matches& m) {
                auto name = maybe(m, "name");
                auto role = maybe(m, "role");
                return Type{name, role, text(m, "text")};
              }},
    Def<Press>{"press", "Press a key: Enter, Tab, Escape, F5, ArrowUp, etc",
               [] { return std::vector{pos("key")}; },
               [](Matches& m) { return Press{text(m, "key")}; }},
    Def<Hotkey>{"hotkey", "Press a hotkey combo. Example: orvik hotkey --mods Ctrl --key c",
                [] {
                  return std::vector{opt("mods", VT::TextList), opt("key", VT::Text, P::Required)};
                },
                [](Matches& m) {
                  auto mods = m.take_list("mods").value_or(std::vector<std::string>{});
                  return Hotkey{mods, text(m, "key")};
                }},
    Def<Screenshot>{
        "screenshot", "Capture primary monitor to a PNG file",
        [] { return std::vector{defaulted("out", "orvik.png", "", VT::Path)}; },
        [](Matches& m) { return Screenshot{required<std::filesystem::path>(m, "out")}; }},
    Def<Launch>{"launch", "Launch an executable. Prints the PID",
                [] { return std::vector{pos("exe")}; },
                [](Matches& m) { return Launch{text(m, "exe")}; }},
    Def<ListWindows>{"list-windows", "List visible top-level windows as JSON",
                     [] { return std::vector<ArgSpec>{}; }, [](Matches&) { return ListWindows{}; }},
    Def<FocusWindow>{"focus-window", "Bring a window to the foreground by partial name match",
                     [] { return std::vector{pos("name")}; },
                     [](Matches& m) { return FocusWindow{text(m, "name")}; }},
    Def<WindowState>{"window-state", "Set window state: maximize, minimize, restore, close",
                     [] {
                       return std::vector{pos("name"), pos("state")};
                     },
                     [](Matches& m) {
                       auto name = text(m, "name");
                       return WindowState{name, text(m, "state")};
                     }},
    Def<Describe>{"describe", "Describe interactive elements in a window (or all windows) as JSON",
                  [] {
                    return std::vector{opt("window"),
                                       opt("since_seq", VT::U64, P::Optional,
                                           "Return only the delta since this sequence number")};
                  },
                  [](Matches& m) {
                    auto window = maybe(m, "window");
                    return Describe{window, m.take<uint64_t>("since_seq")};
                  }},
    Def<GetClipboard>{"get-clipboard", "Read the clipboard", [] { return std::vector<ArgSpec>{}; },
                      [](Matches&) { return GetClipboard{}; }},
    Def<SetClipboard>{"set-clipboard", "Write text to the clipboard",
                      [] { return std::vector{pos("text")}; },
                      [](Matches& m) { return SetClipboard{text(m, "text")}; }},
    Def<Run>{
        "run", "Execute a JSON intent file or stdin (pass `-` for stdin)",
        [] { return std::vector{pos("path", VT::Text, "Path to intent JSON, or `-` for stdin")}; },
        [](Matches& m) { return Run{text(m, "path")}; }},
    Def<See>{
        "see",
        "Describe the active screen's UI elements (lean alias for describe). mode=fast "
        "(default), full, delta",
        [] {
          return std::vector{defaulted("mode", "fast"), opt("window"), opt("since_seq", VT::U64)};
        },
        [](Matches& m) {
          auto mode = text(m, "mode");
          auto window = maybe(m, "window");
          return See{mode, window, m.take<uint64_t>("since_seq")};
        }},
    Def<Find>{"find",
              "Ground a target via the cascade: cache\u2192UIA\u2192OCR\u2192VLM. Returns center, "
              "rect, source",
              [] {
                return locators(
                    {defaulted("mode", "instant",
                               "Dispatch mode: instant (default), deliberate, instant_only")});
              },
              [](Matches& m) {
                Find f;
                f.name = maybe(m, "name"), f.role = maybe(m, "role");
                f.description = maybe(m, "description"), f.text = maybe(m, "text");
                f.mode = text(m, "mode");
                return f;
              }},
    Def<Act>{"act",
             "Atomic find\u2192focus\u2192action in one call. action: "
             "click|type|double_click|right_click|hover",
             [] {
               return locators(
                   {opt("action", VT::Text, P::Required),
                    opt("text_input", VT::Text, P::Optional, "Text to type when action=type")});
             },
             [](Matches& m) {
               Act a;
               a.name = maybe(m, "name"), a.role = maybe(m, "role");
               a.description = maybe(m, "description"), a.text = maybe(m, "text");
               a.action = text(m, "action"), a.text_input = maybe(m, "text_input");
               return a;
             }},
    Def<Key>{
        "key",
        "Key input. Single key: \"Enter\". Combo: \"Ctrl+C\". Hold: \"down:Shift\" / \"up:Shift\"",
        [] { return std::vector{pos("keys")}; }, [](Matches& m) { return Key{text(m, "keys")}; }},
    Def<Window>{
        "window", "Window management. op: list|focus|state|launch",
        [] {
          return std::vector{defaulted("op", "list"), opt("name"), opt("state"), opt("exe")};
        },
        [](Matches& m) {
          Window w;
          w.op = text(m, "op"), w.name = maybe(m, "name");
          w.state = maybe(m, "state"), w.exe = maybe(m, "exe");
          return w;
        }},
    Def<Query>{"query",
               "Extract structured data from the screen via UIA name-matching + VLM fallback. "
               "Specify field names as a comma-separated list",
               [] {
                 return std::vector{
                     opt("fields", VT::Text, P::Required, "Comma-separated field names to extract"),
                     opt("window")};
               },
               [](Matches& m) {
                 auto fields = text(m, "fields");
                 return Query{fields, maybe(m, "window")};
               }},
    Def<Snapshot>{
        "snapshot",
        "Take a screenshot (lean alias). Output to --out file (PNG) or print JPEG base64 to "
        "stdout",
        [] {
          return std::vector{
              opt("out", VT::Path),
              defaulted("foreground", "true", "Foreground window crop (default true)", VT::Flag)};
        },
        [](Matches& m) {
          auto out = m.take<std::filesystem::path>("out");
          return Snapshot{out, required<bool>(m, "foreground")};
        }},
    Def<Serve>{"serve",
               "Start the orvik MCP stdio server. Executes the orvik-mcp binary found in PATH or "
               "adjacent to this binary. Communicates over stdio; there is no addr/port",
               [] { return std::vector<ArgSpec>{}; }, [](Matches&) { return Serve{}; }},
    Def<Doctor>{
        "doctor",
        "Check that this machine can run Orvik. Reports PASS/WARN/FAIL per item. Exit code 1 "
        "if anything is FAIL. Run this before reporting a problem",
        [] { return std::vector<ArgSpec>{}; }, [](Matches&) { return Doctor{}; }},
    Def<Verify>{
        "verify",
        "Prove the product claims on this machine: background enforcement, concurrent tabs, "
        "latency budgets, a second server alongside, emergency stop, and an untouched "
        "foreground. Drives the real orvik-mcp server over stdio. Exit code 1 if any claim "
        "fails",
        [] {
          return std::vector{defaulted("strict_cursor", "false",
                                       "Also fail if the cursor position changed during the run "
                                       "(off by default because the human at the machine moves "
                                       "their own mouse)",
                                       VT::Flag)};
        },
        [](Matches& m) { return Verify{required<bool>(m, "strict_cursor")}; }},
};

using Table = std::remove_const_t<decltype(kCommands)>;
constexpr size_t kCount = std::tuple_size_v<Table>;

template <size_t... I>
constexpr bool in_variant_order(std::index_sequence<I...>) {
  return (std::is_same_v<typename std::tuple_element_t<I, Table>::Command,
                         std::variant_alternative_t<I, Commands>> &&
          ...);
}
static_assert(kCount == std::variant_size_v<Commands> &&
                  in_variant_order(std::make_index_sequence<kCount>{}),
              "one grammar entry per alternative of Commands, in its order");

template <size_t I>
Commands read_command(Matches& m) {
  return std::get<I>(kCommands).read(m);
}

template <size_t... I>
constexpr auto names(std::index_sequence<I...>) {
  return std::array<std::string_view, kCount>{std::get<I>(kCommands).name...};
}
template <size_t... I>
constexpr auto readers(std::index_sequence<I...>) {
  return std::array<Commands (*)(Matches&), kCount>{&read_command<I>...};
}
template <size_t... I>
std::vector<CommandSpec> subcommands(std::index_sequence<I...>) {
  return {sub(std::string(std::get<I>(kCommands).name), std::string(std::get<I>(kCommands).about),
              std::get<I>(kCommands).args())...};
}

constexpr std::array<std::string_view, kCount> kNames = names(std::make_index_sequence<kCount>{});
constexpr std::array<Commands (*)(Matches&), kCount> kReaders =
    readers(std::make_index_sequence<kCount>{});

}  // namespace

std::string_view command_name(const Commands& command) {
  return kNames[command.index()];
}

CommandSpec Cli::command_spec() {
  CommandSpec root;
  root.name = "orvik";
  root.subcommands = subcommands(std::make_index_sequence<kCount>{});
  ArgSpec timeout =
      defaulted("timeout_ms", "5000", "Per-action timeout in milliseconds (default 5000)", VT::U64);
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
    Commands command = kReaders[index](*m.subcommand);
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
