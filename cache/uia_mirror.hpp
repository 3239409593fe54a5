#pragma once
// The UI-tree mirror: a versioned copy of elements with a sequence number, answering "what
// changed since seq N" with added, removed and updated nodes. Nothing records nodes yet, so in
// practice it serves as a change counter (bump_seq) and answers empty deltas.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace orvik {

struct MirrorNode {
  std::string runtime_id;
  std::string name;
  std::string role;
  std::array<int32_t, 4> rect{};
  std::array<uint8_t, 16> ax_checksum{};
  std::optional<std::string> parent_runtime_id;
  friend bool operator==(const MirrorNode&, const MirrorNode&) = default;
};

struct MirrorSnapshot {
  std::vector<MirrorNode> nodes;
  uint64_t seq = 0;
};

struct MirrorDelta {
  uint64_t seq = 0;
  std::vector<MirrorNode> added;
  std::vector<MirrorNode> removed;
  std::vector<MirrorNode> updated;
};

// The cache component's error; nothing produces it.
struct CacheError {
  std::string message() const { return "stub"; }
};

// Nodes whose ax_checksum changed are updated; a change of other fields alone is not reported.
MirrorDelta mirror_diff(const MirrorSnapshot& older, const MirrorSnapshot& newer);

// JSON forms with keys in declaration order.
nlohmann::ordered_json to_json(const MirrorNode& node);
nlohmann::ordered_json to_json(const MirrorDelta& delta);

// A shared handle: copies refer to the same mirror.
class UiaMirror {
 public:
  static constexpr size_t kHistoryCapacity = 8;

  UiaMirror();

  Result<MirrorDelta, CacheError> query(std::optional<uint64_t> since) const;
  uint64_t seq() const;
  void bump_seq();

  // Makes `nodes` the current version under the next sequence number, keeping the previous
  // version in the history (the oldest is dropped beyond kHistoryCapacity).
  void record(std::vector<MirrorNode> nodes);

 private:
  struct State {
    std::mutex mutex;
    std::vector<MirrorNode> nodes;
    uint64_t seq = 0;
    std::deque<MirrorSnapshot> history;
  };
  std::shared_ptr<State> state_;
};

}  // namespace orvik
