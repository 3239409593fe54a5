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
    // A broken fixture is a broken test set-up, not a condition orvik handles.
    if (Result<void, std::string> loaded = try_load_file(*path); !loaded) {
      console::fatal(loaded.error());
    }
  }
  model_.effects_path = env::get("ORVIK_STANDIN_EFFECTS").value_or("");
}

Result<void, std::string> Desktop::try_load_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json parsed = nlohmann::json::parse(text.str(), nullptr, false);
  if (!in.good() || parsed.is_discarded() || !parsed.is_object()) {
    return Err("stand-in fixture " + path + " is not a JSON object");
  }
  if (Result<void, std::string> loaded = try_load(std::move(parsed)); !loaded) {
    return Err("stand-in fixture " + path + ": " + loaded.error());
  }
  return {};
}

void Desktop::load(nlohmann::json fixture) {
  if (Result<void, std::string> loaded = try_load(std::move(fixture)); !loaded) {
    console::fatal("stand-in fixture: " + loaded.error());
  }
}

Result<void, std::string> Desktop::try_load(nlohmann::json fixture) {
  Result<Model, std::string> model = Model::from_fixture(fixture);
  if (!model) return Err(std::move(model).error());
  std::lock_guard lock(mutex_);
  model->effects_path = model_.effects_path;
  model_ = std::move(model).value();
  fixture_ = std::move(fixture);
  ++generation_;
  return {};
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
  model_.record(std::move(effect));
}

std::vector<nlohmann::json> Desktop::effects() const {
  std::lock_guard lock(mutex_);
  return model_.effects;
}

Desktop::Locked Desktop::lock() {
  return Locked(std::unique_lock(mutex_), model_);
}

}  // namespace orvik::standin
