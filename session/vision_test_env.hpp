/*
 * Every name passed to `set` has its value from before the first change recorded in `saved_`, and
 * the destructor writes those values back. The constructor sends the fixed list of vision, key,
 * proxy and request-method names through `set`, so they are unset for the test's lifetime and
 * restored when the object goes out of scope. Values are UTF-8 strings; `std::nullopt` means
 * "unset".
 */
#pragma once
// Test helper: sets environment variables for one test and restores them afterwards. Every
// variable the vision clients read starts out unset.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "core/system/env.hpp"

#ifdef _WIN32
#include <windows.h>

#include "core/text/unicode.hpp"
#endif

namespace orvik::test {

// Writes or removes one variable. On Windows both strings are converted to UTF-16, and a null
// value pointer deletes the variable. Elsewhere `setenv` overwrites (flag 1) and `unsetenv`
// removes.
inline void set_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  const std::u16string wname = text::utf8_to_utf16(name);
  const std::u16string wvalue = text::utf8_to_utf16(value.value_or(""));
  SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(wname.c_str()),
                          value ? reinterpret_cast<const wchar_t*>(wvalue.c_str()) : nullptr);
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

class ScopedEnv {
 public:
  ScopedEnv() {
    for (const char* name :
         {"ORVIK_VISION_PROVIDER", "ORVIK_VISION_API_KEY", "OPENAI_API_KEY", "NVIDIA_API_KEY",
          "ORVIK_VISION_BASE_URL", "ANTHROPIC_API_KEY", "ORVIK_VISION_MODEL",
          "ORVIK_VLM_TIMEOUT_MS", "ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy",
          "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"}) {
      set(name, std::nullopt);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) set_env(name, value);
  }
  // Copying is deleted: two copies would each restore the same variables when destroyed.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first `set` of a name records its value. Setting A to "x" and then "y" still
    // restores A's value from before "x".
    if (!saved_.contains(name)) saved_[name] = env::get(name.c_str());
    set_env(name, value);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace orvik::test
