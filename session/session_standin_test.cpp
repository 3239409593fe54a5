#include <gtest/gtest.h>

#include <cstdlib>

#include "core/standin/desktop.hpp"
#include "session/session.hpp"

namespace orvik {
namespace {

// Sets or clears a variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SessionCreate, WritesTheCredentialLineAndStartsWithTheDefaults) {
  standin::Desktop::instance().load(nlohmann::json::object());
  const ScopedEnv nvidia("NVIDIA_API_KEY", nullptr);
  const ScopedEnv anthropic("ANTHROPIC_API_KEY", "sk-ant-secret");
  const ScopedEnv provider("ORVIK_VISION_PROVIDER", nullptr);
  testing::internal::CaptureStderr();
  SessionResult<std::unique_ptr<Session>> created = Session::create();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_EQ(err,
            "[orvik-session] vision providers configured: NVIDIA_API_KEY=unset "
            "ANTHROPIC_API_KEY=SET ORVIK_VISION_PROVIDER=unset (auto-detect)\n");
  Session& session = **created;
  EXPECT_EQ(session.timeout_ms(), 5000u);
  EXPECT_EQ(session.mirror().seq(), 0u);
  EXPECT_EQ(session.locator_cache().size(), 0u);
  EXPECT_EQ(session.reflection().max_entries(), 5u);
  EXPECT_TRUE(session.ground_stats().tiers.empty());
  EXPECT_EQ(session.ground_stats().grounds, 0u);
}

}  // namespace
}  // namespace orvik
