/*
 * Keeps a bounded, oldest-first record of attempts and renders only the failed ones as a prompt
 * block. append evicts the oldest entry once the store is full. render walks the entries in order
 * and starts the header only at the first failure.
 */
#include "session/reflection.hpp"

#include <utility>

namespace orvik {

void ReflectionStore::append(ReflectionEntry entry) {
  // The empty check keeps pop_front off an empty deque when max_entries is 0. In that case the
  // store still holds one entry: size 0 >= 0 but nothing is popped, and from then on each append
  // pops one and pushes one.
  if (entries_.size() >= max_entries_ && !entries_.empty()) entries_.pop_front();
  entries_.push_back(std::move(entry));
}

void ReflectionStore::record_success(std::string attempt) {
  append({std::move(attempt), std::nullopt});
}

void ReflectionStore::record_failure(std::string attempt, std::string outcome) {
  append({std::move(attempt), std::move(outcome)});
}

std::optional<std::string> ReflectionStore::render() const {
  std::optional<std::string> out;
  for (const ReflectionEntry& e : entries_) {
    if (!e.outcome) continue;
    // The header is added lazily, so a store holding only successes renders nothing rather than a
    // bare header.
    if (!out) out = "[Reflection - previous failed attempts, do not repeat]:";
    *out += "\n- ";
    *out += e.attempt;
    *out += " \xE2\x86\x92 ";
    *out += *e.outcome;
  }
  return out;
}

}  // namespace orvik
