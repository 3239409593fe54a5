#pragma once
// Captures every log line at the threshold and above while it lives, from any thread.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.hpp"

namespace orvik::test {

class LogCapture {
 public:
  explicit LogCapture(log::Level threshold = log::Level::Debug) {
    log::uninstall_for_tests();
    log::install({threshold, false,
                  [this](std::string_view line) {
                    std::lock_guard lock(mutex_);
                    lines_.emplace_back(line);
                  },
                  [] { return int64_t{0}; }});
  }
  ~LogCapture() { log::uninstall_for_tests(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace orvik::test
