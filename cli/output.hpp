#pragma once
// Where the dispatcher writes: standard output (the one result of a run) and standard error.
// Commands take it by reference so their output is checked in process; the process uses the
// console. A failed write of standard output is the fatal stop (status 101).
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orvik::cli {

class Output {
 public:
  virtual ~Output() = default;

  // One result line: the text and a newline.
  void line(std::string_view text);
  // A pretty JSON document and a newline.
  void document(const nlohmann::json& value);
  void document(const nlohmann::ordered_json& value);
  // Standard error, as given; a failure there is ignored.
  void error(std::string_view text);

 protected:
  [[nodiscard]] virtual bool write_out(std::string_view utf8) = 0;
  [[nodiscard]] virtual bool write_err(std::string_view utf8) = 0;
  // Does not return.
  [[noreturn]] virtual void stdout_failed();
};

// The process's standard streams.
class ConsoleOutput final : public Output {
 protected:
  bool write_out(std::string_view utf8) override;
  bool write_err(std::string_view utf8) override;
};

// Collects both streams in memory; with `fail_out` set every standard-output write fails and
// the fatal stop throws StdoutFailed instead of ending the process.
class StringOutput final : public Output {
 public:
  struct StdoutFailed {};
  std::string out;
  std::string err;
  bool fail_out = false;

 protected:
  bool write_out(std::string_view utf8) override;
  bool write_err(std::string_view utf8) override;
  [[noreturn]] void stdout_failed() override;
};

}  // namespace orvik::cli
