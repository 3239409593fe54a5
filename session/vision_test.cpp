/*
 * Tests for the vision session code: choosing a provider and key from environment variables,
 * reading the request timeout, base64 and the two request body shapes, the strict reply readers,
 * the locate, badge and extract prompts with their reply parsers, mapping image points to the
 * screen, the retry rule for sends, and the early answers given for empty inputs. Each case that
 * touches the environment builds its own ScopedEnv inside its loop, and the tests compare exact
 * strings, so a wording change in the library must be matched here.
 */
#include "session/vision.hpp"

#include <gtest/gtest.h>

#include "core/text/unicode.hpp"
#include "session/vision_test_env.hpp"
#include "tests/support/nested_json.hpp"

namespace orvik {
namespace {

using test::ScopedEnv;

// Views the string's characters as unsigned bytes without copying, so the span is only valid while
// the viewed characters live.
std::span<const uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Expected text when no provider can be chosen; ImplicitChoiceAndKeyOrder and
// EmptyInputsAnswerWithoutConfiguration both compare against it.
constexpr const char* kNoProvider =
    "Configuration error: no vision provider configured. Set ORVIK_VISION_API_KEY (any "
    "OpenAI-compatible endpoint) + ORVIK_VISION_BASE_URL + ORVIK_VISION_MODEL, or NVIDIA_API_KEY "
    "(free at build.nvidia.com), or ANTHROPIC_API_KEY";

// The explicit provider value is matched without regard to case, but a leading space or an empty
// value is refused rather than treated as unset, and the error quotes the lower-cased value.
// NVIDIA_API_KEY is set in every case, so a refusal shows that an explicit value is never bypassed
// by the implicit choice.
TEST(VisionProvider, ExplicitChoiceIsLowerCasedButNotTrimmed) {
  const std::vector<std::pair<std::string, std::optional<VisionProvider>>> cases = {
      {"OpenAI", VisionProvider::OpenAiCompat},
      {"nvidia", VisionProvider::OpenAiCompat},
      {"LMStudio", VisionProvider::OpenAiCompat},
      {"openai_compat", VisionProvider::OpenAiCompat},
      {"CLAUDE", VisionProvider::Anthropic},
      {"anthropic", VisionProvider::Anthropic},
      {" openai", std::nullopt},
      {"", std::nullopt},
      {"MISTRAL", std::nullopt},
  };
  for (const auto& [value, want] : cases) {
    ScopedEnv env;
    env.set("ORVIK_VISION_PROVIDER", value);
    env.set("NVIDIA_API_KEY", "k");
    const auto got = vision_provider();
    if (want) {
      ASSERT_TRUE(got) << value;
      EXPECT_EQ(*got, *want) << value;
    } else {
      ASSERT_FALSE(got) << value;
      EXPECT_EQ(got.error().message(),
                "Configuration error: ORVIK_VISION_PROVIDER=" + text::to_lower(value) +
                    " not recognized; use openai|nvidia|gemini|groq|ollama|vllm|anthropic");
    }
  }
}

// Implicit choice: ANTHROPIC_API_KEY alone picks Anthropic, but any OpenAI-compatible setting
// outranks it, even an empty ORVIK_VISION_BASE_URL, which yields an empty key for a keyless
// server. Keys are trimmed, including U+3000, and whitespace-only keys count as unset, so " \t"
// falls through to OPENAI_API_KEY. The key order is ORVIK_VISION_API_KEY, OPENAI_API_KEY, then
// NVIDIA_API_KEY. openai_compat_key fails with a Config error even when Anthropic was chosen.
TEST(VisionProvider, ImplicitChoiceAndKeyOrder) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> vars;
    std::optional<VisionProvider> provider;
    std::optional<std::string> key;  // nothing: the "no vision API key set" error
  };
  const std::vector<Case> cases = {
      {{{"ANTHROPIC_API_KEY", "a"}}, VisionProvider::Anthropic, std::nullopt},
      {{{"ANTHROPIC_API_KEY", "a"}, {"NVIDIA_API_KEY", "n"}}, VisionProvider::OpenAiCompat, "n"},
      {{{"ORVIK_VISION_BASE_URL", ""}}, VisionProvider::OpenAiCompat, ""},
      {{{"ORVIK_VISION_API_KEY", " \t"}, {"OPENAI_API_KEY", " o\u3000"}},
       VisionProvider::OpenAiCompat,
       "o"},
      {{{"ORVIK_VISION_API_KEY", "v"}, {"OPENAI_API_KEY", "o"}, {"NVIDIA_API_KEY", "n"}},
       VisionProvider::OpenAiCompat,
       "v"},
      {{{"NVIDIA_API_KEY", "  "}}, std::nullopt, std::nullopt},
      {{}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    for (const auto& [name, value] : c.vars) env.set(name, value);
    const auto provider = vision_provider();
    if (c.provider) {
      ASSERT_TRUE(provider);
      EXPECT_EQ(*provider, *c.provider);
    } else {
      ASSERT_FALSE(provider);
      EXPECT_EQ(provider.error().message(), kNoProvider);
    }
    const auto key = openai_compat_key();
    if (c.key) {
      ASSERT_TRUE(key);
      EXPECT_EQ(*key, *c.key);
    } else {
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error().kind(), SessionError::Kind::Config);
      EXPECT_EQ(key.error().text(),
                "no vision API key set. Use ORVIK_VISION_API_KEY (any OpenAI-compatible "
                "endpoint), OPENAI_API_KEY, or NVIDIA_API_KEY; or set ORVIK_VISION_BASE_URL for "
                "a keyless local server");
    }
  }
}

#ifndef _WIN32
// Values that are not valid UTF-8 count as unset: the bad provider name raises no error and the
// bad NVIDIA key does not outrank Anthropic.
TEST(VisionProvider, InvalidUnicodeCountsAsUnset) {
  ScopedEnv env;
  env.set("ORVIK_VISION_PROVIDER", "\xff");
  env.set("NVIDIA_API_KEY", "\xfe");
  env.set("ANTHROPIC_API_KEY", "a");
  ASSERT_TRUE(vision_provider());
  EXPECT_EQ(*vision_provider(), VisionProvider::Anthropic);
}
#endif

// A positive integer of at least 1000 is taken as milliseconds, with one leading '+' and
// surrounding whitespace allowed. Anything else, including 999, zero, negatives, exponents, a
// doubled sign or a value past the integer range, falls back to 8000 rather than being raised to
// 1000.
TEST(VlmTimeout, ReadsMillisecondsWithAFloorOf1000) {
  const std::vector<std::pair<std::optional<std::string>, int64_t>> cases = {
      {std::nullopt, 8000},
      {"15000", 15000},
      {"+2000", 2000},
      {" 3000\t", 3000},
      {"999", 8000},
      {"0", 8000},
      {"-5000", 8000},
      {"1.5e3", 8000},
      {"abc", 8000},
      {"", 8000},
      {"1000", 1000},
      {"++2000", 8000},
      {"99999999999999999999", 8000},
  };
  for (const auto& [value, want] : cases) {
    ScopedEnv env;
    env.set("ORVIK_VLM_TIMEOUT_MS", value);
    // The "(unset)" label only names the unset case in a failure message.
    EXPECT_EQ(vlm_timeout().count(), want) << value.value_or("(unset)");
  }
}

// Standard alphabet with '=' padding: one leftover byte gives two '=', two give one.
TEST(VisionRecords, Base64) {
  EXPECT_EQ(base64_encode(bytes("abc")), "YWJj");
  EXPECT_EQ(base64_encode(bytes("ab")), "YWI=");
  EXPECT_EQ(base64_encode(bytes("a")), "YQ==");
  EXPECT_EQ(base64_encode(bytes("")), "");
  // The explicit length keeps the trailing NUL byte, which a plain literal would end the view at.
  EXPECT_EQ(base64_encode(bytes(std::string_view("\xff\xfe\xfd\x00", 4))), "//79AA==");
}

// The prompt is JSON-escaped, quotes and the newline included, while the UTF-8 é passes through as
// raw bytes. OpenAI form: the system prompt is a system message and the image, as a JPEG data URL,
// comes before the text. Anthropic form: the system prompt is a top-level member and the image is
// a base64 source block.
TEST(VisionRecords, RequestBodiesHaveTheirFixedShape) {
  EXPECT_EQ(openai_body("m", "p \"q\" \xC3\xA9\n", bytes("abc"), 64),
            "{\"model\":\"m\",\"messages\":[{\"role\":\"system\",\"content\":\"You are a precise "
            "UI element locator. Always respond with a single-line JSON object. No prose, no "
            "explanation, no markdown.\"},{\"role\":\"user\",\"content\":[{\"image_url\":{\"url\":"
            "\"data:image/jpeg;base64,YWJj\"},\"type\":\"image_url\"},{\"text\":\"p \\\"q\\\" "
            "\xC3\xA9\\n\",\"type\":\"text\"}]}],\"max_tokens\":64,\"temperature\":0.0}");
  EXPECT_EQ(anthropic_body("claude", "p", bytes("ab"), 512),
            "{\"model\":\"claude\",\"max_tokens\":512,\"system\":\"You are a precise UI element "
            "locator. Always respond with a single-line JSON object. No prose, no explanation, no "
            "markdown.\",\"messages\":[{\"role\":\"user\",\"content\":[{\"type\":\"image\","
            "\"source\":{\"type\":\"base64\",\"media_type\":\"image/jpeg\",\"data\":\"YWI=\"}},"
            "{\"type\":\"text\",\"text\":\"p\"}]}]}");
}

// OpenAI replies: a message or body may be an array read by position, missing content reads as "",
// and null content, duplicate names, a choice without a message, a missing choices member or
// trailing data are refused. Trailing whitespace is accepted. Depth counts the body as level 1, so
// the "x" value may add 126 levels but not 127, and 8 MiB of '[' is refused. For Anthropic the "x"
// value sits under body, array and block, so 3 + 124 = 127 is the limit. Each block needs a type,
// and tool_use blocks are counted too.
TEST(VisionRecords, RepliesAreReadStrictly) {
  const std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>> oai = {
      {R"({"choices":[{"message":{"content":"hi","role":"assistant"}}],"usage":{"x":1}})",
       {{"hi"}}},
      {R"({"choices":[]})", std::vector<std::string>{}},
      {R"({"choices":[{"message":{}}]})", {{""}}},
      {R"({"choices":[{"message":["a"]}]} )", {{"a"}}},
      {R"([[{"message":{"content":"b"}}]])", {{"b"}}},
      {R"({"choices":[{"message":{"content":null}}]})", std::nullopt},
      {R"({"choices":[{"message":{"content":"a","content":"b"}}]})", std::nullopt},
      // Unknown members are skipped whatever they hold, listed names inside them included.
      {R"({"usage":{"content":1,"content":2},"choices":[{"message":{"content":"c"}}]})", {{"c"}}},
      {R"({"choices":[{"logprobs":{"content":[{"message":1,"message":2}]},"message":["d"]}]})",
       {{"d"}}},
      // ... but no deeper than 127 levels, the body being the first.
      {R"({"choices":[{"message":{"content":"e"}}],"x":)" + test::nested(126) + "}", {{"e"}}},
      {R"({"choices":[{"message":{"content":"e"}}],"x":)" + test::nested(127) + "}", std::nullopt},
      {std::string(size_t{8} << 20, '['), std::nullopt},
      {R"({"choices":[{}]})", std::nullopt},
      {R"({"id":1})", std::nullopt},
      {R"({"choices":[]} {})", std::nullopt},
      {R"([[], 1])", std::nullopt},
      {"not json", std::nullopt},
  };
  // Comparing presence first, with ASSERT, keeps *want from being read when it is empty.
  for (const auto& [body, want] : oai) {
    const auto got = read_oai_reply(body);
    ASSERT_EQ(got.has_value(), want.has_value()) << body;
    if (got) {
      EXPECT_EQ(got->choice_contents, *want) << body;
    }
  }
  const std::vector<std::pair<std::string, std::optional<size_t>>> ant = {
      {R"({"content":[{"type":"tool_use","id":"x"},{"type":"text","text":"t"}],"stop":1})", 2},
      {R"({"content":[]})", 0},
      {R"({"content":[{"type":"text"}]})", 1},
      {R"({"content":[["text","t"]]})", 1},
      {R"({"content":[{"text":"t"}]})", std::nullopt},
      {R"({"content":[{"type":"text","meta":{"type":1,"type":2}}],"x":{"content":[]}})", 1},
      {R"({"content":[{"type":"text","type":"text"}]})", std::nullopt},
      {R"({"id":"x"})", std::nullopt},
      {R"({"content":[{"type":null}]})", std::nullopt},
      {R"({"content":[{"type":"text","x":)" + test::nested(124) + "}]}", 1},
      {R"({"content":[{"type":"text","x":)" + test::nested(125) + "}]}", std::nullopt},
  };
  for (const auto& [body, want] : ant) {
    const auto got = read_ant_reply(body);
    ASSERT_EQ(got.has_value(), want.has_value()) << body;
    if (got) {
      EXPECT_EQ(got->content.size(), *want) << body;
    }
  }
}

// Inner quotes of the description are backslash-escaped, but the backslash itself is left as is.
TEST(VisionPrompts, LocatePrompt) {
  EXPECT_EQ(locate_prompt("the \"OK\" \\ button", 1024, 768),
            "The image is 1024x768 pixels. Find the UI element described by: \"the \\\"OK\\\" \\ "
            "button\". Respond with ONLY a JSON object on a single line, no other text. If found: "
            "{\"x\": <center_x>, \"y\": <center_y>} where x,y are pixel coordinates in the image. "
            "If not found: {\"found\": false}.");
}

// Labels are numbered from 1 and trimmed, and empty or blank labels become "(no label)". The
// instruction is quoted without escaping. The reply's first run of ASCII digits is read, with
// leading zeros and any sign ignored, and must lie in 1..count. Thus "12 or 3" with 11 badges
// gives nothing rather than 3, and an overlong run also gives nothing.
TEST(VisionPrompts, BadgePromptAndReply) {
  const std::vector<std::string> labels = {"Save", "", "  Cancel ", " \t"};
  EXPECT_EQ(som_prompt("say \"hi\"", labels),
            "This screenshot has numbered red badges (1..4) on clickable UI elements. The elements "
            "and any known labels: [1=\"Save\", 2=(no label), 3=\"Cancel\", 4=(no label)]. Which "
            "single badge number best matches: \"say \"hi\"\"? Use the labels AND what the "
            "element looks like at its badge. Reply with ONLY the number, or 0 if none match. No "
            "other text.");
  // Each tuple holds the reply, the badge count, and the expected badge.
  const std::vector<std::tuple<std::string, size_t, std::optional<uint32_t>>> replies = {
      {"2", 3, 2},
      {"4", 3, std::nullopt},
      {"0", 3, std::nullopt},
      {"The answer is badge #07.", 9, 7},
      {"-2", 3, 2},
      {"12 or 3", 12, 12},
      {"12 or 3", 11, std::nullopt},
      {"1234567890123456789012345", 99, std::nullopt},
      {"none", 3, std::nullopt},
      {"\xEF\xBC\x93", 3, std::nullopt},  // a full-width digit is no digit
      {"", 3, std::nullopt},
  };
  for (const auto& [reply, count, want] : replies) {
    EXPECT_EQ(parse_badge_reply(reply, count), want) << reply;
  }
}

// Code fences are dropped whatever the case of "json", and prose before the object is ignored.
// Every requested field ends up present, null when absent, extra fields are kept, and the dump
// orders keys by name. With no brace the trimmed reply is quoted. Text after a leading object is
// refused and the whole reply quoted, while a '}' before the '{' quotes an empty span in a
// single-line message.
TEST(VisionPrompts, ExtractPromptAndReply) {
  const std::vector<std::string> fields = {"total", "date"};
  EXPECT_EQ(extract_prompt(fields),
            "Look at this screenshot and extract the following fields: [\"total\", \"date\"]. "
            "Respond with ONLY a single-line JSON object: {\"<field>\": <value_or_null>, ...}. For "
            "each field, return the text value visible on screen, or null if not found. No prose, "
            "no markdown, no explanation.");

  struct Case {
    std::string reply;
    std::string want;  // dumped object, or the error message
  };
  const std::vector<Case> cases = {
      {"```json\n{\"date\": \"1 May\", \"note\": \"x\"}\n```",
       R"({"date":"1 May","note":"x","total":null})"},
      {"```JSON\n{\"total\": 5}\n```", R"({"date":null,"total":5})"},
      {"Here you go: {\"total\": {\"a\": 1}, \"date\": null} hope it helps",
       R"({"date":null,"total":{"a":1}})"},
      {"", "Vision error: no JSON object in extract response: ``"},
      {" no braces ", "Vision error: no JSON object in extract response: `no braces`"},
  };
  for (const Case& c : cases) {
    const auto got = parse_extract_reply(c.reply, fields);
    EXPECT_EQ(got ? got->dump() : got.error().message(), c.want) << c.reply;
  }
  const auto trailing = parse_extract_reply("{\"total\": 1} thanks", fields);
  ASSERT_FALSE(trailing);
  EXPECT_TRUE(trailing.error().message().starts_with(
      "Vision error: could not parse extract JSON `{\"total\": 1} thanks`: "));
  const auto reversed = parse_extract_reply("} and {", fields);
  ASSERT_FALSE(reversed);
  EXPECT_TRUE(
      reversed.error().message().starts_with("Vision error: could not parse extract JSON ``: "));
  EXPECT_EQ(reversed.error().message().find('\n'), std::string::npos);
}

// The error quotes at most the first 500 characters of the reply. The position comes from the 5
// characters of {"a": plus 127 brackets: column 132 is the bracket at depth 128.
TEST(VisionPrompts, ExtractReplyTooDeepOrTooLongIsRefusedBriefly) {
  const std::vector<std::string> fields = {"total"};
  const std::string deep = "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
  const auto nested = parse_extract_reply(deep, fields);
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().message(), "Vision error: could not parse extract JSON `" +
                                          deep.substr(0, 500) +
                                          "`: nesting deeper than 127 levels at line 1 column 132");

  const std::string padding(5'000'000, ' ');
  const std::string wordy = "Sure! " + std::string(1000, 'x');
  const auto no_object = parse_extract_reply(wordy, fields);
  ASSERT_FALSE(no_object);
  EXPECT_EQ(no_object.error().message(),
            "Vision error: no JSON object in extract response: `" + wordy.substr(0, 500) + "`");
  // With 5 MB of padding the message still stays under 700 bytes, because the quoted reply is cut.
  const auto huge = parse_extract_reply("{\"total\": 1," + padding + "}", fields);
  ASSERT_FALSE(huge);
  EXPECT_LT(huge.error().message().size(), 700u);
}

// In-range values scale from 0..1000 to the image: 500 maps to 512 of 1024 and 384 of 768, and 300
// maps to 230.4, shown as 230. Results are clamped to the last pixel, so 1000 gives 1023,767 and
// -20 gives 0. An x of 1500 is returned unscaled. These cases pin which reply texts count as a
// point.
TEST(VisionLocate, ReplyToImagePoint) {
  const std::vector<std::tuple<std::string, std::optional<Point>>> cases = {
      {"{\"x\": 500, \"y\": 500}", Point{512, 384}},
      {"{\"x\": 1000, \"y\": 1000}", Point{1023, 767}},
      {"It is at (-20, 300)", Point{0, 230}},
      {"{\"x\": 1500, \"y\": 40}", Point{1500, 40}},
      {"{\"found\": false}", std::nullopt},
      {"click(500, 300)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [reply, want] : cases) {
    EXPECT_EQ(parse_vlm_response(reply, 1024, 768), want) << reply;
  }
}

// Screen = offset + image × screen size / image size: 512 × 1920 / 1024 + 100 = 1060 and 288 ×
// 1080 / 576 + 50 = 590.
TEST(VisionLocate, ImageToScreen) {
  const CropMapping crop{100, 50, 1920, 1080, 1024, 576};
  EXPECT_EQ(image_to_screen(crop, {512, 288}), (Point{1060, 590}));
  EXPECT_EQ(image_to_screen({0, 0, 7, 1, 0, 1}, {3, 0}), (Point{21, 0}));   // img_w 0 counts as 1
  EXPECT_EQ(image_to_screen({0, 0, 1, 1, 2, 2}, {1, -1}), (Point{1, -1}));  // halves away from 0
  // In 32-bit floats 27 * (7 / 6) is 31.499998 and rounds down; in doubles it rounds up.
  EXPECT_EQ(image_to_screen({0, 0, 7, 7, 6, 6}, {27, -27}), (Point{31, -31}));
  // 2e9 × 4e9 saturates to INT32_MAX, then adding the offset of 10 wraps past it.
  EXPECT_EQ(image_to_screen({10, 0, 4000000000u, 1, 1, 1}, {2000000000, 0}),
            (Point{static_cast<int32_t>(2147483647u + 10u), 0}));  // saturates, then wraps
}

// Answers each send from a script: a status, or a failure (connect or not).
class ScriptedBackend final : public http::Backend {
 public:
  struct Step {
    int status = 0;  // 0: the send fails
    // Marks a failed send as a connect error, the only failure send_with_retry retries.
    bool connect = false;
  };
  explicit ScriptedBackend(std::vector<Step> steps) : steps_(std::move(steps)) {}

  Result<std::unique_ptr<http::Response>, http::Failure> send(const http::PreparedRequest&,
                                                              const http::SendOptions&) override {
    // at() throws once the script runs out, so any send beyond the scripted ones fails the test
    // instead of reading past the end.
    const Step step = steps_.at(sends++);
    // The URL "u" is what the error message quotes.
    if (step.status == 0) return Err(http::Failure{http::Failure::Kind::Send, step.connect, "u"});
    return std::unique_ptr<http::Response>(
        std::make_unique<http::BufferedResponse>(step.status, std::string("busy")));
  }
  // Public so a test can read the count after the client has taken ownership of the backend.
  size_t sends = 0;

 private:
  std::vector<Step> steps_;
};

// At most two sends: a connect error earns one more send, and whatever that second send returns is
// the answer.
TEST(VisionRequests, OneRetryAtMostWhateverTheFirstFailure) {
  const http::Request request{"https://example.invalid/v1", {}, "{}"};
  {  // A connect error, then a 5xx: the 5xx is the answer, not a reason for a third send.
    VisionClient client;
    auto backend = std::make_unique<ScriptedBackend>(
        std::vector<ScriptedBackend::Step>{{0, true}, {503}, {200}});
    // Taken before the move, the reference stays valid while the client owns the backend.
    ScriptedBackend& sent = *backend;
    client.backend = std::move(backend);
    const auto response = send_with_retry(client, request, "test");
    ASSERT_TRUE(response);
    EXPECT_EQ((*response)->status(), 503);
    EXPECT_EQ(sent.sends, 2u);
  }
  {  // A failure that is not a connect error is not retried.
    VisionClient client;
    auto backend =
        std::make_unique<ScriptedBackend>(std::vector<ScriptedBackend::Step>{{0, false}, {200}});
    ScriptedBackend& sent = *backend;
    client.backend = std::move(backend);
    const auto response = send_with_retry(client, request, "test");
    ASSERT_FALSE(response);
    // The message is built from "Vision error: ", the label given to send_with_retry, and the
    // failure with its URL.
    EXPECT_EQ(response.error().message(),
              "Vision error: test request: error sending request for url (u)");
    EXPECT_EQ(sent.sends, 1u);
  }
}

// With nothing set in the environment, no provider is configured. An empty label list still yields
// a false answer and an empty field list yields {}, but locate has no such early answer and fails
// with the provider error.
TEST(VisionRequests, EmptyInputsAnswerWithoutConfiguration) {
  ScopedEnv env;
  const auto badge = vision_pick_badge("x", bytes("jpg"), std::span<const std::string>());
  ASSERT_TRUE(badge);
  EXPECT_FALSE(*badge);
  const auto fields = vision_extract(std::span<const std::string>(), bytes("jpg"));
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->dump(), "{}");
  const auto located = vision_locate("x", bytes("jpg"), 10, 10);
  ASSERT_FALSE(located);
  EXPECT_EQ(located.error().message(), kNoProvider);
}

}  // namespace
}  // namespace orvik
