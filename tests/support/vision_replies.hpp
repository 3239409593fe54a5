#pragma once
// Replies of a vision service, for the tests that stand in for one.
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/nested_json.hpp"

namespace orvik::test {

// An OpenAI-compatible chat-completions reply whose message says `content`.
inline std::string oai_reply(const std::string& content) {
  return nlohmann::json{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}}
      .dump();
}

// The same reply with one more member, valid JSON nested `levels` deep: a reader without the
// nesting limit takes the reply as it would without the member.
inline std::string oai_reply_nested(const std::string& content, int levels) {
  std::string reply = oai_reply(content);
  reply.pop_back();  // its closing brace
  return reply + ",\"pad\":" + nested(levels) + "}";
}

}  // namespace orvik::test
