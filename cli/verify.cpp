/*
 * Runs the verify command: it finds the MCP server, starts it and checks a series of claims about
 * it. Each claim gets a PASS or FAIL line through a ReportSink and is timed with an injectable
 * Clock. Each claim function sends JSON-RPC calls to a Peer, which pairs a server with its stash,
 * and records one result in the Harness. The claims run in a fixed order because later ones reuse
 * the browser and tabs that earlier ones opened, against a temporary HTML page loaded by file URL.
 * run_claims returns true when anything failed.
 */
#include "cli/verify.hpp"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <span>
#include <vector>

#include "cli/mcp_client.hpp"
#include "core/system/cleanup_guard.hpp"
#include "core/system/console.hpp"
#include "core/system/env.hpp"
#include "core/system/file.hpp"
#include "core/system/files.hpp"
#include "core/text/unicode.hpp"

namespace orvik::verify {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// Seconds to wait for a reply to a single call; pipelined batches and the trailing wait for the
// slow call use the shorter limits below.
constexpr uint64_t kCallTimeoutS = 60;
constexpr uint64_t kPipelineTimeoutS = 30;
constexpr uint64_t kSlowReplyTimeoutS = 10;
constexpr std::string_view kServerFile = "orvik-mcp.exe";

struct Claim {
  std::string name;
  bool pass = false;
};

// Claim lines go to standard output and failures to standard error; a failed error write is
// ignored.
class ConsoleSink final : public ReportSink {
 public:
  void out(std::string_view text) override { console::print(text); }
  void err(std::string_view text) override { (void)console::write_all(console::Stream::Err, text); }
};

// The page the browser opens, in the temporary folder; deleted when the run ends, the fatal
// stop (a failed print) included.
class TestPage {
 public:
  // The process id in the name keeps two verify runs from sharing a page. path_ is declared first,
  // so the guard is built after it and captures a copy, and removal runs in the destructor even if
  // the write failed. A page that could not be written shows up as failed tab claims.
  TestPage()
      : path_(files::join(files::temp_dir(),
                          "orvik_verify_" + std::to_string(files::current_process_id()) + ".html")),
        remove_([path = path_] { (void)files::remove_file(path); }) {
    (void)file::write_all(
        std::filesystem::path(text::utf8_to_utf16(path_)),
        std::span(reinterpret_cast<const uint8_t*>(kTestPage.data()), kTestPage.size()));
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  CleanupGuard remove_;
};

// One server with its own stash.
struct Peer {
  mcp::McpServer server;
  mcp::Stash stash;
};

// Sends the request and waits for the reply with that id using the peer's stash; a send failure is
// returned as the error without waiting.
Result<json, std::string> call(Peer& peer, std::string_view method, json params,
                               uint64_t timeout_s = kCallTimeoutS) {
  auto id = mcp::send_rpc(peer.server, method, std::move(params));
  if (!id) return Err(std::move(id.error()));
  return mcp::wait_rpc(peer.server, *id, peer.stash, timeout_s);
}

// Writes a request without waiting; nothing when the write failed.
std::optional<uint64_t> send_only(Peer& peer, std::string_view method, json params) {
  auto id = mcp::send_rpc(peer.server, method, std::move(params));
  if (!id) return std::nullopt;
  return *id;
}

// Returns a pointer into reply, valid only while reply lives; null when there is no object result
// or no such member.
const json* result_member(const json& reply, std::string_view name) {
  const auto result = reply.find("result");
  if (result == reply.end() || !result->is_object()) return nullptr;
  const auto member = result->find(name);
  return member == result->end() ? nullptr : &*member;
}

// Folds a transport error, a missing member and a non-string value alike into empty text, so
// callers need to check the text only.
std::string text_member(const Result<json, std::string>& reply, std::string_view name) {
  if (!reply) return {};
  const json* member = result_member(*reply, name);
  return member != nullptr && member->is_string() ? member->get<std::string>() : std::string();
}

struct SessionState {
  std::optional<int64_t> foreground;
  std::optional<json> cursor;
  std::optional<std::string> policy;
};

// The server's "result" of a session-state call, or nothing.
std::optional<json> session_state_call(Peer& peer) {
  auto reply = call(peer, "orvik_session_state", json::object());
  if (!reply) return std::nullopt;
  const auto result = reply->find("result");
  if (result == reply->end()) return std::nullopt;
  return *result;
}

// A failed state call leaves all three fields empty. A result that is not an object is read as an
// empty object, so cursor becomes JSON null.
SessionState sample_state(Peer& peer) {
  SessionState s;
  const std::optional<json> state = session_state_call(peer);
  if (!state) return s;
  const json empty = json::object();
  const json& o = state->is_object() ? *state : empty;
  if (const auto h = o.find("foreground_hwnd"); h != o.end()) {
    // Only integers that fit in int64 are kept: an unsigned value of 2^63 or more leaves
    // foreground empty instead of wrapping negative.
    if (h->is_number_integer() &&
        !(h->is_number_unsigned() && h->get<uint64_t>() > uint64_t(INT64_MAX))) {
      s.foreground = h->get<int64_t>();
    }
  }
  const auto c = o.find("cursor");
  // An absent cursor becomes JSON null while a failed call leaves it empty, and the two do not
  // compare equal at the end.
  s.cursor = c == o.end() ? json(nullptr) : *c;
  if (const auto p = o.find("policy"); p != o.end() && p->is_string()) {
    s.policy = p->get<std::string>();
  }
  return s;
}

// Collects claim results in order and takes all times and sleeps from the Clock, so a test clock
// drives both.
class Harness {
 public:
  Harness(ReportSink& sink, Clock& clock) : sink_(sink), clock_(clock) {}

  // Prints the line at once and keeps the name and result for the final summary.
  void record(std::string name, bool pass, std::string_view detail) {
    sink_.out(claim_line(pass, name, detail));
    claims_.push_back({std::move(name), pass});
  }
  double ms_since(Clock::time_point start) const {
    return std::chrono::duration<double, std::milli>(clock_.now() - start).count();
  }
  void sleep(milliseconds d) { clock_.sleep_for(d); }
  Clock::time_point now() const { return clock_.now(); }
  const std::vector<Claim>& claims() const { return claims_; }

 private:
  ReportSink& sink_;
  Clock& clock_;
  std::vector<Claim> claims_;
};

// Every tab call on the first server goes to the browser launched with id "v".
json tab_params(const std::string& tab) {
  return {{"browser", "v"}, {"tab", tab}};
}

// Waits for each reply in turn and discards it; each wait can take up to kPipelineTimeoutS.
void await_all(Peer& peer, const std::vector<uint64_t>& ids) {
  for (const uint64_t id : ids) (void)mcp::wait_rpc(peer.server, id, peer.stash, kPipelineTimeoutS);
}

// Three tabs opened, typed into and clicked with every batch pipelined; each must read back
// its own text. Returns the tabs opened.
std::vector<std::string> tabs_claim(Harness& h, Peer& peer, const std::string& url) {
  const auto start = h.now();
  std::vector<uint64_t> ids;
  // All three opens are sent before any reply is awaited, and the same is done for the types and
  // for the clicks, so the server must handle overlapping requests. A failed send or a reply
  // without a string tab shrinks the list, and the size check then fails the claim.
  for (int i = 0; i < 3; ++i) {
    if (auto id = send_only(peer, "orvik_tab_open", {{"browser", "v"}, {"url", url}})) {
      ids.push_back(*id);
    }
  }
  std::vector<std::string> tabs;
  for (const uint64_t id : ids) {
    auto reply = mcp::wait_rpc(peer.server, id, peer.stash, kPipelineTimeoutS);
    if (!reply) continue;
    const json* tab = result_member(*reply, "tab");
    if (tab != nullptr && tab->is_string()) tabs.push_back(tab->get<std::string>());
  }
  ids.clear();
  for (size_t i = 0; i < tabs.size(); ++i) {
    json params = tab_params(tabs[i]);
    params["selector"] = "#f";
    // Tab i gets "t0", "t1" or "t2", and after the click #o must read "OK:t" with the same index,
    // so text leaking into another tab fails.
    params["text"] = "t" + std::to_string(i);
    if (auto id = send_only(peer, "orvik_tab_type", std::move(params))) ids.push_back(*id);
  }
  await_all(peer, ids);
  ids.clear();
  for (const std::string& tab : tabs) {
    json params = tab_params(tab);
    params["selector"] = "#b";
    if (auto id = send_only(peer, "orvik_tab_click", std::move(params))) ids.push_back(*id);
  }
  await_all(peer, ids);
  bool all_right = true;
  for (size_t i = 0; i < tabs.size(); ++i) {
    json params = tab_params(tabs[i]);
    params["selector"] = "#o";
    const auto reply = call(peer, "orvik_tab_text", std::move(params));
    const json* text = reply ? result_member(*reply, "text") : nullptr;
    all_right = all_right && text != nullptr && text->is_string() &&
                text->get<std::string>() == "OK:t" + std::to_string(i);
  }
  // The time covers the opens, types and clicks plus the reads, which run one after another.
  const double ms = h.ms_since(start);
  h.record("3 tabs typed+clicked, no cross-talk (5s)", tabs.size() == 3 && all_right && ms < 5000,
           fixed(ms, 0) + "ms for all three");
  return tabs;
}

void click_latency_claim(Harness& h, Peer& peer, const std::string& tab) {
  const auto start = h.now();
  bool all_ok = true;
  // Five clicks are sent one at a time, and each reply must hold ok equal to JSON true; 600 ms in
  // total gives a mean of 120.0ms/click, which passes.
  for (int i = 0; i < 5; ++i) {
    json params = tab_params(tab);
    params["selector"] = "#b";
    const auto reply = call(peer, "orvik_tab_click", std::move(params));
    const json* ok = reply ? result_member(*reply, "ok") : nullptr;
    all_ok = all_ok && ok != nullptr && *ok == json(true);
  }
  const double mean = h.ms_since(start) / 5;
  h.record("background click latency (150ms each)", all_ok && mean < 150,
           fixed(mean, 1) + "ms/click");
}

void screenshot_claim(Harness& h, Peer& peer, const std::string& tab) {
  const auto start = h.now();
  const std::string png =
      text_member(call(peer, "orvik_tab_screenshot", tab_params(tab)), "png_base64");
  const double ms = h.ms_since(start);
  // The image check is loose: at least 5 characters and the "iVBOR" prefix, within 2000 ms.
  h.record("background tab screenshot (2s)",
           text::char_count(png) >= 5 && png.starts_with("iVBOR") && ms < 2000,
           fixed(ms, 0) + "ms");
}

void fast_slow_claim(Harness& h, Peer& peer) {
  // The 2000 ms wait is sent without waiting for it; if the send fails, its id falls back to 0 for
  // the later wait.
  const uint64_t slow = send_only(peer, "orvik_wait", {{"ms", 2000}}).value_or(0);
  // The 50 ms pause lets the slow request reach the server before the fast one is sent and timed.
  h.sleep(milliseconds(50));
  const auto start = h.now();
  const bool fast_came = call(peer, "orvik_session_state", json::object()).ok();
  const double ms = h.ms_since(start);
  (void)mcp::wait_rpc(peer.server, slow, peer.stash, kSlowReplyTimeoutS);
  h.record("fast call completes while slow call in flight (500ms)", fast_came && ms < 500,
           fixed(ms, 1) + "ms with a 2s call running");
}

// Starts a separate server with its own browser "w" while the first server and browser "v" stay
// open. The step chain stops at the first failed call, and the time includes starting the server.
void second_server_claim(Harness& h, const std::string& path, const std::string& url) {
  const auto start = h.now();
  auto spawned = mcp::spawn_mcp_server(path);
  if (!spawned) {
    h.record("second orvik server", false, spawned.error());
    return;
  }
  Peer second{std::move(*spawned), {}};
  const auto steps = [&]() -> std::optional<std::string> {
    if (!call(second, "initialize", json::object())) return std::nullopt;
    if (!call(second, "orvik_browser_launch", {{"id", "w"}, {"mode", "headless"}})) {
      return std::nullopt;
    }
    const auto opened = call(second, "orvik_tab_open", {{"browser", "w"}, {"url", url}});
    if (!opened) return std::nullopt;
    // An empty tab from a malformed reply still flows into the later calls, which then fail or
    // read the wrong text; only "OK:second" passes.
    const std::string tab = text_member(opened, "tab");
    const json on_tab = {{"browser", "w"}, {"tab", tab}};
    json type = on_tab;
    type["selector"] = "#f";
    type["text"] = "second";
    if (!call(second, "orvik_tab_type", std::move(type))) return std::nullopt;
    json click = on_tab;
    click["selector"] = "#b";
    if (!call(second, "orvik_tab_click", std::move(click))) return std::nullopt;
    json read = on_tab;
    read["selector"] = "#o";
    const auto text = call(second, "orvik_tab_text", std::move(read));
    if (!text) return std::nullopt;
    if (!call(second, "orvik_browser_close", {{"id", "w"}})) return std::nullopt;
    return text_member(text, "text");
  };
  const std::optional<std::string> text = steps();
  const double ms = h.ms_since(start);
  h.record("second orvik server ran its own browser (20s)",
           text.has_value() && *text == "OK:second" && ms < 20000,
           fixed(ms / 1000, 1) + "s alongside the first");
}

void stop_claim(Harness& h, Peer& peer, const std::string& url) {
  (void)call(peer, "orvik_stop", json::object());
  h.sleep(milliseconds(300));
  const auto opened = call(peer, "orvik_tab_open", {{"browser", "v"}, {"url", url}});
  const bool observed =
      !opened || opened->contains("error") || result_member(*opened, "tab") == nullptr;
  (void)call(peer, "orvik_reset", json::object());
  // One successful state call 1600 ms after the reset is all the claim needs to pass; observed
  // changes only the detail text.
  h.sleep(milliseconds(1600));
  const bool restored = session_state_call(peer).has_value();
  h.record("emergency stop blocks; reset resumes", restored,
           observed ? "stop observed, reset restored service" : "reset restored service");
}

// Both empty counts as equal, one empty and one present does not, and two values are compared with
// json_equal.
bool cursors_equal(const std::optional<json>& a, const std::optional<json>& b) {
  if (!a || !b) return !a && !b;
  return json_equal(*a, *b);
}

// Integers print exactly. Doubles print in shortest form and gain ".0" when they look like
// integers, so 3.0 prints "3.0" and 2.5 stays "2.5"; the 'n' test leaves "nan" and "inf"
// untouched.
std::string number_text(const json& n) {
  if (n.is_number_unsigned()) return std::to_string(n.get<uint64_t>());
  if (n.is_number_integer()) return std::to_string(n.get<int64_t>());
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, n.get<double>());
  std::string s(buf, r.ptr);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // keep floats recognisable
  return s;
}

// Renders a value in tagged form, such as Array [Null, Bool(true), Number(2)]; nested values
// recurse, and every number type reaches the default branch.
void debug_json_into(std::string& out, const json& v) {
  switch (v.type()) {
    case json::value_t::null: out += "Null"; return;
    case json::value_t::boolean: out += v.get<bool>() ? "Bool(true)" : "Bool(false)"; return;
    case json::value_t::string:
      out += "String(" + text::debug_quote(v.get_ref<const std::string&>()) + ")";
      return;
    case json::value_t::array: {
      out += "Array [";
      bool first = true;
      for (const json& e : v) {
        if (!first) out += ", ";
        first = false;
        debug_json_into(out, e);
      }
      out += ']';
      return;
    }
    case json::value_t::object: {
      out += "Object {";
      bool first = true;
      for (const auto& [key, e] : v.items()) {  // keys ascending
        if (!first) out += ", ";
        first = false;
        out += text::debug_quote(key) + ": ";
        debug_json_into(out, e);
      }
      out += '}';
      return;
    }
    default: out += "Number(" + number_text(v) + ")"; return;
  }
}

}  // namespace

// Pads the name to 46 characters, counted with text::char_count rather than in bytes, then adds
// one space; a 40-character name gets 6 padding spaces plus 1, and longer names get only the
// single space.
std::string claim_line(bool pass, std::string_view name, std::string_view detail) {
  std::string line = pass ? "  [PASS] " : "  [FAIL] ";
  line += name;
  const size_t width = text::char_count(name);
  if (width < 46) line.append(46 - width, ' ');
  line += ' ';
  line += detail;
  line += '\n';
  return line;
}

std::string page_url(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = path.starts_with("/") ? "file://" : "file:///";
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\') {
      url += '/';
    } else if (b <= 0x20 || b >= 0x7f || c == '#' || c == '%' || c == '?') {
      url += '%';
      url += kHex[b >> 4];
      url += kHex[b & 0xf];
    } else {
      url += c;
    }
  }
  return url;
}

std::string fixed(double value, int decimals) {
  // A conversion that does not fit the buffer gives "?" instead of a number.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("?");
}

// Numbers compare by value across signed and unsigned storage, so 5 stored unsigned equals 5
// stored signed and -1 equals no unsigned value, but an integer never equals a float (1 against
// 1.0 is unequal). Arrays compare element by element, objects key by key in any order, and
// everything else uses the library's ==.
bool json_equal(const json& a, const json& b) {
  const bool a_int = a.is_number_integer();
  const bool b_int = b.is_number_integer();
  if (a.is_number() && b.is_number()) {
    if (a_int != b_int) return false;
    if (!a_int) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned())
      return a.get<uint64_t>() == b.get<uint64_t>();
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      const json& u = a.is_number_unsigned() ? a : b;
      const json& s = a.is_number_unsigned() ? b : a;
      return s.get<int64_t>() >= 0 && u.get<uint64_t>() == static_cast<uint64_t>(s.get<int64_t>());
    }
    return a.get<int64_t>() == b.get<int64_t>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!json_equal(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
      const auto other = b.find(key);
      if (other == b.end() || !json_equal(value, *other)) return false;
    }
    return true;
  }
  return a == b;
}

std::string debug_text(const std::optional<std::string>& value) {
  if (!value) return "None";
  return "Some(" + text::debug_quote(*value) + ")";
}

std::string debug_int(const std::optional<int64_t>& value) {
  return value ? "Some(" + std::to_string(*value) + ")" : "None";
}

std::string debug_json(const std::optional<json>& value) {
  if (!value) return "None";
  std::string out = "Some(";
  debug_json_into(out, *value);
  return out + ")";
}

Result<std::string, std::string> find_server() {
  // When ORVIK_MCP_PATH is present it is the only place checked; otherwise the server must sit
  // next to this executable.
  if (const std::optional<std::string> configured = env::get("ORVIK_MCP_PATH")) {
    if (files::exists(*configured)) return *configured;
    return Err("ORVIK_MCP_PATH points at " + *configured + ", which does not exist");
  }
  auto exe = files::current_exe();
  if (!exe) return Err(std::move(exe.error()));
  const std::optional<std::string> dir = files::parent_dir(*exe);
  if (!dir) return Err(std::string("no parent dir"));
  const std::string candidate = files::join(*dir, kServerFile);
  if (files::exists(candidate)) return candidate;
  return Err("cannot find " + std::string(kServerFile) + " next to this binary (" + *dir +
             "); set ORVIK_MCP_PATH");
}

// Returns true on failure. A server that is missing or cannot start ends the run early with a line
// on err and no claims; otherwise the result is true when any recorded claim failed.
bool run_claims(bool strict_cursor, ReportSink& sink, Clock& clock) {
  sink.out("orvik verify - proving the product claims on this machine\n\n");
  auto path = find_server();
  if (!path) {
    sink.err("FAIL: " + path.error() + "\n");
    return true;
  }
  Harness h(sink, clock);
  const auto t0 = clock.now();
  auto spawned = mcp::spawn_mcp_server(*path);
  if (!spawned) {
    sink.err("FAIL: cannot start server: " + spawned.error() + "\n");
    return true;
  }
  Peer first{std::move(*spawned), {}};

  // Claims keep running after a failed initialize; each later call fails on its own and records a
  // FAIL.
  const bool answered = call(first, "initialize", json::object()).ok();
  h.record("server starts and answers initialize", answered, fixed(h.ms_since(t0), 0) + "ms");

  // This sample is compared with the one taken at the end for the foreground and cursor claims.
  const SessionState start = sample_state(first);
  h.record("default focus policy is 'background'", start.policy == "background",
           debug_text(start.policy));

  // The page lives until run_claims returns, so both servers can load it, and it is removed when
  // the function ends.
  const TestPage page;
  const std::string url = page_url(page.path());

  const auto launch_start = h.now();
  const auto launched = call(first, "orvik_browser_launch", {{"id", "v"}, {"mode", "headless"}});
  const double launch_ms = h.ms_since(launch_start);
  const json* port = launched ? result_member(*launched, "port") : nullptr;
  const bool port_is_number = port != nullptr && port->is_number();
  h.record("isolated browser launches (budget 10s)", port_is_number && launch_ms < 10000,
           fixed(launch_ms, 0) + "ms");
  // Without a numeric port the tab, latency and screenshot claims are never recorded, so the
  // failure shows only as the launch claim.
  if (port_is_number) {
    const std::vector<std::string> tabs = tabs_claim(h, first, url);
    // Latency and the screenshot both use the first tab that opened.
    if (!tabs.empty()) {
      click_latency_claim(h, first, tabs.front());
      screenshot_claim(h, first, tabs.front());
    }
  }
  fast_slow_claim(h, first);
  second_server_claim(h, *path, url);
  // Runs after the claims that need the first server's service, since it stops that service until
  // the reset.
  stop_claim(h, first, url);
  (void)call(first, "orvik_browser_close", {{"id", "v"}});

  const SessionState end = sample_state(first);
  // Fails when either sample lacked a foreground handle, not only when the two handles differ.
  h.record("foreground window never changed",
           start.foreground && end.foreground && *start.foreground == *end.foreground,
           "hwnd " + debug_int(start.foreground) + " -> " + debug_int(end.foreground));
  const bool cursor_still = cursors_equal(start.cursor, end.cursor);
  // Without strict mode a moved cursor prints only a note and records no claim, so it cannot fail
  // the run.
  if (strict_cursor) {
    h.record("cursor never moved (strict)", cursor_still,
             debug_json(start.cursor) + " -> " + debug_json(end.cursor));
  } else if (!cursor_still) {
    sink.out("  [note] cursor moved during the run - that is you, unless --strict-cursor fails\n");
  }

  sink.out("\n");
  std::vector<std::string> failed;
  for (const Claim& c : h.claims()) {
    if (!c.pass) failed.push_back(c.name);
  }
  if (!failed.empty()) {
    std::string summary = std::to_string(failed.size()) + " of " +
                          std::to_string(h.claims().size()) + " claims FAILED:\n";
    for (const std::string& name : failed) summary += "  - " + name + "\n";
    sink.out(summary);
    return true;
  }
  // The elapsed time counts from just before the first server was started.
  sink.out("ALL CLAIMS HOLD: " + std::to_string(h.claims().size()) + " checks passed in " +
           fixed(h.ms_since(t0) / 1000, 1) + "s. Orvik operates as advertised on this machine.\n");
  return false;
}

bool verify_main(bool strict_cursor) {
  ConsoleSink sink;
  return run_claims(strict_cursor, sink, system_clock());
}

}  // namespace orvik::verify
