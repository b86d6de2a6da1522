// The vertex stage patches on hand-made code words, run through the build
// of a patched variant with only the patch under test selected.
#include <cstring>
#include <string>

#include "shaderbackend/compile/patch_words.h"
#include "shaderbackend/isa/listers.h"
#include "stage_patch_fixture.h"

namespace {

using stagepatch::StagePatch;

constexpr uint64_t kPlain = 0x0020000100000000ull;  // FMUL
constexpr uint64_t kJump = 0x03FEF00800000005ull;
constexpr uint64_t kLink = 1ull << 62, kMember = 1ull << 63;

uint64_t field(uint64_t w, int at, int n) { return w >> at & ((1ull << n) - 1); }
uint64_t set(uint64_t w, int at, int n, uint64_t v) { return scPatchWithBits(w, at, n, v); }
// EMIT of output register `reg`, components `mask`, from `source` (bank in
// bits 8-9).
uint64_t emit(uint32_t reg, uint32_t mask, uint32_t source) {
  return 0x18ull << 50 | uint64_t(reg) << 22 | uint64_t(mask) << 12 | source;
}
uint64_t move(uint32_t from, uint32_t to, uint32_t repeat = 0) {
  return set(set(set(kScMoveWord, 0, 10, from), 40, 8, to), 60, 2, repeat);
}

class VertexPatch : public StagePatch {
 protected:
  void SetUp() override {
    StagePatch::SetUp();
    state->passThrough = 1;
  }
  void vertex(std::vector<uint64_t> words, uint32_t version = 0x0400) {
    program(kScProgramVertex, version, std::move(words));
  }
  // Runs the build with mask bit `entry` and the budget (code + extra).
  int32_t run(uint32_t entry, uint32_t extra = 64) {
    state->patchState.mask = 1u << entry;
    state->patchState.budget = uint32_t(code.size()) + extra;
    return scFinalizeStageCode(&context, state.get());
  }
  void output(ScCompiledShader& v, uint32_t reg, uint32_t components, uint32_t usage = 0,
              uint32_t index = 0) {
    for (uint32_t k = 0; k < 4; ++k)
      if (components >> k & 1)
        v.outputSignature[reg][k] = scSignatureEntry(kScSignatureUsed, usage, index, 4 * reg + k);
    v.outputMask[0] |= 1u << reg;
  }
  void branches(std::vector<ScBranchRecord> records) {
    table = std::move(records);
    state->branchTable = table.data();
    state->branchCount = state->branchCapacity = uint32_t(table.size());
  }
  // A fresh compile state and variants for the next case.
  void reset() {
    stagepatch::hostFree(const_cast<uint8_t*>(dest->code));
    stagepatch::hostFree(state->workBuffer);
    state = std::make_unique<ScCompileState>();
    base = std::make_unique<ScCompiledShader>();
    dest = std::make_unique<ScCompiledShader>();
    table.clear();
    vertexKey = {};
    state->host = &host;
    state->passThrough = 1;
    context.destination = dest.get();
  }
  std::vector<ScBranchRecord> table;
};

// Unread outputs: a bank-0 source leaves a move onto itself, another bank
// nothing; later registers close the gap and the last output ends the code.
TEST_F(VertexPatch, RemovesUnreadOutputs) {
  vertex({kPlain, emit(0, 0xF, 5), set(emit(1, 3, 6), 60, 2, 1), emit(1, 4, 0x107),
          emit(2, 0xF, 9) | 1ull << 17, kJump});
  output(*base, 0, 0xF);
  output(*base, 1, 0xF);
  output(*base, 2, 0xF);
  state->unreadOutputs = 1u << 1;
  ASSERT_EQ(run(1), 0);
  EXPECT_EQ(result(), (std::vector<uint64_t>{kPlain, emit(0, 0xF, 5), move(6, 6, 1),
                                             emit(1, 0xF, 9) | 1ull << 17, kScEndWord}));
  EXPECT_EQ(dest->outputMask[0], 0x5u);
  EXPECT_EQ(dest->outputSignature[1][2].flags & kScSignatureUsed, 0);
  EXPECT_EQ(state->passThrough & 1, 0u);
}

// An unread output read from its group's forwarding register: chip 17
// moves the value into the first temporary and drops the output; the
// other chips take the group's writer onto the temporary.
TEST_F(VertexPatch, UnreadGroupedOutput) {
  for (uint32_t chip : {17u, 5u}) {
    SCOPED_TRACE(chip);
    reset();
    host.chipFamily = chip;
    vertex({kPlain | kLink | 0x225ull << 40, emit(0, 1, 0x225) | kMember | 1ull << 60, kJump});
    output(*base, 0, 1);
    state->unreadOutputs = 1;
    state->tempRegisterCount = 6;
    ASSERT_EQ(run(1), 0);
    const std::vector<uint64_t> w = result();
    if (chip == 17) {
      ASSERT_EQ(w.size(), 3u);
      EXPECT_EQ(field(w[0], 40, 10), 0x220u);
      EXPECT_EQ(w[1], move(0x220, 8, 1));
    } else {
      ASSERT_EQ(w.size(), 2u) << "the output word goes";
      EXPECT_EQ(field(w[0], 40, 10), 8u);
      EXPECT_EQ(w[0] >> 62, 0u);
    }
    EXPECT_EQ(w.back(), kScEndWord);
    EXPECT_EQ(dest->c4, 3u) << "temporary 8-11 taken";
  }
}

// Outputs renumbered into the consumer's dense input order; a word writing
// two components covers both.
TEST_F(VertexPatch, RenumbersOutputsForTheConsumer) {
  vertex({emit(1, 3, 5) | 1ull << 60, emit(3, 1, 6), emit(3, 2, 7), emit(4, 1, 8), kJump});
  output(*base, 1, 3);
  output(*base, 3, 3);
  output(*base, 4, 1);
  ScCompileState geometry{};
  for (uint32_t r : {1u, 3u}) geometry.inputTable.entries[r][0].flags = kScSignatureUsed;
  context.geometryState = &geometry;
  ASSERT_EQ(run(4), 0);
  const std::vector<uint64_t> w = result();
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(field(w[0], 22, 6), 0u);
  EXPECT_EQ(field(w[1], 22, 6), 1u);
  EXPECT_EQ(field(w[2], 22, 6), 1u);
  EXPECT_EQ(field(w[3], 22, 6), 4u) << "not read by the consumer: kept";
}

// The extra input and the system value each get a free input and output
// register; temporaries above the input count move up and so do branches.
TEST_F(VertexPatch, PassesAnExtraInputOrSystemValue) {
  struct Case {
    uint32_t entry, chip, placement;
    std::vector<uint64_t> prefix;
  };
  const uint64_t emitC = 0x03E2F00000011000ull | 3ull << 22 | 1ull << 16;  // output 3, x
  const std::vector<Case> cases = {
      {8, 5, 0, {set(kScIldSgvWord, 40, 8, 2), emitC | 2}},
      {3, 5, 0, {emitC | 2}},
      {3, 17, 0, {set(kScIldWord, 0, 8, 1), emitC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry * 100 + c.chip);
    reset();
    host.chipFamily = c.chip;
    host.loadPlacement = c.placement;
    const uint64_t usesTemp = kPlain | 4ull << 40 | 1;
    vertex({usesTemp, 0x0064000000000200ull | 1ull << 12, kJump});
    branches({{1, 2, 1, 1, {}, 0}});
    state->inputTable.entries[0][0].flags = kScSignatureUsed;
    state->inputTable.registerCount = 2;
    state->tempRegisterCount = 5;
    for (uint32_t r = 0; r < 3; ++r) output(*base, r, 1);
    ASSERT_EQ(run(c.entry), 0);
    std::vector<uint64_t> w = result();
    ASSERT_EQ(w.size(), c.prefix.size() + 3);
    EXPECT_EQ(std::vector<uint64_t>(w.begin(), w.begin() + long(c.prefix.size())), c.prefix);
    const uint64_t body = w[c.prefix.size()];
    if (c.chip == 17)
      EXPECT_EQ(body, usesTemp);
    else
      EXPECT_EQ(body, kPlain | 8ull << 40 | 1) << "temporary 4 moved to 8";
    EXPECT_EQ(field(w[c.prefix.size() + 1], 12, 18), 1u) << "the branch keeps its target";
    EXPECT_EQ(dest->outputSignature[3][0].usage, 15u);
    EXPECT_EQ(dest->extraOutput[1], 3u);
    EXPECT_EQ(state->inputTable.registerCount, 3u);
    EXPECT_EQ(state->specialInputs[c.entry == 8 ? 1 : 0].reg, 1u);
  }
}

// The input register and count are the shader's, shared by its variants: a
// second build (another variant of the same shader) takes the register the
// first one took, writes the same words and leaves the count as it was.
TEST_F(VertexPatch, ASecondBuildReusesTheInputRegister) {
  struct Case {
    uint32_t entry, chip, placement;
  } cases[] = {{8, 5, 0}, {3, 5, 0}, {3, 17, 0}, {3, 17, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry * 100 + c.chip * 10 + c.placement);
    reset();
    host.chipFamily = c.chip;
    host.loadPlacement = c.placement;
    vertex({0x0044000001000000ull | 1ull << 26 | 1ull << 27, kPlain | 4ull << 40 | 1, kJump});
    state->inputTable.entries[0][0].flags = kScSignatureUsed;
    state->inputTable.registerCount = 2;
    state->tempRegisterCount = 5;
    for (uint32_t r = 0; r < 3; ++r) output(*base, r, 1);
    ASSERT_EQ(run(c.entry), 0);
    const std::vector<uint64_t> first = result();
    const ScRegisterSlot slot = state->specialInputs[c.entry == 8 ? 1 : 0];
    ASSERT_EQ(state->inputTable.registerCount, 3u);
    for (int build = 2; build <= 3; ++build) {
      SCOPED_TRACE(build);
      stagepatch::hostFree(const_cast<uint8_t*>(dest->code));
      dest = std::make_unique<ScCompiledShader>();
      context.destination = dest.get();
      state->currentVariant = base.get();
      ASSERT_EQ(run(c.entry), 0);
      EXPECT_EQ(result(), first);
      EXPECT_EQ(state->inputTable.registerCount, 3u);
      EXPECT_EQ(state->specialInputs[c.entry == 8 ? 1 : 0].reg, slot.reg);
      EXPECT_EQ(state->inputTable.entries[2][0].flags & kScSignatureUsed, 0) << "no new register";
      EXPECT_EQ(dest->extraOutput[1], 3u);
    }
  }
}

// Chip 17 with the load placement: the load joins the leading load group.
TEST_F(VertexPatch, ExtraInputJoinsTheLoadGroup) {
  host.chipFamily = 17;
  host.loadPlacement = 1;
  const uint64_t load = 0x0044000001000000ull | 1ull << 26;
  const uint64_t lastLoad = load | 1ull << 27;
  vertex({load, lastLoad, kPlain, kJump});
  state->inputTable.entries[0][0].flags = kScSignatureUsed;
  state->inputTable.registerCount = 4;
  ASSERT_EQ(run(3), 0);
  const std::vector<uint64_t> w = result();
  ASSERT_EQ(w.size(), 6u);
  EXPECT_EQ(w[1], load) << "bit 27 handed on";
  EXPECT_EQ(w[2], set(set(set(set(kScIldWord, 0, 8, 1), 40, 8, 4), 26, 2, 3), 60, 2, 3));
  EXPECT_EQ(field(w[3], 0, 8), 4u);
  EXPECT_EQ(w[4], kPlain);
  EXPECT_EQ(dest->stageFlags & 2, 2);
}

// Every input register taken: the variant is not built.
TEST_F(VertexPatch, NoFreeRegisterFails) {
  vertex({kPlain, kJump});
  for (auto& reg : state->inputTable.entries) reg[1].flags = kScSignatureUsed;
  EXPECT_EQ(uint32_t(run(8)), 0x80000008u);
  EXPECT_EQ(dest->code, nullptr);
  for (auto& reg : state->inputTable.entries) reg[1].flags = 0;
  for (auto& reg : base->outputSignature) reg[2].flags = kScSignatureUsed;
  EXPECT_EQ(uint32_t(run(3)), 0x80000008u);
  EXPECT_EQ(state->inputTable.registerCount, 0u) << "nothing recorded";
}

// Attribute conversions: other chips pair attribute i with register 4i at
// the start, chip 17 the loads of the leading group behind it. Defaults
// alone write no conversion.
TEST_F(VertexPatch, ConvertsAttributes) {
  vertex({kPlain, kJump});
  state->tempRegisterCount = 16;
  ScVertexStageKey key{};
  key.attributeConversion[1] = 1 | 2u << 14;         // fixed 16, defaults w and z
  key.attributeConversion[2] = 3u << 14 | 1u << 13;  // integer defaults only
  std::memcpy(dest->vertexKey, &key, sizeof key);  // the new entry's key
  ASSERT_EQ(run(6), 0);
  EXPECT_EQ(result(), (std::vector<uint64_t>{0x30300408447C0004ull, 0x007C07003F800000ull,
                                             0x007C060000000000ull, 0x007C0B0000000001ull,
                                             0x007C0A0000000000ull, 0x007C090000000000ull, kPlain,
                                             kScEndWord}));
  EXPECT_EQ(dest->c4, 4u) << "no temporaries taken";
}

TEST_F(VertexPatch, ConvertsAttributesBehindTheLoadGroup17) {
  host.chipFamily = 17;
  const uint64_t load = set(set(0x0044000001000000ull | 2, 40, 8, 12), 26, 2, 3);
  vertex({load, kPlain, 0x0064000000000200ull | 1ull << 12, kJump});
  branches({{2, 3, 2, 2, {}, 0}});
  state->tempRegisterCount = 16;
  ScVertexStageKey key{};
  key.attributeConversion[2] = 1u << 5;  // scale
  std::memcpy(dest->vertexKey, &key, sizeof key);  // the new entry's key
  ASSERT_EQ(run(6), 0);
  const std::vector<uint64_t> w = result();
  ASSERT_EQ(w.size(), 6u);
  EXPECT_EQ(w[0], load);
  EXPECT_EQ(w[1], 0x007C10002F800000ull) << "temporaries 4-7 moved to 16";
  EXPECT_EQ(w[2], 0x30200C010031000Cull);
  EXPECT_EQ(w[3], kPlain);
  EXPECT_EQ(field(w[4], 12, 18), 1u);
  EXPECT_EQ(dest->c4, 5u);
}

// User clip planes: the position is copied as it is emitted, then per
// plane five words; the fifth plane starts the second clip register.
TEST_F(VertexPatch, InsertsUserClipPlanes) {
  for (uint32_t chip : {17u, 5u}) {
    SCOPED_TRACE(chip);
    reset();
    host.chipFamily = chip;
    vertex({emit(0, 3, 8) | 1ull << 60, emit(0, 0xC, 10) | 1ull << 60, emit(1, 1, 12), kJump},
           0x0300);
    output(*base, 0, 0xF);
    output(*base, 1, 0x1, 5);
    state->tempRegisterCount = 16;
    vertexKey.clip = 0x40 | 0x1F;
    ASSERT_EQ(run(7, 64), 0);
    const std::vector<uint64_t> w = result();
    ASSERT_EQ(w.size(), 4u + 5 * 5 + 2);
    EXPECT_EQ(w[1], move(8, 16, 1));
    EXPECT_EQ(w[3], move(10, 18, 1)) << "components z, w";
    EXPECT_EQ(w[4], set(set(kScClipCldAWord, 0, 12, 1), 12, 4, 3));
    EXPECT_EQ(w[5], set(set(kScClipFmacWord, 0, 8, 16), 40, 8, 20));
    EXPECT_EQ(w[6], set(set(kScClipCldBWord, 0, 12, 2), 12, 4, 3));
    EXPECT_EQ(field(w[7], 56, 8), chip == 17 ? 0x83u : 0xC3u);
    EXPECT_EQ(w[8], set(kScClipEmitWord, 12, 16, 2 * 1024 + 16 + 1));
    EXPECT_EQ(field(w[4 + 5 * 4 + 4], 12, 16), 3u * 1024 + 16 + 1) << "plane 5: register 3";
    EXPECT_EQ(w[29], emit(1, 1, 12));
    EXPECT_EQ(dest->outputSignature[2][3].usage, 20u);
    EXPECT_EQ(dest->outputSignature[2][3].usageIndex, 3u);
    EXPECT_EQ(dest->specialOutputPairs[0], 0x8000u | 2);
    EXPECT_EQ(dest->specialOutputPairs[1], 0x80000000u | 3u << 16);
    EXPECT_EQ(dest->clipPlaneMask, 0x1Fu);
    EXPECT_EQ(dest->stageFlags, 1);
    EXPECT_EQ(dest->c4, 6u) << "tempTop + 8";
  }
}

// A position that never gets all four components, and code that does not
// fit the budget, fail without a variant.
TEST_F(VertexPatch, ClipPlaneFailures) {
  vertex({emit(0, 7, 8), kJump}, 0x0300);
  output(*base, 0, 0xF);
  vertexKey.clip = 0x41;
  EXPECT_EQ(uint32_t(run(7)), 0x80000008u);
  reset();
  vertex({emit(0, 0xF, 8), kJump}, 0x0300);
  output(*base, 0, 0xF);
  vertexKey.clip = 0x41;
  EXPECT_EQ(uint32_t(run(7, 4)), 0x80000008u);
  EXPECT_EQ(dest->code, nullptr);
  EXPECT_EQ(code[0], emit(0, 0xF, 8));
}

// One output word with a repeat count writes that many components from its
// mask's lowest one: four cover the position, three do not.
TEST_F(VertexPatch, ARepeatedOutputWordCoversItsComponents) {
  for (uint32_t repeat : {3u, 2u}) {
    SCOPED_TRACE(repeat);
    reset();
    vertex({emit(15, 1, 8) | uint64_t(repeat) << 60, kJump}, 0x0300);
    output(*base, 15, 0xF, 33);
    state->tempRegisterCount = 16;
    vertexKey.clip = 0x41;
    if (repeat == 2) {
      EXPECT_EQ(uint32_t(run(7)), 0x80000008u);
      continue;
    }
    ASSERT_EQ(run(7), 0);
    const std::vector<uint64_t> w = result();
    ASSERT_EQ(w.size(), 2u + 5 + 1);
    EXPECT_EQ(w[1], move(8, 16, 3)) << "the clip position, all four components";
    EXPECT_EQ(dest->clipPresent, 1u);
  }
}

// Behind every plain system-value load: a constant load and an add.
TEST_F(VertexPatch, OffsetsLoadedSystemValues) {
  const uint64_t sgv = set(kScIldSgvWord, 40, 8, 9) & ~0xFFFFFFFFull;
  vertex({sgv, 0x0064000000000200ull | 2ull << 12, sgv | 1, kPlain, kJump});
  branches({{1, 3, 1, 1, {}, 0}});
  ASSERT_EQ(run(9), 0);
  EXPECT_EQ(result(), (std::vector<uint64_t>{sgv, 0xC04224000041300Dull, 0x0020098400224009ull,
                                             0x0064000000000200ull | 2ull << 12, sgv | 1, kPlain,
                                             kScEndWord}));
}

// Through a real key: clip planes on another device, the end word, and the
// word lister reads the inserted rows.
TEST_F(VertexPatch, ClipPlanesThroughTheStageKey) {
  host.deviceKind = 0;
  vertex({emit(0, 0xF, 8), kJump}, 0x0300);
  output(*base, 0, 0xF);
  vertexKey.clip = 0x44;
  ASSERT_TRUE(scComputeStagePatchMask(&context, state.get()));
  ASSERT_EQ(state->patchState.mask, 1u << 7);
  ASSERT_EQ(scFinalizeStageCode(&context, state.get()), 0);
  const std::vector<uint64_t> w = result();
  ASSERT_EQ(w.size(), 8u);
  EXPECT_EQ(w.back(), kScEndWord);
  std::string rows;
  for (const uint64_t& word : w) {
    char line[512];
    scListHwWord(nullptr, &word, line, sizeof line, 0, kScProgramVertex << 16 | 0x300);
    rows += line;
    rows += '\n';
  }
  for (const char* name : {"EMIT", "FMOV", "CLD", "FMAC", "FADD", "JUMP"})
    EXPECT_NE(rows.find(name), std::string::npos) << name << "\n" << rows;
}

}  // namespace
