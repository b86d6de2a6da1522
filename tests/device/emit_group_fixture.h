// A hardware and GL context over the stand-in's command manager for the
// register-group emitters: a group runs inside one command, which is
// submitted and decoded, so the tests read the registers, relocations and
// null patches as the kernel interface receives them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "../platform/cm_fixture.h"
#include "../support/cs_decoder.h"
#include "device/hwcontext.h"
#include "gl/context.h"

namespace emittest {

// One register write as a test expects it: block.index, the values and,
// for a masked write, the masks.
struct Write {
  uint32_t block, index;
  std::vector<uint32_t> values;
  std::vector<uint32_t> masks = {};
};

class GroupFixture : public cmtest::CmFixture {
 protected:
  void SetUp() override {
    CmFixture::SetUp();
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    hwc->head.commandManager = cm_;
  }
  void TearDown() override {
    free(gc);
    free(hwc);
    CmFixture::TearDown();
  }

  // Runs fn in one command, submits it and decodes what the group wrote.
  template <typename Fn>
  const std::vector<CsPacket>& run(Fn&& fn) {
    packets.clear();
    uint32_t* p = begin(4000, 64, 64);
    EXPECT_NE(p, nullptr);
    if (!p) return packets;
    hwc->emit.cursor = p;
    fn();
    uint32_t n = uint32_t(hwc->emit.cursor - p);
    written = n;
    if (n == 0) {  // keep the command non-empty: a write of register 0.0, left out below
      p[0] = 0x30000000u;
      p[1] = 0;
      n = 2;
    }
    end(n);
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
    const QmStandinSubmission s = submission(runs_++);
    EXPECT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED));
    for (CsPacket& k : csDecode(s))
      if (csHead(k).pos >= kPrologue && (written || csHead(k).pos >= kPrologue + 2))
        packets.push_back(std::move(k));
    EXPECT_EQ(csProblems(packets), "") << csDump(packets);
    return packets;
  }
  std::vector<const CsRegWrite*> writes() const { return csFind<CsRegWrite>(packets); }

  // The register writes are exactly `want`, in order.
  void expectWrites(const std::vector<Write>& want) const {
    const auto got = writes();
    ASSERT_EQ(got.size(), want.size()) << csDump(packets);
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "write " << i << ": " << csDescribe(packets[i]));
      EXPECT_EQ(got[i]->block, want[i].block);
      EXPECT_EQ(got[i]->index, want[i].index);
      EXPECT_EQ(got[i]->masked, !want[i].masks.empty());
      EXPECT_EQ(got[i]->values, want[i].values);
      if (!want[i].masks.empty()) {
        EXPECT_EQ(got[i]->masks, want[i].masks);
      }
    }
  }

  static constexpr uint32_t kPrologue = 4;  // the stand-in command's leading dwords
  HwContext* hwc = nullptr;
  GLContext* gc = nullptr;
  std::vector<CsPacket> packets;
  uint32_t written = 0;
  int runs_ = 0;
};

inline uint32_t f32(float v) {
  uint32_t u;
  memcpy(&u, &v, 4);
  return u;
}

}  // namespace emittest
