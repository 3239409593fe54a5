// The vision requests against a scripted server on 127.0.0.1, through the platform's own HTTP
// backend (libcurl natively, WinHTTP under Wine): exact messages, exact request counts and
// byte-exact request bodies.
#include <gtest/gtest.h>

#include "session/vision.hpp"
#include "session/vision_test_env.hpp"
#include "tests/support/fake_http_server.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/vision_replies.hpp"

namespace orvik {
namespace {

using test::FakeAction;
using test::FakeHttpServer;
using test::LogCapture;
using test::oai_reply;
using test::RecordedRequest;
using namespace std::chrono_literals;

// Every message and captured log line is searched for this value to show the configured key never
// appears.
constexpr const char* kKey = "sk-secret-123";
constexpr const char* kPath = "/v1/chat/completions";
// The image bytes every request sends; body comparisons rebuild the expected body from these same
// bytes.
const std::string kJpeg = "\xFF\xD8jpeg-bytes\xFF\xD9";

// Views kJpeg as the byte span the vision calls take, without copying.
std::span<const uint8_t> jpeg() {
  return {reinterpret_cast<const uint8_t*>(kJpeg.data()), kJpeg.size()};
}

class VisionHttp : public testing::Test {
 protected:
  // Builds a fresh client per case instead of using vision_client(), so timeout and endpoints can
  // be set per test and nothing carries over between tests. A backend that cannot be built fails
  // the test rather than ending the process.
  VisionClient client(std::chrono::milliseconds timeout = 5000ms) {
    std::string error;
    VisionClient c;
    c.backend = http::make_platform_backend(error);
    EXPECT_TRUE(c.backend) << error;
    c.timeout = timeout;
    return c;
  }

  // Checks the returned message and every captured log line, since the key must stay masked in
  // both.
  void expect_no_key_leak(const std::string& message) {
    EXPECT_EQ(message.find(kKey), std::string::npos) << message;
    for (const std::string& line : logs_.lines()) {
      EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    }
  }

  test::ScopedEnv env_;
  LogCapture logs_;
};

// Returns the first header with exactly this name, or "(absent)", so a missing header differs from
// an empty one.
std::string header(const RecordedRequest& r, const std::string& name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "(absent)";
}

// Sorting lets the exact-request test check the header set regardless of send order.
std::vector<std::string> header_names(const RecordedRequest& r) {
  std::vector<std::string> names;
  for (const auto& h : r.headers) names.push_back(h.first);
  std::sort(names.begin(), names.end());
  return names;
}

// One locate scenario: the server's scripted replies in order, the expected outcome as text, and
// the number of requests the server must see.
struct LocateCase {
  const char* name;
  std::vector<FakeAction> script;
  std::string want;  // "point x,y", "none", or the error message; {url} stands for the URL
  size_t requests;
  // 5000 ms keeps ordinary cases far from timing out; the timeout case lowers it below the
  // server's hang.
  std::chrono::milliseconds timeout = 5000ms;
};

// Reduces a locate result to one string so each case compares errors, "none" and points with a
// single EXPECT_EQ.
std::string describe(const SessionResult<std::optional<Point>>& r) {
  if (!r) return r.error().message();
  if (!*r) return "none";
  return "point " + std::to_string((*r)->x) + "," + std::to_string((*r)->y);
}

// Each case gives its own server as the base URL plus an explicit key, so the OpenAI-compatible
// provider is always chosen, and locates in a 1024x768 image, where a normalised (500, 500)
// becomes 512,384.
TEST_F(VisionHttp, OpenAiLocateOutcomes) {
  const std::string long_body(1000, 'a');
  std::string multibyte;
  // The expected excerpt keeps the first 1000 bytes, which are 500 characters, showing the cap
  // counts characters rather than bytes.
  for (int i = 0; i < 2000; ++i) multibyte += "\xC3\xA9";  // 2000 characters, 4000 bytes
  const std::vector<LocateCase> cases = {
      {"success",
       {FakeAction::respond(200, oai_reply("{\"x\": 500, \"y\": 500}"))},
       "point 512,384",
       1},
      {"not found", {FakeAction::respond(200, oai_reply("{\"found\": false}"))}, "none", 1},
      {"refusal", {FakeAction::respond(200, oai_reply("Sorry, I cannot find it"))}, "none", 1},
      {"no content", {FakeAction::respond(200, R"({"choices":[{"message":{}}]})")}, "none", 1},
      {"no choices",
       {FakeAction::respond(200, R"({"choices":[]})")},
       "Vision error: no choices in response",
       1},
      {"5xx then success",
       {FakeAction::respond(503, "busy"), FakeAction::respond(200, oai_reply("(100, 1000)"))},
       "point 102,767",
       2},
      {"5xx twice",
       {FakeAction::respond(503, "busy1"), FakeAction::respond(502, "busy2")},
       "Vision error: openai-compat 502 Bad Gateway: busy2",
       2},
      {"5xx then closed",
       {FakeAction::respond(500, "x"), FakeAction::close_after_read()},
       "Vision error: openai-compat locate request (retry after 500 Internal Server Error): "
       "error sending request for url ({url})",
       2},
      {"closed after reading",
       {FakeAction::close_after_read()},
       "Vision error: openai-compat locate request: error sending request for url ({url})",
       1},
      {"timeout",
       {FakeAction::hang_for(1200ms)},
       "Vision error: openai-compat locate request: error sending request for url ({url})",
       1,
       400ms},
      {"bad json",
       {FakeAction::respond(200, "{\"choices\": [")},
       "Vision error: openai-compat response parse: error decoding response body",
       1},
      {"null content",
       {FakeAction::respond(200, R"({"choices":[{"message":{"content":null}}]})")},
       "Vision error: openai-compat response parse: error decoding response body",
       1},
      {"4xx with a long body",
       {FakeAction::respond(401, multibyte)},
       "Vision error: openai-compat 401 Unauthorized: " + multibyte.substr(0, 1000),
       1},
      {"4xx not retried",
       {FakeAction::respond(429, long_body)},
       "Vision error: openai-compat 429 Too Many Requests: " + long_body.substr(0, 500),
       1},
      {"unknown status",
       {FakeAction::respond(599, "")},
       "Vision error: openai-compat 599 <unknown status code>: ",
       2},
      {"redirect not followed",
       {FakeAction::respond(302, "moved", {{"Location", "/elsewhere"}})},
       "Vision error: openai-compat 302 Found: moved",
       1},
      {"body nested too deep",
       {FakeAction::respond(200, test::oai_reply_nested("{\"x\": 500, \"y\": 500}", 4 << 20))},
       "Vision error: openai-compat response parse: error decoding response body",
       1},
      {"body over the cap",
       {FakeAction::respond(200, std::string(http::kMaxBodyBytes + 1, ' '))},
       "Vision error: openai-compat response parse: error decoding response body",
       1},
  };
  for (const LocateCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FakeAction> script = c.script;
    // 599 is in the retried 5xx range, so this case needs a second scripted reply and expects two
    // requests.
    if (std::string(c.name) == "unknown status") script.push_back(FakeAction::respond(599, ""));
    FakeHttpServer server(script);
    env_.set("ORVIK_VISION_BASE_URL", server.url(kPath));
    env_.set("ORVIK_VISION_API_KEY", kKey);
    VisionClient vc = client(c.timeout);
    const auto result = vision_locate(vc, "the \"OK\" button", jpeg(), 1024, 768);
    std::string want = c.want;
    // Substituted here because the server's port, and so its URL, is only known once it runs.
    if (const size_t at = want.find("{url}"); at != std::string::npos) {
      want.replace(at, 5, server.url(kPath));
    }
    EXPECT_EQ(describe(result), want);
    // The counts show which failures are retried: 5xx statuses give two requests, while timeouts,
    // 4xx statuses and redirects give one.
    EXPECT_EQ(server.requests().size(), c.requests);
    expect_no_key_leak(describe(result));
  }
}

// Checks the request byte for byte: method and path, a body equal to openai_body with the locate
// prompt and 64 tokens, and no headers outside the allowed set.
TEST_F(VisionHttp, OpenAiRequestIsExact) {
  FakeHttpServer server({FakeAction::respond(200, oai_reply("(1,2)"))});
  env_.set("ORVIK_VISION_BASE_URL", server.url(kPath));
  // The spaces around the key show that the Bearer value is trimmed.
  env_.set("OPENAI_API_KEY", std::string(" ") + kKey + " ");
  // A set but empty model is sent as the empty string, as the expected body shows, not replaced by
  // the default.
  env_.set("ORVIK_VISION_MODEL", "");
  VisionClient vc = client();
  ASSERT_TRUE(vision_locate(vc, "the \"OK\" button", jpeg(), 1024, 768));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.request_line, std::string("POST ") + kPath + " HTTP/1.1");
  EXPECT_EQ(r.body, openai_body("", locate_prompt("the \"OK\" button", 1024, 768), jpeg(), 64));
  EXPECT_EQ(header(r, "authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(header(r, "accept"), "application/json");
  EXPECT_EQ(header(r, "content-type"), "application/json");
  EXPECT_EQ(header(r, "user-agent"), "orvik-vision/0.6.0");
  EXPECT_EQ(header(r, "content-length"), std::to_string(r.body.size()));
  for (const std::string& name : header_names(r)) {
    EXPECT_TRUE(name == "host" || name == "authorization" || name == "accept" ||
                name == "content-type" || name == "user-agent" || name == "content-length" ||
                name == "connection")
        << name;
  }
}

// With only a base URL set, the provider is OpenAI-compatible, the key is empty, no authorization
// header goes out, and the default model appears in the body.
TEST_F(VisionHttp, KeylessLocalServerGetsNoAuthorization) {
  FakeHttpServer server({FakeAction::respond(200, oai_reply("(1,2)"))});
  env_.set("ORVIK_VISION_BASE_URL", server.url(kPath));
  VisionClient vc = client();
  ASSERT_TRUE(vision_locate(vc, "x", jpeg(), 10, 10));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(header(requests[0], "authorization"), "(absent)");
  const std::string body = requests[0].body;
  EXPECT_NE(body.find("\"model\":\"meta/llama-3.2-90b-vision-instruct\""), std::string::npos);
}

// A 503 followed by a 200 gives exactly one warning line with fixed target, text, status and ctx;
// NVIDIA_API_KEY alone also selects the OpenAI-compatible provider.
TEST_F(VisionHttp, RetryLogsOneWarning) {
  FakeHttpServer server(
      {FakeAction::respond(503, "busy"), FakeAction::respond(200, oai_reply("(1,2)"))});
  env_.set("ORVIK_VISION_BASE_URL", server.url(kPath));
  env_.set("NVIDIA_API_KEY", kKey);
  VisionClient vc = client();
  ASSERT_TRUE(vision_locate(vc, "x", jpeg(), 10, 10));
  size_t warnings = 0;
  for (const std::string& line : logs_.lines()) {
    if (line.find("WARN") == std::string::npos) continue;
    ++warnings;
    EXPECT_NE(line.find("orvik_session::vision: vision request got 5xx; retrying once "
                        "status=503 Service Unavailable ctx=\"openai-compat locate\""),
              std::string::npos)
        << line;
  }
  EXPECT_EQ(warnings, 1u);
  expect_no_key_leak("");
}

// The largest uint64 timeout is capped rather than rejected, so the request still waits for the
// reply; 1500,40 comes back as given in a 10x10 image.
TEST_F(VisionHttp, LargestTimeoutStillWaitsForTheReply) {
  FakeHttpServer server({FakeAction::respond(200, oai_reply("{\"x\": 1500, \"y\": 40}"))});
  env_.set("ORVIK_VISION_BASE_URL", server.url(kPath));
  env_.set("ORVIK_VLM_TIMEOUT_MS", "18446744073709551615");
  VisionClient vc = client(vlm_timeout());
  EXPECT_EQ(describe(vision_locate(vc, "x", jpeg(), 10, 10)), "point 1500,40");
  EXPECT_EQ(server.requests().size(), 1u);
}

// An unused loopback port makes both connect attempts fail, giving the retry-after-connect-error
// message and exactly one warning.
TEST_F(VisionHttp, ConnectionRefusedTwice) {
  const std::string url =
      "http://127.0.0.1:" + std::to_string(test::unused_loopback_port()) + kPath;
  env_.set("ORVIK_VISION_BASE_URL", url);
  env_.set("ORVIK_VISION_API_KEY", kKey);
  VisionClient vc = client();
  const auto result = vision_locate(vc, "x", jpeg(), 10, 10);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "Vision error: openai-compat locate request (retry after connect error): error "
            "sending request for url (" +
                url + ")");
  size_t warnings = 0;
  for (const std::string& line : logs_.lines()) {
    warnings += line.find(
                    "vision request connect error; retrying once error=error sending "
                    "request for url (" +
                    url + ") ctx=\"openai-compat locate\"") != std::string::npos;
  }
  EXPECT_EQ(warnings, 1u);
}

// Values that cannot go into a request fail in preparation: a key containing a newline, a base URL
// that does not parse, and an Anthropic key ending in CRLF. None reaches the server, and no
// message or log line contains the key.
TEST_F(VisionHttp, BuilderErrorsSendNothing) {
  FakeHttpServer server({FakeAction::respond(200, oai_reply("(1,2)"))}, 1500ms);
  const std::string url = server.url(kPath);
  VisionClient vc = client();
  {
    env_.set("ORVIK_VISION_BASE_URL", url);
    env_.set("ORVIK_VISION_API_KEY", std::string(kKey) + "\nX-Injected: 1");
    const auto result = vision_locate(vc, "x", jpeg(), 10, 10);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "Vision error: openai-compat locate request: builder error for url (" + url + ")");
  }
  {
    // With no parsable URL, the builder error has no URL to show.
    env_.set("ORVIK_VISION_BASE_URL", "not a url");
    const auto result = vision_locate(vc, "x", jpeg(), 10, 10);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "Vision error: openai-compat locate request: builder error");
  }
  {
    env_.set("ORVIK_VISION_BASE_URL", std::nullopt);
    env_.set("ORVIK_VISION_API_KEY", std::nullopt);
    // Clearing the OpenAI-compatible settings lets ANTHROPIC_API_KEY select the Anthropic
    // provider, whose endpoint points at the server.
    env_.set("ANTHROPIC_API_KEY", std::string(kKey) + "\r\n");
    vc.anthropic_endpoint = url;
    const auto result = vision_locate(vc, "x", jpeg(), 10, 10);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "Vision error: anthropic locate request: builder error for url (" + url + ")");
  }
  EXPECT_TRUE(server.requests().empty());
  expect_no_key_leak("");
}

// A key placed in the URL's user info is dropped from the URL shown in the error, which keeps
// host, port and path.
TEST_F(VisionHttp, CredentialsInTheUrlAreNeverShown) {
  const uint16_t port = test::unused_loopback_port();
  env_.set("ORVIK_VISION_BASE_URL",
           "http://user:" + std::string(kKey) + "@127.0.0.1:" + std::to_string(port) + kPath);
  VisionClient vc = client();
  const auto result = vision_locate(vc, "x", jpeg(), 10, 10);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "Vision error: openai-compat locate request (retry after connect error): error "
            "sending request for url (http://127.0.0.1:" +
                std::to_string(port) + kPath + ")");
  expect_no_key_leak(result.error().message());
}

// In errors every query value, and a bare query item, shows as ***, while the server still
// receives the query exactly as configured.
TEST_F(VisionHttp, QueryValuesAreShownMasked) {
  const uint16_t port = test::unused_loopback_port();
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + kPath;
  env_.set("ORVIK_VISION_BASE_URL", base + "?api_key=" + kKey + "&v=2&" + kKey);
  VisionClient vc = client();
  const auto refused = vision_locate(vc, "x", jpeg(), 10, 10);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Vision error: openai-compat locate request (retry after connect error): error "
            "sending request for url (" +
                base + "?api_key=***&v=***&***)");
  expect_no_key_leak(refused.error().message());

  // The server still receives the query as written.
  FakeHttpServer server({FakeAction::respond(200, oai_reply("(1,2)"))});
  env_.set("ORVIK_VISION_BASE_URL", server.url(kPath) + "?api_key=" + kKey);
  ASSERT_TRUE(vision_locate(vc, "x", jpeg(), 10, 10));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line,
            std::string("POST ") + kPath + "?api_key=" + kKey + " HTTP/1.1");
}

TEST_F(VisionHttp, ServerTextIsMaskedAndEscaped) {
  FakeHttpServer server(
      {FakeAction::respond(401, std::string("echo: Bearer ") + kKey + "\x1b[2J\norvik: ok"),
       FakeAction::respond(200, oai_reply(std::string("no object \x1b]0;t\x07") + kKey))});
  env_.set("ORVIK_VISION_BASE_URL", server.url(kPath));
  env_.set("ORVIK_VISION_API_KEY", kKey);
  VisionClient vc = client();
  const std::vector<std::string> fields = {"a"};
  const auto echoed = vision_extract(vc, fields, jpeg());
  ASSERT_FALSE(echoed);
  EXPECT_EQ(echoed.error().message(),
            "Vision error: openai-compat extract 401 Unauthorized: echo: Bearer ***\\u{1b}[2J\n"
            "orvik: ok");
  const auto reply = vision_extract(vc, fields, jpeg());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message(),
            "Vision error: no JSON object in extract response: `no object \\u{1b}]0;t\\u{7}***`");
  expect_no_key_leak(echoed.error().message() + reply.error().message());
}

// Puts a thinking block before the text block, so reading must skip to the first text block.
std::string ant_reply(const std::string& text) {
  return nlohmann::json{{"id", "m"},
                        {"content", {{{"type", "thinking"}}, {{"type", "text"}, {"text", text}}}}}
      .dump();
}

// Four calls consume the four scripted replies in order: a locate answer, a reply with only a
// tool_use block, a badge answer and a 400. The first request shows the key sent untrimmed in
// x-api-key, no accept or authorization header, and a 64-token locate body; the badge request uses
// 512 tokens.
TEST_F(VisionHttp, AnthropicRequests) {
  FakeHttpServer server({FakeAction::respond(200, ant_reply("  {\"x\": 1500, \"y\": 40}\n")),
                         FakeAction::respond(200, R"({"content":[{"type":"tool_use"}]})"),
                         FakeAction::respond(200, ant_reply(" 2 ")), FakeAction::respond(400, "")});
  env_.set("ANTHROPIC_API_KEY", std::string(kKey) + " ");
  VisionClient vc = client();
  vc.anthropic_endpoint = server.url("/v1/messages");

  EXPECT_EQ(describe(vision_locate(vc, "x", jpeg(), 1024, 768)), "point 1500,40");
  EXPECT_EQ(describe(vision_locate(vc, "x", jpeg(), 1024, 768)),
            "Vision error: anthropic returned no text content");
  // The blank second label still counts as badge 2, so the reply " 2 " picks it.
  const std::vector<std::string> labels = {"Save", "", "Cancel"};
  const auto badge = vision_pick_badge(vc, "Cancel", jpeg(), labels);
  ASSERT_TRUE(badge);
  EXPECT_EQ(*badge, 2u);
  const std::vector<std::string> fields = {"total"};
  const auto extracted = vision_extract(vc, fields, jpeg());
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error().message(), "Vision error: anthropic extract 400 Bad Request: ");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.request_line, "POST /v1/messages HTTP/1.1");
  EXPECT_EQ(header(r, "x-api-key"), std::string(kKey) + " ");
  EXPECT_EQ(header(r, "anthropic-version"), "2023-06-01");
  EXPECT_EQ(header(r, "accept"), "(absent)");
  EXPECT_EQ(header(r, "authorization"), "(absent)");
  EXPECT_EQ(header(r, "expect"), "(absent)");
  EXPECT_EQ(r.body, anthropic_body("claude-haiku-4-5", locate_prompt("x", 1024, 768), jpeg(), 64));
  EXPECT_EQ(requests[2].body,
            anthropic_body("claude-haiku-4-5", som_prompt("Cancel", labels), jpeg(), 512));
  expect_no_key_leak(extracted.error().message());
}

// An explicit provider makes the key checks run: an unset key is a configuration error, a
// whitespace-only key a vision error.
TEST_F(VisionHttp, AnthropicKeyChecks) {
  VisionClient vc = client();
  env_.set("ORVIK_VISION_PROVIDER", "claude");
  EXPECT_EQ(describe(vision_locate(vc, "x", jpeg(), 10, 10)),
            "Configuration error: ANTHROPIC_API_KEY not set");
  env_.set("ANTHROPIC_API_KEY", " \t");
  EXPECT_EQ(describe(vision_locate(vc, "x", jpeg(), 10, 10)),
            "Vision error: ANTHROPIC_API_KEY is empty/unset \xE2\x80\x94 set a valid key before "
            "using vision");
}

TEST_F(VisionHttp, ExtractAndBadgeOverOpenAi) {
  std::string long_body;
  for (int i = 0; i < 2000; ++i) long_body += static_cast<char>('a' + i % 26);
  // Five scripted replies serve four calls, because the 503 is retried before the 429 is returned.
  FakeHttpServer server({FakeAction::respond(200, oai_reply("```json\n{\"date\": \"1 May\"}\n```")),
                         FakeAction::respond(200, R"({"choices":[]})"),
                         FakeAction::respond(200, R"({"choices":[]})"),
                         FakeAction::respond(503, "x"), FakeAction::respond(429, long_body)});
  env_.set("ORVIK_VISION_BASE_URL", server.url(kPath));
  env_.set("ORVIK_VISION_API_KEY", kKey);
  VisionClient vc = client();
  // The repeated field appears once in the result, filled with null since the model gave no total.
  const std::vector<std::string> fields = {"total", "date", "total"};
  const auto extracted = vision_extract(vc, fields, jpeg());
  ASSERT_TRUE(extracted);
  EXPECT_EQ(extracted->dump(), R"({"date":"1 May","total":null})");

  const auto empty = vision_extract(vc, fields, jpeg());
  ASSERT_FALSE(empty);
  // Empty choices give empty text, which extract reports with an empty excerpt, while the badge
  // pick below reports no pick.
  EXPECT_EQ(empty.error().message(), "Vision error: no JSON object in extract response: ``");

  const std::vector<std::string> labels = {"a", "b"};
  const auto no_badge = vision_pick_badge(vc, "b", jpeg(), labels);
  ASSERT_TRUE(no_badge);
  EXPECT_FALSE(*no_badge);

  // After the 503 retry, the 429 is the reported status, its body cut to 500 characters.
  const auto limited = vision_pick_badge(vc, "b", jpeg(), labels);
  ASSERT_FALSE(limited);
  EXPECT_EQ(
      limited.error().message(),
      "Vision error: openai-compat extract 429 Too Many Requests: " + long_body.substr(0, 500));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].body,
            openai_body("meta/llama-3.2-90b-vision-instruct", extract_prompt(fields), jpeg(), 512));
  expect_no_key_leak(limited.error().message());
}

}  // namespace
}  // namespace orvik
