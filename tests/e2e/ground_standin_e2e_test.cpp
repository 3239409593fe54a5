// find, act and query end to end: the native orvik over a stand-in desktop, with the fake
// vision server on the loopback. (orvik.exe runs the same commands under Wine against the test
// UI Automation server: cli/ground_commands_win32_test.cpp.)
#include <gtest/gtest.h>

#ifndef _WIN32

#include "tests/support/fake_http_server.hpp"
#include "tests/support/standin_cli.hpp"
#include "tests/support/vision_replies.hpp"

namespace orvik::test {
namespace {

using nlohmann::json;

constexpr const char* kKey = "sk-e2e-ground-secret";

json desktop() {
  return {{"screen",
           {{"width", 1920},
            {"height", 1080},
            {"fill", {230, 230, 230}},
            {"rects", {{{"rect", {300, 300, 420, 340}}, {"rgba", {20, 20, 160, 255}}}}}}},
          {"windows",
           {{{"hwnd", 7},
             {"title", "Editor Pad - notes"},
             {"foreground", true},
             {"rect", {100, 100, 900, 700}},
             {"elements",
              {{{"name", "Save"}, {"role", "button"}, {"rect", {110, 110, 170, 140}}},
               {{"name", "Close"}, {"role", "button"}, {"rect", {200, 110, 260, 140}}},
               {{"name", "Notes"}, {"role", "edit"}, {"rect", {110, 200, 500, 400}}}}}},
            {{"hwnd", 8}, {"title", "Other"}, {"rect", {0, 0, 50, 50}}}}},
          {"ocr", {{"words", {{{"text", "Total:"}, {"rect", {40, 60, 100, 80}}}}}}}};
}

StandinOptions vision(const FakeHttpServer& server, StandinOptions options = {}) {
  options.env["ORVIK_VISION_BASE_URL"] = server.url("/v1/chat/completions");
  options.env["OPENAI_API_KEY"] = kKey;
  return options;
}

StandinOptions foreground_policy() {
  StandinOptions options;
  options.env["ORVIK_FOCUS_POLICY"] = "foreground";
  return options;
}

void expect_no_key(const StandinRun& r) {
  EXPECT_EQ(r.out.find(kKey), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find(kKey), std::string::npos) << r.err;
}

TEST(GroundEndToEnd, FindByNameRoleAndText) {
  StandinRun name = run_standin(desktop(), {"find", "--name", "save"});
  EXPECT_EQ(name.status, 0) << name.err;
  EXPECT_EQ(name.out,
            "{\n"
            "  \"center\": {\n    \"x\": 140,\n    \"y\": 125\n  },\n"
            "  \"confidence\": 0.8999999761581421,\n"
            "  \"name\": \"Save\",\n"
            "  \"rect\": {\n    \"bottom\": 140,\n    \"left\": 110,\n    \"right\": 170,\n"
            "    \"top\": 110\n  },\n"
            "  \"source\": \"uia\"\n"
            "}\n");
  EXPECT_EQ(name.err, kNoVisionKeyLine);

  StandinRun role = run_standin(desktop(), {"find", "--text", "x", "--role", "edit"});
  EXPECT_EQ(role.status, 0) << role.err;
  EXPECT_NE(role.out.find("\"name\": \"Notes\""), std::string::npos) << role.out;

  StandinRun text = run_standin(desktop(), {"find", "--text", "TOTAL", "--mode", "instant_only"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "{\n"
            "  \"center\": {\n    \"x\": 170,\n    \"y\": 170\n  },\n"
            "  \"confidence\": 0.699999988079071,\n"
            "  \"name\": null,\n"
            "  \"rect\": {\n    \"bottom\": 170,\n    \"left\": 170,\n    \"right\": 170,\n"
            "    \"top\": 170\n  },\n"
            "  \"source\": \"ocr\"\n"
            "}\n");
}

TEST(GroundEndToEnd, FindFailures) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"find"}, "orvik: must provide --name, --role, --description, or --text\n"},
      {{"find", "--name", "Nope", "--mode", "instant_only"},
       "orvik: Element not found: Name(\"Nope\")\n"},
      // Any other mode text is Instant: the vision tier runs, fails (no provider) and misses.
      {{"find", "--description", "a \"b\"", "--mode", "Deliberate"},
       "orvik: Element not found: Description(\"a \\\"b\\\"\")\n"},
  };
  for (const auto& c : cases) {
    StandinRun r = run_standin(desktop(), c.args);
    EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(kNoVisionKeyLine) + c.err);
  }
}

TEST(GroundEndToEnd, HiddenVisionFailureIsLoggedWithVerbose) {
  FakeHttpServer server({FakeAction::respond(401, "bad key"), FakeAction::respond(401, "bad key")});
  StandinRun r =
      run_standin(desktop(), {"--verbose", "find", "--description", "thing"}, vision(server));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("WARN ground{target=Description(\"thing\") mode=Instant}"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("VlmTier locate failed (treated as Miss) error=Vision error: "),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.err.ends_with("orvik: Element not found: Description(\"thing\")\n")) << r.err;
  expect_no_key(r);
}

TEST(GroundEndToEnd, FindByDescriptionThroughSetOfMarksAndRegression) {
  FakeHttpServer marks({FakeAction::respond(200, oai_reply("2"))});
  StandinRun som =
      run_standin(desktop(), {"find", "--description", "the close button", "--mode", "deliberate"},
                  vision(marks));
  EXPECT_EQ(som.status, 0) << som.err;
  EXPECT_NE(som.out.find("\"center\": {\n    \"x\": 230,\n    \"y\": 125\n  }"), std::string::npos)
      << som.out;
  EXPECT_NE(som.out.find("\"confidence\": 0.6000000238418579"), std::string::npos);
  EXPECT_NE(som.out.find("\"source\": \"vlm\""), std::string::npos);
  EXPECT_EQ(marks.requests().size(), 1u);
  expect_no_key(som);

  FakeHttpServer regression({FakeAction::respond(200, oai_reply("0")),
                             FakeAction::respond(200, oai_reply("{\"x\": 500, \"y\": 250}"))});
  StandinRun point =
      run_standin(desktop(), {"find", "--description", "middle"}, vision(regression));
  EXPECT_EQ(point.status, 0) << point.err;
  EXPECT_NE(point.out.find("\"center\": {\n    \"x\": 500,\n    \"y\": 250\n  }"),
            std::string::npos)
      << point.out;
  EXPECT_EQ(regression.requests().size(), 2u);
}

TEST(GroundEndToEnd, ActClicksTypesAndReportsItsErrors) {
  StandinRun click =
      run_standin(desktop(), {"act", "--name", "Close", "--action", "click"}, foreground_policy());
  EXPECT_EQ(click.status, 0) << click.err;
  EXPECT_EQ(click.out,
            "{\n  \"center\": {\n    \"x\": 230,\n    \"y\": 125\n  },\n  \"ok\": true,\n"
            "  \"source\": \"uia\"\n}\n");
  const std::vector<json> buttons = click.effects_of("button");
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]["x"], 230);
  EXPECT_EQ(buttons[0]["y"], 125);

  StandinRun typed = run_standin(
      desktop(), {"act", "--role", "edit", "--action", "type", "--text-input", "h\xc3\xa9"},
      foreground_policy());
  EXPECT_EQ(typed.status, 0) << typed.err;
  std::string text;
  for (const json& t : typed.effects_of("text")) text += t["text"].get<std::string>();
  EXPECT_EQ(text, "h\xc3\xa9");
  EXPECT_EQ(typed.effects_of("button").size(), 2u);

  StandinRun empty =
      run_standin(desktop(), {"act", "--name", "Save", "--action", "type", "--text-input", ""},
                  foreground_policy());
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_TRUE(empty.effects_of("text").empty());

  const struct {
    std::vector<std::string> args;
    bool real_input;
    std::string err;
  } failures[] = {
      {{"act", "--name", "Save", "--action", "type"},
       true,
       "orvik: action=type requires --text-input\n"},
      {{"act", "--name", "Save", "--action", "Click"},
       true,
       "orvik: unknown action 'Click'; use click|type|double_click|right_click|hover\n"},
      {{"act", "--name", "Nope", "--action", "Click"},
       true,
       "orvik: Element not found: Name(\"Nope\")\n"},  // grounding comes first
      {{"act", "--action", "click"},
       true,
       "orvik: must provide --name, --role, --description, or --text\n"},
      {{"act", "--name", "Save", "--action", "hover"},
       false,
       "orvik: Core error: 'hover' has no background path and the focus policy is 'background'; "
       "call orvik_set_focus_policy with 'prefer_background' or 'foreground' to allow real "
       "input\n"},
  };
  for (const auto& c : failures) {
    StandinRun r =
        run_standin(desktop(), c.args, c.real_input ? foreground_policy() : StandinOptions{});
    EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(kNoVisionKeyLine) + c.err);
    EXPECT_TRUE(r.effects_of("button").empty());
  }

  StandinRun hover =
      run_standin(desktop(), {"act", "--text", "Total", "--action", "hover"}, foreground_policy());
  EXPECT_EQ(hover.status, 0) << hover.err;
  EXPECT_NE(hover.out.find("\"source\": \"ocr\""), std::string::npos);
}

TEST(GroundEndToEnd, QueryPrintsModelFieldsWithNullsAndShowsItsErrors) {
  FakeHttpServer server(
      {FakeAction::respond(200, oai_reply("```json\n{\"total\": \"42\", \"extra\": [1, 1.0, -0.0, "
                                          "2.5, 1e2]}\n```"))});
  StandinRun r = run_standin(
      desktop(), {"query", "--fields", "name, total ,,date", "--window", "Pad"}, vision(server));
  EXPECT_EQ(r.status, 0) << r.err;
  // Integers stay integers; floats keep a fraction.
  EXPECT_EQ(r.out,
            "{\n  \"date\": null,\n  \"extra\": [\n    1,\n    1.0,\n    -0.0,\n    2.5,\n"
            "    100.0\n  ],\n  \"name\": null,\n  \"total\": \"42\"\n}\n");
  ASSERT_EQ(server.requests().size(), 1u);
  expect_no_key(r);

  StandinRun empty = run_standin(desktop(), {"query", "--fields", " , "});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "{}\n");

  StandinOptions refused;
  refused.env["ORVIK_VISION_BASE_URL"] =
      "http://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/v1/chat/completions";
  refused.env["OPENAI_API_KEY"] = kKey;
  const struct {
    std::vector<std::string> args;
    StandinOptions options;
    std::string err_prefix;
  } failures[] = {
      {{"query", "--fields", "", "--window", "pad"}, {}, "orvik: no window matching 'pad'\n"},
      {{"query", "--fields", "a"}, {}, "orvik: Configuration error: "},
      {{"query", "--fields", "a"}, refused, "orvik: Vision error: "},
  };
  for (const auto& c : failures) {
    StandinRun f = run_standin(desktop(), c.args, c.options);
    EXPECT_EQ(f.status, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(f.out, "");
    const size_t at = f.err.find("orvik: ");
    ASSERT_NE(at, std::string::npos) << f.err;
    EXPECT_TRUE(f.err.substr(at).starts_with(c.err_prefix)) << f.err;
    expect_no_key(f);
  }

  // A reply with a member nested 4 Mi levels deep is refused as a whole, before any parsing.
  FakeHttpServer deep({FakeAction::respond(200, oai_reply_nested("{\"a\": 1}", 4 << 20))});
  StandinRun d = run_standin(desktop(), {"query", "--fields", "a"}, vision(deep));
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.out, "");
  EXPECT_EQ(d.err, std::string(kNoVisionKeyLine) +
                       "orvik: Vision error: openai-compat extract parse: error decoding "
                       "response body\n");
}

}  // namespace
}  // namespace orvik::test

#endif  // _WIN32
