/*
 * Sends a screenshot JPEG and a question to a vision model chosen from environment variables, then
 * reads the answer back as a screen point, a badge number or a JSON object of fields. Each public
 * request picks the provider and builds a prompt. An exchange helper then builds the
 * OpenAI-compatible or Anthropic body, adds credentials and sends it through send_with_retry,
 * which resends once after a connect error or a 5xx status. Reply bodies are parsed strictly
 * before their text reaches the prompt-specific parser. The overloads without a client check the
 * provider before touching the process-wide client, which is built on first use and never freed.
 */
#include "session/vision.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

#include "core/log.hpp"
#include "core/system/console.hpp"
#include "core/system/env.hpp"
#include "core/text/json_reader.hpp"
#include "core/text/unicode.hpp"
#include "core/text/untrusted_json.hpp"
#include "ground/parser.hpp"
#include "session/server_text.hpp"

namespace orvik {
namespace {

// Log target for the retry warnings and the locate debug lines; the tests match it in captured log
// lines.
constexpr const char* kTarget = "orvik_session::vision";
// Models used when ORVIK_VISION_MODEL is absent; model_or falls back only on absence, so a set but
// empty value is sent as an empty model name.
constexpr std::string_view kDefaultOpenAiModel = "meta/llama-3.2-90b-vision-instruct";
constexpr std::string_view kDefaultAnthropicModel = "claude-haiku-4-5";

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Serialises with no indentation or spaces. The replace handler substitutes invalid UTF-8 instead
// of throwing, so a description of arbitrary bytes still yields a body. OrderedJson keeps
// insertion order, which makes the bytes reproducible for the exact-body tests.
std::string compact(const OrderedJson& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// How much of a server's text a message quotes.
constexpr size_t kShownChars = 500;

}  // namespace

bool env_nonblank(const char* name) {
  return env::nonblank(name).has_value();
}

// An explicit ORVIK_VISION_PROVIDER wins and is matched case-insensitively, so "Claude" selects
// Anthropic; an unknown name is a configuration error rather than a fall back to key detection.
// Without it, any OpenAI-compatible key or a base URL selects OpenAiCompat before
// ANTHROPIC_API_KEY is looked at, so with NVIDIA_API_KEY and ANTHROPIC_API_KEY both set the
// OpenAI-compatible path is used.
SessionResult<VisionProvider> vision_provider() {
  if (const auto explicit_choice = env::get("ORVIK_VISION_PROVIDER")) {
    const std::string value = text::to_lower(*explicit_choice);
    for (const char* name :
         {"openai", "nvidia", "gemini", "groq", "ollama", "vllm", "lmstudio", "openai_compat"}) {
      if (value == name) return VisionProvider::OpenAiCompat;
    }
    if (value == "anthropic" || value == "claude") return VisionProvider::Anthropic;
    return Err(SessionError::config("ORVIK_VISION_PROVIDER=" + value +
                                    " not recognized; use "
                                    "openai|nvidia|gemini|groq|ollama|vllm|anthropic"));
  }
  // The base URL counts when merely set, unlike the keys, which must be non-blank; this lets a
  // keyless local server be selected.
  if (env_nonblank("ORVIK_VISION_API_KEY") || env_nonblank("OPENAI_API_KEY") ||
      env_nonblank("NVIDIA_API_KEY") || env::get("ORVIK_VISION_BASE_URL")) {
    return VisionProvider::OpenAiCompat;
  }
  if (env_nonblank("ANTHROPIC_API_KEY")) return VisionProvider::Anthropic;
  return Err(SessionError::config(
      "no vision provider configured. Set ORVIK_VISION_API_KEY (any OpenAI-compatible endpoint) "
      "+ ORVIK_VISION_BASE_URL + ORVIK_VISION_MODEL, or NVIDIA_API_KEY (free at "
      "build.nvidia.com), or ANTHROPIC_API_KEY"));
}

// Keys are tried in this fixed order and the first non-blank one wins, so ORVIK_VISION_API_KEY
// overrides OPENAI_API_KEY.
SessionResult<std::string> openai_compat_key() {
  for (const char* name : {"ORVIK_VISION_API_KEY", "OPENAI_API_KEY", "NVIDIA_API_KEY"}) {
    if (auto key = env::nonblank(name)) return *std::move(key);
  }
  // The empty key tells openai_exchange to send no authorization header at all.
  if (env::get("ORVIK_VISION_BASE_URL")) return std::string();
  return Err(SessionError::config(
      "no vision API key set. Use ORVIK_VISION_API_KEY (any OpenAI-compatible endpoint), "
      "OPENAI_API_KEY, or NVIDIA_API_KEY; or set ORVIK_VISION_BASE_URL for a keyless local "
      "server"));
}

// Reads ORVIK_VLM_TIMEOUT_MS as a plain decimal count of milliseconds. An unset, negative,
// non-numeric, trailing-text, out-of-uint64 or sub-second value gives the 8000 ms default.
// Example: " +2500 " trims to "+2500", loses the plus and yields 2500 ms, while "900" and "2500ms"
// both give 8000 ms.
std::chrono::milliseconds vlm_timeout() {
  constexpr std::chrono::milliseconds kDefault{8000};
  const auto raw = env::get("ORVIK_VLM_TIMEOUT_MS");
  if (!raw) return kDefault;
  std::string_view v = text::trim_white_space(*raw);
  // from_chars accepts no leading plus, so it is removed here to allow "+2500".
  if (v.starts_with('+')) v.remove_prefix(1);
  uint64_t ms = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
  // The end check rejects partial parses such as "12abc"; the empty check covers an all-blank
  // value.
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || ms < 1000) return kDefault;
  // Beyond what a duration holds the wait is effectively unbounded anyway.
  constexpr uint64_t kMax = uint64_t{std::numeric_limits<int64_t>::max()} / 1000000;
  // kMax is the largest millisecond count whose nanosecond equivalent still fits int64, about
  // 9.2e12 ms. Example: 18446744073709551615 parses into uint64 and is capped to kMax, whereas a
  // 20-digit value beyond uint64 fails from_chars and gives the default.
  return std::chrono::milliseconds(static_cast<int64_t>(std::min(ms, kMax)));
}

VisionClient& vision_client() {
  // The function-local static is initialised once, thread-safely by the language rules, on the
  // first call. Later calls return the same client even if ORVIK_VLM_TIMEOUT_MS changes
  // afterwards. A platform backend that cannot be created ends the process through console::fatal.
  static VisionClient* client = [] {
    std::string error;
    auto backend = http::make_platform_backend(error);
    if (!backend) console::fatal("vision http client: " + error);
    auto* c = new VisionClient();  // lives until the process exits
    c->backend = std::move(backend);
    c->timeout = vlm_timeout();
    return c;
  }();
  return *client;
}

// Views the bytes as characters without copying before encoding; both request bodies carry the
// JPEG this way.
std::string base64_encode(std::span<const uint8_t> bytes) {
  return http::base64_encode(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Scales an image point by the ratio of the screen area to the image size, then offsets it by the
// crop origin. Example: left 100, width 1920 and img_w 960 give sx 2.0, so image x 50 becomes 100
// + 100 = 200. A zero image size is treated as 1, and rounded products are saturated to int32.
Point image_to_screen(const CropMapping& crop, Point p) {
  const float sx = static_cast<float>(crop.width) / static_cast<float>(std::max(crop.img_w, 1u));
  const float sy = static_cast<float>(crop.height) / static_cast<float>(std::max(crop.img_h, 1u));
  const int32_t fx = saturating_i32(std::round(static_cast<float>(p.x) * sx));
  const int32_t fy = saturating_i32(std::round(static_cast<float>(p.y) * sy));
  // Adds through uint32 so an out-of-range sum wraps modulo 2^32 instead of overflowing a signed
  // int, which is undefined behaviour.
  const auto wrap_add = [](int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
  };
  return {wrap_add(crop.left, fx), wrap_add(crop.top, fy)};
}

// Only double quotes are backslash-escaped, so the description cannot close its quoted string;
// backslashes and other characters pass through. Example: the "OK" button becomes the \"OK\"
// button. The stated image size lets the model answer in pixels.
std::string locate_prompt(std::string_view description, uint32_t width, uint32_t height) {
  std::string escaped;
  for (const char c : description) {
    if (c == '"') escaped += '\\';
    escaped += c;
  }
  return "The image is " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels. Find the UI element described by: \"" + escaped +
         "\". Respond with ONLY a JSON object on a single line, no other text. If found: "
         "{\"x\": <center_x>, \"y\": <center_y>} where x,y are pixel coordinates in the image. "
         "If not found: {\"found\": false}.";
}

// An unreadable reply, a not-found answer and a reply with no point all give nothing, so a refusal
// in prose counts as not found rather than as an error.
std::optional<Point> parse_vlm_response(std::string_view reply, uint32_t width, uint32_t height) {
  const auto parsed = parse_vision_reply(reply);
  if (!parsed || parsed->not_found || !parsed->point) return std::nullopt;
  const ReplyPoint& p = *parsed->point;
  // Pixel answers pass through unscaled and unclamped, so a point outside the image is returned as
  // given.
  if (p.space == CoordSpace::Pixels) return Point{p.x, p.y};
  // Other answers are clamped to 0..1000 before conversion. Per the tests, in a 1024x768 image
  // (500, 500) maps to (512, 384) and (100, 1000) maps to (102, 767).
  const auto clamp = [](int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 1000)); };
  return Point{normalized_to_pixel(clamp(p.x), width), normalized_to_pixel(clamp(p.y), height)};
}

// Badges are numbered from 1 in label order; labels are trimmed and quoted, and a blank one shows
// as (no label). Example: {"Save", "", "Cancel"} lists 1="Save", 2=(no label), 3="Cancel". The
// prompt asks for 0 when nothing matches, which parse_badge_reply drops.
std::string som_prompt(std::string_view description, std::span<const std::string> labels) {
  std::string items;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) items += ", ";
    items += std::to_string(i + 1) + "=";
    const std::string_view label = text::trim_white_space(labels[i]);
    items += label.empty() ? std::string("(no label)") : "\"" + std::string(label) + "\"";
  }
  return "This screenshot has numbered red badges (1.." + std::to_string(labels.size()) +
         ") on clickable UI elements. The elements and any known labels: [" + items +
         "]. Which single badge number best matches: \"" + std::string(description) +
         "\"? Use the labels AND what the element looks like at its badge. Reply with ONLY the "
         "number, or 0 if none match. No other text.";
}

// Takes the first run of digits anywhere in the reply and ignores the rest. Example with three
// badges: " 2 " gives 2, while "Badge 7", "0", a reply without digits and a digit run too long for
// uint64 all give nothing.
std::optional<uint32_t> parse_badge_reply(std::string_view reply, size_t badge_count) {
  const size_t start = reply.find_first_of("0123456789");
  if (start == std::string_view::npos) return std::nullopt;
  size_t end = start;
  while (end < reply.size() && reply[end] >= '0' && reply[end] <= '9') ++end;
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(reply.data() + start, reply.data() + end, value);
  // Zero means none match and values above badge_count name no badge, so both are dropped.
  if (ec != std::errc() || value == 0 || value > badge_count) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Field names are quoted as given, in order, with duplicates kept.
std::string extract_prompt(std::span<const std::string> fields) {
  std::string list;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) list += ", ";
    list += "\"" + fields[i] + "\"";
  }
  return "Look at this screenshot and extract the following fields: [" + list +
         "]. Respond with ONLY a single-line JSON object: {\"<field>\": <value_or_null>, ...}. "
         "For each field, return the text value visible on screen, or null if not found. No "
         "prose, no markdown, no explanation.";
}

// Trims the reply and strips code fences, then takes it whole if it starts with a brace, otherwise
// the span from the first '{' to the last '}'. Every requested field is present in the result:
// missing ones are added as null, while existing values of any type and extra keys are kept.
// Example: a fenced {"date":"1 May"} with fields total, date, total yields {"date":"1
// May","total":null}.
SessionResult<Json> parse_extract_reply(std::string_view reply,
                                        std::span<const std::string> fields) {
  const std::string_view cleaned = parser_detail::strip_fences(text::trim_white_space(reply));
  std::string_view candidate;
  if (cleaned.starts_with('{')) {
    candidate = cleaned;
  } else {
    // An empty reply, as from a model that gave no text, fails here with an empty excerpt.
    const size_t first = cleaned.find('{');
    const size_t last = cleaned.rfind('}');
    if (first == std::string_view::npos || last == std::string_view::npos) {
      return Err(SessionError::vision("no JSON object in extract response: `" +
                                      shown_server_text(cleaned, kShownChars) + "`"));
    }
    // If the last '}' comes before the first '{', candidate stays empty and is passed to the
    // reader as it is.
    if (last > first) candidate = cleaned.substr(first, last - first + 1);
  }
  // The project's reader: a reply nested thousands of levels deep is refused here instead of
  // overflowing the stack when the object is later copied or printed.
  auto object = read_json(candidate);
  const auto refuse = [&](const std::string& why) {
    return Err(SessionError::vision("could not parse extract JSON `" +
                                    shown_server_text(candidate, kShownChars) + "`: " + why));
  };
  // Excerpts quote the candidate rather than the whole reply and are limited to kShownChars
  // characters.
  if (!object) return refuse(object.error());
  if (!object->is_object()) return refuse("not a JSON object");
  for (const std::string& field : fields) {
    // A field listed twice is inserted only once, since the second pass finds it present.
    if (!object->contains(field)) (*object)[field] = nullptr;
  }
  return std::move(*object);
}

// Builds an OpenAI-style chat body: the locate system prompt, then a user message holding the
// image as a base64 data URL followed by the text. Key order is fixed because OrderedJson keeps it
// and the tests compare bodies byte for byte. Temperature 0 asks for deterministic answers.
std::string openai_body(std::string_view model, std::string_view prompt,
                        std::span<const uint8_t> jpeg, uint32_t max_tokens) {
  OrderedJson image_part;
  image_part["image_url"] = {{"url", "data:image/jpeg;base64," + base64_encode(jpeg)}};
  image_part["type"] = "image_url";
  OrderedJson text_part;
  text_part["text"] = prompt;
  text_part["type"] = "text";
  OrderedJson body;
  body["model"] = model;
  body["messages"] = OrderedJson::array(
      {OrderedJson{{"role", "system"}, {"content", kLocateSystemPrompt}},
       OrderedJson{{"role", "user"}, {"content", OrderedJson::array({image_part, text_part})}}});
  body["max_tokens"] = max_tokens;
  body["temperature"] = 0.0;
  return compact(body);
}

// Builds an Anthropic Messages body: the system prompt goes in a top-level field, and the single
// user message carries the base64 image block before the text block. Extract and badge requests
// send the same system prompt.
std::string anthropic_body(std::string_view model, std::string_view prompt,
                           std::span<const uint8_t> jpeg, uint32_t max_tokens) {
  OrderedJson source;
  source["type"] = "base64";
  source["media_type"] = "image/jpeg";
  source["data"] = base64_encode(jpeg);
  OrderedJson image_block;
  image_block["type"] = "image";
  image_block["source"] = source;
  OrderedJson text_block;
  text_block["type"] = "text";
  text_block["text"] = prompt;
  OrderedJson body;
  body["model"] = model;
  body["max_tokens"] = max_tokens;
  body["system"] = kLocateSystemPrompt;
  body["messages"] = OrderedJson::array(
      {OrderedJson{{"role", "user"}, {"content", OrderedJson::array({image_block, text_block})}}});
  return compact(body);
}

namespace {

// Parses a reply body strictly: one JSON value within the nesting limit, and no listed member
// given twice in a record that is read. Containers under a member that is not listed are
// skipped whatever they hold.
std::optional<Json> read_reply_json(std::string_view body,
                                    std::initializer_list<std::string_view> listed) {
  // One entry per open object or array, pushed at its start event and popped at its end, so the
  // back entry is always the container being parsed.
  struct Container {
    bool read;  // the root, an element of a read array, or a listed member of a read object
    // Listed keys already seen in this object; a failed insert marks the body as a duplicate.
    std::set<std::string> keys;
    // The latest key of an object; it decides whether a container opening as that key's value is
    // read.
    std::string last_key;
    bool is_array;
  };
  const auto is_listed = [&](std::string_view key) {
    return std::find(listed.begin(), listed.end(), key) != listed.end();
  };
  std::vector<Container> open;
  bool duplicate = false;
  // Returning true keeps every value, so the callback only observes structure. Example with
  // choices, message and content listed: {"choices":[{"message":{"content":"a","content":"b"}}]}
  // is refused for the repeated content, while {"usage":{"n":1,"n":2}} passes because usage is not
  // listed and its object is not read.
  const auto on_event = [&](int, Json::parse_event_t event, Json& parsed) {
    using E = Json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start: {
        const bool read =
            open.empty() ||
            (open.back().read && (open.back().is_array || is_listed(open.back().last_key)));
        open.push_back({read, {}, {}, event == E::array_start});
        break;
      }
      case E::object_end:
      case E::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case E::key: {
        Container& c = open.back();
        c.last_key = parsed.get_ref<const std::string&>();
        // Only listed keys in read containers are checked; other repeated keys are not.
        if (c.read && is_listed(c.last_key) && !c.keys.insert(c.last_key).second) duplicate = true;
        break;
      }
      case E::value: break;
    }
    return true;
  };
  // A failed or over-deep parse comes back as a discarded value.
  Json doc = text::parse_untrusted_json(body, on_event);
  if (doc.is_discarded() || duplicate) return std::nullopt;
  return doc;
}

// A record given as an object, or as an array of its members in order. Sets `ok` to false
// for anything else, or an array longer than the record.
const Json* member(const Json& record, const char* name, size_t index, size_t members, bool& ok) {
  // Object records are looked up by name, so member order and extra members do not matter; an
  // absent member gives nullptr with ok untouched.
  if (record.is_object()) {
    const auto it = record.find(name);
    return it == record.end() ? nullptr : &*it;
  }
  // Array records are positional: missing trailing elements read as absent members, and an array
  // longer than the record is unreadable. Example: ["text", "hi"] reads as type "text" and text
  // "hi", while ["text", "hi", 1] sets ok false.
  if (record.is_array() && record.size() <= members) {
    return index < record.size() ? &record[index] : nullptr;
  }
  ok = false;
  return nullptr;
}

// A text member that defaults to empty; null or another type is unreadable.
std::string text_member(const Json& record, const char* name, size_t index, size_t members,
                        bool& ok) {
  // An absent text gives an empty string, so a message without content reads as an empty choice.
  const Json* v = member(record, name, index, members, ok);
  if (v == nullptr) return {};
  if (!v->is_string()) {
    ok = false;
    return {};
  }
  return v->get<std::string>();
}

// The document is treated as a one-member record, so both {"choices":[...]} and [[...]] are
// accepted; anything but an array there fails.
const Json* required_array(const Json& record, const char* name, bool& ok) {
  const Json* v = member(record, name, 0, 1, ok);
  if (v == nullptr || !v->is_array()) ok = false;
  return ok ? v : nullptr;
}

}  // namespace

// Each choice needs a message record whose content is text or absent; one bad choice fails the
// whole reply. Choice order is kept.
std::optional<OaiReply> read_oai_reply(std::string_view body) {
  const auto doc = read_reply_json(body, {"choices", "message", "content"});
  if (!doc) return std::nullopt;
  bool ok = true;
  const Json* choices = required_array(*doc, "choices", ok);
  if (!ok) return std::nullopt;
  OaiReply reply;
  for (const Json& choice : *choices) {
    const Json* message = member(choice, "message", 0, 1, ok);
    // nullptr covers both an absent message and a choice of the wrong shape, which has also set ok
    // false.
    if (message == nullptr) return std::nullopt;
    reply.choice_contents.push_back(text_member(*message, "content", 0, 1, ok));
    if (!ok) return std::nullopt;
  }
  return reply;
}

// Each block needs a string type, while its text defaults to empty, so a tool_use block without
// text is read and later skipped by type.
std::optional<AntReply> read_ant_reply(std::string_view body) {
  const auto doc = read_reply_json(body, {"content", "type", "text"});
  if (!doc) return std::nullopt;
  bool ok = true;
  const Json* content = required_array(*doc, "content", ok);
  if (!ok) return std::nullopt;
  AntReply reply;
  for (const Json& block : *content) {
    const Json* type = member(block, "type", 0, 2, ok);
    if (type == nullptr || !type->is_string()) return std::nullopt;
    reply.content.push_back({type->get<std::string>(), text_member(block, "text", 1, 2, ok)});
    if (!ok) return std::nullopt;
  }
  return reply;
}

// The request is prepared once and reused for the retry, so a request that cannot be built fails
// with a builder error before anything is sent. Only a connect error and a 5xx status are retried,
// once and at once; timeouts, other send failures and all other statuses return from the first
// attempt.
SessionResult<std::unique_ptr<http::Response>> send_with_retry(VisionClient& client,
                                                               const http::Request& request,
                                                               std::string_view label) {
  const std::string prefix = std::string(label) + " request";
  auto prepared = http::prepare(request);
  if (!prepared) return Err(SessionError::vision(prefix + ": " + prepared.error().text()));

  // The first attempt goes without read_server_error_body; the flag is switched on before any
  // second attempt.
  http::SendOptions options{client.timeout, client.user_agent, false};
  auto first = client.backend->send(*prepared, options);
  options.read_server_error_body = true;
  if (!first) {
    const std::string e1 = first.error().text();
    // Other failures, such as a timeout, return here, so the server sees one request.
    if (!first.error().connect) return Err(SessionError::vision(prefix + ": " + e1));
    ORVIK_WARN(kTarget, "vision request connect error; retrying once", {"error", e1},
               {"ctx", log::dbg(label)});
    auto second = client.backend->send(*prepared, options);
    if (!second) {
      return Err(
          SessionError::vision(prefix + " (retry after connect error): " + second.error().text()));
    }
    return std::move(*second);
  }
  const int status = first.value()->status();
  // Any status from 500 to 599 counts, including 599, which has no standard name.
  if (status < 500 || status > 599) return std::move(*first);
  const std::string s = http::status_text(status);
  ORVIK_WARN(kTarget, "vision request got 5xx; retrying once", {"status", s},
             {"ctx", log::dbg(label)});
  auto second = client.backend->send(*prepared, options);
  // The first 5xx response is released only after the retry returns. A failed retry names the
  // first status in its message; a successful one returns the second response, whose status
  // exchange then checks.
  first.value().reset();
  if (!second) {
    return Err(SessionError::vision(prefix + " (retry after " + s + "): " + second.error().text()));
  }
  return std::move(*second);
}

namespace {

// What differs between the locate transports and the extract transports.
struct Transport {
  std::string_view label;
  // Locate answers are short JSON points and get 64 tokens; extract and badge replies get 512.
  uint32_t max_tokens;
  // status_prefix leads non-2xx errors; parse_prefix leads body-read and decode errors.
  std::string_view status_prefix;
  std::string_view parse_prefix;
};

// Badge picking uses the extract transports, so its errors carry the extract labels.
constexpr Transport kOpenAiLocate{"openai-compat locate", 64, "openai-compat",
                                  "openai-compat response parse"};
constexpr Transport kOpenAiExtract{"openai-compat extract", 512, "openai-compat extract",
                                   "openai-compat extract parse"};
constexpr Transport kAnthropicLocate{"anthropic locate", 64, "anthropic",
                                     "anthropic response parse"};
constexpr Transport kAnthropicExtract{"anthropic extract", 512, "anthropic extract",
                                      "anthropic extract parse"};

std::string model_or(std::string_view fallback) {
  return env::get("ORVIK_VISION_MODEL").value_or(std::string(fallback));
}

// Sends one request and reads a 2xx body, or reports the status with the first 500
// characters of the body.
SessionResult<std::string> exchange(VisionClient& client, const http::Request& request,
                                    const Transport& t) {
  // Send errors pass through unchanged, keeping send_with_retry's request prefix.
  auto response = send_with_retry(client, request, t.label);
  if (!response) return Err(std::move(response).error());
  const int status = response.value()->status();
  auto body = response.value()->read_body();
  // Any status outside 2xx is an error even when the body reads; the excerpt is capped at
  // kShownChars characters and left empty when the body could not be read. Example: a 429 with a
  // 1000-character body shows its first 500.
  if (status < 200 || status > 299) {
    const std::string shown = body ? shown_server_text(*body, kShownChars) : std::string();
    return Err(SessionError::vision(std::string(t.status_prefix) + " " + http::status_text(status) +
                                    ": " + shown));
  }
  // A 2xx whose body cannot be read is reported with the parse prefix and the read error text.
  if (!body) {
    return Err(SessionError::vision(std::string(t.parse_prefix) + ": " + body.error().text()));
  }
  return std::move(*body);
}

// Borrows the http layer's Decode failure text, so a body that reads but fails the strict reply
// read gets the same wording as other decode failures.
SessionError decode_error(const Transport& t) {
  return SessionError::vision(std::string(t.parse_prefix) + ": " +
                              http::Failure{http::Failure::Kind::Decode, false, ""}.text());
}

// Carries the model and URL with the text so vision_locate can log which endpoint answered.
struct OpenAiAnswer {
  std::optional<std::string> text;  // nothing when the reply has no choices
  std::string model;
  std::string url;
};

// The key is resolved first, so a missing key fails before any request is built. The endpoint is
// ORVIK_VISION_BASE_URL when set, otherwise the client's default. Only the first choice's content
// is kept.
SessionResult<OpenAiAnswer> openai_exchange(VisionClient& client, std::string_view prompt,
                                            std::span<const uint8_t> jpeg, const Transport& t) {
  auto key = openai_compat_key();
  if (!key) return Err(std::move(key).error());
  OpenAiAnswer answer;
  answer.model = model_or(kDefaultOpenAiModel);
  answer.url = env::get("ORVIK_VISION_BASE_URL").value_or(client.default_openai_endpoint);
  http::Request request{answer.url,
                        {{"content-type", "application/json"}, {"accept", "application/json"}},
                        openai_body(answer.model, prompt, jpeg, t.max_tokens)};
  // A keyless local server gets no authorization header at all.
  if (!key->empty()) request.headers.emplace_back("authorization", "Bearer " + *key);
  auto body = exchange(client, request, t);
  if (!body) return Err(std::move(body).error());
  const auto reply = read_oai_reply(*body);
  // Bad JSON, null content or a duplicate listed member in a 2xx body becomes a decode error.
  if (!reply) return Err(decode_error(t));
  // Empty choices leave text unset, so callers can tell "no choices" from a choice with empty
  // content.
  if (!reply->choice_contents.empty()) answer.text = reply->choice_contents.front();
  // Only the URL's display form is logged: credentials written in it stay out of the log.
  if (const auto url = http::parse_url(answer.url)) answer.url = url->display();
  return answer;
}

// The trimmed text of the first "text" block; nothing when there is none.
SessionResult<std::optional<std::string>> anthropic_exchange(VisionClient& client,
                                                             std::string_view prompt,
                                                             std::span<const uint8_t> jpeg,
                                                             const Transport& t) {
  // The key is sent raw, not trimmed. An unset variable is a configuration error, while a set but
  // blank one is a vision error.
  const auto key = env::get("ANTHROPIC_API_KEY");
  if (!key) return Err(SessionError::config("ANTHROPIC_API_KEY not set"));
  if (text::trim_white_space(*key).empty()) {
    return Err(SessionError::vision(
        "ANTHROPIC_API_KEY is empty/unset \xE2\x80\x94 set a valid key before using vision"));
  }
  // Unlike the OpenAI-compatible request, no accept header is sent and the endpoint comes only
  // from the client.
  const http::Request request{
      client.anthropic_endpoint,
      {{"x-api-key", *key},
       {"anthropic-version", "2023-06-01"},
       {"content-type", "application/json"}},
      anthropic_body(model_or(kDefaultAnthropicModel), prompt, jpeg, t.max_tokens)};
  auto body = exchange(client, request, t);
  if (!body) return Err(std::move(body).error());
  const auto reply = read_ant_reply(*body);
  if (!reply) return Err(decode_error(t));
  // Only the first text block counts, so a thinking block before it is skipped; trimming lets "
  // {...}\n" parse as JSON.
  for (const AntReply::Block& block : reply->content) {
    if (block.type == "text") {
      return std::optional<std::string>(std::string(text::trim_white_space(block.text)));
    }
  }
  // A reply with only non-text blocks is not an error here; vision_locate turns it into one, while
  // the extract path treats it as empty text.
  return std::optional<std::string>();
}

// The reply text of the extract transports; empty when the model gave none.
SessionResult<std::string> extract_exchange(VisionClient& client, VisionProvider provider,
                                            std::string_view prompt,
                                            std::span<const uint8_t> jpeg) {
  // Both providers collapse a missing text into an empty string, which parse_extract_reply reports
  // as no JSON object and parse_badge_reply as no pick.
  if (provider == VisionProvider::OpenAiCompat) {
    auto answer = openai_exchange(client, prompt, jpeg, kOpenAiExtract);
    if (!answer) return Err(std::move(answer).error());
    return answer->text.value_or("");
  }
  auto text = anthropic_exchange(client, prompt, jpeg, kAnthropicExtract);
  if (!text) return Err(std::move(text).error());
  return text->value_or("");
}

// Formats the parse result for the debug log as None or Some((x, y)).
std::string debug_point(const std::optional<Point>& p) {
  if (!p) return "None";
  return "Some((" + std::to_string(p->x) + ", " + std::to_string(p->y) + "))";
}

}  // namespace

// The provider is resolved on every call, so environment changes apply without a new client. A
// reply that parses to no point is a success carrying nothing; only transport, status, decode and
// missing-text failures are errors.
SessionResult<std::optional<Point>> vision_locate(VisionClient& client,
                                                  std::string_view description,
                                                  std::span<const uint8_t> jpeg, uint32_t width,
                                                  uint32_t height) {
  auto provider = vision_provider();
  if (!provider) return Err(std::move(provider).error());
  const std::string prompt = locate_prompt(description, width, height);
  if (*provider == VisionProvider::Anthropic) {
    auto text = anthropic_exchange(client, prompt, jpeg, kAnthropicLocate);
    if (!text) return Err(std::move(text).error());
    // Only Anthropic treats a reply without text as an error; an OpenAI-compatible choice with
    // empty content parses to no point.
    if (!*text) return Err(SessionError::vision("anthropic returned no text content"));
    return parse_vlm_response(**text, width, height);
  }
  auto answer = openai_exchange(client, prompt, jpeg, kOpenAiLocate);
  if (!answer) return Err(std::move(answer).error());
  // Only an empty choices array is an error here; the raw text is logged in full, beside the URL's
  // display form.
  if (!answer->text) return Err(SessionError::vision("no choices in response"));
  ORVIK_DEBUG(kTarget, "openai-compat VLM raw response", {"model", answer->model},
              {"url", answer->url},
              {"raw_response", shown_server_text(*answer->text, std::string::npos)});
  const auto point = parse_vlm_response(*answer->text, width, height);
  ORVIK_DEBUG(kTarget, "parse_vlm_response result", {"parsed", debug_point(point)});
  return point;
}

SessionResult<std::optional<Point>> vision_locate(std::string_view description,
                                                  std::span<const uint8_t> jpeg, uint32_t width,
                                                  uint32_t height) {
  auto provider = vision_provider();  // a configuration error must not build the client
  if (!provider) return Err(std::move(provider).error());
  // The provider is resolved again inside; the check above only decides whether the process-wide
  // client gets built.
  return vision_locate(vision_client(), description, jpeg, width, height);
}

SessionResult<std::optional<uint32_t>> vision_pick_badge(VisionClient& client,
                                                         std::string_view description,
                                                         std::span<const uint8_t> jpeg,
                                                         std::span<const std::string> labels) {
  // With no labels there is nothing to pick, so neither the provider check nor a request happens.
  if (labels.empty()) return std::optional<uint32_t>();
  auto provider = vision_provider();
  if (!provider) return Err(std::move(provider).error());
  auto reply = extract_exchange(client, *provider, som_prompt(description, labels), jpeg);
  if (!reply) return Err(std::move(reply).error());
  return parse_badge_reply(*reply, labels.size());
}

SessionResult<std::optional<uint32_t>> vision_pick_badge(std::string_view description,
                                                         std::span<const uint8_t> jpeg,
                                                         std::span<const std::string> labels) {
  if (labels.empty()) return std::optional<uint32_t>();
  auto provider = vision_provider();
  if (!provider) return Err(std::move(provider).error());
  return vision_pick_badge(vision_client(), description, jpeg, labels);
}

SessionResult<Json> vision_extract(VisionClient& client, std::span<const std::string> fields,
                                   std::span<const uint8_t> jpeg) {
  // No fields gives an empty object, with no provider check and no request.
  if (fields.empty()) return Json::object();
  auto provider = vision_provider();
  if (!provider) return Err(std::move(provider).error());
  auto reply = extract_exchange(client, *provider, extract_prompt(fields), jpeg);
  if (!reply) return Err(std::move(reply).error());
  return parse_extract_reply(*reply, fields);
}

SessionResult<Json> vision_extract(std::span<const std::string> fields,
                                   std::span<const uint8_t> jpeg) {
  if (fields.empty()) return Json::object();
  auto provider = vision_provider();
  if (!provider) return Err(std::move(provider).error());
  return vision_extract(vision_client(), fields, jpeg);
}

}  // namespace orvik
