#pragma once
// The vision tier's memory of its last few description locates in one session. Failed
// attempts are rendered into a text block that is put in front of the next regression
// prompt, so the model is told what already failed.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace orvik {

struct ReflectionEntry {
  std::string attempt;
  std::optional<std::string> outcome;  // present: the attempt failed, and how
};

class ReflectionStore {
 public:
  explicit ReflectionStore(size_t max_entries = 5) : max_entries_(max_entries) {}

  void record_success(std::string attempt);
  void record_failure(std::string attempt, std::string outcome);
  // The header line and one "- {attempt} → {outcome}" line per failure, oldest first;
  // nothing when no remembered attempt failed.
  std::optional<std::string> render() const;

  const std::deque<ReflectionEntry>& entries() const { return entries_; }
  size_t max_entries() const { return max_entries_; }

 private:
  void append(ReflectionEntry entry);

  std::deque<ReflectionEntry> entries_;
  size_t max_entries_;
};

}  // namespace orvik
