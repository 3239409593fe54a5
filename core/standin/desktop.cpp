#include "core/standin/desktop.hpp"

#include <fstream>
#include <sstream>

#include "core/system/console.hpp"
#include "core/system/env.hpp"

namespace orvik::standin {

Desktop& Desktop::instance() {
  static Desktop desktop;
  return desktop;
}

Desktop::Desktop() {
  if (std::optional<std::string> path = env::get("ORVIK_STANDIN_FIXTURE")) {
    std::ifstream in(*path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json parsed = nlohmann::json::parse(text.str(), nullptr, false);
    // A broken fixture is a broken test set-up, not a condition orvik handles.
    if (!in.good() || parsed.is_discarded() || !parsed.is_object()) {
      console::fatal("stand-in fixture " + *path + " is not a JSON object");
    }
    fixture_ = std::move(parsed);
  }
  effects_path_ = env::get("ORVIK_STANDIN_EFFECTS").value_or("");
}

void Desktop::load(nlohmann::json fixture) {
  std::lock_guard lock(mutex_);
  fixture_ = std::move(fixture);
  effects_.clear();
  ++generation_;
}

nlohmann::json Desktop::section(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const auto it = fixture_.find(name);
  return it == fixture_.end() ? nlohmann::json() : *it;
}

uint64_t Desktop::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void Desktop::record(nlohmann::json effect) {
  std::lock_guard lock(mutex_);
  if (!effects_path_.empty()) {
    std::ofstream out(effects_path_, std::ios::binary | std::ios::app);
    out << effect.dump() << '\n';
  }
  effects_.push_back(std::move(effect));
}

std::vector<nlohmann::json> Desktop::effects() const {
  std::lock_guard lock(mutex_);
  return effects_;
}

}  // namespace orvik::standin
