#include "core/standin/desktop.hpp"

#include <filesystem>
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
  std::optional<std::string> path = env::get("ORVIK_STANDIN_FIXTURE");
  const std::string state = env::get("ORVIK_STANDIN_STATE").value_or("");
  std::error_code error;
  // The error_code overload keeps exists from throwing; a check that fails counts as no state
  // file, so the fixture is used.
  if (!state.empty() && std::filesystem::exists(state, error)) path = state;
  if (path) {
    // A broken fixture is a broken test set-up, not a condition orvik handles.
    if (Result<void, std::string> loaded = try_load_file(*path); !loaded) {
      console::fatal(loaded.error());
    }
  }
  model_.effects_path = env::get("ORVIK_STANDIN_EFFECTS").value_or("");
  state_path_ = state;
}

Result<void, std::string> Desktop::try_load_file(const std::string& path) {
  const std::string named = "stand-in fixture " + path;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // A file that cannot be opened leaves the stream not good, so it is reported as unreadable
  // rather than as bad JSON.
  if (!in.good()) return Err(named + " cannot be read");
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text.str());
  } catch (const nlohmann::json::parse_error& e) {
    return Err(named + " is not valid JSON: " + e.what());
  }
  if (!parsed.is_object()) return Err(named + " is not a JSON object");
  if (Result<void, std::string> loaded = try_load(std::move(parsed)); !loaded) {
    return Err(named + ": " + loaded.error());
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
  // The effects path comes from the environment, not the fixture, so it is carried into every
  // newly loaded model.
  model->effects_path = model_.effects_path;
  model_ = std::move(model).value();
  fixture_ = std::move(fixture);
  // SectionState compares this number on each lock and reparses its section when it differs.
  ++generation_;
  return {};
}

nlohmann::json Desktop::section(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const auto it = fixture_.find(name);
  // An absent section gives a null value, which the fixture rules treat the same as absent.
  return it == fixture_.end() ? nlohmann::json() : *it;
}

uint64_t Desktop::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void Desktop::record(nlohmann::json effect) {
  lock()->record(std::move(effect));
}

std::vector<nlohmann::json> Desktop::effects() const {
  std::lock_guard lock(mutex_);
  return model_.effects;
}

void Desktop::keep_state_in(std::string path) {
  std::lock_guard lock(mutex_);
  state_path_ = std::move(path);
}

void Desktop::save_if_changed() {
  // Runs from the Locked destructor with the mutex still held; dirty is cleared before writing, so
  // an unchanged model is never rewritten.
  if (!model_.dirty || state_path_.empty()) return;
  model_.dirty = false;
  // Written aside and renamed, so that another run never reads half a state.
  const std::string aside = state_path_ + ".new";
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out << model_.to_fixture().dump();
  }
  std::error_code error;
  std::filesystem::rename(aside, state_path_, error);
}

}  // namespace orvik::standin
