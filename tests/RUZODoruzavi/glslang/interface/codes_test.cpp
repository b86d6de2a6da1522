// The code vocabularies of the link-time records: the data-type table, the
// usage codes of GetD3DUsage with its running indices and colour slots, the
// built-in uniform state codes and the attribute kinds.
#include "interface/codes.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gl/stage_codes.h"
#include "interface/thread_state.h"

namespace {

// ---- Data types.

TEST(DataTypeCodes, TableCountsAndSamplerRange) {
  uint32_t rows = 0, samplers = 0;
  // The loop runs past the end of the table on purpose: a code without a row answers null and is
  // skipped, so the row count shows where the table stops. Codes 81 and 82 do have rows, filled
  // with zeros, and count as rows but not as samplers.
  for (uint32_t code = 0; code < 256; ++code) {
    const data_type_row* row = data_type_row_of(code);
    if (!row) continue;
    ++rows;
    if (is_sampler_data_type(code)) {
      ++samplers;
      // The bounds catch a code wrongly taken for a sampler; the total compared after the loop
      // catches one wrongly left out. Both checks are needed, as neither sees the other's mistake.
      EXPECT_GE(code, 38u);
      EXPECT_LE(code, 80u);
      // A sampler is a single element that still reports four row components, so total cannot be
      // worked out from rowComponents for these codes.
      EXPECT_EQ(row->rowComponents, 4) << code;
      EXPECT_EQ(row->total, 1) << code;
    }
  }
  EXPECT_EQ(rows, kDataTypeCodes);
  EXPECT_EQ(samplers, kSamplerDataTypes);
  // These are the neighbours on either side of the sampler range, and the largest code that fits a
  // byte.
  EXPECT_FALSE(is_sampler_data_type(37));
  EXPECT_FALSE(is_sampler_data_type(81));
  EXPECT_FALSE(is_sampler_data_type(255));
  EXPECT_EQ(data_type_row_of(83), nullptr);
}

TEST(DataTypeCodes, SelectedRows) {
  // For the matrices, rowComponents is the second number of the GL name and total the product of
  // both: GL_FLOAT_MAT2x3 has 3 and 6, GL_FLOAT_MAT3x2 has 2 and 6. Swapping the two shapes leaves
  // total unchanged, so only rowComponents tells them apart.
  struct {
    uint32_t code;
    uint32_t glType;
    uint8_t rowComponents, total;
  } const cases[] = {
      {0, GL_INT, 1, 1},
      {7, GL_BOOL_VEC4, 4, 4},
      {10, GL_FLOAT_VEC3, 3, 3},
      {12, GL_FLOAT_MAT2, 2, 4},
      {14, GL_FLOAT_MAT4, 4, 16},
      {15, GL_FLOAT_MAT2x3, 3, 6},
      {17, GL_FLOAT_MAT3x2, 2, 6},
      {20, GL_FLOAT_MAT4x3, 3, 12},
      {24, GL_UNSIGNED_INT_VEC4, 4, 4},
      {25, GL_DOUBLE, 1, 1},
      {29, GL_DOUBLE_MAT2, 2, 4},
      {34, GL_DOUBLE_MAT3x2, 2, 6},
      {37, GL_DOUBLE_MAT4x3, 3, 12},
      {38, GL_SAMPLER_1D, 4, 1},
      {42, GL_SAMPLER_2D_RECT, 4, 1},
      {44, GL_SAMPLER_1D_SHADOW, 4, 1},
      {48, GL_SAMPLER_CUBE_MAP_ARRAY, 4, 1},
      {52, GL_SAMPLER_CUBE_SHADOW, 4, 1},
      {53, GL_SAMPLER_BUFFER, 4, 1},
      {58, GL_INT_SAMPLER_2D_RECT, 4, 1},
      {63, GL_INT_SAMPLER_BUFFER, 4, 1},
      {70, GL_UNSIGNED_INT_SAMPLER_2D_ARRAY, 4, 1},
      {73, GL_UNSIGNED_INT_SAMPLER_BUFFER, 4, 1},
      {74, GL_SAMPLER_2D_MULTISAMPLE, 4, 1},
      {76, GL_INT_SAMPLER_2D_MULTISAMPLE, 4, 1},
      {79, GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY, 4, 1},
      {80, GL_SAMPLER_EXTERNAL_OES, 4, 1},
      {81, 0, 0, 0},
      {82, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const data_type_row* row = data_type_row_of(c.code);
    // The check must stop the test, because the row is dereferenced next. It also holds for 81 and
    // 82: they must have a row with type 0, not a null answer like 83.
    ASSERT_NE(row, nullptr) << c.code;
    EXPECT_EQ(row->glType, c.glType) << c.code;
    EXPECT_EQ(row->rowComponents, c.rowComponents) << c.code;
    EXPECT_EQ(row->total, c.total) << c.code;
  }
  // Each double shape has the counts of its float shape.
  for (uint32_t k = 0; k < 9; ++k) {
    // The float matrices start at code 12 and the double ones at 29, both in the same order. With
    // k = 5 this compares code 34 (GL_DOUBLE_MAT3x2) with code 17 (GL_FLOAT_MAT3x2): 2 components
    // and 6 in total for each.
    EXPECT_EQ(data_type_row_of(29 + k)->rowComponents, data_type_row_of(12 + k)->rowComponents);
    EXPECT_EQ(data_type_row_of(29 + k)->total, data_type_row_of(12 + k)->total);
  }
}

// ---- GetD3DUsage.

uint32_t prefixOf(uint32_t storage, uint32_t qualifier = 0) { return storage | qualifier << 8; }

// The values a test writes into one symbol record. The size is in bytes, so a vec4 is 16, and
// location is meant to count only when explicitLocation is nonzero.
struct SymbolSpec {
  // The storage code sits in the low byte and the qualifier from bit 8; the block flag, block name
  // offset and instance flag tests add bits 12, 13 to 28 and 29 on top.
  uint32_t prefix;
  const char* name;
  uint32_t size;
  uint8_t explicitLocation;
  uint16_t location;
};

// A unit blob that holds one symbol record and its name: the header, the
// offset table, the 32-byte record, no functions, the string block.
struct OneSymbolUnit {
  // Words rather than bytes, so that the header and the record laid over this buffer are aligned
  // for their 32-bit fields.
  std::vector<uint32_t> words;
  explicit OneSymbolUnit(const SymbolSpec& spec) {
    // Dividing and adding one leaves room for a terminator even when the name fills its words: the
    // 8 letters of gl_Color give 3 words, 12 bytes, and "u" gives 1.
    const uint32_t nameWords = static_cast<uint32_t>(strlen(spec.name)) / 4 + 1;
    // The 18 fixed words are 40 bytes up to the record and 32 bytes of record, which puts the name
    // at byte 72. The zero fill matters: it supplies the single offset-table entry, the name
    // offset 0 that points at the start of the string block, and the name's terminator.
    words.assign(18 + nameWords, 0);
    rtl_unit_dump* h = unit();
    h->symbolTableOffset = kRtlSymbolTableOffset;
    h->symbolCount = 1;
    h->symbolBlockOffset = 40;
    h->symbolBlockLength = sizeof(rtl_symbol_record);
    // Both blocks start at byte 72 because the function block is empty; the string block follows
    // the record directly.
    h->functionBlockOffset = h->stringBlockOffset = 72;
    h->stringBlockLength = 4 * nameWords;
    // Only the letters are copied. Word 18 is byte 72, the string block offset set above, and the
    // two must move together.
    memcpy(&words[18], spec.name, strlen(spec.name));
    rtl_symbol_record* r = symbol();
    r->prefix = spec.prefix;
    rtl_type_set(r->type, kTypeSize, spec.size);
    rtl_type_set(r->type, kTypeExplicitLocation, spec.explicitLocation);
    rtl_type_set(r->type, kTypeLocation, spec.location);
  }
  // The pointers are computed from the vector on each call and hold only while the vector is
  // neither resized nor destroyed.
  rtl_unit_dump* unit() { return reinterpret_cast<rtl_unit_dump*>(words.data()); }
  rtl_symbol_record* symbol() { return reinterpret_cast<rtl_symbol_record*>(&words[10]); }
  size_t length() const { return 4 * words.size(); }
};

// Builds a new blob for each call, so whatever one call hands to the next, such as a running index
// or a taken colour slot, travels in state alone.
CodeStatus usageOf(link_usage_state* state, const SymbolSpec& spec, uint32_t stage,
                   d3d_usage* out) {
  OneSymbolUnit blob(spec);
  // Confirms that the unit's own lookup finds the record where the constructor placed it. If the
  // layout drifts, this fails and points at the blob rather than at the usage code.
  EXPECT_EQ(rtl_unit_symbol(blob.unit(), blob.length(), 0), blob.symbol());
  return GetD3DUsage(state, blob.unit(), blob.length(), blob.symbol(), stage, out);
}

// The expected index and cls are both read back from the one packed usageWord, while usage is
// compared with a field of its own.
struct UsageCase {
  const char* name;
  uint32_t storage;
  uint32_t stage;
  uint32_t usage;
  uint32_t index;
  uint32_t cls;
};

// Built-ins by storage code and by name; the class stays the storage code
// where the name table does not give one.
TEST(GetD3DUsage, BuiltIns) {
  // One name can give different classes: gl_Layer is 0x25 as a geometry output and 0x18 as a
  // fragment input, with usage 521 for both. The index may come from the name's digit, as in
  // gl_MultiTexCoord3, or be fixed for the name, as with the colours at 512, 513 and 514, which
  // have 1, 2 and 3.
  const UsageCase cases[] = {
      {"gl_Vertex", 3, kShaderKindVertex, 0, 0, 3},
      {"gl_Position", 6, kShaderKindVertex, 0, 0, 0x11},
      {"gl_PositionIn", 5, kShaderKindGeometry, 0, 0, 0x20},
      {"gl_Color", 3, kShaderKindVertex, 10, 0, 3},
      {"gl_FrontColor", 6, kShaderKindVertex, 10, 0, 6},
      {"gl_SecondaryColor", 3, kShaderKindVertex, 512, 1, 3},
      {"gl_BackColor", 6, kShaderKindVertex, 513, 2, 6},
      {"gl_BackSecondaryColorIn", 5, kShaderKindGeometry, 514, 3, 5},
      {"gl_Normal", 3, kShaderKindVertex, 3, 0, 3},
      {"gl_MultiTexCoord0", 3, kShaderKindVertex, 5, 0, 3},
      {"gl_MultiTexCoord3", 3, kShaderKindVertex, 5, 3, 3},
      {"gl_MultiTexCoord7", 3, kShaderKindVertex, 5, 7, 3},
      {"gl_TexCoord", 6, kShaderKindVertex, 5, 0, 6},
      {"gl_FogFragCoord", 5, kShaderKindFragment, 11, 0, 5},
      {"gl_PointSize", 6, kShaderKindVertex, 4, 0, 0x12},
      {"gl_ClipVertex", 6, kShaderKindVertex, 519, 0, 0x13},
      {"gl_Layer", 6, kShaderKindGeometry, 521, 0, 0x25},
      {"gl_Layer", 5, kShaderKindFragment, 521, 0, 0x18},
      {"gl_PrimitiveID", 6, kShaderKindGeometry, 523, 0, 0x24},
      {"gl_PrimitiveID", 5, kShaderKindFragment, 523, 0, 0x16},
      {"gl_PrimitiveIDIn", 5, kShaderKindGeometry, 523, 0, 0x23},
      {"gl_VertexID", 3, kShaderKindVertex, 524, 0, 0x0F},
      {"gl_InstanceIDARB", 3, kShaderKindVertex, 525, 0, 0x10},
      {"gl_FragDepth", 6, kShaderKindFragment, 12, 0, 0x1E},
      {"gl_FrontFacing", 5, kShaderKindFragment, 517, 0, 0x14},
      {"gl_FragCoord", 5, kShaderKindFragment, 518, 0, 0x15},
      {"gl_FragColor", 6, kShaderKindFragment, 10, 0, 0x1D},
      {"gl_FragData", 6, kShaderKindFragment, 10, 0, 0x1D},
      {"gl_VerticesIn", 0, kShaderKindGeometry, 522, 0, 0x22},
      {"gl_ClipDistance", 6, kShaderKindVertex, 520, 0, 0x27},
      {"gl_ClipDistance", 5, kShaderKindFragment, 520, 0, 0x1A},
      {"gl_CullDistance", 5, kShaderKindFragment, 528, 0, 0x1B},
      {"gl_SampleMaskIn", 5, kShaderKindFragment, 529, 0, 0x1C},
      // Storage codes of the front end settle the usage before the name.
      {"anything", 15, kShaderKindVertex, 524, 0, 15},
      {"anything", 16, kShaderKindVertex, 525, 0, 16},
      {"anything", 20, kShaderKindFragment, 517, 0, 20},
      {"anything", 21, kShaderKindFragment, 518, 0, 21},
      {"anything", 22, kShaderKindFragment, 523, 0, 22},
      {"anything", 35, kShaderKindGeometry, 523, 0, 35},
      {"anything", 31, kShaderKindVertex, 4, 0, 31},
      {"gl_FragColor", 32, kShaderKindVertex, 0, 0, 32},
      {"anything", 33, kShaderKindVertex, 519, 0, 33},
      // Uniforms keep usage 522 and index 0 whatever their name.
      {"gl_Position", 7, kShaderKindVertex, 522, 0, 7},
      {"u", 8, kShaderKindFragment, 522, 0, 8},
  };
  for (const UsageCase& c : cases) {
    // Each case starts from zeroed state, so the checks below that the state is still zero show
    // that this one call took no running index.
    link_usage_state state{};
    d3d_usage u{};
    // Qualifier 4 is passed with every case to show that it comes back in its own nibble whatever
    // class code is stored beside it.
    ASSERT_EQ(usageOf(&state, {prefixOf(c.storage, 4), c.name, 16, 0, 0}, c.stage, &u), kCodeOk)
        << c.name;
    EXPECT_EQ(u.usageCode, c.usage) << c.name << " storage " << c.storage;
    EXPECT_EQ(usage_index_of(u.usageWord), c.index) << c.name;
    EXPECT_EQ(class_code_of(u.usageWord), c.cls) << c.name << " storage " << c.storage;
    EXPECT_EQ(qualifier_nibble_of(u.usageWord), 4) << c.name;
    for (uint32_t w : state.usageIndex) EXPECT_EQ(w, 0u) << c.name;
    // This matters most for gl_FragColor and gl_FragData: they have storage 6 in the fragment
    // stage, like a user output, yet must not take a colour slot.
    EXPECT_EQ(state.colourSlotMask, 0u) << c.name;
  }
}

TEST(GetD3DUsage, PointCoordMarksItsStage) {
  link_usage_state state{};
  d3d_usage u{};
  // The fragment case is recognised by its name, while the geometry case further down has the name
  // "p" and is recognised by storage code 23 alone.
  ASSERT_EQ(usageOf(&state, {prefixOf(5), "gl_PointCoord", 8, 0, 0}, kShaderKindFragment, &u),
            kCodeOk);
  EXPECT_EQ(u.usageCode, kUsagePointCoord);
  EXPECT_EQ(class_code_of(u.usageWord), kClassPointCoord);
  ASSERT_EQ(usageOf(&state, {prefixOf(23), "p", 8, 0, 0}, kShaderKindGeometry, &u), kCodeOk);
  EXPECT_EQ(class_code_of(u.usageWord), 23);
  // The flags are indexed by stage code, and both calls share one state. Entries 3 and 4 are
  // therefore both set: the second call adds its mark and leaves the first in place.
  const uint8_t expected[kPointCoordStages] = {0, 0, 0, 1, 1};
  for (int s = 0; s < kPointCoordStages; ++s) EXPECT_EQ(state.pointCoordRead[s], expected[s]) << s;
  clear_link_usage_state(&state);
  for (uint8_t f : state.pointCoordRead) EXPECT_EQ(f, 0);
}

// User varyings take running indices per stage and direction, one per
// register; other storage codes of the stage take none.
TEST(GetD3DUsage, RunningUsageIndices) {
  struct Step {
    uint32_t storage, stage, size, index;
  };
  // The steps depend on each other, since index is the counter's value before the step takes its
  // registers. A register is 16 bytes, rounded up: the vertex outputs take 1, 4 and 1 registers,
  // so they start at 0, 1 and 5 and leave the counter at 6.
  const Step steps[] = {
      {6, kShaderKindVertex, 16, 0},    // vec4 out
      {6, kShaderKindVertex, 64, 1},    // mat4 out
      {6, kShaderKindVertex, 8, 5},     // vec2 out
      {3, kShaderKindVertex, 64, 0},    // mat4 in
      {5, kShaderKindVertex, 4, 4},     // shares the vertex-input counter
      {0, kShaderKindVertex, 64, 0},    // a plain variable takes no index
      {5, kShaderKindGeometry, 48, 0},  // vec4[3] in
      {5, kShaderKindGeometry, 16, 3},
      {6, kShaderKindGeometry, 32, 0},  // geometry outputs count apart
      {3, kShaderKindGeometry, 16, 0},  // no counter for 3 here
      {5, kShaderKindFragment, 12, 0},
      {5, kShaderKindFragment, 12, 1},
  };
  // Declared outside the loop because the counters must carry over from step to step.
  link_usage_state state{};
  for (const Step& s : steps) {
    d3d_usage u{};
    ASSERT_EQ(usageOf(&state, {prefixOf(s.storage), "v", s.size, 0, 0}, s.stage, &u), kCodeOk);
    EXPECT_EQ(u.usageCode, kUsageUser);
    EXPECT_EQ(usage_index_of(u.usageWord), s.index)
        << "storage " << s.storage << " stage " << s.stage;
    EXPECT_EQ(class_code_of(u.usageWord), s.storage);
  }
  // Vertex inputs end at 4 + 1 = 5, vertex outputs at 6 and geometry inputs at 3 + 1 = 4. Geometry
  // outputs and fragment inputs end at 2 each. The plain variable and the geometry symbol with
  // storage 3 have added nothing.
  const uint32_t counters[kUsageCounters] = {5, 6, 4, 2, 2};
  for (int i = 0; i < kUsageCounters; ++i) EXPECT_EQ(state.usageIndex[i], counters[i]) << i;
  clear_link_usage_state(&state);
  for (uint32_t w : state.usageIndex) EXPECT_EQ(w, 0u);
}

TEST(GetD3DUsage, UsageIndexKeepsLowFourBits) {
  link_usage_state state{};
  // 17 is 0x11, so the four-bit index field keeps 1. The counter itself is not masked and goes on
  // to 18; registers 1 and 17 thus share an index, and the dropped bit must not show up in the
  // class code.
  state.usageIndex[kUsageCounterVertexOutputs] = 17;
  d3d_usage u{};
  ASSERT_EQ(usageOf(&state, {prefixOf(6), "v", 16, 0, 0}, kShaderKindVertex, &u), kCodeOk);
  EXPECT_EQ(usage_index_of(u.usageWord), 1);
  EXPECT_EQ(class_code_of(u.usageWord), 6);
  EXPECT_EQ(state.usageIndex[kUsageCounterVertexOutputs], 18u);
}

// Fragment outputs: an explicit location gives its low four bits, the
// others the lowest free slot; every output takes one slot per register.
TEST(GetD3DUsage, FragmentColourSlots) {
  struct Step {
    uint32_t size;
    uint8_t explicitLocation;
    uint16_t location;
    CodeStatus status;
    uint32_t index;
    uint32_t maskAfter;
  };
  // The mask has one bit per slot and grows across the steps. Location 2 sets 0x4; the
  // two-register output adds bits 0 and 1 for 0x7; the next free slot is 3, giving 0xF. Location
  // 19 falls on slot 3, already taken, which is accepted and changes nothing. Twenty registers
  // from slot 14 set only bits 14 and 15.
  const Step steps[] = {
      {16, 1, 2, kCodeOk, 2, 0x4},
      {32, 0, 0, kCodeOk, 0, 0x7},  // vec4[2] takes slots 0 and 1
      {16, 0, 0, kCodeOk, 3, 0xF},
      {16, 1, 0x13, kCodeOk, 3, 0xF},         // location 19 names slot 3
      {16 * 20, 1, 14, kCodeOk, 14, 0xC00F},  // slots past 15 are not kept
      {16, 0, 0, kCodeOk, 4, 0xC01F},
  };
  link_usage_state state{};
  for (const Step& s : steps) {
    d3d_usage u{};
    ASSERT_EQ(usageOf(&state, {prefixOf(6), "c", s.size, s.explicitLocation, s.location},
                      kShaderKindFragment, &u),
              s.status);
    // The index is the first slot of the output, also where it spans several registers.
    EXPECT_EQ(usage_index_of(u.usageWord), s.index);
    EXPECT_EQ(u.usageCode, kUsageUser);
    EXPECT_EQ(state.colourSlotMask, s.maskAfter);
  }
}

TEST(GetD3DUsage, SeventeenthOutputFindsNoColourSlot) {
  link_usage_state state{};
  d3d_usage u{};
  // Sixteen one-register outputs without a location fill the slots in ascending order, which
  // leaves no free bit for the search that follows.
  for (uint32_t i = 0; i < 16; ++i) {
    ASSERT_EQ(usageOf(&state, {prefixOf(6), "c", 16, 0, 0}, kShaderKindFragment, &u), kCodeOk);
    EXPECT_EQ(usage_index_of(u.usageWord), i);
  }
  EXPECT_EQ(state.colourSlotMask, 0xFFFFu);
  // Running out of slots is answered with kCodeRefused, a different status from the
  // kCodeLinkFailure given for an unknown stage or a bad name offset, so callers can tell them
  // apart.
  EXPECT_EQ(usageOf(&state, {prefixOf(6), "c", 16, 0, 0}, kShaderKindFragment, &u), kCodeRefused);
  // An explicit location still resolves.
  EXPECT_EQ(usageOf(&state, {prefixOf(6), "c", 16, 1, 5}, kShaderKindFragment, &u), kCodeOk);
  // Slot 5 was already taken, so the explicit output shares it and the full mask stays as it was.
  EXPECT_EQ(state.colourSlotMask, 0xFFFFu);
}

TEST(GetD3DUsage, HeaderFlagsAndBlockName) {
  // The name offset 0xFFFF fills bits 13 to 28 completely. It must come back whole while bit 12
  // below it and bit 29 above it are still read as flags of their own. Storage 8 gives the
  // bindable flag where storage 7 gives none.
  struct {
    uint32_t prefix;
    uint8_t flags;
    uint32_t blockName;
  } const cases[] = {
      {prefixOf(7), 0, 0},
      {prefixOf(8), kRegDescBindable, 0},
      {prefixOf(7) | 1u << 12 | 0x1234u << 13, kRegDescNamedBlock, 0x1234},
      {prefixOf(7) | 1u << 12 | 0xFFFFu << 13 | 1u << 29, kRegDescNamedBlock | kRegDescInstanceName,
       0xFFFF},
      {prefixOf(7) | 1u << 29, 0, 0},  // the instance bit counts only in a block
  };
  for (const auto& c : cases) {
    link_usage_state state{};
    d3d_usage u{};
    ASSERT_EQ(usageOf(&state, {c.prefix, "u", 16, 0, 0}, kShaderKindVertex, &u), kCodeOk);
    // The flags are compared as a whole, so a stray extra flag fails the case just as a missing
    // one does.
    EXPECT_EQ(u.flags, c.flags) << std::hex << c.prefix;
    EXPECT_EQ(u.blockNameOffset, c.blockName) << std::hex << c.prefix;
  }
}

// A user varying of a stage code outside 0, 3 and 4 fails the link with a
// report, and the process goes on.
TEST(GetD3DUsage, UnknownStageFailsTheLink) {
  // The codes lie between and beyond the three accepted ones, and include the largest 32-bit
  // value.
  for (uint32_t stage : {1u, 2u, 5u, 6u, 0xFFFFFFFFu}) {
    link_usage_state state{};
    d3d_usage u{};
    // Only one capture may be open at a time, so each pass must also fetch the text, which closes
    // it, before the next pass begins.
    testing::internal::CaptureStderr();
    EXPECT_EQ(usageOf(&state, {prefixOf(6), "v", 16, 0, 0}, stage, &u), kCodeLinkFailure);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("in GetD3DUsage, at "), std::string::npos) << report;
    // A failed call must leave the counters and the colour mask alone; otherwise the rejected
    // symbol would shift the indices of later ones.
    for (uint32_t w : state.usageIndex) EXPECT_EQ(w, 0u);
    EXPECT_EQ(state.colourSlotMask, 0u);
  }
  // Built-ins and uniforms need no stage.
  link_usage_state state{};
  d3d_usage u{};
  // Stage 9 would fail a user varying. gl_PointCoord is the telling case here, since it is the
  // built-in that also marks a flag by stage.
  EXPECT_EQ(usageOf(&state, {prefixOf(5), "gl_PointCoord", 8, 0, 0}, 9, &u), kCodeOk);
  EXPECT_EQ(usageOf(&state, {prefixOf(7), "u", 16, 0, 0}, 9, &u), kCodeOk);
  // Pins the number itself, so renumbering the status fails here even if all code uses the
  // constant.
  EXPECT_EQ(kCodeFailureLinkStatus, 5);
}

// A name offset outside the blob's string block fails the link, reported.
TEST(GetD3DUsage, NameOutsideTheBlobFailsTheLink) {
  // The blob is built directly instead of through usageOf, because the record has to be altered
  // after it is built and before the call.
  OneSymbolUnit blob({prefixOf(6), "v", 16, 0, 0});
  // The name "v" needs one word, so the string block is 4 bytes long and the whole blob 76; offset
  // 400 is outside both.
  rtl_type_set(blob.symbol()->type, kTypeName, 400);
  link_usage_state state{};
  d3d_usage u{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetD3DUsage(&state, blob.unit(), blob.length(), blob.symbol(), kShaderKindVertex, &u),
            kCodeLinkFailure);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("in GetD3DUsage, at "), std::string::npos);
  // The symbol is a vertex output and would have moved this counter to 1, so the name must be
  // checked before an index is taken.
  EXPECT_EQ(state.usageIndex[kUsageCounterVertexOutputs], 0u);
}

TEST(GetD3DUsage, CountersLiveInTheThreadRecord) {
  ASSERT_TRUE(ensure_compiler_thread_state());
  compiler_thread_state* s = current_compiler_thread_state();
  ASSERT_NE(s, nullptr);
  link_usage_state& state = s->link.usage;
  // The record belongs to the thread and outlives a single test, so counts left by earlier work
  // have to be cleared before exact values are expected.
  clear_link_usage_state(&state);
  d3d_usage u{};
  ASSERT_EQ(usageOf(&state, {prefixOf(6), "v", 64, 0, 0}, kShaderKindVertex, &u), kCodeOk);
  ASSERT_EQ(usageOf(&state, {prefixOf(6), "c", 16, 0, 0}, kShaderKindFragment, &u), kCodeOk);
  // The 64-byte output takes four registers, and the fragment output takes slot 0, which is mask
  // bit 1. Reading through the record shows that the reference names the same storage and not a
  // copy.
  EXPECT_EQ(s->link.usage.usageIndex[kUsageCounterVertexOutputs], 4u);
  EXPECT_EQ(s->link.usage.colourSlotMask, 1u);
  clear_link_usage_state(&state);
  EXPECT_EQ(s->link.usage.usageIndex[kUsageCounterVertexOutputs], 0u);
  EXPECT_EQ(s->link.usage.colourSlotMask, 0u);
}

// ---- GetUniformType.

uint8_t stateCodeOf(const char* name) {
  // A marker that no expected code equals, the highest being 201. If GetUniformType answered
  // success without writing the code, the comparison would fail.
  uint8_t code = 0xEE;
  EXPECT_EQ(GetUniformType(name, &code), kCodeOk) << name;
  return code;
}

TEST(GetUniformType, StateCodes) {
  // Names without the full "gl_" prefix, "g_ModelViewMatrix" among them, are ordinary uniforms:
  // they succeed with code 0. The constant at the end has the same code with and without its
  // subscript.
  struct {
    const char* name;
    uint8_t code;
  } const cases[] = {
      {"", 0},
      {"modelView", 0},
      {"g_ModelViewMatrix", 0},
      {"gl_ModelViewMatrix", 1},
      {"gl_NormalMatrix", 5},
      {"gl_ModelViewMatrixInverse", 6},
      {"gl_TextureMatrixInverse", 9},
      {"gl_ModelViewMatrixTranspose", 10},
      {"gl_ModelViewMatrixInverseTranspose", 14},
      {"gl_TextureMatrixInverseTranspose", 17},
      {"gl_NormalScale", 18},
      {"gl_DepthRange.diff", 21},
      {"gl_ClipPlane", 22},
      {"gl_Point.size", 23},
      {"gl_Point.distanceQuadraticAttenuation", 29},
      {"gl_FrontMaterial.emission", 30},
      {"gl_BackMaterial.shininess", 39},
      {"gl_LightSource[0].ambient", 40},
      {"gl_LightSource[2].spotCutoff", 71},
      {"gl_LightSource[7].quadraticAttenuation", 135},
      {"gl_LightModel.ambient", 136},
      {"gl_BackLightModelProduct.sceneColor", 138},
      {"gl_FrontLightProduct[0].ambient", 139},
      {"gl_FrontLightProduct[7].specular", 162},
      {"gl_BackLightProduct[0].ambient", 163},
      {"gl_BackLightProduct[7].specular", 186},
      {"gl_TextureEnvColor", 187},
      {"gl_EyePlaneS", 188},
      {"gl_ObjectPlaneQ", 195},
      {"gl_Fog.color", 196},
      {"gl_Fog.scale", 200},
      {"gl_Q7RectTextureConstant", 201},
      {"gl_Q7RectTextureConstant[3]", 201},
  };
  for (const auto& c : cases) EXPECT_EQ(stateCodeOf(c.name), c.code) << c.name;
}

// Every code from 1 to 200 belongs to exactly one name of the families.
TEST(GetUniformType, LightFamiliesCoverTheirCodes) {
  // The order of the fields is the order of their codes, so f serves both as the array index and
  // as the offset within a light.
  const char* const lightFields[] = {"ambient",           "diffuse",
                                     "specular",          "position",
                                     "halfVector",        "spotDirection",
                                     "spotExponent",      "spotCutoff",
                                     "spotCosCutoff",     "constantAttenuation",
                                     "linearAttenuation", "quadraticAttenuation"};
  const char* const productFields[] = {"ambient", "diffuse", "specular"};
  for (int i = 0; i < 8; ++i) {
    for (int f = 0; f < 12; ++f) {
      const std::string name =
          "gl_LightSource[" + std::to_string(i) + "]." + std::string(lightFields[f]);
      // Each light takes 12 codes from 40 on: light 2 with spotCutoff, field 7, is 40 + 24 + 7 =
      // 71. The last one, light 7 with field 11, is 135, just below gl_LightModel.ambient at 136.
      EXPECT_EQ(stateCodeOf(name.c_str()), 40 + 12 * i + f) << name;
    }
    for (int f = 0; f < 3; ++f) {
      const std::string tail = "LightProduct[" + std::to_string(i) + "]." + productFields[f];
      // Each product takes 3 codes per light. The front family ends at 139 + 21 + 2 = 162 and the
      // back family starts at 163, so the two ranges touch without overlapping.
      EXPECT_EQ(stateCodeOf(("gl_Front" + tail).c_str()), 139 + 3 * i + f) << tail;
      EXPECT_EQ(stateCodeOf(("gl_Back" + tail).c_str()), 163 + 3 * i + f) << tail;
    }
  }
}

// A "gl_" name outside the list fails the link with a report; the process
// goes on.
TEST(GetUniformType, UnknownBuiltInFailsTheLink) {
  for (const char* name :
       {"gl_", "gl_Unknown", "gl_LightSource[8].ambient", "gl_LightSource[0].ambient.x",
        "gl_ModelViewMatrix[0]", "gl_Q7RectTextureConstan"}) {
    // The names probe the exact match: a light index past 7, text after a complete name, and a
    // name short of its last letter must all miss.
    uint8_t code = 0xEE;
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetUniformType(name, &code), kCodeLinkFailure) << name;
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("in GetUniformType, at "), std::string::npos) << report;
    // The output is written on failure too: 0 replaces the marker, so a caller never reads an old
    // value.
    EXPECT_EQ(code, 0) << name;
  }
}

// ---- GetAttribKind.

TEST(GetAttribKind, Table) {
  // Usage 522 is kind 1 as an input and 5 as an output, and keeps its index both ways, as usage 5
  // does. Other kinds replace the index: usage 10 with index 1 gives 0, while 513 and 514 share
  // kind 8 and are told apart by indices 0 and 1.
  struct {
    uint32_t usage;
    bool input;
    uint32_t index;
    uint32_t kind, kindIndex;
  } const cases[] = {
      {0, true, 3, 0, 0},    {518, false, 0, 0, 0}, {3, true, 0, 2, 0},    {4, false, 0, 3, 0},
      {5, true, 6, 4, 6},    {5, false, 2, 4, 2},   {6, false, 1, 6, 0},   {9, false, 0, 6, 0},
      {10, false, 1, 6, 0},  {11, false, 0, 7, 0},  {512, false, 1, 6, 1}, {513, false, 2, 8, 0},
      {514, false, 3, 8, 1}, {517, true, 0, 10, 0}, {519, false, 0, 9, 0}, {522, true, 7, 1, 7},
      {522, false, 7, 5, 7}, {523, true, 0, 11, 0}, {524, true, 0, 12, 0}, {525, true, 0, 13, 0},
      {526, true, 0, 14, 0},
  };
  for (const auto& c : cases) {
    const attrib_kind k = GetAttribKind(c.usage, c.input, c.index);
    EXPECT_EQ(k.kind, c.kind) << c.usage;
    EXPECT_EQ(k.index, c.kindIndex) << c.usage;
  }
}

// Usages without a kind of their own take the default kind, index 0; left
// out, the default is one that the GL side maps onto no attribute slot.
TEST(GetAttribKind, OtherUsagesTakeTheDefault) {
  for (uint32_t usage : {1u, 2u, 12u, 13u, 515u, 520u, 521u, 527u, 528u, 529u, 530u}) {
    // The default of 99 matches no kind in the table, so getting it back proves that the argument
    // was used. The index 4 must be dropped, not passed on.
    const attrib_kind given = GetAttribKind(usage, true, 4, 99);
    EXPECT_EQ(given.kind, 99u) << usage;
    EXPECT_EQ(given.index, 0u) << usage;
    const attrib_kind left = GetAttribKind(usage, false, 4);
    EXPECT_EQ(left.kind, kAttribKindGenericOutput) << usage;
    EXPECT_EQ(left.index, 0u) << usage;
  }
}

}  // namespace
