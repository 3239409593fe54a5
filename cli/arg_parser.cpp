/*
 * Parses a command line against a CommandSpec tree and renders its help and usage text. Matcher
 * reads the arguments once. At the current command path it sees the command's own options plus the
 * root's globals, converts each value by its ValueType, and moves its target Matches to a child
 * when a subcommand name appears. Global options always land in the root Matches. Every early stop
 * (help, version or error) comes back as a ParseExit carrying an exit status and its text.
 */
#include "cli/arg_parser.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include "core/text/unicode.hpp"

namespace orvik::cli {
namespace {

constexpr std::string_view kHelpSubcommandAbout =
    "Print this message or the help of the given subcommand(s)";

// ----- rendering -------------------------------------------------------------------------

// The `help` subcommand as its own help shows it.
CommandSpec help_command() {
  ArgSpec command;
  command.id = "command";
  command.value_name = "COMMAND";
  command.help = "The subcommand whose help to print";
  CommandSpec help;
  help.name = "help";
  help.about = std::string(kHelpSubcommandAbout);
  help.args = {command};
  return help;
}

std::string option_form(const ArgSpec& a) {
  // Positionals show as <NAME> when required and [NAME] otherwise; options show as --long, plus
  // <NAME> when they take a value and a trailing ... for lists.
  if (a.positional()) {
    return a.presence == Presence::Required ? "<" + a.value_name + ">" : "[" + a.value_name + "]";
  }
  std::string s = "--" + a.long_name;
  if (a.type == ValueType::Flag) return s;
  s += " <" + a.value_name + ">";
  if (a.type == ValueType::TextList) s += "...";
  return s;
}

const CommandSpec* find_sub(const CommandSpec& cmd, std::string_view name) {
  for (const CommandSpec& s : cmd.subcommands) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

struct Resolved {
  const CommandSpec* cmd;
  std::vector<const ArgSpec*> options;      // own options, then inherited globals
  std::vector<const ArgSpec*> positionals;  // own positionals in order
};

Resolved resolve(const CommandSpec& root, const std::vector<std::string>& path) {
  const CommandSpec* cmd = &root;
  // Each path element after the root name selects a direct subcommand by exact name, so the path
  // must name existing subcommands.
  for (size_t i = 1; i < path.size(); ++i) cmd = find_sub(*cmd, path[i]);
  Resolved r{cmd, {}, {}};
  // Own options keep their declaration order and the root's globals follow them, for any
  // subcommand. find_option and the Options table therefore see a command's own options first.
  for (const ArgSpec& a : cmd->args) (a.positional() ? r.positionals : r.options).push_back(&a);
  if (cmd != &root) {
    for (const ArgSpec& a : root.args) {
      if (a.global) r.options.push_back(&a);
    }
  }
  return r;
}

std::string join(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : " ") + p;
  return s;
}

std::string usage_line(const CommandSpec& root, const std::vector<std::string>& path) {
  const Resolved r = resolve(root, path);
  std::string s = join(path);
  // Only required options are spelled out after [OPTIONS]. Each positional is then written as
  // <NAME> or [NAME] according to its presence.
  if (!r.options.empty()) s += " [OPTIONS]";
  for (const ArgSpec* a : r.options) {
    if (a->presence == Presence::Required) s += " " + option_form(*a);
  }
  for (const ArgSpec* a : r.positionals) {
    s += a->presence == Presence::Required ? " " + option_form(*a) : " [" + a->value_name + "]";
  }
  if (!r.cmd->subcommands.empty()) s += r.cmd->subcommand_required ? " <COMMAND>" : " [COMMAND]";
  return s;
}

void append_table(std::string& out, const std::string& title,
                  const std::vector<std::pair<std::string, std::string>>& rows) {
  if (rows.empty()) return;
  size_t width = 0;
  // Width is the longest left column, so every right column starts at the same place. For example,
  // lefts "run" and "click" put help text at column 2+5+2 = 9. Rows with an empty right side get
  // no padding.
  for (const auto& [left, right] : rows) width = std::max(width, left.size());
  out += "\n" + title + ":\n";
  for (const auto& [left, right] : rows) {
    std::string line = "  " + left;
    if (!right.empty()) line += std::string(width - left.size() + 2, ' ') + right;
    out += line + "\n";
  }
}

std::string help_text(const CommandSpec& root, const std::vector<std::string>& path,
                      bool long_help) {
  const Resolved r = resolve(root, path);
  const CommandSpec& cmd = *r.cmd;
  // The long form (--help) prefers long_about and falls back to about when it is empty; -h always
  // uses about.
  std::string out = (long_help && !cmd.long_about.empty()) ? cmd.long_about : cmd.about;
  out += "\n\nUsage: " + usage_line(root, path) + "\n";

  std::vector<std::pair<std::string, std::string>> rows;
  for (const CommandSpec& s : cmd.subcommands) rows.emplace_back(s.name, s.about);
  if (!cmd.subcommands.empty()) rows.emplace_back("help", std::string(kHelpSubcommandAbout));
  append_table(out, "Commands", rows);

  rows.clear();
  for (const ArgSpec* a : r.positionals) rows.emplace_back(option_form(*a), a->help);
  append_table(out, "Arguments", rows);

  rows.clear();
  for (const ArgSpec* a : r.options) {
    std::string help = a->help;
    // A defaulted non-flag option gets a [default: X] suffix unless its help already contains
    // "default", so the default is not stated twice; help "Timeout" with default "5" becomes
    // "Timeout [default: 5]".
    if (a->presence == Presence::Defaulted && a->type != ValueType::Flag &&
        help.find("default") == std::string::npos) {
      help += (help.empty() ? "" : " ") + std::string("[default: ") + a->default_value + "]";
    }
    rows.emplace_back("    " + option_form(*a), help);
  }
  rows.emplace_back("-h, --help", "Print help");
  if (!cmd.version.empty()) rows.emplace_back("-V, --version", "Print version");
  append_table(out, "Options", rows);
  return out;
}

// ----- value conversion ------------------------------------------------------------------

std::optional<std::string> convert(const ArgSpec& option, const Arg& arg, Value& out) {
  switch (option.type) {
    case ValueType::Text:
    case ValueType::TextList:
      // Text values refuse arguments that were not valid Unicode; the Path case below accepts
      // them.
      if (!arg.unicode) return "the value is not valid Unicode";
      out = arg.text;
      return std::nullopt;
    case ValueType::Path:
      if (arg.text.empty()) return "a path must not be empty";
#ifdef _WIN32
      {
        // Built from wchar_t, the native form: libstdc++ converts a char16_t source through
        // UTF-8 and throws on the unpaired surrogates that a Windows path may hold.
        const std::u16string wide = text::utf8_to_utf16(arg.text);
        out = std::filesystem::path(std::wstring(wide.begin(), wide.end()));
      }
#else
      out = std::filesystem::path(arg.text);
#endif
      return std::nullopt;
    case ValueType::I32:
    case ValueType::U64: {
      std::string_view s = arg.text;
      bool negative = false;
      // A leading '+' is accepted for both integer types but '-' only for I32, so "-3" for a U64
      // reaches the digit check with its sign and fails there.
      if (!s.empty() && (s[0] == '+' || (s[0] == '-' && option.type == ValueType::I32))) {
        negative = s[0] == '-';
        s.remove_prefix(1);
      }
      if (s.empty()) return "cannot parse integer from empty string";
      // Only ASCII digits pass, so spaces, a second sign or a decimal point are rejected here
      // rather than by from_chars.
      if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return "invalid digit found in string";
      }
      uint64_t magnitude = 0;
      const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
      // After the digit check, from_chars can fail only by overflowing uint64_t, so the message
      // depends on the sign alone.
      if (ec != std::errc() || ptr != s.data() + s.size()) {
        return negative ? "number too small to fit in target type"
                        : "number too large to fit in target type";
      }
      if (option.type == ValueType::U64) {
        out = magnitude;
        return std::nullopt;
      }
      // The bound is asymmetric: a magnitude of 2147483648 is accepted only with '-', so
      // "-2147483648" parses and "2147483648" fails.
      if (magnitude > (negative ? 2147483648ULL : 2147483647ULL)) {
        return arg.text + " is not in -2147483648..=2147483647";
      }
      out = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                          : static_cast<int64_t>(magnitude));
      return std::nullopt;
    }
    case ValueType::Flag: out = true; return std::nullopt;
  }
  return std::nullopt;
}

// ----- matching --------------------------------------------------------------------------

class Matcher {
 public:
  Matcher(const CommandSpec& root, const std::vector<Arg>& args) : root_(root), args_(args) {}

  std::variant<Matches, ParseExit> run() {
    // With no arguments at all, a root that sets help_when_no_args returns its short help with
    // status 2, in the slot usage_error uses for messages, without parsing.
    if (args_.empty() && root_.help_when_no_args) {
      return ParseExit{2, "", help_text(root_, {root_.name}, false)};
    }
    path_ = {root_.name};
    current_ = resolve(root_, path_);
    Matches* target = &root_matches_;
    bool only_positionals = false;
    size_t positional_index = 0;

    for (size_t i = 0; i < args_.size(); ++i) {
      const Arg& arg = args_[i];
      const std::string& t = arg.text;
      // A bare "--" turns every later argument into a positional; a second "--" is then an
      // ordinary positional.
      if (!only_positionals && t == "--") {
        only_positionals = true;
        continue;
      }
      // t.size() > 2 keeps a bare "--" out of this branch. An attached value is everything after
      // the first '=', so --name=a=b gives "a=b".
      if (!only_positionals && t.size() > 2 && t.starts_with("--")) {
        const std::string_view body = std::string_view(t).substr(2);
        const size_t eq = body.find('=');
        const std::string name(body.substr(0, eq));
        const std::optional<std::string> attached =
            eq == std::string_view::npos ? std::nullopt
                                         : std::optional(std::string(body.substr(eq + 1)));
        // --help and --version are checked before option lookup, so they stop parsing wherever
        // they appear; --version does so only when the current command has a version.
        if (name == "help") return help(true);
        if (name == "version" && !current_.cmd->version.empty()) return version();
        const ArgSpec* option = find_option(name);
        if (option == nullptr) return error("unexpected argument '" + t + "' found");
        Matches& m = option->global ? root_matches_ : *target;
        // Repeating an option is an error except for lists, which collect every occurrence; a
        // global option repeated across the subcommand boundary is also caught, since both uses
        // land in the root Matches.
        if (m.values.contains(option->id) && option->type != ValueType::TextList) {
          return error("the argument '" + option_form(*option) + "' cannot be used multiple times");
        }
        if (option->type == ValueType::Flag) {
          if (attached) {
            return error("unexpected value '" + *attached + "' for '--" + option->long_name +
                         "' found; no more were expected");
          }
          m.values[option->id].emplace_back(std::in_place_type<bool>, true);
          continue;
        }
        std::vector<const Arg*> raw;
        Arg attached_arg;
        if (attached) {
          attached_arg = Arg{*attached, arg.unicode};
          raw.push_back(&attached_arg);
        } else {
          // Without '=', the value comes from the following arguments: one for scalars, or all up
          // to the next dash-led argument for lists. A value such as "-5" must therefore be
          // attached with '='.
          while (i + 1 < args_.size() && !looks_like_option(args_[i + 1].text)) {
            raw.push_back(&args_[++i]);
            if (option->type != ValueType::TextList) break;
          }
        }
        if (raw.empty()) {
          return error("a value is required for '" + option_form(*option) +
                       "' but none was supplied");
        }
        for (const Arg* r : raw) {
          Value v;
          if (auto why = convert(*option, *r, v)) return invalid_value(*option, r->text, *why);
          m.values[option->id].push_back(std::move(v));
        }
        continue;
      }
      // Single-dash arguments other than -h and -V are always rejected here. The tip about '--'
      // appears only when a positional slot remains or the command has subcommands.
      if (!only_positionals && t.size() > 1 && t[0] == '-') {
        if (t == "-h") return help(false);
        if (t == "-V" && !current_.cmd->version.empty()) return version();
        std::string msg = "unexpected argument '" + t + "' found";
        if (positional_index < current_.positionals.size() || !current_.cmd->subcommands.empty()) {
          msg += "\n\n  tip: to pass '" + t + "' as a value, use '-- " + t + "'";
        }
        return error(msg);
      }
      // A positional argument or the subcommand name.
      if (!current_.cmd->subcommands.empty() && target == &root_matches_) {
        // After "--", a command still waiting for its subcommand rejects the text instead of
        // reading it as a subcommand name.
        if (only_positionals) return error("unexpected argument '" + t + "' found");
        // A "help" word in subcommand position hands the rest of the line to help_subcommand.
        if (t == "help") return help_subcommand(i + 1);
        const CommandSpec* sub = find_sub(*current_.cmd, t);
        if (sub == nullptr) return error("unrecognized subcommand '" + t + "'");
        // Entering a subcommand resolves the longer path and sends non-global values to a fresh
        // child Matches; values seen before stay in the root. Because this branch needs target to
        // be the root Matches, only one level is entered.
        path_.push_back(sub->name);
        current_ = resolve(root_, path_);
        root_matches_.subcommand_name = sub->name;
        root_matches_.subcommand = std::make_unique<Matches>();
        target = root_matches_.subcommand.get();
        positional_index = 0;
        continue;
      }
      if (positional_index >= current_.positionals.size()) {
        return error("unexpected argument '" + t + "' found");
      }
      const ArgSpec& option = *current_.positionals[positional_index++];
      Value v;
      if (auto why = convert(option, arg, v)) return invalid_value(option, t, *why);
      target->values[option.id].push_back(std::move(v));
    }

    if (current_.cmd->subcommand_required && target == &root_matches_) {
      return error("'" + join(path_) + "' requires a subcommand but one was not provided");
    }
    std::vector<std::string> missing;
    // Missing required arguments are gathered from the positionals, the visible options and, after
    // a subcommand, the root's own non-global options, so all of them are reported in one error.
    for (const ArgSpec* a : current_.positionals) check_present(*a, *target, missing);
    for (const ArgSpec* a : current_.options) {
      check_present(*a, a->global ? root_matches_ : *target, missing);
    }
    if (target != &root_matches_) {
      for (const ArgSpec& a : root_.args) {
        if (!a.global) check_present(a, root_matches_, missing);
      }
    }
    if (!missing.empty()) {
      std::string msg = "the following required arguments were not provided:";
      for (const std::string& m : missing) msg += "\n  " + m;
      return error(msg);
    }
    return std::move(root_matches_);
  }

 private:
  static bool looks_like_option(const std::string& t) { return t.size() > 1 && t[0] == '-'; }

  const ArgSpec* find_option(const std::string& name) const {
    for (const ArgSpec* a : current_.options) {
      if (a->long_name == name) return a;
    }
    return nullptr;
  }

  // Required arguments must be present; defaults and flags are filled in.
  static void check_present(const ArgSpec& a, Matches& m, std::vector<std::string>& missing) {
    if (m.values.contains(a.id)) return;
    switch (a.presence) {
      case Presence::Required: missing.push_back(option_form(a)); break;
      case Presence::Defaulted: {
        Value v;
        if (a.type == ValueType::Flag) {
          // A flag default is true only for the exact text "true"; other defaults are converted as
          // if typed, marked as valid Unicode.
          v = a.default_value == "true";
        } else {
          (void)convert(a, Arg{a.default_value, true}, v);
        }
        m.values[a.id].push_back(std::move(v));
        break;
      }
      case Presence::Optional: break;
    }
  }

  ParseExit help(bool long_help) const {
    return ParseExit{0, help_text(root_, path_, long_help), ""};
  }
  // The version line always names the root, even when -V follows a subcommand that has a version
  // of its own.
  ParseExit version() const { return ParseExit{0, root_.name + " " + root_.version + "\n", ""}; }
  ParseExit error(const std::string& message) const { return usage_error(root_, path_, message); }
  ParseExit invalid_value(const ArgSpec& option, const std::string& value,
                          const std::string& why) const {
    return error("invalid value '" + value + "' for '" + option_form(option) + "': " + why);
  }

  // `help [SUBCOMMAND]`: the help of the named subcommand (`help` included, as the listing
  // shows it), or of the program.
  ParseExit help_subcommand(size_t next) {
    if (next >= args_.size()) return help(true);
    const std::string& name = args_[next].text;
    // For "help help", the help is taken from a copy of the root with the help subcommand added,
    // so its usage shows the COMMAND argument. A declared subcommand named help takes the normal
    // route below.
    if (name == "help" && find_sub(root_, name) == nullptr) {
      CommandSpec with_help = root_;
      with_help.subcommands.push_back(help_command());
      const std::vector<std::string> path{root_.name, name};
      if (next + 1 < args_.size()) {
        return usage_error(with_help, path,
                           "unrecognized subcommand '" + args_[next + 1].text + "'");
      }
      return ParseExit{0, help_text(with_help, path, true), ""};
    }
    if (find_sub(root_, name) == nullptr) {
      return usage_error(root_, {root_.name}, "unrecognized subcommand '" + name + "'");
    }
    path_.push_back(name);
    // The subcommands have no subcommands of their own: a further name names none.
    if (next + 1 < args_.size()) {
      return usage_error(root_, path_, "unrecognized subcommand '" + args_[next + 1].text + "'");
    }
    return help(true);
  }

  const CommandSpec& root_;
  const std::vector<Arg>& args_;
  std::vector<std::string> path_;
  Resolved current_{nullptr, {}, {}};
  Matches root_matches_;
};

}  // namespace

std::vector<Arg> args_from_utf8(const std::vector<std::string>& texts) {
  std::vector<Arg> out;
  out.reserve(texts.size());
  // Each argument keeps its text and records whether it is valid UTF-8; convert later refuses Text
  // values from invalid ones.
  for (const std::string& t : texts) out.push_back(Arg{t, text::is_valid_utf8(t)});
  return out;
}

std::optional<std::vector<std::string>> Matches::take_list(const std::string& id) {
  auto it = values.find(id);
  if (it == values.end()) return std::nullopt;
  std::vector<std::string> out;
  // Every stored value must hold a std::string, because std::get throws bad_variant_access
  // otherwise. The entry is erased, so a second take for the same id returns nullopt.
  for (Value& v : it->second) out.push_back(std::get<std::string>(std::move(v)));
  values.erase(it);
  return out;
}

std::variant<Matches, ParseExit> match(const CommandSpec& root, const std::vector<Arg>& args) {
  return Matcher(root, args).run();
}

ParseExit usage_error(const CommandSpec& root, const std::vector<std::string>& command_path,
                      const std::string& message) {
  std::string err = "error: " + message + "\n\nUsage: " + usage_line(root, command_path) + "\n";
  err += "\nFor more information, try '--help'.\n";
  return ParseExit{2, "", err};
}

}  // namespace orvik::cli
