#pragma once
// Structured logging: events with a target, a fixed short message and named fields, grouped
// under spans. Nothing is formatted unless a subscriber is installed (--verbose); the
// ORVIK_LOG macro skips building the fields entirely when the level is off.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/unicode.hpp"

namespace orvik::log {

enum class Level : uint8_t { Trace, Debug, Info, Warn, Error };

struct Field {
  std::string_view name;
  std::string value;  // already rendered: use dbg() for quoted texts
};

// The quoted debug form of a text field ("OK" -> "\"OK\"").
inline std::string dbg(std::string_view s) {
  return text::debug_quote(s);
}

struct SubscriberOptions {
  Level threshold = Level::Info;
  bool color = true;
  // Receives each finished line (with its newline); defaults to standard error.
  std::function<void(std::string_view)> sink;
  // Clock for the time stamp; defaults to the system clock (tests inject a fixed one).
  std::function<int64_t()> now_micros;
};

// Installs the process-wide subscriber; false when one is installed already.
bool install(SubscriberOptions options);
// Test hook: removes the subscriber so that another test can install its own.
void uninstall_for_tests();

bool enabled(Level level);
void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

// A span as it is shown: its name and fields.
struct OpenSpan {
  std::string name;
  std::vector<Field> fields;
};

// A copy of the spans open on the calling thread (none without a subscriber), for work that
// goes on on another thread.
std::vector<OpenSpan> current_spans();

// Opens the given spans on the current thread for its lifetime, so that a pool task's lines
// show the operation it runs for.
class AdoptedSpans {
 public:
  explicit AdoptedSpans(std::vector<OpenSpan> spans);
  ~AdoptedSpans();
  AdoptedSpans(const AdoptedSpans&) = delete;
  AdoptedSpans& operator=(const AdoptedSpans&) = delete;

 private:
  size_t count_ = 0;
};

// An open span on the current thread, shown in every line logged while it lives.
class Span {
 public:
  Span(std::string_view name, std::initializer_list<Field> fields = {}, Level level = Level::Info);
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  bool entered_ = false;
};

// RFC 3339 UTC with microseconds: 2026-12-16T10:55:36.123456Z
std::string rfc3339_utc(int64_t micros_since_epoch);

}  // namespace orvik::log

#define ORVIK_LOG(level, target, message, ...)                                                    \
  do {                                                                                            \
    if (::orvik::log::enabled(level)) ::orvik::log::event(level, target, message, {__VA_ARGS__}); \
  } while (0)
#define ORVIK_DEBUG(target, message, ...) \
  ORVIK_LOG(::orvik::log::Level::Debug, target, message __VA_OPT__(, ) __VA_ARGS__)
#define ORVIK_WARN(target, message, ...) \
  ORVIK_LOG(::orvik::log::Level::Warn, target, message __VA_OPT__(, ) __VA_ARGS__)
