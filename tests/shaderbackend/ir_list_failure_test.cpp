// List edits that need a fresh node or IL record while memory runs out: the
// failing edit reports it at once and changes nothing; once memory is back
// the edits go on.
#include <gtest/gtest.h>

#include <vector>

#include "ir_list_fixture.h"

namespace {

struct Snapshot {
  std::vector<ScInstruction*> nodes;
  std::vector<ScIlInstruction*> records;
  std::vector<ScInstruction*> ends;  // first and last of every block, then of the phase
  uint32_t nodeCount = 0, recordCount = 0;
  ScInstruction* linkPos = nullptr;
  ScInstruction* insertPos = nullptr;
  ScIlInstruction* ilPos = nullptr;

  bool operator==(const Snapshot&) const = default;
};

struct Cursors {
  ScInstruction* linkPos;
  ScInstruction* insertPos;
  ScIlInstruction* ilPos;
  ScIlInstruction* ilHead;
};

Snapshot take(irtest::ListCompile& c, const Cursors& k) {
  Snapshot s;
  s.nodes = c.list();
  for (ScIlInstruction* r = k.ilHead; r && s.records.size() < 10000; r = r->next) {
    s.records.push_back(r);
  }
  for (const ScBlock& b : c.blocks) {
    s.ends.push_back(b.first);
    s.ends.push_back(b.last);
  }
  s.ends.push_back(c.phase.first);
  s.ends.push_back(c.phase.last);
  s.nodeCount = scChunkedArrayCount(&c.state->nodeArray);
  s.recordCount = scChunkedArrayCount(&c.state->ilArray);
  s.linkPos = k.linkPos;
  s.insertPos = k.insertPos;
  s.ilPos = k.ilPos;
  return s;
}

enum class Edit { kLink, kInsert, kLinkIl };

// For each kind of edit, n runs over the budget until the edits no longer
// meet its end; each run's one failing edit is checked.
class IrListFailure : public ::testing::TestWithParam<Edit> {};

TEST_P(IrListFailure, FailedEditChangesNothingAndLaterEditsSucceed) {
  constexpr int kEdits = 300;
  const Edit edit = GetParam();
  bool reachedEnd = false;
  int failingRuns = 0;
  for (uint64_t n = 1; n <= 64 && !reachedEnd; ++n) {
    SCOPED_TRACE(testing::Message() << "budget " << n);
    const size_t liveBefore = qmtest::ScTestCompile::liveHostBlocks();
    {
      irtest::ListCompile c(2);  // two elements a chunk: new chunks all along
      auto g = c.append(2, 3);
      irtest::ListCompile::group({g[0], g[1], g[2]});
      auto b = c.append(3, 2);
      Cursors k{b[0], g[1], nullptr, nullptr};

      qmtest::ScTestCompile::failFrom(n);
      int failedAt = -1, okAfterFailure = 0;
      size_t nodeEdits = 0, recordEdits = 0;
      for (int i = 0; i < kEdits; ++i) {
        const Snapshot before = take(c, k);
        uint32_t status = kScOk;
        switch (edit) {
          case Edit::kLink: status = scLinkInstruction(&k.linkPos, c.state, nullptr, i & 4); break;
          case Edit::kInsert:
            status = scInsertInstruction(&k.insertPos, c.state, nullptr, i & 8 ? 1 : 0);
            break;
          case Edit::kLinkIl:
            status = scLinkILInstruction(&k.ilPos, c.state, nullptr, i & 16);
            if (status == kScOk && !k.ilHead) k.ilHead = k.ilPos;
            while (k.ilHead && k.ilHead->prev) k.ilHead = k.ilHead->prev;
            break;
        }
        const Snapshot after = take(c, k);
        if (status != kScOk) {
          EXPECT_EQ(status, kScOutOfMemory) << "edit " << i;
          EXPECT_TRUE(before == after) << "edit " << i << " changed the list";
          EXPECT_EQ(failedAt, -1) << "a second failure at edit " << i;
          failedAt = i;
          qmtest::ScTestCompile::failFrom(0);  // memory is back
          continue;
        }
        if (failedAt >= 0) ++okAfterFailure;
        if (edit == Edit::kLinkIl) {
          ++recordEdits;
          EXPECT_EQ(after.records.size(), before.records.size() + 1) << "edit " << i;
        } else {
          ++nodeEdits;
          EXPECT_EQ(after.nodes.size(), before.nodes.size() + 1) << "edit " << i;
        }
      }
      if (failedAt >= 0) {
        ++failingRuns;
        EXPECT_EQ(okAfterFailure, kEdits - 1 - failedAt);
      } else {
        reachedEnd = true;  // n lies past every allocation the edits make
      }
      const Snapshot last = take(c, k);
      EXPECT_EQ(last.nodes.size(), 5 + nodeEdits);
      EXPECT_EQ(last.records.size(), recordEdits);
      EXPECT_EQ(c.phase.first, last.nodes.front());
      EXPECT_EQ(c.phase.last, last.nodes.back());
    }
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), liveBefore);
  }
  EXPECT_TRUE(reachedEnd);
  EXPECT_GT(failingRuns, 2);  // the edits did need new chunks along the way
}

INSTANTIATE_TEST_SUITE_P(Edits, IrListFailure,
                         ::testing::Values(Edit::kLink, Edit::kInsert, Edit::kLinkIl));

}  // namespace
