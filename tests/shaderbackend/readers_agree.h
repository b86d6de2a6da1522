// A check that a token program reads into IL that agrees, instruction by
// instruction, with the test-support SM1-3 decoder: opcode, control,
// destination, and each source's register, swizzle, modifier and relative
// address. Used by the generator tests of the back end and the device layer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers_fixture.h"
#include "shaderbackend/il_opcode_table.h"
#include "sm3_decode.h"

namespace readtest {

// Reads `words` and compares the IL list with the decoder's units.
inline void expectReadAgrees(const std::vector<uint32_t>& words, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_FALSE(words.empty());
  qmtest::Sm3Version version;
  std::vector<qmtest::Sm3Unit> units;
  std::string error;
  ASSERT_TRUE(qmtest::decodeSm3(words.data(), words.size(), &version, &units, &error)) << error;
  std::vector<const qmtest::Sm3Unit*> instructions;
  for (const auto& u : units)
    if (u.kind == qmtest::Sm3UnitKind::Instruction) instructions.push_back(&u);

  readtest::TokenRead t;
  ASSERT_EQ(t.read(words), kScOk);
  // A co-issued pair that reads the first one's register reads as three
  // records: the first writing a temporary, the second, and a mov of the
  // temporary into the register. Fold the mov back for the comparison.
  std::vector<ScIlInstruction> il;
  for (ScIlInstruction* r : t.list()) {
    const bool carry = r->opcode == kScIl3Mov && r->prev && (r->prev->modeBits & kScModeCoIssue) &&
                       r->prev->prev && r->slot[0].type == 0 &&
                       r->slot[0].index == r->prev->prev->dst[0].index && il.size() >= 2;
    if (!carry) {
      il.push_back(*r);
      continue;
    }
    ScIlDestOperand& d = il[il.size() - 2].dst[0];
    const uint32_t resultFlags = d.resultFlags, shift = d.shift;
    d = r->dst[0];
    d.resultFlags = resultFlags;
    d.shift = shift;
  }
  ASSERT_EQ(il.size(), instructions.size());
  for (size_t i = 0; i < il.size(); ++i) {
    const qmtest::Sm3Unit& u = *instructions[i];
    const ScIlInstruction& r = il[i];
    SCOPED_TRACE("instruction " + std::to_string(i));
    EXPECT_EQ(r.opcode, u.opcode);
    EXPECT_EQ(r.control, u.control);
    EXPECT_EQ(r.predicated(), u.predicated);
    EXPECT_EQ(r.hasDest(), u.hasDest);
    if (u.hasDest && r.hasDest()) {
      EXPECT_EQ(r.dst[0].type, u.dest.type);
      EXPECT_EQ(r.dst[0].index & 0x7FF, u.dest.number);
      EXPECT_EQ(r.dst[0].writeMask, u.dest.mask);
      EXPECT_EQ(r.dst[0].shift, u.dest.shift);
      EXPECT_EQ(r.dst[0].relative != 0, u.dest.relative);
    }
    if (u.opcode == qmtest::kSm3OpDcl) {
      EXPECT_EQ(r.slot[0].imm[0], u.usage);
    }
    if (u.opcode == qmtest::kSm3OpDef || u.opcode == qmtest::kSm3OpDefi) {
      for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(r.slot[0].imm[c], u.literals[c]);
    }
    uint32_t present = 0;
    for (uint32_t s = 0; s < kScIlSources; ++s) present += r.hasSource(s) ? 1 : 0;
    ASSERT_EQ(present, u.sources.size());
    for (size_t s = 0; s < u.sources.size(); ++s) {
      const ScIlOperand& o = r.slot[s];
      const qmtest::Sm3Source& e = u.sources[s];
      EXPECT_EQ(o.type, e.type) << "source " << s;
      EXPECT_EQ(o.index & 0x7FF, e.number) << "source " << s;
      EXPECT_EQ(o.modifier, e.modifier) << "source " << s;
      if (u.opcode != qmtest::kSm3OpSwz) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(o.swizzle[c], e.selector(c)) << "source " << s;
      }
      EXPECT_EQ((o.flags & kScIlOperandIndexRelative) != 0, e.relative) << "source " << s;
      if (e.relative) {
        const ScIlOperand& a = r.slot[scIlIndexAddressSlot(uint32_t(s))];
        EXPECT_EQ(a.type, e.rel.type);
        EXPECT_EQ(a.index, e.rel.number);
        EXPECT_EQ(a.swizzle[0], e.rel.component);
      }
    }
  }
}

}  // namespace readtest
