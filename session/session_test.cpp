#include "session/session.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orvik {
namespace {

std::string line_for(std::map<std::string, std::string> vars) {
  return vision_credential_line([&](const char* name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  });
}

TEST(SessionTest, TheCredentialLineNamesWhichKeysAreSetButNeverTheirValues) {
  const std::string warning =
      "[orvik-session] WARNING: no vision API key configured; orvik_locate_by_description / "
      "orvik_click_by_description / orvik_type_by_description will fail. Set NVIDIA_API_KEY or "
      "ANTHROPIC_API_KEY.\n";
  const std::string prefix = "[orvik-session] vision providers configured: ";
  const struct {
    std::map<std::string, std::string> vars;
    std::string line;
  } cases[] = {
      {{}, warning},
      {{{"NVIDIA_API_KEY", "   "}}, warning},
      {{{"NVIDIA_API_KEY", "\xE3\x80\x80\t"}}, warning},  // Unicode white space only
      {{{"OPENAI_API_KEY", "sk-1"}, {"ORVIK_VISION_API_KEY", "k"}}, warning},
      {{{"ORVIK_VISION_PROVIDER", "anthropic"}}, warning},
      {{{"ANTHROPIC_API_KEY", "secret-a"}},
       prefix + "NVIDIA_API_KEY=unset ANTHROPIC_API_KEY=SET ORVIK_VISION_PROVIDER=unset "
                "(auto-detect)\n"},
      {{{"NVIDIA_API_KEY", " nv-1 "}, {"ORVIK_VISION_PROVIDER", ""}},
       prefix + "NVIDIA_API_KEY=SET ANTHROPIC_API_KEY=unset ORVIK_VISION_PROVIDER=\n"},
      {{{"NVIDIA_API_KEY", "n"}, {"ANTHROPIC_API_KEY", "a"}, {"ORVIK_VISION_PROVIDER", " Ant "}},
       prefix + "NVIDIA_API_KEY=SET ANTHROPIC_API_KEY=SET ORVIK_VISION_PROVIDER= Ant \n"},
  };
  for (const auto& c : cases) {
    const std::string line = line_for(c.vars);
    EXPECT_EQ(line, c.line);
    for (const auto& [name, value] : c.vars) {
      if (name.ends_with("_KEY") && value.size() > 2) {
        EXPECT_EQ(line.find(value), std::string::npos) << name;
      }
    }
  }
}

TEST(SessionTest, LocatorKeysKeepTheirTextsUnchanged) {
  EXPECT_EQ(locator_key_for(7, " Button", "Ok "), (LocatorKey{7, " Button", "Ok "}));
}

}  // namespace
}  // namespace orvik
