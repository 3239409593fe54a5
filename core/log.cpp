#include "core/log.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include "core/system/console.hpp"

namespace orvik::log {
namespace {

struct Subscriber {
  SubscriberOptions options;
  std::mutex write_mutex;
};

// Written once at install (before any other thread logs), read lock-free afterwards.
std::atomic<Subscriber*> g_subscriber{nullptr};
thread_local std::vector<OpenSpan> t_spans;

constexpr const char* kReset = "\x1b[0m";

const char* level_text(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return " INFO";
    case Level::Warn: return " WARN";
    case Level::Error: return "ERROR";
  }
  return "";
}

const char* level_color(Level level) {
  switch (level) {
    case Level::Trace: return "\x1b[35m";
    case Level::Debug: return "\x1b[34m";
    case Level::Info: return "\x1b[32m";
    case Level::Warn: return "\x1b[33m";
    case Level::Error: return "\x1b[31m";
  }
  return "";
}

int64_t system_micros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void append_fields(std::string& line, const std::vector<Field>& fields, bool color,
                   bool leading_space) {
  bool first = !leading_space;
  for (const Field& f : fields) {
    if (!first) line += ' ';
    first = false;
    if (color) line += "\x1b[3m";
    line += f.name;
    if (color) line += kReset;
    line += '=';
    line += f.value;
  }
}

}  // namespace

std::string rfc3339_utc(int64_t micros) {
  const int64_t seconds = micros >= 0 ? micros / 1000000 : (micros - 999999) / 1000000;
  const int64_t frac = micros - seconds * 1000000;
  // Civil date from days since the epoch (Howard Hinnant's algorithm): no time-zone state.
  const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const int64_t secs_of_day = seconds - days * 86400;
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%06lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(secs_of_day / 3600),
                static_cast<long long>(secs_of_day / 60 % 60),
                static_cast<long long>(secs_of_day % 60), static_cast<long long>(frac));
  return buf;
}

bool install(SubscriberOptions options) {
  if (!options.sink) {
    options.sink = [](std::string_view line) {
      (void)console::write_all(console::Stream::Err, line);
    };
  }
  if (!options.now_micros) options.now_micros = system_micros;
  auto subscriber = std::make_unique<Subscriber>();
  subscriber->options = std::move(options);
  Subscriber* expected = nullptr;
  if (!g_subscriber.compare_exchange_strong(expected, subscriber.get())) return false;
  subscriber.release();  // lives until the process exits
  return true;
}

void uninstall_for_tests() {
  delete g_subscriber.exchange(nullptr);
}

bool enabled(Level level) {
  const Subscriber* s = g_subscriber.load(std::memory_order_acquire);
  return s != nullptr && level >= s->options.threshold;
}

void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  Subscriber* s = g_subscriber.load(std::memory_order_acquire);
  if (s == nullptr || level < s->options.threshold) return;
  const bool color = s->options.color;
  std::string line;
  line.reserve(160);
  if (color) line += "\x1b[2m";
  line += rfc3339_utc(s->options.now_micros());
  if (color) line += kReset;
  line += ' ';
  if (color) line += level_color(level);
  line += level_text(level);
  if (color) line += kReset;
  line += ' ';
  for (const OpenSpan& span : t_spans) {
    if (color) line += "\x1b[1m";
    line += span.name;
    if (!span.fields.empty()) {
      line += color ? "{\x1b[0m" : "{";
      append_fields(line, span.fields, color, false);
      line += color ? "\x1b[1m}" : "}";
    }
    if (color) line += kReset;
    line += ':';
  }
  if (!t_spans.empty()) line += ' ';
  if (color) line += "\x1b[2m";
  line += target;
  line += ':';
  if (color) line += kReset;
  line += ' ';
  line += message;
  append_fields(line, std::vector<Field>(fields), color, true);
  line += '\n';
  std::lock_guard lock(s->write_mutex);
  s->options.sink(line);
}

std::vector<OpenSpan> current_spans() {
  if (g_subscriber.load(std::memory_order_acquire) == nullptr) return {};
  return t_spans;
}

AdoptedSpans::AdoptedSpans(std::vector<OpenSpan> spans) : count_(spans.size()) {
  for (OpenSpan& span : spans) t_spans.push_back(std::move(span));
}

AdoptedSpans::~AdoptedSpans() {
  t_spans.erase(t_spans.end() - static_cast<std::ptrdiff_t>(count_), t_spans.end());
}

Span::Span(std::string_view name, std::initializer_list<Field> fields, Level level) {
  if (!enabled(level)) return;
  t_spans.push_back(OpenSpan{std::string(name), std::vector<Field>(fields)});
  entered_ = true;
}

Span::~Span() {
  if (entered_) t_spans.pop_back();
}

}  // namespace orvik::log
