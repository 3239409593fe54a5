/*
 * Computes deltas between mirror versions, writes them as ordered JSON and keeps the shared mirror
 * state behind one mutex. record moves the current node list into a bounded history and advances
 * seq. query diffs the history version with the requested seq against the current one, and
 * otherwise lists every current node as added.
 */
#include "cache/uia_mirror.hpp"

#include <unordered_map>

namespace orvik {
namespace {

// The last node of a list stands for its runtime_id.
std::unordered_map<std::string_view, const MirrorNode*> index_by_id(
    const std::vector<MirrorNode>& nodes) {
  std::unordered_map<std::string_view, const MirrorNode*> index;
  // The string_view keys and the pointers refer into `nodes`, so the index is valid only while
  // that vector is unchanged.
  for (const MirrorNode& node : nodes) index[node.runtime_id] = &node;
  return index;
}

nlohmann::ordered_json node_list(const std::vector<MirrorNode>& nodes) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const MirrorNode& node : nodes) list.push_back(to_json(node));
  return list;
}

}  // namespace

MirrorDelta mirror_diff(const MirrorSnapshot& older, const MirrorSnapshot& newer) {
  const auto old_index = index_by_id(older.nodes);
  const auto new_index = index_by_id(newer.nodes);
  MirrorDelta delta;
  delta.seq = newer.seq;
  // Iteration follows hash-map order, so the order within added, updated and removed is
  // unspecified.
  for (const auto& [id, node] : new_index) {
    const auto old = old_index.find(id);
    if (old == old_index.end()) {
      delta.added.push_back(*node);
    } else if (old->second->ax_checksum != node->ax_checksum) {
      delta.updated.push_back(*node);
    }
  }
  for (const auto& [id, node] : old_index) {
    if (!new_index.contains(id)) delta.removed.push_back(*node);
  }
  return delta;
}

nlohmann::ordered_json to_json(const MirrorNode& node) {
  nlohmann::ordered_json out;
  out["runtime_id"] = node.runtime_id;
  out["name"] = node.name;
  out["role"] = node.role;
  out["rect"] = node.rect;
  out["ax_checksum"] = node.ax_checksum;
  out["parent_runtime_id"] = node.parent_runtime_id
                                 ? nlohmann::ordered_json(*node.parent_runtime_id)
                                 : nlohmann::ordered_json(nullptr);
  return out;
}

nlohmann::ordered_json to_json(const MirrorDelta& delta) {
  nlohmann::ordered_json out;
  out["seq"] = delta.seq;
  out["added"] = node_list(delta.added);
  out["removed"] = node_list(delta.removed);
  out["updated"] = node_list(delta.updated);
  return out;
}

UiaMirror::UiaMirror() : state_(std::make_shared<State>()) {}

Result<MirrorDelta, CacheError> UiaMirror::query(std::optional<uint64_t> since) const {
  std::lock_guard lock(state_->mutex);
  const MirrorSnapshot current{state_->nodes, state_->seq};
  // Asking for the current seq gives an empty delta without searching the history.
  if (since && *since == current.seq) return MirrorDelta{current.seq, {}, {}, {}};
  if (since) {
    for (const MirrorSnapshot& snapshot : state_->history) {
      if (snapshot.seq == *since) return mirror_diff(snapshot, current);
    }
  }
  // An absent since, or one not found in the history, falls back to a full listing with every
  // current node under added.
  return MirrorDelta{current.seq, current.nodes, {}, {}};
}

uint64_t UiaMirror::seq() const {
  std::lock_guard lock(state_->mutex);
  return state_->seq;
}

void UiaMirror::bump_seq() {
  std::lock_guard lock(state_->mutex);
  ++state_->seq;
}

void UiaMirror::record(std::vector<MirrorNode> nodes) {
  std::lock_guard lock(state_->mutex);
  // The outgoing version enters the history under its old seq before seq advances, so a later
  // query with that seq diffs against it.
  state_->history.push_back({std::move(state_->nodes), state_->seq});
  if (state_->history.size() > kHistoryCapacity) state_->history.pop_front();
  state_->nodes = std::move(nodes);
  ++state_->seq;
}

}  // namespace orvik
