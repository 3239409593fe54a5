#pragma once
// The claims harness: starts the MCP server executable, proves the product's claims against
// it one after another, prints a PASS or FAIL line per claim and a summary.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/result.hpp"

namespace orvik::verify {

// Where the two report streams go.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
};

// Runs every claim; true when the server could not be found or started or a claim failed.
bool verify_main(bool strict_cursor);
bool run_claims(bool strict_cursor, ReportSink& sink, Clock& clock);

// The server executable: ORVIK_MCP_PATH when set, else "orvik-mcp.exe" beside this program.
Result<std::string, std::string> find_server();

// "  [PASS] name... detail" with the name padded to 46 characters.
std::string claim_line(bool pass, std::string_view name, std::string_view detail);
// A file URL for a local path; characters that cannot stand in a URL path are escaped.
std::string page_url(std::string_view path);
// `value` with a fixed number of decimals, correctly rounded.
std::string fixed(double value, int decimals);

// json_equal and debug_json recurse into values from the server, which the MCP client never
// reads nested deeper than text::kMaxJsonDepth.
// Deep equality where numbers are equal only as two integers or two floats of one value.
bool json_equal(const nlohmann::json& a, const nlohmann::json& b);
// Diagnostic notation: an absent value and a present one are written apart.
std::string debug_text(const std::optional<std::string>& value);
std::string debug_int(const std::optional<int64_t>& value);
std::string debug_json(const std::optional<nlohmann::json>& value);

inline constexpr std::string_view kTestPage =
    "<!doctype html><body><input id=\"f\"><button id=\"b\"\n"
    "onclick=\"document.getElementById('o').innerText='OK:'+f.value\">go</button>\n"
    "<div id=\"o\">-</div></body>";

}  // namespace orvik::verify
