/*
 * Tests the mirror's diff, history and JSON output. node builds a button with a fixed rect and all
 * sixteen checksum bytes set to one value, so a different checksum argument makes a node count as
 * updated. ids sorts runtime ids so that comparisons ignore the hash order of mirror_diff.
 */
#include "cache/uia_mirror.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvik {
namespace {

MirrorNode node(std::string id, std::string name, uint8_t checksum) {
  MirrorNode n{std::move(id), std::move(name), "button", {1, 2, 3, 4}, {}, std::nullopt};
  n.ax_checksum.fill(checksum);
  return n;
}

std::vector<std::string> ids(const std::vector<MirrorNode>& nodes) {
  std::vector<std::string> out;
  for (const MirrorNode& n : nodes) out.push_back(n.runtime_id);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(UiaMirror, SequenceGrowsOnlyByBumpsAndEveryAnswerIsEmpty) {
  UiaMirror mirror;
  const UiaMirror shared = mirror;  // copies are handles to one mirror
  EXPECT_EQ(to_json(mirror.query(std::nullopt).value()).dump(2),
            "{\n  \"seq\": 0,\n  \"added\": [],\n  \"removed\": [],\n  \"updated\": []\n}");
  // Without record, bump_seq only moves seq and the history stays empty, so every since, matching
  // or not, gives an empty delta at seq 3.
  for (int i = 0; i < 3; ++i) mirror.bump_seq();
  EXPECT_EQ(shared.seq(), 3u);
  for (const std::optional<uint64_t> since :
       {std::optional<uint64_t>(3), std::optional<uint64_t>(1), std::optional<uint64_t>(99),
        std::optional<uint64_t>()}) {
    const MirrorDelta delta = mirror.query(since).value();
    EXPECT_EQ(delta.seq, 3u);
    EXPECT_TRUE(delta.added.empty() && delta.removed.empty() && delta.updated.empty());
  }
}

TEST(UiaMirror, DiffReportsChecksumChangesAdditionsAndRemovals) {
  // Between these snapshots, "a" keeps checksum 1 despite its new name, "b" goes from checksum 2
  // to 9, "gone" disappears and "new" appears.
  const MirrorSnapshot older{{node("a", "A", 1), node("b", "B", 2), node("gone", "G", 3)}, 4};
  const MirrorSnapshot newer{{node("a", "A renamed", 1), node("b", "B", 9), node("new", "N", 5)},
                             7};
  const MirrorDelta delta = mirror_diff(older, newer);
  EXPECT_EQ(delta.seq, 7u);
  EXPECT_EQ(ids(delta.added), std::vector<std::string>{"new"});
  ASSERT_EQ(delta.updated.size(), 1u);  // a name change alone is not reported
  EXPECT_EQ(delta.updated[0], newer.nodes[1]);
  ASSERT_EQ(delta.removed.size(), 1u);
  EXPECT_EQ(delta.removed[0], older.nodes[2]);

  // The last node of a list stands for a duplicated id.
  const MirrorSnapshot dup{{node("a", "first", 1), node("a", "last", 2)}, 8};
  // dup's "a" takes checksum 2 from its last node, unlike older's 1, so it is updated with the
  // name "last".
  EXPECT_EQ(mirror_diff(older, dup).updated.at(0).name, "last");
}

TEST(UiaMirror, QueryDiffsAgainstTheRecordedVersionOrListsEverything) {
  UiaMirror mirror;
  mirror.record({node("a", "A", 1)});                     // seq 1, history holds seq 0
  mirror.record({node("a", "A", 2), node("b", "B", 1)});  // seq 2, history holds 0 and 1
  const MirrorDelta since1 = mirror.query(1).value();
  EXPECT_EQ(since1.seq, 2u);
  EXPECT_EQ(ids(since1.added), std::vector<std::string>{"b"});
  EXPECT_EQ(ids(since1.updated), std::vector<std::string>{"a"});
  const MirrorDelta unknown = mirror.query(17).value();
  EXPECT_EQ(ids(unknown.added), (std::vector<std::string>{"a", "b"}));
  for (int i = 0; i < 7; ++i) mirror.record({});  // history now holds seqs 1..8
  // Snapshot 1 holds only "a" and the current list is empty, so the diff removes one node.
  EXPECT_EQ(mirror.query(1).value().removed.size(), 1u);
  mirror.record({});
  // Seq 1 has left the history: a full listing (of no nodes) instead of a diff removing "a".
  EXPECT_TRUE(mirror.query(1).value().removed.empty());
  // Snapshot 2 holds "a" and "b", both missing from the empty current list.
  EXPECT_EQ(mirror.query(2).value().removed.size(), 2u);
}

TEST(UiaMirror, NodeJsonKeepsFieldOrderAndWritesAMissingParentAsNull) {
  MirrorNode n = node("42.1", "OK", 0);
  // Only the first checksum byte is 255, which shows each byte written as its own number in order.
  n.ax_checksum[0] = 255;
  EXPECT_EQ(to_json(n).dump(),
            R"({"runtime_id":"42.1","name":"OK","role":"button","rect":[1,2,3,4],)"
            R"("ax_checksum":[255,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"parent_runtime_id":null})");
  n.parent_runtime_id = "42";
  EXPECT_EQ(to_json(n)["parent_runtime_id"], "42");
}

}  // namespace
}  // namespace orvik
