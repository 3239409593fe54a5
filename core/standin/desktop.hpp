#pragma once
// The stand-in desktop of the native build: an in-memory model of what the platform backends
// would see on Windows (windows, UI Automation elements, clipboard, screen pixels, OCR words).
// Tests script it with a fixture and read back what was done to it (effects). It models the
// platform only, never orvik's own logic.
//
// The native orvik loads the fixture from the JSON file named by ORVIK_STANDIN_FIXTURE on first
// use, and appends each effect as one JSON line to the file named by ORVIK_STANDIN_EFFECTS, so
// command-line tests can check both across the process boundary.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvik::standin {

class Desktop {
 public:
  static Desktop& instance();

  // Replaces the fixture and clears the effects; bumps the generation so that backends
  // rebuild their state from the new fixture.
  void load(nlohmann::json fixture);
  // A copy of one top-level section of the fixture (null when absent).
  nlohmann::json section(std::string_view name) const;
  // Increases with every load; a backend caches its parsed state per generation.
  uint64_t generation() const;

  // Records what was done ({"kind": "...", ...}).
  void record(nlohmann::json effect);
  std::vector<nlohmann::json> effects() const;

 private:
  Desktop();
  mutable std::mutex mutex_;
  nlohmann::json fixture_ = nlohmann::json::object();
  std::vector<nlohmann::json> effects_;
  uint64_t generation_ = 1;
  std::string effects_path_;
};

// Backend state rebuilt from the fixture whenever a new one is loaded. Each backend keeps one:
//   static SectionState<Windows> state("windows", &Windows::from_fixture);
//   auto lock = state.lock(); lock->...
template <class T>
class SectionState {
 public:
  using Parser = T (*)(const nlohmann::json& section);
  SectionState(const char* name, Parser parse) : name_(name), parse_(parse) {}

  class Locked {
   public:
    Locked(std::unique_lock<std::mutex> lock, T& value) : lock_(std::move(lock)), value_(value) {}
    T* operator->() { return &value_; }
    T& operator*() { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  Locked lock() {
    std::unique_lock lock(mutex_);
    const uint64_t generation = Desktop::instance().generation();
    if (generation != generation_) {
      value_ = parse_(Desktop::instance().section(name_));
      generation_ = generation;
    }
    return Locked(std::move(lock), value_);
  }

 private:
  const char* name_;
  Parser parse_;
  std::mutex mutex_;
  uint64_t generation_ = 0;
  T value_{};
};

}  // namespace orvik::standin
