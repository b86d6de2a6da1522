// The register layout of inputs and outputs: entry order per program type,
// the held-back pixel entries, the counts and the vertex output base.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/regalloc/io_layout.h"

namespace {

// Checks which locations scPrecolourInputs and scPrecolourOutputs give to signature entries. A
// Layout holds a compile state whose tables start out unused and unplaced; a test marks entries,
// runs one of the two functions and reads back locations and counts. Locations count components,
// four to a register, so entry locations normally step by 4, and kUnset still standing afterwards
// means that the layout skipped the component. The functions work on the state in place, so a
// second run on the same Layout sees what the first one left.
constexpr uint32_t kUnset = 0xFFFFFFFF;

struct Layout {
  explicit Layout(uint32_t type, uint32_t chip = 0) : state(std::make_unique<ScCompileState>()) {
    // The program type sits in the upper half of the word and the version in the lower half; a
    // test that needs another version overwrites the whole word.
    state->versionWord = type << 16 | 0x400;
    host.chipFamily = chip;
    // The state points at this object's own host member, so a Layout has to stay where it was
    // built; a moved one would leave the pointer on the old object.
    state->host = &host;
    for (ScSignatureTable* t : {&state->inputTable, &state->outputTable, &state->patchTable})
      for (auto& reg : t->entries)
        for (ScSignatureEntry& e : reg) e = scSignatureEntry(0, 56, 0, kUnset);
  }
  // Marks the entry's components in `mask` with `flags` and the semantic.
  static void mark(ScSignatureTable& t, uint32_t entry, uint32_t flags = kScSignatureUsed,
                   uint32_t semantic = 56, uint32_t mask = 0xF) {
    for (uint32_t c = 0; c < 4; ++c)
      if (mask >> c & 1) {
        // Flags accumulate over several calls while the semantic is replaced, so one entry can be
        // built up from marks on different components.
        t.entries[entry][c].flags = uint8_t(t.entries[entry][c].flags | flags);
        t.entries[entry][c].usage = semantic;
      }
  }
  uint32_t in(uint32_t entry, uint32_t c = 0) const {
    return state->inputTable.entries[entry][c].location;
  }

  ScHost host{};
  std::unique_ptr<ScCompileState> state;
};

TEST(IoLayout, VertexInputsTakeConsecutiveRegistersAndChip17CountsUpToTheLastEntry) {
  for (uint32_t chip : {0u, 17u}) {
    Layout f(kScProgramVertex, chip);
    Layout::mark(f.state->inputTable, 0);
    Layout::mark(f.state->inputTable, 3, kScSignatureUsed, 56, 0x2);
    scPrecolourInputs(f.state.get());
    for (uint32_t c = 0; c < 4; ++c) {
      EXPECT_EQ(f.in(0, c), c);
      EXPECT_EQ(f.in(3, c), 4 + c) << "every component of a used entry gets a location";
    }
    EXPECT_EQ(f.in(1), kUnset);
    // Entries 0 and 3 are used, which makes two registers or 8 components. Chip 17 counts through
    // the last used entry instead: (3 + 1) * 4 = 16. The rounded count stays at 8 on both.
    EXPECT_EQ(f.state->inputTable.registerCount, chip == 17 ? 16u : 8u) << chip;
    EXPECT_EQ(f.state->inputTable.roundedCount, 8u);
  }
}

TEST(IoLayout, PixelInputsPutHeldBackEntriesLastAndSemantic29OnAFreshRegistersLastComponent) {
  Layout f(kScProgramPixel);
  ScSignatureTable& t = f.state->inputTable;
  Layout::mark(t, 0, kScSignatureUsed, 29);                              // (29, 0)
  Layout::mark(t, 1, kScSignatureUsed | kScSignatureInterpolated, 26);   // (26, 1): pass 2
  Layout::mark(t, 2, kScSignatureUsed, 0);                               // (0, 0): never
  Layout::mark(t, 4);                                                    // ordinary
  // Entry 4 is ordinary and takes 0 to 3, the held-back entry 1 follows at 4 to 7, and entry 0
  // opens the register 8 to 11 but sits only on its last component, 11. That makes 12 components
  // in all.
  scPrecolourInputs(f.state.get());
  EXPECT_EQ(f.in(4), 0u);
  EXPECT_EQ(f.in(1), 4u);
  EXPECT_EQ(f.in(0, 0), 11u);
  EXPECT_EQ(f.in(0, 1), kUnset) << "only component 0 of the semantic-29 entry is placed";
  EXPECT_EQ(f.in(2), kUnset);
  EXPECT_EQ(t.registerCount, 12u);
  EXPECT_EQ(t.roundedCount, 12u);
}

TEST(IoLayout, PixelOrdinaryEntryAndSemantic29GiveCountEight) {
  Layout f(kScProgramPixel);
  Layout::mark(f.state->inputTable, 3);
  Layout::mark(f.state->inputTable, 5, kScSignatureUsed, 29);
  scPrecolourInputs(f.state.get());
  EXPECT_EQ(f.in(3, 0), 0u);
  EXPECT_EQ(f.in(3, 3), 3u);
  // The ordinary entry fills 0 to 3; the semantic-29 entry gets the next register, 4 to 7, and is
  // placed on 7.
  EXPECT_EQ(f.in(5, 0), 7u);
  EXPECT_EQ(f.state->inputTable.registerCount, 8u);
}

TEST(IoLayout, EntriesFrom32OnAreNotTakenForTheEntry32BelowThem) {
  // Entry 0 is laid out in pass 1; entries 32 and 33 (a pass-2 semantic and
  // an ordinary one) still get registers of their own.
  Layout f(kScProgramPixel);
  ScSignatureTable& t = f.state->inputTable;
  Layout::mark(t, 0);
  Layout::mark(t, 1, kScSignatureUsed, 35);
  // Entries 32 and 33 have the same low five bits as 0 and 1, so a record of finished entries kept
  // in a single 32-bit word would mix them up.
  Layout::mark(t, 32, kScSignatureUsed, 35);
  Layout::mark(t, 33, kScSignatureUsed, 56, 0x1);
  // The first pass places 0 and 33, the second 1 and 32. Entry 33 has only x marked and still
  // takes a whole register, which is why entry 1 starts at 8.
  scPrecolourInputs(f.state.get());
  EXPECT_EQ(f.in(0), 0u);
  EXPECT_EQ(f.in(33), 4u);
  EXPECT_EQ(f.in(1), 8u);
  EXPECT_EQ(f.in(32), 12u);
  EXPECT_EQ(t.registerCount, 16u) << "each entry laid out once";
}

TEST(IoLayout, GeometryWithoutInputsSetsItsFlagAndUsedInputsClearIt) {
  Layout f(kScProgramGeometry);
  scPrecolourInputs(f.state.get());
  EXPECT_TRUE(f.state->hasFlag(kScFlagGeometryNoInputs));
  EXPECT_EQ(f.state->inputTable.registerCount, 0u);
  Layout::mark(f.state->inputTable, 2);
  // The second run uses the same state, so it has to take back the flag that the first run set.
  scPrecolourInputs(f.state.get());
  EXPECT_FALSE(f.state->hasFlag(kScFlagGeometryNoInputs));
  EXPECT_EQ(f.in(2), 0u);

  Layout v(kScProgramVertex);
  // The flag is set beforehand and the program has no inputs, so a pass that merely left the flag
  // alone for vertex programs would fail here.
  v.state->setFlag(kScFlagGeometryNoInputs);
  scPrecolourInputs(v.state.get());
  EXPECT_FALSE(v.state->hasFlag(kScFlagGeometryNoInputs)) << "only geometry programs set it";
}

TEST(IoLayout, DomainPatchInputsFollowTheOrdinaryInputs) {
  Layout f(kScProgramDomain);
  Layout::mark(f.state->inputTable, 1);
  Layout::mark(f.state->patchTable, 0);
  Layout::mark(f.state->patchTable, 6);
  scPrecolourInputs(f.state.get());
  EXPECT_EQ(f.in(1), 0u);
  EXPECT_EQ(f.state->patchTable.entries[0][0].location, 4u);
  EXPECT_EQ(f.state->patchTable.entries[6][2].location, 10u);
  // One ordinary and two patch entries of 4 components each: the patch inputs are counted in the
  // input table's total. Patch entry 6 starts at 8, so its z is at 10.
  EXPECT_EQ(f.state->inputTable.registerCount, 12u);
}

TEST(IoLayout, MarkedDeclaredInputsAreLaidOutFromVersion3) {
  struct Case {
    uint32_t type, version;
    bool marked;
    uint32_t expectCount;
  } cases[] = {
      {kScProgramVertex, 0x400, true, 12},   // entries 1-3, all components
      {kScProgramPixel, 0x400, true, 8},     // entries 1 and 3, declared components
      {kScProgramVertex, 0x200, true, 0},    // too old
      {kScProgramVertex, 0x400, false, 0},   // flag clear
  };
  for (const Case& k : cases) {
    Layout f(k.type);
    f.state->versionWord = k.type << 16 | k.version;
    if (k.marked) f.state->setFlag(kScFlagInputsMarked);
    // Declared but not used: these entries get registers only if the layout promotes them to used
    // first. A vertex program promotes the whole range 1 to 3, giving 3 * 4 = 12; a pixel program
    // takes entries 1 and 3 only, giving 8.
    Layout::mark(f.state->inputTable, 1, kScSignatureDeclared, 56, 0x1);
    Layout::mark(f.state->inputTable, 3, kScSignatureDeclared, 56, 0x4);
    scPrecolourInputs(f.state.get());
    EXPECT_EQ(f.state->inputTable.registerCount, k.expectCount) << std::hex << k.type << k.version;
    if (k.expectCount && k.type == kScProgramPixel) {
      // Entry 3 was declared with mask 0x4, so for a pixel program z becomes used and x does not.
      EXPECT_EQ(f.state->inputTable.entries[3][2].flags & kScSignatureUsed, kScSignatureUsed);
      EXPECT_EQ(f.state->inputTable.entries[3][0].flags & kScSignatureUsed, 0);
    }
  }
}

TEST(IoLayout, VertexOutputsFollowTheDeclaredInputs) {
  Layout f(kScProgramVertex);
  for (uint32_t r = 0; r <= 5; ++r) Layout::mark(f.state->inputTable, r, kScSignatureDeclared);
  Layout::mark(f.state->outputTable, 2, kScSignatureDeclared);
  Layout::mark(f.state->outputTable, 4, kScSignatureDeclared);
  Layout::mark(f.state->outputTable, 9);
  // The second argument selects the table: 0 lays out outputTable, 1 patchTable. Six declared
  // input registers push the first output to 6 * 4 = 24.
  scPrecolourOutputs(f.state.get(), 0);
  const auto& out = f.state->outputTable.entries;
  EXPECT_EQ(out[2][0].location, 24u);
  EXPECT_EQ(out[3][0].location, 28u) << "the declared range is laid out as used";
  EXPECT_EQ(out[4][3].location, 35u);
  EXPECT_EQ(out[9][0].location, 36u);
  EXPECT_EQ(out[1][0].location, kUnset);
  // Output 2 sits at 24, so the base is 24 - 2 * 4 = 16, and base plus 4 times the output number
  // gives a location within the declared range.
  EXPECT_EQ(f.state->outputBase, 16u) << "an index counts from output 0, which output 2 follows by 8";

  Layout p(kScProgramPixel);
  Layout::mark(p.state->inputTable, 0, kScSignatureDeclared);
  Layout::mark(p.state->patchTable, 1);
  scPrecolourOutputs(p.state.get(), 1);
  EXPECT_EQ(p.state->patchTable.entries[1][0].location, 0u) << "other programs start at 0";
  EXPECT_EQ(p.state->outputBase, 0u) << "the second output set leaves the output base";
}

TEST(IoLayout, EntrySemanticsMatchOnUsedComponentsOnly) {
  Layout f(kScProgramPixel);
  ScSignatureTable& t = f.state->inputTable;
  Layout::mark(t, 2, kScSignatureDeclared, 29, 0x1);                          // not used
  Layout::mark(t, 2, kScSignatureUsed | kScSignatureInterpolated, 26, 0x4);  // (26, 1)
  struct Case {
    uint32_t entry, code, qualifier, expect;
  } cases[] = {{2, 26, 1, 1}, {2, 26, 0, 0}, {2, 29, 0, 0}, {2, 255, 1, 1},
               {2, 255, 0, 0}, {3, 255, 0, 0}, {kScInputRegisters, 255, 0, 0}};
  for (const Case& k : cases)
    EXPECT_EQ(scIoEntryHasSemantic(&t, k.entry, k.code, k.qualifier), k.expect)
        << k.entry << " " << k.code << " " << k.qualifier;
}

}  // namespace
