/*
 * Exercises the command-line grammar through Cli::try_parse on UTF-8 argument lists. The parse
 * helper converts strings with args_from_utf8; parse_ok records a failure on any ParseExit;
 * parse_as also checks which variant alternative came back. The tests cover the defaults of each
 * subcommand, where global options may go, how values are written, path conversion, usage errors
 * (status 2, stderr only), help and version output (status 0, stdout only), and that the help
 * listing, the variant and command_name all follow declaration order.
 */
#include "cli/cli.hpp"

#include <gtest/gtest.h>

namespace orvik::cli {
namespace {

using namespace commands;

// Every test goes through this one conversion, so bytes that are not valid UTF-8 (the "\xff" case)
// reach the parser just as the process arguments would.
std::variant<Cli, ParseExit> parse(std::vector<std::string> args) {
  return Cli::try_parse(args_from_utf8(args));
}

// On an exit the failure is recorded and a ListWindows command line is returned, so the calling
// test keeps running and its later checks compare against defaults.
Cli parse_ok(std::vector<std::string> args) {
  auto r = parse(args);
  if (auto* exit = std::get_if<ParseExit>(&r)) {
    ADD_FAILURE() << "unexpected exit " << exit->status << ": " << exit->err << exit->out;
    return Cli{ListWindows{}};
  }
  return std::get<Cli>(std::move(r));
}

// A wrong alternative yields a default-constructed T instead of a std::get throw, so the test
// reports the subcommand name and then the mismatched fields.
template <class T>
T parse_as(std::vector<std::string> args) {
  Cli cli = parse_ok(args);
  const T* t = std::get_if<T>(&cli.command);
  if (t == nullptr) {
    ADD_FAILURE() << "wrong subcommand " << command_name(cli.command);
    return T{};
  }
  return *t;
}

// The grammar's defaults checked here: screenshot --out is "orvik.png", see --mode "fast", find
// --mode "instant", window --op "list", snapshot foreground true. since_seq takes the whole uint64
// range: 18446744073709551615 is UINT64_MAX.
TEST(CliGrammar, EverySubcommandParsesWithDefaults) {
  EXPECT_EQ(parse_as<Click>({"click", "--name", "OK"}).name, "OK");
  EXPECT_EQ(parse_as<Click>({"click", "--name", "OK"}).role, std::nullopt);
  const ClickAt at = parse_as<ClickAt>({"click-at", "100", "200"});
  EXPECT_EQ(at.x, 100);
  EXPECT_EQ(at.y, 200);
  const Type type = parse_as<Type>({"type", "--role", "edit", "--text", "hi"});
  EXPECT_EQ(type.role, "edit");
  EXPECT_EQ(type.text, "hi");
  EXPECT_EQ(parse_as<Press>({"press", "Enter"}).key, "Enter");
  EXPECT_EQ(parse_as<Screenshot>({"screenshot"}).out, std::filesystem::path("orvik.png"));
  EXPECT_EQ(parse_as<Launch>({"launch", "notepad.exe"}).exe, "notepad.exe");
  parse_as<ListWindows>({"list-windows"});
  EXPECT_EQ(parse_as<FocusWindow>({"focus-window", "Note"}).name, "Note");
  const WindowState ws = parse_as<WindowState>({"window-state", "Note", "maximize"});
  EXPECT_EQ(ws.state, "maximize");
  const Describe d = parse_as<Describe>({"describe", "--since-seq", "18446744073709551615"});
  EXPECT_EQ(d.since_seq, UINT64_MAX);
  EXPECT_EQ(d.window, std::nullopt);
  parse_as<GetClipboard>({"get-clipboard"});
  EXPECT_EQ(parse_as<SetClipboard>({"set-clipboard", "x y"}).text, "x y");
  EXPECT_EQ(parse_as<commands::Run>({"run", "-"}).path, "-");
  const See see = parse_as<See>({"see"});
  EXPECT_EQ(see.mode, "fast");
  EXPECT_EQ(see.since_seq, std::nullopt);
  const Find find = parse_as<Find>({"find", "--description", "the red button"});
  EXPECT_EQ(find.mode, "instant");
  EXPECT_EQ(find.description, "the red button");
  const Act act = parse_as<Act>({"act", "--text", "Save", "--action", "type", "--text-input", "x"});
  EXPECT_EQ(act.action, "type");
  EXPECT_EQ(act.text_input, "x");
  EXPECT_EQ(act.text, "Save");
  EXPECT_EQ(parse_as<Key>({"key", "Ctrl+C"}).keys, "Ctrl+C");
  const Window w = parse_as<Window>({"window"});
  EXPECT_EQ(w.op, "list");
  EXPECT_EQ(w.exe, std::nullopt);
  const Query q = parse_as<Query>({"query", "--fields", "a,b", "--window", "W"});
  EXPECT_EQ(q.fields, "a,b");
  EXPECT_EQ(q.window, "W");
  const Snapshot s = parse_as<Snapshot>({"snapshot"});
  EXPECT_TRUE(s.foreground);
  EXPECT_EQ(s.out, std::nullopt);
  // --foreground is a flag that can only set true, and true is already the default; "false" as a
  // value is a usage error further down.
  EXPECT_TRUE(parse_as<Snapshot>({"snapshot", "--foreground", "--out", "a.jpg"}).foreground);
  parse_as<Serve>({"serve"});
  parse_as<Doctor>({"doctor"});
  EXPECT_FALSE(parse_as<Verify>({"verify"}).strict_cursor);
  EXPECT_TRUE(parse_as<Verify>({"verify", "--strict-cursor"}).strict_cursor);
}

// Global options are accepted before the subcommand or among its arguments; absent, timeout_ms
// stays 5000 and verbose false. A leading plus is accepted: "=+7" gives 7.
TEST(CliGrammar, GlobalOptionsGoBeforeOrAmongSubcommandArguments) {
  EXPECT_EQ(parse_ok({"--timeout-ms", "2000", "click", "--name", "OK"}).timeout_ms, 2000u);
  EXPECT_EQ(parse_ok({"click", "--name", "OK", "--timeout-ms", "2000"}).timeout_ms, 2000u);
  EXPECT_EQ(parse_ok({"click", "--name", "OK"}).timeout_ms, 5000u);
  EXPECT_TRUE(parse_ok({"list-windows", "--verbose"}).verbose);
  EXPECT_TRUE(parse_ok({"--verbose", "doctor"}).verbose);
  EXPECT_FALSE(parse_ok({"doctor"}).verbose);
  EXPECT_EQ(parse_ok({"--timeout-ms=+7", "doctor"}).timeout_ms, 7u);
}

// A value starting with '-' must follow "--" or be attached with '=': "--text=-x" gives "-x".
// --mods takes several values after one flag and repeated flags append, so "--mods Ctrl --mods
// Alt" gives {"Ctrl","Alt"}; commas are not split. --mode takes any string.
TEST(CliGrammar, ValueForms) {
  EXPECT_EQ(parse_as<ClickAt>({"click-at", "--", "-100", "200"}).x, -100);
  EXPECT_EQ(parse_as<ClickAt>({"click-at", "+7", "0"}).x, 7);
  EXPECT_EQ(parse_as<ClickAt>({"click-at", "--", "-2147483648", "2147483647"}).x, INT32_MIN);
  EXPECT_EQ(parse_as<SetClipboard>({"set-clipboard", "--", "-x"}).text, "-x");
  EXPECT_EQ(parse_as<Type>({"type", "--name", "a", "--text=-x"}).text, "-x");
  EXPECT_EQ(parse_as<Type>({"type", "--name=", "--text", ""}).name, "");
  EXPECT_EQ(parse_as<Hotkey>({"hotkey", "--mods", "Ctrl", "Shift", "--key", "s"}).mods,
            (std::vector<std::string>{"Ctrl", "Shift"}));
  EXPECT_EQ(parse_as<Hotkey>({"hotkey", "--mods", "Ctrl", "--mods", "Alt", "--key", "x"}).mods,
            (std::vector<std::string>{"Ctrl", "Alt"}));
  EXPECT_TRUE(parse_as<Hotkey>({"hotkey", "--key", "F5"}).mods.empty());
  EXPECT_EQ(parse_as<Hotkey>({"hotkey", "--mods", "Ctrl,Alt", "--key", "x"}).mods,
            (std::vector<std::string>{"Ctrl,Alt"}));
  EXPECT_EQ(parse_as<Find>({"find", "--name", "x", "--mode", "whatever"}).mode, "whatever");
  // Locator checks belong to the commands, not the grammar.
  parse_as<Click>({"click"});
  parse_as<Find>({"find"});
  parse_as<Act>({"act", "--action", "click"});
}

// Paths become the native string type: on Windows the WTF-8 argument is widened to wchar_t units,
// keeping a lone surrogate unit that has no Unicode form; elsewhere the bytes pass through
// unchanged. Both the separate and the '=' form of --out are checked.
TEST(CliGrammar, PathsTakeAnyOperatingSystemString) {
  using Native = std::filesystem::path::string_type;
  struct Case {
    std::string arg;  // WTF-8, as the Windows entry point passes it on
    Native want;
  };
#ifdef _WIN32
  const std::vector<Case> cases = {
      {"\u00e9t\u00e9.png", Native{L'\u00e9', L't', L'\u00e9', L'.', L'p', L'n', L'g'}},
      {"a\xed\xa0\x80", Native{L'a', wchar_t(0xD800)}},  // unpaired surrogate: no Unicode
  };
#else
  const std::vector<Case> cases = {{"\u00e9t\u00e9.png", "\u00e9t\u00e9.png"},
                                   {"a\xed\xa0\x80", "a\xed\xa0\x80"}};
#endif
  for (const Case& c : cases) {
    EXPECT_EQ(parse_as<Screenshot>({"screenshot", "--out", c.arg}).out.native(), c.want);
    // Snapshot's out is optional, so value_or("") turns a missing path into an empty one that
    // fails the comparison.
    EXPECT_EQ(parse_as<Snapshot>({"snapshot", "--out=" + c.arg}).out.value_or("").native(), c.want);
  }
}

// The fragment is searched for with find, so any substring of the message is enough.
struct UsageErrorCase {
  std::vector<std::string> args;
  std::string fragment;  // part of the parser's message
};

TEST(CliGrammar, UsageErrorsExitTwoWithNothingOnStdout) {
  // Numbers are strict decimal: no hex, no spaces, no exponent. 2147483648 is one past INT32_MAX
  // and 18446744073709551616 one past UINT64_MAX. "--timeout-ms -1" reads -1 as a missing value,
  // while "--timeout-ms=-1" reaches the number parser. A repeated option fails, even when its uses
  // fall on both sides of the subcommand. -t is no alias, and help accepts at most one existing
  // subcommand.
  const std::vector<UsageErrorCase> cases = {
      {{"type", "--name", "a"}, "--text <TEXT>"},
      {{"click-at", "1"}, "<Y>"},
      {{"click-at", "x", "1"}, "invalid digit"},
      {{"click-at", "2147483648", "0"}, "2147483648"},
      {{"click-at", "-100", "200"}, "unexpected argument '-100'"},
      {{"click-at", "1", "2", "3"}, "unexpected argument '3'"},
      {{"click-at", "0x10", "0"}, "invalid digit"},
      {{"click-at", " 1", "0"}, "invalid digit"},
      {{"--timeout-ms", "-1", "doctor"}, "'--timeout-ms <TIMEOUT_MS>'"},
      {{"--timeout-ms=-1", "doctor"}, "invalid digit"},
      {{"--timeout-ms", "18446744073709551616", "doctor"}, "too large"},
      {{"--timeout-ms", "1e3", "doctor"}, "invalid digit"},
      {{"screenshot", "--out", ""}, "empty"},
      {{"snapshot", "--out="}, "empty"},
      {{"click", "--name", "a", "--name", "b"}, "cannot be used multiple times"},
      {{"--verbose", "doctor", "--verbose"}, "cannot be used multiple times"},
      {{"--timeout-ms", "1", "doctor", "--timeout-ms", "2"}, "cannot be used multiple times"},
      {{"--verbose"}, "requires a subcommand"},
      {{"snapshot", "--foreground", "false"}, "unexpected argument 'false'"},
      {{"snapshot", "--foreground=false"}, "unexpected value"},
      {{"hotkey", "--mods", "--key", "x"}, "a value is required for '--mods <MODS>...'"},
      {{"click", "--name"}, "a value is required"},
      {{"-t", "10", "list-windows"}, "unexpected argument '-t'"},
      {{"list-win"}, "unrecognized subcommand 'list-win'"},
      {{"click", "--nam", "x"}, "unexpected argument '--nam'"},
      {{"doctor", "extra"}, "unexpected argument 'extra'"},
      {{"help", "nope"}, "unrecognized subcommand 'nope'"},
      {{"help", "click", "extra"}, "unrecognized subcommand 'extra'"},
      {{"help", "help", "click"}, "unrecognized subcommand 'click'"},
      {{"--", "doctor"}, "unexpected argument 'doctor'"},
      {{"press", "-x"}, "tip: to pass '-x' as a value, use '-- -x'"},
      {{"click", "-V"}, "unexpected argument '-V'"},
      {{"set-clipboard", "\xff"}, "not valid Unicode"},
  };
  for (const UsageErrorCase& c : cases) {
    auto r = parse(c.args);
    const auto* exit = std::get_if<ParseExit>(&r);
    // ASSERT ends the test at the first case that parses, because the checks below would
    // dereference a null exit.
    ASSERT_NE(exit, nullptr) << testing::PrintToString(c.args);
    EXPECT_EQ(exit->status, 2) << testing::PrintToString(c.args);
    EXPECT_EQ(exit->out, "") << testing::PrintToString(c.args);
    EXPECT_NE(exit->err.find(c.fragment), std::string::npos)
        << testing::PrintToString(c.args) << "\n"
        << exit->err;
    // Beyond the fragment, every usage error starts with "error: " and contains a usage line for
    // the program.
    EXPECT_TRUE(exit->err.starts_with("error: ")) << exit->err;
    EXPECT_NE(exit->err.find("\nUsage: orvik"), std::string::npos) << exit->err;
  }
}

// Help and version exit 0 with text on stdout only; an empty argument list is the one usage error
// here, exiting 2 with the short about line on stderr. "-h" prints the short about line, "--help"
// and "help" the long description.
TEST(CliGrammar, HelpAndVersionGoToStdout) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_prefix;
    std::string err_prefix;
  };
  const std::vector<Case> cases = {
      {{}, 2, "", "Windows desktop automation - UIA + SendInput, no CDP, MCP-native\n"},
      {{"--help"},
       0,
       "Automate Windows apps via UI Automation and SendInput.\nUse subcommands",
       ""},
      {{"-h"}, 0, "Windows desktop automation - UIA + SendInput, no CDP, MCP-native\n\nUsage", ""},
      {{"-V"}, 0, "orvik 0.3.0\n", ""},
      {{"--version"}, 0, "orvik 0.3.0\n", ""},
      {{"help"}, 0, "Automate Windows apps", ""},
      {{"help", "click"},
       0,
       "Click a UI element by name or role\n\nUsage: orvik click [OPTIONS]\n",
       ""},
      {{"click", "--help"}, 0, "Click a UI element by name or role\n", ""},
      {{"help", "help"},
       0,
       "Print this message or the help of the given subcommand(s)\n\nUsage: orvik help [OPTIONS] "
       "[COMMAND]\n\nArguments:\n  [COMMAND]  The subcommand whose help to print\n",
       ""},
      {{"type", "-h"},
       0,
       "Type text into an element\n\nUsage: orvik type [OPTIONS] --text <TEXT>\n",
       ""},
      {{"click-at", "--help"},
       0,
       "Click at absolute screen coordinates\n\nUsage: orvik click-at [OPTIONS] <X> <Y>\n",
       ""},
  };
  for (const Case& c : cases) {
    auto r = parse(c.args);
    const auto* exit = std::get_if<ParseExit>(&r);
    ASSERT_NE(exit, nullptr) << testing::PrintToString(c.args);
    EXPECT_EQ(exit->status, c.status) << testing::PrintToString(c.args);
    EXPECT_TRUE(exit->out.starts_with(c.out_prefix)) << testing::PrintToString(c.args) << exit->out;
    EXPECT_TRUE(exit->err.starts_with(c.err_prefix)) << testing::PrintToString(c.args) << exit->err;
    // These tie emptiness too: an empty expected prefix means that stream must stay empty, a
    // non-empty one means it must have text.
    EXPECT_EQ(c.out_prefix.empty(), exit->out.empty());
    EXPECT_EQ(c.err_prefix.empty(), exit->err.empty());
  }
}

// Each name must be found strictly after the previous one; the surrounding spaces keep "  click "
// from matching inside "  click-at ". The help subcommand is expected after all declared ones.
TEST(CliGrammar, HelpListsSubcommandsInDeclarationOrder) {
  auto r = parse({"--help"});
  const std::string out = std::get<ParseExit>(r).out;
  size_t last = 0;
  for (const char* name : {"  click ", "  click-at ", "  type ", "  query ", "  snapshot ",
                           "  serve ", "  doctor ", "  verify ", "  help "}) {
    const size_t at = out.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last) << name;
    last = at;
  }
  EXPECT_NE(
      out.find("--timeout-ms <TIMEOUT_MS>  Per-action timeout in milliseconds (default 5000)\n"),
      std::string::npos);
}

// One minimal valid line per alternative, in declaration order, so the variant index must equal i
// and command_name must give back the typed name.
TEST(CliGrammar, EverySubcommandYieldsItsOwnAlternative) {
  const std::vector<std::vector<std::string>> lines = {{"click"},
                                                       {"click-at", "1", "2"},
                                                       {"type", "--text", "t"},
                                                       {"press", "a"},
                                                       {"hotkey", "--key", "k"},
                                                       {"screenshot"},
                                                       {"launch", "e"},
                                                       {"list-windows"},
                                                       {"focus-window", "n"},
                                                       {"window-state", "n", "s"},
                                                       {"describe"},
                                                       {"get-clipboard"},
                                                       {"set-clipboard", "t"},
                                                       {"run", "-"},
                                                       {"see"},
                                                       {"find"},
                                                       {"act", "--action", "click"},
                                                       {"key", "k"},
                                                       {"window"},
                                                       {"query", "--fields", "a"},
                                                       {"snapshot"},
                                                       {"serve"},
                                                       {"doctor"},
                                                       {"verify"}};
  // Adding an alternative to Commands without adding its line here fails this check.
  ASSERT_EQ(lines.size(), std::variant_size_v<Commands>);
  for (size_t i = 0; i < lines.size(); ++i) {
    auto r = parse(lines[i]);
    const Cli* cli = std::get_if<Cli>(&r);
    ASSERT_NE(cli, nullptr) << lines[i][0];
    EXPECT_EQ(cli->command.index(), i) << lines[i][0];
    EXPECT_EQ(command_name(cli->command), lines[i][0]);
  }
}

TEST(CliGrammar, SubcommandNamesFollowDeclarationOrder) {
  EXPECT_EQ(command_name(Commands{ClickAt{}}), "click-at");
  EXPECT_EQ(command_name(Commands{Verify{}}), "verify");
  // command_spec builds the grammar afresh, and its subcommand list has the same count as the
  // variant's alternatives.
  EXPECT_EQ(Cli::command_spec().subcommands.size(), 24u);
}

}  // namespace
}  // namespace orvik::cli
