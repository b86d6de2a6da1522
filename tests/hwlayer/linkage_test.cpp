// The varying linkage record built from hand-made signatures: the template,
// the output-buffer partition, the slot total, the linkage map and the last
// stage's disabled-output masks.
#include "hwlayer/linkage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "hwlayer/context_state.h"
#include "platform/hwdevice.h"
#include "shaderbackend/compiled_shader.h"

namespace {

constexpr uint32_t kUsed = kScSignatureUsed;

// Reads an n-bit field at the given shift; n must stay below 32 for the shift to be defined. For
// example, bits(0xA00, 9, 3) is 5.
uint32_t bits(uint32_t w, uint32_t shift, uint32_t n) { return (w >> shift) & ((1u << n) - 1); }

// Packs the primitive type and the mode into the key; extra carries flags that are already in
// place, such as kCilLinkKeyTwoSided.
uint16_t keyWord(uint32_t t, uint32_t mode = 0, uint32_t extra = 0) {
  return static_cast<uint16_t>((t << kCilLinkKeyPrimitiveShift) | (mode << kCilLinkKeyModeShift) |
                               extra);
}

// Tests write signature entries into the hand-made shaders, set the key word, call build and read
// the result from rec. The request holds the vertex and pixel shaders from the start; a test that
// wants a geometry shader attaches gs itself.
class Linkage : public ::testing::Test {
 protected:
  // Tests with a case table call this again for each case, so it must reset everything a case can
  // change: the device options, the signatures, the record and the request.
  void SetUp() override {
    memset(dev.get(), 0, sizeof(HwDevice));
    vs = fresh(kScProgramVertex, 0xFFFE0300u);
    ps = fresh(kScProgramPixel, 0xFFFF0300u);
    gs = fresh(kScProgramGeometry, 0xFFFD0400u);
    memset(&gsState, 0, sizeof gsState);
    // The vertex count and topology of the geometry shader are read through this pointer, so tests
    // set them in gsState.
    gs->compileState = &gsState;
    // The bytes do not matter, but the pointer must not be null: a geometry shader without code
    // counts as inactive. The array is static because gs keeps the pointer after SetUp returns.
    static const uint8_t code[4] = {};
    gs->code = code;
    gs->codeLength = sizeof code;
    CilFixedShaderTemplate t;
    memset(&t, 0, sizeof t);
    cilInitFixedShaderTemplate(dev.get(), &t);
    memset(&rec, 0, sizeof rec);
    // The build fills fields into packets that already exist, so the record has to start from the
    // template's headers and masks.
    rec.block = t.linkage;
    memset(&rq, 0, sizeof rq);
    rq.vertex = vs.get();
    rq.pixel = ps.get();
    rq.record = &rec;
    // Zero would name input register 0 as the special one, hence the explicit marker.
    rq.pixelSpecialInput = kCilNoSpecialInput;
  }
  static std::unique_ptr<ScCompiledShader> fresh(uint32_t type, uint32_t token) {
    auto s = std::make_unique<ScCompiledShader>();
    memset(s.get(), 0, sizeof *s);
    s->programType = type;
    s->versionToken = token;
    return s;
  }
  // Writes the entry for the first component of register r. Locations count components, four to a
  // register.
  static void out(ScCompiledShader* s, uint32_t r, uint32_t usage, uint32_t index) {
    s->outputSignature[r][0] = scSignatureEntry(kUsed, usage, index, 4 * r);
  }
  // The location counts components too, and the map is indexed by location / 4: location 12 is
  // read back as map[3].
  void in(uint32_t r, uint32_t usage, uint32_t index, uint32_t location) {
    ps->inputSignature[r][0] = scSignatureEntry(kUsed, usage, index, location);
  }
  // Vertex outputs 0..n-1 (position, then texture coordinates).
  void vertexOutputs(uint32_t n) {
    // Register 0 gets usage 0, and register r above it gets usage 5 with index r - 1.
    for (uint32_t r = 0; r < n; ++r) out(vs.get(), r, r ? 5 : 0, r ? r - 1 : 0);
  }
  void build() { cilBuildVaryingLinkage(dev.get(), &rq); }
  uint32_t w(uint32_t i) const { return rec.block.words[i]; }
  // Four map entries share a word, lowest byte first: entry 5 is bits 8 to 15 of the second map
  // word.
  uint8_t mapByte(uint32_t l) const { return static_cast<uint8_t>(w(kLinkMap + l / 4) >> (8 * (l % 4))); }

  // Allocated with calloc, so the deleter is free and not delete.
  std::unique_ptr<HwDevice, decltype(&free)> dev{static_cast<HwDevice*>(calloc(1, sizeof(HwDevice))),
                                                 &free};
  std::unique_ptr<ScCompiledShader> vs, ps, gs;
  ScCompileState gsState;
  CilLinkageRecord rec;
  CilLinkageRequest rq;
};

TEST_F(Linkage, TemplateHeadersMasksAndMarks) {
  CilFixedShaderTemplate t;
  // The fill pattern makes a word that the template fails to write show up, including those
  // expected to be zero.
  memset(&t, 0xCD, sizeof t);
  cilInitFixedShaderTemplate(dev.get(), &t);
  struct Case {
    uint32_t index, header, mask;  // mask checked for masked packets only
  } cases[] = {
      {0, 0x3000349C, 0},  {2, 0x300034A0, 0},  {4, 0x300034A4, 0},
      {6, 0x300034A8, 0},  {8, 0x31003400, 1u << 10},  {11, 0x31003408, 0xF0},
      {14, 0x31005004, 0xFFE03800}, {17, 0x31005008, 0x03FFFF00}, {20, 0x3000500C, 0},
      {22, 0x30007C08, 0}, {24, 0x31005404, 0x70000}, {27, 0x31005408, 0x03FFC000},
      {30, 0x3000540C, 0}, {32, 0x31003804, 0x1C00}, {35, 0x31003808, 0x3800},
      {38, 0x31004010, 0x1C40}, {41, 0x30074404, 0}, {50, 0x31004428, 0x1800},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.linkage.words[c.index], c.header) << c.index;
    // A top byte of 0x31 marks a packet of header, data and mask; the data starts at zero and the
    // mask names the bits already in use. The 0x30 packets checked here have no mask word.
    if (c.header >> 24 == 0x31) {
      EXPECT_EQ(t.linkage.words[c.index + 1], 0u) << c.index;
      EXPECT_EQ(t.linkage.words[c.index + 2], c.mask) << c.index;
    }
  }
  for (uint32_t i = 42; i < 50; ++i) EXPECT_EQ(t.linkage.words[i], 0u);
  EXPECT_EQ(t.programType, 0xFFFEu);
  EXPECT_EQ(t.recordSize, 128u);
  EXPECT_EQ(t.stageWord, 0x04020100u);
}

// V is the number of vertices that n primitives need and P the number of primitives that m
// vertices form. Type 3 takes three each, so 7 need 21 and 512 form 170. Type 4 shares vertices,
// so 7 need 9. The last row guards the small end: no primitives need 0 vertices, not 2, and one
// vertex forms 0 without wrapping below zero.
TEST(LinkagePrimitives, VerticesAndPrimitivesPerType) {
  struct Case {
    uint32_t t;
    bool noReuse;
    uint32_t n, v;  // V(t, n)
    uint32_t m, p;  // P(t, m)
  } cases[] = {
      {0, false, 7, 7, 9, 9},      {1, false, 7, 14, 9, 4},    {2, false, 7, 8, 9, 8},
      {2, true, 7, 14, 9, 4},      {3, false, 7, 21, 512, 170}, {4, false, 7, 9, 9, 7},
      {17, true, 7, 21, 9, 3},     {5, false, 2, 8, 9, 2},     {6, false, 2, 5, 9, 6},
      {7, false, 2, 12, 13, 2},    {8, false, 2, 7, 9, 4},     {8, true, 2, 12, 13, 2},
      {12, false, 5, 8, 9, 4},     {13, false, 5, 6, 9, 7},    {16, true, 5, 8, 9, 4},
      {20, false, 4, 12, 10, 3},   {4, false, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cilPrimitiveVertices(c.t, c.n, c.noReuse), c.v) << c.t << " " << c.n;
    EXPECT_EQ(cilVertexPrimitives(c.t, c.m, c.noReuse), c.p) << c.t << " " << c.m;
  }
}

// M is the number of vertices the buffer holds, P the primitives they form and V the vertices of
// whole batches of 2^e primitives. With 4 outputs, 170 primitives round down to five batches of
// 32, and 160 x 3 = 480. In every row q equals e - 3 - mode, floored at 0: 5 - 3 - 0 = 2, and 5 -
// 3 - 2 = 0.
TEST_F(Linkage, PartitionWithoutGeometryShader) {
  struct Case {
    uint32_t outputs, t, mode, simd16;
    uint32_t e, f, q, spare;
  } cases[] = {
      {4, 3, 0, 0, 5, 5, 2, 2},   // M 512, P 170, V 480
      {1, 0, 0, 0, 5, 5, 2, 2},   // M 2048, P 2048
      {1, 0, 1, 1, 5, 4, 1, 2},   // the vertex field capped at 4
      {4, 3, 2, 0, 5, 5, 0, 2},
      {32, 3, 0, 0, 4, 5, 1, 0},  // M 64, P 21: 16 a batch, s = 2 - ceil(48 / 32)
      {0, 3, 0, 0, 0, 0, 0, 2},   // no outputs
      // Five-vertex patches: M 84, P 16, one batch of V 80; 84 ^ 80 = 4.
      {24, 22, 0, 0, 4, 2, 1, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    vertexOutputs(c.outputs);
    dev->options.Q7DDM_ForceVsSIMD16 = c.simd16;
    rec.key.keyWord = keyWord(c.t, c.mode);
    build();
    SCOPED_TRACE(c.outputs * 100 + c.t);
    EXPECT_EQ(bits(w(kLinkB16R4), 10, 3), c.e);
    EXPECT_EQ(bits(w(kLinkB13R2), 9, 3), c.f);
    EXPECT_EQ(bits(w(kLinkB17R10), 11, 2), c.q);
    EXPECT_EQ(bits(w(kLinkB13R2), 4, 4), c.spare);
    // Four bits from bit 4 give 0xF0 and three bits from bit 9 give 0xE00, together 0xEF0. The
    // mask word follows the data word.
    EXPECT_EQ(w(kLinkB13R2 + 1), 0xEF0u);  // the written fields join the mask
    EXPECT_EQ(w(kLinkR39), 512u);
    // Bits 27 and up are cut off because they hold the slot total, which has its own test.
    EXPECT_EQ(w(kLinkR40) & 0x07FFFFFFu, 64u | 448u << 10 | 1u << 26);
    EXPECT_EQ(w(kLinkR42), 512u | 576u << 10);
    // Bit 10 is set when no geometry shader is active, and clear in the test with one.
    EXPECT_EQ(w(kLinkB13R0) & (1u << 10), 1u << 10);
  }
}

// The field e is the logarithm of B, capped at 5: B = 128 would give 7 and becomes 5, while B = 4
// gives 2. The mode comes from the device here, not from the key.
TEST_F(Linkage, PartitionWithGeometryShader) {
  struct Case {
    uint32_t mode, gsVertices, gsOutputs, topology, vsOutputs;
    uint32_t r39, r40, r42, e, f, topologyCode;
  } cases[] = {
      // R 64: B = min(448 / 2, 512 / 4) = 128, e = 5.
      {1, 4, 2, 2, 4, 192, 512 | 320 << 10 | 1u << 26, 192 | 704 << 10, 5, 5, 2},
      // R 0: a + b is 1,024 exactly.
      {0, 4, 2, 1, 4, 512, 512, 512 | 0 << 10, 5, 5, 1},
      // B = min(512 / (16 x 8), 512 / 64) = 4: e = 2.
      {0, 64, 8, 3, 4, 512, 512, 512, 2, 5, 3},
      // 16 vertex outputs with topology 7: the vertex field is 2.
      {0, 4, 2, 7, 16, 512, 512, 512, 5, 2, 5},
      // No vertex outputs: e from B alone.
      {0, 4, 2, 6, 0, 512, 512, 512, 5, 0, 4},
      {0, 4, 2, 9, 4, 512, 512, 512, 5, 5, 7},
  };
  for (const Case& c : cases) {
    SetUp();
    rq.geometry = gs.get();
    dev->selectedMode = c.mode;
    vertexOutputs(c.vsOutputs);
    for (uint32_t r = 0; r < c.gsOutputs; ++r) out(gs.get(), r, 5, r);
    // The low half holds the vertex count and the topology starts at bit 16.
    gsState.geometryDeclaration = c.gsVertices | c.topology << 16;
    rec.key.keyWord = keyWord(3);
    build();
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(w(kLinkR39), c.r39);
    EXPECT_EQ(w(kLinkR40) & 0x07FFFFFFu, c.r40);
    EXPECT_EQ(w(kLinkR42), c.r42);
    EXPECT_EQ(bits(w(kLinkB14R1), 10, 3), c.e);
    // The same e is written to two registers, which have to agree.
    EXPECT_EQ(bits(w(kLinkB16R4), 10, 3), c.e);
    EXPECT_EQ(bits(w(kLinkB13R2), 9, 3), c.f);
    EXPECT_EQ(bits(w(kLinkB14R2), 11, 3), c.topologyCode);
    EXPECT_EQ(w(kLinkB13R0) & (1u << 10), 0u);
  }
}

// A geometry shader is attached, but its null code pointer must make the build fall back to the
// layout without one, whose first field in this word is 64.
TEST_F(Linkage, GeometryShaderWithoutCodeIsNotActive) {
  rq.geometry = gs.get();
  gs->code = nullptr;
  vertexOutputs(4);
  rec.key.keyWord = keyWord(3);
  build();
  EXPECT_EQ(w(kLinkB13R0) & (1u << 10), 1u << 10);
  EXPECT_EQ(w(kLinkR40) & 0x3FFu, 64u);
}

// With 4 outputs M is 512 and (512 - 4) / 32 would be 15, yet the spare field stays at 2. The hit
// test option forces the field to 0 and records that in the device's report word, which SetUp
// zeroes before each case.
TEST_F(Linkage, OptionsOnTheSpareField) {
  struct Case {
    uint32_t antiLock, hittestZero, t, outputs;
    uint32_t spare, report;
  } cases[] = {
      {1, 0, 3, 32, 1, 0},  // M 64: (64 - 4) / 32 = 1
      {1, 0, 3, 4, 2, 0},
      {0, 1, 3, 4, 0, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    dev->options.Q7GDW_AntiLockForceKickoff = c.antiLock;
    dev->options.Q7GDW_ForceHittestSizeZero = c.hittestZero;
    for (uint32_t r = 0; r < c.outputs; ++r) out(vs.get(), r, 5, r);
    rec.key.keyWord = keyWord(c.t);
    build();
    EXPECT_EQ(bits(w(kLinkB13R2), 4, 4), c.spare) << &c - cases;
    EXPECT_EQ(dev->linkageReportWord, c.report);
  }
}

// The base is 2 with a vertex shader and 1 without. Mode 2 adds p, so 2 + 2 = 4, and a geometry
// shader adds g, so 2 + 3 = 5. The sum is capped at 7.
TEST_F(Linkage, SlotTotal) {
  struct Case {
    bool vertex, pixel, geometry;
    uint32_t streamOut, mode, topology;
    uint32_t total;
  } cases[] = {
      {true, true, false, 0, 0, 0, 2},
      {false, true, false, 0, 0, 0, 1},
      {true, true, false, 1, 0, 0, 4},   // stream output with vertex field 5: 4
      {true, true, false, 0, 2, 0, 4},   // p = ceil(2 x 32 / 8 / 4) = 2
      {true, false, false, 0, 2, 0, 2},  // no pixel shader: p = 0
      {true, true, false, 0, 4, 0, 2},   // mode 4: p = 0
      {true, true, true, 0, 0, 2, 5},    // k = 2 x 32 / 8 = 8: g = 3
      {true, true, true, 0, 0, 7, 7},    // capped
      {true, true, true, 0, 0, 4, 7},
  };
  for (const Case& c : cases) {
    SetUp();
    // Removes the stage from the request alone; vs still exists, so filling its outputs below is
    // harmless.
    if (!c.vertex) rq.vertex = nullptr;
    if (!c.pixel) rq.pixel = nullptr;
    if (c.geometry) {
      rq.geometry = gs.get();
      out(gs.get(), 0, 5, 0);
      gsState.geometryDeclaration = 1u | c.topology << 16;
    }
    rq.vertexStreamOut = c.streamOut;
    dev->selectedMode = c.mode;
    vertexOutputs(4);
    rec.key.keyWord = keyWord(3);
    build();
    EXPECT_EQ(bits(w(kLinkR40), 27, 4), c.total) << &c - cases;
  }
}

TEST_F(Linkage, MapBySemantic) {
  out(vs.get(), 0, 0, 0);
  out(vs.get(), 3, 5, 0);
  out(vs.get(), 4, 10, 0);
  in(0, 5, 0, 0);   // texture coordinate 0: output 3
  in(1, 5, 1, 4);   // not written: 0x21
  in(2, 7, 0, 8);   // not written: 0x20
  in(3, 10, 0, 12); // colour 0: output 4
  in(4, 10, 1, 16); // colour 1 not written: 0x22
  in(5, 56, 0, 20); // skipped usage
  in(6, 5, 0, 24);  // special input register: skipped
  // Output 3 does write the coordinate that input 6 asks for, so 0x20 at location 6 proves that
  // the register was skipped.
  rq.pixelSpecialInput = 6;
  rec.key.keyWord = keyWord(3);
  build();
  const uint8_t raw[] = {3, 0x21, 0x20, 4, 0x22, 0x20, 0x20};
  // A linked register gets bit 7 set, so 3 becomes 0x83. A default moves its low bits to bit 5:
  // 0x21 becomes 0x20, 0x22 becomes 0x40 and 0x20 becomes 0.
  const uint8_t encoded[] = {0x83, 0x20, 0x00, 0x84, 0x40, 0x00, 0x00};
  for (uint32_t l = 0; l < sizeof raw; ++l) {
    EXPECT_EQ(rec.map[l], raw[l]) << l;
    EXPECT_EQ(mapByte(l), encoded[l]) << l;
  }
  for (uint32_t l = 7; l < kCilLinkageLocations; ++l) EXPECT_EQ(rec.map[l], 0x20) << l;
}

// No vertex output is written, so colour 0 takes a default. Family 0 gets 0x21 if key bit 0 is
// clear and both tokens are in range; each later row breaks one of these conditions and gets 0x22.
TEST_F(Linkage, UnwrittenColourDefaults) {
  struct Case {
    uint32_t family, key, vsToken, psToken;
    uint8_t expected;
  } cases[] = {
      {0x40000, 0, 0xFFFE0300, 0xFFFF0300, 0x21},
      {0, 2, 0xFFFE0200, 0xFFFF0200, 0x21},
      {0, 3, 0xFFFE0200, 0xFFFF0200, 0x22},  // key bit 0 set
      {0, 2, 0xFFFE0100, 0xFFFF0200, 0x22},  // old vertex token
      {0, 2, 0xFFFE0200, 0xFFFF0300, 0x22},  // pixel token out of range
  };
  for (const Case& c : cases) {
    SetUp();
    dev->clientKind = c.family;
    vs->versionToken = c.vsToken;
    ps->versionToken = c.psToken;
    in(0, 10, 0, 0);
    rec.key.keyWord = keyWord(3, 0, c.key);
    build();
    EXPECT_EQ(rec.map[0], c.expected) << &c - cases;
  }
}

// In family 0 a 0x0400 token on either shader is enough to link by position. In family 0x40000 a
// vertex token alone is not, and the row that links by position has both.
TEST_F(Linkage, PositionalMap) {
  struct Case {
    uint32_t family, vsToken, psToken;
    bool positional;
  } cases[] = {
      {0, 0xFFFE0400, 0xFFFF0300, true},
      {0, 0xFFFE0300, 0xFFFF0400, true},
      {0x40000, 0xFFFE0400, 0xFFFF0300, false},
      {0x40000, 0xFFFE0400, 0xFFFF0400, true},
  };
  for (const Case& c : cases) {
    SetUp();
    dev->clientKind = c.family;
    vs->versionToken = c.vsToken;
    ps->versionToken = c.psToken;
    // Register 9 differs from input register 2 on purpose: map[1] is 9 when linked by semantic and
    // 2 when linked by position.
    out(vs.get(), 9, 5, 0);
    in(2, 5, 0, 4);     // location 1
    in(3, 54, 0, 8);    // location 2: never linked by position
    rec.key.keyWord = keyWord(3);
    build();
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(rec.map[1], c.positional ? 2 : 9);
    EXPECT_EQ(rec.map[2], 0x20);
  }
}

// Back colours are appended behind the highest input location. With location 3 as the highest they
// go to 4 and 5, and the distances from the front colours are 4 - 0 and 5 - 1, packed into two
// five-bit fields.
TEST_F(Linkage, TwoSidedColours) {
  out(vs.get(), 1, 10, 0);
  out(vs.get(), 2, 10, 1);
  out(vs.get(), 5, 10, 2);
  in(0, 10, 0, 0);
  in(1, 10, 1, 4);
  in(2, 5, 0, 12);  // highest location 3
  rec.key.keyWord = keyWord(3, 0, kCilLinkKeyTwoSided);
  build();
  EXPECT_EQ(rec.map[4], 5);     // (10, 2)
  EXPECT_EQ(rec.map[5], 0x21);  // (10, 3) not written
  EXPECT_EQ(rec.colourDistance & 0x3FF, 4u | 4u << 5);
  EXPECT_EQ(mapByte(4), 0x85);

  SetUp();
  out(vs.get(), 1, 10, 0);
  // The front colour is at location 2, also the highest, so its back colour goes to 3 at distance
  // 1. No output writes that colour, hence the default.
  in(0, 10, 0, 8);
  rec.key.keyWord = keyWord(3, 0, kCilLinkKeyTwoSided);
  build();
  EXPECT_EQ(rec.map[3], 0x21);
  EXPECT_EQ(rec.colourDistance & 0x3FF, 1u);  // no back colour: second distance 0
}

// The usage 26 input sits at location 8 / 4 = 2, and that map entry takes the replacement register
// 7. Bit 10, just above the two colour distances, marks the replacement.
TEST_F(Linkage, GeometryExtraOutputReplacesTheUsage26Input) {
  rq.geometry = gs.get();
  out(gs.get(), 0, 5, 0);
  gsState.geometryDeclaration = 3;
  in(0, 5, 0, 0);
  in(1, 26, 0, 8);
  rq.geometryExtraOutput = 1;
  rq.pixelExtraInput = 1;
  rq.pixelHasReplacement = 1;
  rq.pixelReplacement = 7;
  rec.key.keyWord = keyWord(3);
  build();
  EXPECT_EQ(rec.map[0], 0);  // linked from the geometry shader's outputs
  EXPECT_EQ(rec.map[2], 7);
  EXPECT_EQ(rec.colourDistance & (1u << 10), 1u << 10);
}

// Location 160 / 4 = 40 lies outside the map. The two-sided flag is set as well, so the search for
// the highest location must not append back colours behind it.
TEST_F(Linkage, InputLocationsOutsideTheMapAreIgnored) {
  in(0, 5, 0, 4 * 40);
  rec.key.keyWord = keyWord(3, 0, kCilLinkKeyTwoSided);
  build();
  for (uint32_t l = 0; l < kCilLinkageLocations; ++l) EXPECT_EQ(rec.map[l], 0x20) << l;
}

// Bit l of a and b belongs to map entry l. A clear bit in a disables the output and removes it
// from kept; a clear bit in b just removes it from kept. Entry 2 is a default, not a register, so
// it affects neither mask. Losing a mapped output sets the flag to 0, while the special output
// alone leaves it at 1.
TEST(LinkageOutputMasks, DisabledAndKeptOutputs) {
  auto dev = std::unique_ptr<HwDevice, decltype(&free)>(
      static_cast<HwDevice*>(calloc(1, sizeof(HwDevice))), &free);
  auto last = std::make_unique<ScCompiledShader>();
  memset(last.get(), 0, sizeof *last);
  uint8_t map[kCilLinkageLocations];
  memset(map, 0x20, sizeof map);
  map[0] = 4;
  map[1] = 6;
  map[2] = 0x21;
  struct Case {
    uint32_t family, special, a, b, n;
    uint32_t disabled, kept, flag;
  } cases[] = {
      {0, 0, 0x7, 0x7, 3, 0, ~0u, 1},
      {0, 0, 0x6, 0x7, 3, 1u << 4, ~(1u << 4), 0},
      {0, 0, 0x7, 0x5, 3, 0, ~(1u << 6), 0},
      {0, 0, 0x4, 0x4, 3, 1u << 4 | 1u << 6, ~(1u << 4 | 1u << 6), 0},
      {0, 1, 0x7, 0x7, 3, 1u << 9, ~(1u << 9), 0},      // special output register 9
      {0x90000, 1, 0x7, 0x7, 3, 0, ~0u, 1},              // not on this family
      {0, 1, 0x6, 0x7, 3, 1u << 9 | 1u << 4, ~(1u << 9 | 1u << 4), 0},
      {0, 0, 0, 0, 0, 0, ~0u, 1},
      {0, 0, 0, 0, 99, 1u << 4 | 1u << 6, ~(1u << 4 | 1u << 6), 0},  // count bounded
  };
  for (const Case& c : cases) {
    dev->clientKind = c.family;
    last->specialOutputs[0] = {c.special, 9, 0};
    CilStageOutputMasks masks{0, ~0u, 1};
    CilStageOutputState state{c.a, c.b, c.n, map};
    // Starts at 2, a value no case expects, so a call that fails to write the flag is noticed.
    uint32_t flag = 2;
    const uint32_t changed = cilComputeStageOutputMasks(dev.get(), &masks, last.get(), &state, &flag);
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(masks.disabled, c.disabled);
    EXPECT_EQ(masks.kept, c.kept);
    EXPECT_EQ(flag, c.flag);
    // The result holds the bits that changed in either mask. The masks are updated in place, so
    // the same call repeated below finds nothing left to change and returns 0.
    EXPECT_EQ(changed, c.disabled | (~0u ^ c.kept));
    EXPECT_EQ(cilComputeStageOutputMasks(dev.get(), &masks, last.get(), &state, &flag), 0u);
  }
}

}  // namespace
