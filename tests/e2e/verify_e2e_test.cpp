// `verify` against our stand-in MCP server, natively and as orvik.exe under Wine: every claim
// holding, each misbehaviour failing exactly its claim, and the start-up failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include "core/system/files.hpp"
#include "tests/support/child_process.hpp"

namespace orvik::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBanner = "orvik verify - proving the product claims on this machine\n\n";

const std::vector<std::string> kClaims = {
    "server starts and answers initialize",
    "default focus policy is 'background'",
    "isolated browser launches (budget 10s)",
    "3 tabs typed+clicked, no cross-talk (5s)",
    "background click latency (150ms each)",
    "background tab screenshot (2s)",
    "fast call completes while slow call in flight (500ms)",
    "second orvik server ran its own browser (20s)",
    "emergency stop blocks; reset resumes",
    "foreground window never changed",
    "cursor never moved (strict)",
    "second orvik server",
};

std::string utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Concurrent test runs on one machine must not share (and delete) each other's folders.
std::u8string pid_text() {
  const std::string pid = std::to_string(files::current_process_id());
  return std::u8string(pid.begin(), pid.end());
}

// A temporary folder whose name needs escaping in a file URL; the test page must not stay.
class TempFolder {
 public:
  explicit TempFolder(const std::string& tag)
      : path_(fs::temp_directory_path() /
              fs::path(u8"orvik verify #%\u00e9 " + std::u8string(tag.begin(), tag.end()) + u8" " +
                       pid_text())) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  std::string str() const { return utf8(path_); }
  bool empty() const { return fs::is_empty(path_); }

 private:
  fs::path path_;
};

struct VerifyRun {
  std::string fault;
  bool strict = false;
  bool full_wait = false;   // let the stand-in's slow call take its full 2 s
  bool own_server = false;  // the server runs from a copy of its own, which it may move away
};

struct Outcome {
  ChildResult result;
  bool page_left = false;
};

Outcome run_verify(const VerifyRun& run, const std::string& server) {
  TempFolder tmp(run.fault + (run.strict ? "-strict" : ""));
  ChildOptions options;
  options.env = {{"ORVIK_MCP_PATH", server},
                 {"ORVIK_MCP_STANDIN_FAULT", run.fault},
                 {"TMPDIR", tmp.str()},
                 {"TMP", tmp.str()},
                 {"TEMP", tmp.str()}};
  if (!run.full_wait) options.env["ORVIK_MCP_STANDIN_WAIT_MS"] = "200";
  std::vector<std::string> argv = {orvik_path(), "verify"};
  if (run.strict) argv.push_back("--strict-cursor");
  Outcome o;
  o.result = run_child(argv, options);
  o.page_left = !tmp.empty();
  return o;
}

struct Report {
  std::vector<std::string> names;
  std::vector<bool> passed;
  std::vector<std::string> details;
  bool note = false;
  std::string summary;
};

// Reads the report, checking the claim line layout on the way.
Report parse_report(const std::string& out) {
  Report r;
  EXPECT_TRUE(out.starts_with(kBanner)) << out;
  std::istringstream in(out.substr(std::min(out.size(), std::string(kBanner).size())));
  std::string line;
  while (std::getline(in, line) && !line.empty()) {
    if (line ==
        "  [note] cursor moved during the run - that is you, unless --strict-cursor fails") {
      r.note = true;
      continue;
    }
    // "  [PASS] " + the name padded to 46 characters + " " + the detail.
    const std::string status = line.substr(0, 9);
    const std::string rest = line.substr(std::min(line.size(), size_t{9}));
    std::string name;
    for (const std::string& known : kClaims) {
      if (rest.starts_with(known) && known.size() > name.size()) name = known;
    }
    const size_t detail_at = std::max<size_t>(46, name.size()) + 1;
    if ((status != "  [PASS] " && status != "  [FAIL] ") || name.empty() ||
        rest.size() <= detail_at ||
        rest.substr(name.size(), detail_at - name.size()) !=
            std::string(detail_at - name.size(), ' ')) {
      ADD_FAILURE() << "not a claim line: " << line;
      continue;
    }
    r.passed.push_back(status == "  [PASS] ");
    r.names.push_back(name);
    r.details.push_back(rest.substr(detail_at));
  }
  std::getline(in, r.summary, '\0');
  return r;
}

std::string failed_summary(const Report& r) {
  std::string s;
  size_t failed = 0;
  for (size_t i = 0; i < r.names.size(); ++i) {
    if (!r.passed[i]) {
      ++failed;
      s += "  - " + r.names[i] + "\n";
    }
  }
  return std::to_string(failed) + " of " + std::to_string(r.names.size()) + " claims FAILED:\n" + s;
}

TEST(VerifyEndToEnd, ClaimsAgainstTheStandInServer) {
  struct Case {
    VerifyRun run;
    std::vector<size_t> recorded;  // indexes into kClaims
    std::vector<size_t> failing;
    bool note = false;
  };
  const std::vector<size_t> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<size_t> eleven = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<Case> cases = {
      {{""}, ten, {}},
      {{"", true}, eleven, {}},
      {{"policy"}, ten, {1}},
      {{"port"}, {0, 1, 2, 6, 7, 8, 9}, {2}},
      {{"tabs"}, ten, {3}},
      {{"ignore-stop"}, ten, {}},
      {{"cursor"}, ten, {}, true},
      {{"cursor", true}, eleven, {10}},
      {{"blocking", false, true}, ten, {6}},
      {{"exit"}, {0, 1, 2, 6, 7, 8, 9}, {0, 1, 2, 6, 7, 8, 9}},
      {{"click-ok"}, ten, {4}},
      {{"screenshot"}, ten, {5}},
      {{"second-text"}, ten, {7}},
      {{"second-close"}, ten, {7}},
      {{"second-start", false, false, true}, {0, 1, 2, 3, 4, 5, 6, 11, 8, 9}, {11}},
      {{"deep", true}, eleven, {}},  // the deep copies are skipped, the real replies read
      {{"flood"}, ten, {}},          // 50 MiB of lines before each initialize reply
  };
  // Copied before any run starts: a process forked while the copy is open for writing would
  // keep it busy and unable to start.
  const TempFolder server_folder("server");
  const fs::path own_server =
      fs::path(server_folder.str()) / fs::path(ORVIK_MCP_STANDIN).filename();
  fs::copy_file(ORVIK_MCP_STANDIN, own_server);
  // A few runs at a time: each spends about two seconds in the harness's fixed pauses.
  std::vector<Outcome> outcomes(cases.size());
  std::vector<double> seconds(cases.size());
  // Three at a time keeps the timed claims clear of their budgets on a busy machine.
  constexpr size_t kAtOnce = 3;
  for (size_t first = 0; first < cases.size(); first += kAtOnce) {
    std::vector<std::future<void>> running;
    for (size_t i = first; i < std::min(cases.size(), first + kAtOnce); ++i) {
      running.push_back(std::async(std::launch::async, [&, i] {
        const auto start = std::chrono::steady_clock::now();
        outcomes[i] = run_verify(cases[i].run,
                                 cases[i].run.own_server ? utf8(own_server) : ORVIK_MCP_STANDIN);
        seconds[i] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }));
    }
    for (auto& r : running) r.get();
  }

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const ChildResult& r = outcomes[i].result;
    SCOPED_TRACE("fault '" + c.run.fault + "'" + (c.run.strict ? " --strict-cursor" : "") + "\n" +
                 r.out + r.err);
    EXPECT_FALSE(outcomes[i].page_left);
    EXPECT_EQ(r.err, "");
    const Report report = parse_report(r.out);
    std::vector<std::string> names;
    for (size_t k : c.recorded) names.push_back(kClaims[k]);
    EXPECT_EQ(report.names, names);
    std::vector<size_t> failing;
    for (size_t k = 0; k < report.passed.size() && k < c.recorded.size(); ++k) {
      if (!report.passed[k]) failing.push_back(c.recorded[k]);
    }
    EXPECT_EQ(failing, c.failing);
    EXPECT_EQ(report.note, c.note);
    if (c.failing.empty()) {
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(std::regex_match(report.summary,
                                   std::regex("ALL CLAIMS HOLD: " + std::to_string(names.size()) +
                                              " checks passed in \\d+\\.\\ds\\. Orvik operates as "
                                              "advertised on this machine\\.\n")))
          << report.summary;
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(report.summary, failed_summary(report));
    }
    // A dead server fails every wait at once instead of waiting out its timeouts.
    EXPECT_LT(seconds[i], 30);
  }

  // Details, from the plain run and the misbehaving ones.
  const Report plain = parse_report(outcomes[1].result.out);
  ASSERT_EQ(plain.details.size(), 11u);
  const std::vector<std::string> detail_patterns = {
      R"(\d+ms)",
      R"(Some\("background"\))",
      R"(\d+ms)",
      R"(\d+ms for all three)",
      R"(\d+\.\dms/click)",
      R"(\d+ms)",
      R"(\d+\.\dms with a 2s call running)",
      R"(\d+\.\ds alongside the first)",
      "stop observed, reset restored service",
      R"(hwnd Some\(65552\) -> Some\(65552\))",
      R"(Some\(Object \{"x": Number\(100\), "y": Number\(200\)\}\) -> Some\(Object \{"x": Number\(100\), "y": Number\(200\)\}\))"};
  for (size_t k = 0; k < 11; ++k) {
    EXPECT_TRUE(std::regex_match(plain.details[k], std::regex(detail_patterns[k])))
        << plain.details[k];
  }
  EXPECT_EQ(parse_report(outcomes[2].result.out).details[1], "Some(\"foreground\")");
  EXPECT_EQ(parse_report(outcomes[5].result.out).details[8], "reset restored service");
  EXPECT_EQ(parse_report(outcomes[7].result.out).details[10],
            "Some(Object {\"x\": Number(100), \"y\": Number(200)}) -> "
            "Some(Object {\"x\": Number(103), \"y\": Number(200)})");  // the fourth sample
  const Report dead = parse_report(outcomes[9].result.out);
  EXPECT_EQ(dead.details[1], "None");
  ASSERT_EQ(dead.details.size(), 7u);
  EXPECT_TRUE(dead.details[3].ends_with("ms with a 2s call running")) << dead.details[3];
  EXPECT_EQ(dead.details[5], "stop observed, reset restored service");  // yet it fails
  EXPECT_EQ(dead.details[6], "hwnd None -> None");
  const Report second = parse_report(outcomes[14].result.out);
  ASSERT_EQ(second.details.size(), 10u);
  EXPECT_TRUE(second.details[7].starts_with("spawn " + utf8(own_server) + ": "))
      << second.details[7];
}

// `orvik verify | head -n 5`: printing the fourth claim fails, and the fatal stop still deletes
// the test page and ends the server, here one that outlives its input, with what it started.
TEST(VerifyEndToEnd, AClosedOutputIsTheFatalStopAndLeavesNothingBehind) {
  TempFolder tmp("closed");
  const TempFolder pid_folder("closed-pids");
  const std::string pid_file = utf8(fs::path(pid_folder.str()) / "pids");
  ChildOptions options;
  options.env = {{"ORVIK_MCP_PATH", ORVIK_MCP_STANDIN},
                 {"ORVIK_MCP_STANDIN_FAULT", "linger"},
                 {"ORVIK_MCP_STANDIN_PID_FILE", pid_file},
                 {"ORVIK_MCP_STANDIN_WAIT_MS", "200"},
                 {"TMPDIR", tmp.str()},
                 {"TMP", tmp.str()},
                 {"TEMP", tmp.str()}};
  options.stdout_lines = 5;  // the banner, a blank line, three claims
  const ChildResult r = run_child({orvik_path(), "verify"}, options);
  EXPECT_EQ(r.status, 101) << r.out << r.err;
  EXPECT_EQ(r.err, "orvik: fatal: failed printing to stdout\n");
  EXPECT_EQ(parse_report(r.out).names,
            std::vector<std::string>(kClaims.begin(), kClaims.begin() + 3));
  EXPECT_TRUE(tmp.empty());

  std::ifstream pid_lines{fs::path(pid_file)};
  std::vector<long> pids;
  for (long pid = 0; pid_lines >> pid;) pids.push_back(pid);
  ASSERT_EQ(pids.size(), 2u) << "the server and the copy it started";
  for (const long pid : pids) {
    EXPECT_TRUE(process_ends_within(pid, std::chrono::seconds(5))) << pid;
  }
}

TEST(VerifyEndToEnd, StartUpFailures) {
  const auto verify = [](std::optional<std::string> mcp_path) {
    ChildOptions options;
    options.env = {{"ORVIK_MCP_PATH", std::move(mcp_path)}};
    return run_child({orvik_path(), "verify"}, options);
  };
  const TempFolder folder("start");
  const std::string missing = utf8(fs::path(folder.str()) / "nothing here.exe");
  ChildResult r = verify(missing);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, "FAIL: ORVIK_MCP_PATH points at " + missing + ", which does not exist\n");

  // Something exists there, but it cannot be started.
  r = verify(folder.str());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_TRUE(r.err.starts_with("FAIL: cannot start server: spawn " + folder.str() + ": "))
      << r.err;
  EXPECT_TRUE(r.err.ends_with(")\n")) << r.err;

  // Unset: the program's own folder, which holds no server.
  r = verify(std::nullopt);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_TRUE(r.err.starts_with("FAIL: cannot find orvik-mcp.exe next to this binary (")) << r.err;
  EXPECT_TRUE(r.err.ends_with("); set ORVIK_MCP_PATH\n")) << r.err;
}

TEST(VerifyEndToEnd, FindsTheServerBesideTheProgram) {
  const TempFolder folder("beside");
  const fs::path program = fs::path(folder.str()) / fs::path(orvik_path()).filename();
  fs::copy_file(orvik_path(), program);
  fs::copy_file(ORVIK_MCP_STANDIN, fs::path(folder.str()) / "orvik-mcp.exe");
  ChildOptions options;
  options.env = {{"ORVIK_MCP_PATH", std::nullopt},
                 {"ORVIK_MCP_STANDIN_FAULT", "policy"},
                 {"ORVIK_MCP_STANDIN_WAIT_MS", "0"}};
  const ChildResult r = run_child({utf8(program), "verify"}, options);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("1 of 10 claims FAILED:\n  - default focus policy is 'background'\n"))
      << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace orvik::test
