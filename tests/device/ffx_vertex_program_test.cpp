// The fixed-function vertex program generator and its lighting code: the
// token words of the smallest program, repeatability, the structure of the
// programs of random keys (lengths, declared inputs, register ranges, loops),
// programs that do not fit the work buffer, the input map and output layout
// of the texture-coordinate cases and of the internal programs, the light
// loops, and the compile with its kept token copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "current_context.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hw_shader.h"
#include "device/hwcontext.h"
#include "shaderbackend/sm3_tokens.h"

#include "driver/device.h"

namespace {

constexpr uint32_t kWorkWords = kFfVertexWorkBufferBytes / 4;
constexpr uint32_t kGuardFrom = kWorkWords + 1;  // the buffer's last two bytes share word 2560
constexpr uint32_t kGuardWords = 64;
constexpr uint32_t kGuard = 0xDEADBEEF;

// Destination and source counts of the opcodes the generator may write.
struct OpShape {
  uint32_t opcode, dsts, srcs;
};
constexpr OpShape kShapes[] = {
    {0x01, 1, 1}, {0x02, 1, 2}, {0x04, 1, 3}, {0x05, 1, 2}, {0x06, 1, 1}, {0x07, 1, 1},
    {0x08, 1, 2}, {0x09, 1, 2}, {0x0a, 1, 2}, {0x0b, 1, 2}, {0x10, 1, 1}, {0x11, 1, 2},
    {0x14, 1, 2}, {0x15, 1, 2}, {0x17, 1, 2}, {0x1b, 0, 2}, {0x1d, 0, 0}, {0x6d, 1, 1}};

const OpShape* shapeOf(uint32_t opcode) {
  for (const OpShape& s : kShapes)
    if (s.opcode == opcode) return &s;
  return nullptr;
}

struct Walk {
  std::string error;
  uint32_t words = 0;  // up to and including the end token
  std::vector<uint32_t> opcodes;
  std::vector<uint32_t> defi;  // literal words of every defi
  uint32_t relativeSources = 0;
  std::vector<uint32_t> relativeBases;
  uint32_t inputs = 0;  // declared input registers
  std::vector<std::pair<uint32_t, uint32_t>> outputs;  // type, number
};

// Walks a program as the back end's reader does and checks what the
// generator promises: every instruction's length field matches its opcode's
// operand count, inputs are declared before they are read, registers are in
// range, relative constants sit inside balanced loops, and the end token
// comes before the end of the buffer.
Walk walk(const uint32_t* t, uint32_t capacity) {
  Walk w;
  auto fail = [&](uint32_t at, const std::string& what) {
    w.error = "word " + std::to_string(at) + ": " + what;
    return w;
  };
  if (capacity == 0 || t[0] != 0xFFFE0200u) return fail(0, "not vs_2_0");
  uint32_t i = 1, depth = 0;
  bool declaring = true;
  while (true) {
    if (i >= capacity) return fail(i, "no end token inside the buffer");
    const uint32_t token = t[i];
    if (token == sm3::kEndToken) break;
    const uint32_t op = sm3::opcodeOf(token), len = sm3::lengthOf(token);
    if (token & 0xF0FF0000u) return fail(i, "control, predicate or high bits set");
    if (i + len >= capacity) return fail(i, "instruction runs past the buffer");
    const uint32_t* p = t + i + 1;
    for (uint32_t k = 0; k < len; ++k)
      if (!(p[k] & sm3::kParamBit) && op != 0x30) return fail(i, "parameter without bit 31");
    w.opcodes.push_back(op);
    if (op == 0x1f) {
      if (!declaring) return fail(i, "dcl after an instruction");
      if (len != 2) return fail(i, "dcl length");
      if (sm3::typeOf(p[1]) != 1 || sm3::numberOf(p[1]) != w.inputs || sm3::maskOf(p[1]) != 15)
        return fail(i, "dcl of an unexpected register");
      ++w.inputs;
    } else if (op == 0x30) {
      if (len != 5 || sm3::typeOf(p[0]) != 7 || !(p[0] & sm3::kParamBit))
        return fail(i, "defi form");
      w.defi.insert(w.defi.end(), p + 1, p + 5);
    } else {
      declaring = false;
      const OpShape* shape = shapeOf(op);
      if (!shape) return fail(i, "unexpected opcode " + std::to_string(op));
      uint32_t k = 0;
      if (shape->dsts) {
        const uint32_t d = p[k++];
        const uint32_t type = sm3::typeOf(d), n = sm3::numberOf(d);
        if (sm3::isRelative(d) || !sm3::maskOf(d)) return fail(i, "destination form");
        const bool ok = (type == 0 && n < 7) || (type == 4 && (n == 0 || n == 2 || n == 15)) ||
                        (type == 5 && n < 4) || (type == 6 && n < 8) || (type == 20 && n == 0);
        if (!ok) return fail(i, "destination register");
        if (type != 0) w.outputs.emplace_back(type, n);
      }
      uint32_t sources = 0;
      for (; k < len; ++k, ++sources) {
        const uint32_t s = p[k];
        const uint32_t type = sm3::typeOf(s), n = sm3::numberOf(s);
        if (type == 1 && n >= w.inputs) return fail(i, "undeclared input");
        if (type == 2 && n > 255) return fail(i, "constant out of range");
        if (type == 0 && n >= 7) return fail(i, "temporary out of range");
        if (type != 0 && type != 1 && type != 2 && !(op == 0x1b && (type == 15 || type == 7)))
          return fail(i, "source register type");
        if (sm3::isRelative(s)) {
          if (type != 2 || depth == 0) return fail(i, "relative source outside a loop");
          if (k + 1 >= len || p[k + 1] != 0xF0000800u) return fail(i, "relative token not aL.x");
          ++w.relativeSources;
          w.relativeBases.push_back(n);
          ++k;
        }
      }
      if (sources != shape->srcs) return fail(i, "source count");
      if (op == 0x1b) ++depth;
      if (op == 0x1d) {
        if (!depth) return fail(i, "endloop without loop");
        --depth;
      }
    }
    i += 1 + len;
  }
  if (depth) return fail(i, "loop not closed");
  w.words = i + 1;
  return w;
}

class FfVertexProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    ASSERT_NE(hwc, nullptr);
    buffer.assign(kWorkWords + 1 + kGuardWords, 0);
    for (uint32_t i = kGuardFrom; i < buffer.size(); ++i) buffer[i] = kGuard;
    hwc->ffVertex.workBuffer = buffer.data();
    savedFlag = __glOptAppFlag23;
    __glOptAppFlag23 = 0;
  }
  void TearDown() override {
    __glOptAppFlag23 = savedFlag;
    free(hwc);
  }
  FfVertexKey& key() { return hwc->ffVertex.key; }

  // Generates into a fresh entry; no compile happens without allocators.
  uint32_t generate() {
    entry = FfVertexCacheEntry{};
    return __glQ7ExcGenerateFfVertexProgram(nullptr, hwc, &entry);
  }
  std::vector<uint32_t> program(uint32_t bytes) const {
    return {buffer.begin(), buffer.begin() + bytes / 4};
  }
  bool guardIntact() const {
    for (uint32_t i = kGuardFrom; i < buffer.size(); ++i)
      if (buffer[i] != kGuard) return false;
    return true;
  }
  Walk walked(uint32_t bytes) const { return walk(buffer.data(), bytes / 4); }

  HwContext* hwc = nullptr;
  std::vector<uint32_t> buffer;
  FfVertexCacheEntry entry{};
  uint32_t savedFlag = 0;
};

// A key with every field random and light counts that add up to at most 8.
FfVertexKey randomKey(std::mt19937& rng) {
  FfVertexKey k;
  uint32_t words[6];
  for (uint32_t& w : words) w = rng();
  std::memcpy(&k, words, sizeof k);
  k.reserved10 = 0;
  uint32_t left = 8;
  for (uint32_t c = 0; c < kFfLightClasses; ++c) __glQ7ExcKeySetLightCount(k, c, 0);
  const uint32_t classes = rng() % 4;
  for (uint32_t j = 0; j < classes && left; ++j) {
    const uint32_t c = rng() % 8, n = 1 + rng() % left;
    __glQ7ExcKeySetLightCount(k, c, __glQ7ExcKeyLightCount(k, c) + n);
    left -= n;
  }
  return k;
}

TEST_F(FfVertexProgramTest, AllZeroKeyIsTheSmallestProgram) {
  const uint32_t bytes = generate();
  const std::vector<uint32_t> expected = {
      0xFFFE0200,                          // vs_2_0
      0x0200001F, 0x80000000, 0x900F0000,  // dcl_position0 v0
      0x0200001F, 0x8000000A, 0x900F0001,  // dcl_color0 v1
      0x03000014, 0x800F0002, 0x90E40000, 0xA0E40008,  // m4x4 r2, v0, c8
      0x02000001, 0xC00F0000, 0x80E40002,              // mov oPos, r2
      0x02000001, 0xD01F0000, 0x90E40001,              // mov_sat oD0, v1
      0x0000FFFF};
  ASSERT_EQ(bytes, expected.size() * 4);
  EXPECT_EQ(program(bytes), expected);
  EXPECT_EQ(entry.outputLayout, 0u);
  EXPECT_EQ(entry.internalCode, 0u);
  EXPECT_EQ(std::memcmp(&entry.key, &key(), sizeof entry.key), 0);
  for (uint32_t a = 0; a < kFfInputMapEntries; ++a)
    EXPECT_EQ(entry.inputMap[a], a == 0 ? 0 : a == 3 ? 1 : -1) << "attribute " << a;
  EXPECT_EQ(entry.shader, nullptr);
}

TEST_F(FfVertexProgramTest, EqualKeysGiveIdenticalPrograms) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    const FfVertexKey k = randomKey(rng);
    key() = k;
    const uint32_t bytes = generate();
    ASSERT_GT(bytes, 0u);
    const std::vector<uint32_t> first = program(bytes);
    const FfVertexCacheEntry firstEntry = entry;
    key() = randomKey(rng);  // something else in between leaves nothing behind
    generate();
    key() = k;
    ASSERT_EQ(generate(), bytes);
    EXPECT_EQ(program(bytes), first) << "round " << round;
    EXPECT_EQ(std::memcmp(entry.inputMap, firstEntry.inputMap, sizeof entry.inputMap), 0);
    EXPECT_EQ(entry.outputLayout, firstEntry.outputLayout);
  }
}

TEST_F(FfVertexProgramTest, RandomKeysGiveWellFormedPrograms) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 400; ++round) {
    key() = randomKey(rng);
    const uint32_t bytes = generate();
    ASSERT_GT(bytes, 0u) << "round " << round;
    ASSERT_EQ(bytes % 4, 0u);
    ASSERT_LE(bytes, kFfVertexWorkBufferBytes);
    const Walk w = walked(bytes);
    ASSERT_EQ(w.error, "") << "round " << round;
    EXPECT_EQ(w.words * 4, bytes) << "the length ends at the end token";
    EXPECT_TRUE(guardIntact());
    // Every declared input appears in the map exactly once.
    uint32_t mapped = 0;
    for (int32_t m : entry.inputMap) mapped += m >= 0;
    EXPECT_EQ(mapped, w.inputs);
    // The layout has a field for exactly the written sets.
    for (uint32_t u = 0; u < 8; ++u) {
      const uint32_t field = entry.outputLayout >> (3 * u) & 7;
      EXPECT_EQ(field != 0, (key().texCoordOutputs >> u & 1) != 0) << "set " << u;
    }
    EXPECT_EQ(entry.outputLayout >> 24, 0u);
  }
}

TEST_F(FfVertexProgramTest, TheLongestKeyFits) {
  FfVertexKey& k = key();
  k.lighting = 1;
  k.litFaces = 3;
  k.localViewer = 1;
  k.frontColorMaterial = k.backColorMaterial = kFfColorMaterialAmbientDiffuse;
  __glQ7ExcKeySetLightCount(k, 7, 4);
  __glQ7ExcKeySetLightCount(k, 6, 4);
  hwc->ffVertex.specularMask = 0xFF;
  k.texCoordOutputs = 0xFF;
  for (uint32_t u = 0; u < 8; ++u) {
    __glQ7ExcKeySetTexGen(k, u, 2 | 3 << 3 | 4 << 6 | 2 << 9);
    __glQ7ExcKeySetTexMatrix(k, u, 1);
  }
  k.fogOutput = 1;
  k.fogSource = 2;
  k.pointSize = k.pointAttenuation = 1;
  k.userClip = 1;
  k.normalize = 1;
  const uint32_t bytes = generate();
  ASSERT_GT(bytes, 0u);
  EXPECT_LT(bytes, 8300u);
  RecordProperty("bytes", int(bytes));
  EXPECT_EQ(walked(bytes).error, "");
  EXPECT_TRUE(guardIntact());
}

TEST_F(FfVertexProgramTest, AProgramThatDoesNotFitIsRefused) {
  // Four lights in every class of the longest light code on both faces are
  // far more than the buffer holds.
  FfVertexKey& k = key();
  k.lighting = 1;
  k.litFaces = 3;
  k.localViewer = 1;
  k.frontColorMaterial = k.backColorMaterial = kFfColorMaterialAmbientDiffuse;
  for (uint32_t c = 0; c < kFfLightClasses; ++c) __glQ7ExcKeySetLightCount(k, c, 4);
  hwc->ffVertex.specularMask = 0xFF;
  k.texCoordOutputs = 0xFF;
  EXPECT_EQ(generate(), 0u);
  EXPECT_TRUE(guardIntact());
  EXPECT_EQ(entry.shader, nullptr);
  EXPECT_EQ(std::memcmp(&entry.key, &k, sizeof k), 0) << "the entry still names its key";
  for (int32_t m : entry.inputMap) EXPECT_EQ(m, -1);

  // The emitter alone, a few words before the end of the buffer.
  uint32_t* at = buffer.data() + kWorkWords - 8;
  uint32_t* const before = at;
  EXPECT_EQ(__glQ7ExcEmitFfLighting(hwc, &at), 0u);
  EXPECT_EQ(at, before);
  EXPECT_TRUE(guardIntact());
  // Outside the buffer nothing is written at all.
  uint32_t elsewhere[4] = {};
  uint32_t* out = elsewhere;
  EXPECT_EQ(__glQ7ExcEmitFfLighting(hwc, &out), 0u);
  EXPECT_EQ(out, elsewhere);

  // Without a work buffer there is no program.
  hwc->ffVertex.workBuffer = nullptr;
  key() = FfVertexKey{};
  EXPECT_EQ(generate(), 0u);
  EXPECT_EQ(entry.shader, nullptr);
}

TEST_F(FfVertexProgramTest, UnboundedRandomKeysNeverOverrun) {
  std::mt19937 rng(99);
  for (int round = 0; round < 200; ++round) {
    uint32_t words[6];
    for (uint32_t& w : words) w = rng();
    std::memcpy(&key(), words, sizeof words);
    hwc->ffVertex.specularMask = rng();
    const uint32_t bytes = generate();
    ASSERT_TRUE(guardIntact()) << "round " << round;
    if (bytes) {
      EXPECT_EQ(walked(bytes).error, "") << "round " << round;
    }
  }
}

struct TexCase {
  const char* name;
  uint32_t sizeCode, genCode, matrix;
  uint32_t layout;
  std::vector<uint32_t> tail;  // instructions after mov oPos, before the colour
};

TEST_F(FfVertexProgramTest, TextureCoordinateSets) {
  // v1 colour, v2 set 0.
  const uint32_t v2 = 0x90E40002, r3 = 0x80E40003;
  const TexCase cases[] = {
      {"size 1", 1, 0, 0, 1, {0x02000001, 0xE0010000, v2}},
      {"size 0 is 4", 0, 0, 0, 4, {0x02000001, 0xE00F0000, v2}},
      {"size 2, S object linear", 2, 1, 0, 2,
       {0x03000009, 0x80010003, 0xA0E400AA, 0x90E40000,  // dp4 r3.x, c170, v0
        0x02000001, 0x80020003, v2,                      // mov r3.y, v2
        0x02000001, 0xE0030000, r3}},                    // mov oT0.xy, r3
      {"size 1, Q object linear", 1, 1 << 9, 0, 4,
       {0x03000009, 0x80080003, 0xA0E400C2, 0x90E40000,  // dp4 r3.w, c194, v0
        0x02000001, 0x80070003, v2,                      // mov r3.xyz, v2
        0x02000001, 0xE00F0000, r3}},                    // mov oT0, r3
      {"S object linear, size 4", 4, 1, 0, 4,
       {0x03000009, 0x80010003, 0xA0E400AA, 0x90E40000,  // dp4 r3.x, c170, v0
        0x02000001, 0x800E0003, v2,                      // mov r3.yzw, v2
        0x02000001, 0xE00F0000, r3}},
      {"texture matrix", 2, 0, 1, 4,
       {0x02000001, 0x800F0003, v2,                      // mov r3, v2
        0x03000014, 0x800F0004, r3, 0xA0E400CC,          // m4x4 r4, r3, c204
        0x02000001, 0xE00F0000, 0x80E40004}},            // mov oT0, r4
  };
  for (const TexCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    key() = FfVertexKey{};
    key().texCoordOutputs = 1;
    __glQ7ExcKeySetTexCoordSize(key(), 0, tc.sizeCode);
    __glQ7ExcKeySetTexGen(key(), 0, tc.genCode);
    __glQ7ExcKeySetTexMatrix(key(), 0, tc.matrix);
    const uint32_t bytes = generate();
    ASSERT_GT(bytes, 0u);
    const std::vector<uint32_t> p = program(bytes);
    // version, 3 dcl, m4x4, mov oPos: 1 + 9 + 4 + 3 words; then the set;
    // then mov oD0_sat, v1 and end.
    ASSERT_EQ(p.size(), 17 + tc.tail.size() + 4);
    EXPECT_EQ(std::vector<uint32_t>(p.begin() + 7, p.begin() + 10),
              (std::vector<uint32_t>{0x0200001F, 0x80000005, 0x900F0002}));  // dcl_texcoord0 v2
    EXPECT_EQ(std::vector<uint32_t>(p.begin() + 17, p.end() - 4), tc.tail);
    EXPECT_EQ(entry.outputLayout, tc.layout);
    EXPECT_EQ(entry.inputMap[8], 2);
  }
}

TEST_F(FfVertexProgramTest, InputsInOrderAndCurrentValues) {
  FfVertexKey& k = key();
  k.texCoordOutputs = 0x2A;  // sets 1, 3 and 5
  k.secondaryColor = 1;
  k.fogOutput = 1;
  k.fogSource = 1;
  __glQ7ExcKeySetTexGen(k, 3, 5 | 5 << 3 | 5 << 6);  // normal map: the normal is read
  __glQ7ExcKeySetTexCoordSize(k, 1, 2);
  __glQ7ExcKeySetTexCoordSize(k, 3, 4);  // w from the source
  __glQ7ExcKeySetTexCoordSize(k, 5, 1);
  ASSERT_GT(generate(), 0u);
  // colour v1, normal v2, secondary v3, fog v4, sets 1, 3, 5 v5-v7.
  const int32_t all[kFfInputMapEntries] = {0, -1, 2, 1, 3, 4, -1, -1, -1, 5, -1, 6, -1, 7};
  for (uint32_t a = 0; a < kFfInputMapEntries; ++a)
    EXPECT_EQ(entry.inputMap[a], a < 14 ? all[a] : -1) << "attribute " << a;
  EXPECT_EQ(entry.outputLayout, 2u << 3 | 4u << 9 | 1u << 15);

  // Current values replace colour, normal, secondary colour and sets 0-3;
  // the fog coordinate has no slot and set 5 none either.
  k.currentValueLayout = kFfLayoutNormal | kFfLayoutColor | kFfLayoutSecondary |
                         (kFfLayoutTexCoord0 << 1) | (kFfLayoutTexCoord0 << 3);
  uint32_t bytes = generate();
  ASSERT_GT(bytes, 0u);
  Walk w = walked(bytes);
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(w.inputs, 3u);  // position, fog, set 5
  const int32_t replaced[kFfInputMapEntries] = {0, -1, -1, -1, -1, 1, -1, -1, -1, -1, -1, -1, -1, 2};
  for (uint32_t a = 0; a < kFfInputMapEntries; ++a)
    EXPECT_EQ(entry.inputMap[a], a < 14 ? replaced[a] : -1) << "attribute " << a;
  const std::vector<uint32_t> p = program(bytes);
  for (uint32_t slot : {237u, 238u, 239u, 241u, 243u})
    EXPECT_NE(std::find(p.begin(), p.end(), 0xA0E40000u | slot), p.end()) << "slot " << slot;

  // The application flag turns the replacement off.
  __glOptAppFlag23 = 1;
  bytes = generate();
  w = walked(bytes);
  EXPECT_EQ(w.inputs, 8u);
  EXPECT_EQ(entry.inputMap[3], 1);
}

TEST_F(FfVertexProgramTest, InternalPrograms) {
  hwc->ffVertex.kind = 1;
  hwc->ffVertex.internalCode = kFfInternalAccum;
  uint32_t bytes = generate();
  const std::vector<uint32_t> accum = {
      0xFFFE0200,
      0x0200001F, 0x80000000, 0x900F0000,  // dcl_position0 v0
      0x0200001F, 0x80000005, 0x900F0001,  // dcl_texcoord0 v1
      0x0200001F, 0x80010005, 0x900F0002,  // dcl_texcoord1 v2
      0x02000001, 0xC00F0000, 0x90E40000,  // mov oPos, v0
      0x02000001, 0xE0030000, 0x90E40001,  // mov oT0.xy, v1
      0x02000001, 0xE0030001, 0x90E40002,  // mov oT1.xy, v2
      0x0000FFFF};
  ASSERT_EQ(bytes, accum.size() * 4);
  EXPECT_EQ(program(bytes), accum);
  EXPECT_EQ(entry.outputLayout, 0x12u);
  EXPECT_EQ(entry.internalCode, 1u);
  const uint8_t* keyBytes = reinterpret_cast<const uint8_t*>(&entry.key);
  EXPECT_TRUE(std::all_of(keyBytes, keyBytes + sizeof entry.key, [](uint8_t b) { return b == 0xFF; }));
  for (uint32_t a = 0; a < kFfInputMapEntries; ++a)
    EXPECT_EQ(entry.inputMap[a], a == 0 ? 0 : a == 8 ? 1 : a == 9 ? 2 : -1) << a;

  hwc->ffVertex.internalCode = kFfInternalPassThrough;
  bytes = generate();
  const Walk w = walked(bytes);
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(w.inputs, 15u);
  EXPECT_EQ(entry.outputLayout, 0x924924u);
  const std::vector<std::pair<uint32_t, uint32_t>> outputs = {
      {4, 0}, {4, 2}, {5, 0}, {5, 1}, {5, 2}, {5, 3}, {6, 0}, {6, 1}, {6, 2},
      {6, 3}, {6, 4}, {6, 5}, {6, 6}, {6, 7}, {20, 0}};
  EXPECT_EQ(w.outputs, outputs);
  int32_t map[kFfInputMapEntries];
  std::fill(std::begin(map), std::end(map), -1);
  map[0] = 0, map[3] = 2, map[4] = 3, map[5] = 14;
  for (uint32_t s = 0; s < 8; ++s) map[8 + s] = int32_t(6 + s);
  EXPECT_EQ(std::memcmp(entry.inputMap, map, sizeof map), 0);

  // A code without a program writes none.
  hwc->ffVertex.internalCode = 2;
  EXPECT_EQ(generate(), 0u);
  EXPECT_EQ(entry.internalCode, 2u);
}

// The lights of one class, directional and without specular, front only.
uint32_t countOf(const Walk& w, uint32_t opcode) {
  return uint32_t(std::count(w.opcodes.begin(), w.opcodes.end(), opcode));
}

TEST_F(FfVertexProgramTest, ClassesOfMoreThanFourLightsLoop) {
  FfVertexKey& k = key();
  k.lighting = 1;
  k.litFaces = 1;
  __glQ7ExcKeySetLightCount(k, 0, 4);
  uint32_t bytes = generate();
  Walk w = walked(bytes);
  ASSERT_EQ(w.error, "");
  EXPECT_TRUE(w.defi.empty());
  EXPECT_EQ(countOf(w, 0x1b), 0u);
  EXPECT_EQ(countOf(w, 0x0b), 4u) << "four unrolled copies (max r2.y, r2.x, c18.x)";

  __glQ7ExcKeySetLightCount(k, 0, 5);
  bytes = generate();
  w = walked(bytes);
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(w.defi, (std::vector<uint32_t>{5, 0, 1, 0}));
  EXPECT_EQ(countOf(w, 0x1b), 1u);
  EXPECT_EQ(countOf(w, 0x0b), 1u);
  EXPECT_EQ(w.relativeBases, (std::vector<uint32_t>{34, 74, 66}));
  // loop aL, i0.
  const std::vector<uint32_t> p = program(bytes);
  const auto loop = std::find(p.begin(), p.end(), 0x0200001Bu);
  ASSERT_NE(loop, p.end());
  EXPECT_EQ(loop[1], 0xF0E40800u);
  EXPECT_EQ(loop[2], 0xF0E40000u);

  // Two-sided: the back repeats the loop with the same constant and its own slots.
  k.litFaces = 3;
  __glQ7ExcKeySetLightCount(k, 1, 2);  // and two local lights after the loop's five
  bytes = generate();
  w = walked(bytes);
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(w.defi.size(), 4u);
  EXPECT_EQ(countOf(w, 0x1b), 2u);
  EXPECT_EQ(w.relativeBases, (std::vector<uint32_t>{34, 74, 66, 34, 98, 90}));
  const std::vector<uint32_t> q = program(bytes);
  // The first local light has index 5: add r2, c39, -r1.
  const std::vector<uint32_t> local = {0x03000002, 0x800F0002, 0xA0E40027, 0x81E40001};
  EXPECT_NE(std::search(q.begin(), q.end(), local.begin(), local.end()), q.end());
  std::vector<std::pair<uint32_t, uint32_t>> colours;
  for (auto o : w.outputs)
    if (o.first == 5) colours.push_back(o);
  EXPECT_EQ(colours, (std::vector<std::pair<uint32_t, uint32_t>>{{5, 1}, {5, 0}, {5, 3}, {5, 2}}));
}

TEST_F(FfVertexProgramTest, LitFacesZeroWritesNoColour) {
  key().lighting = 1;
  __glQ7ExcKeySetLightCount(key(), 2, 1);
  const Walk w = walked(generate());
  ASSERT_EQ(w.error, "");
  for (auto o : w.outputs) EXPECT_NE(o.first, 5u);
}

class FfVertexProgramCompile : public qmtest::CurrentContextTest {};

TEST_F(FfVertexProgramCompile, CompilesAndKeepsATokenCopy) {
  FfVertexState& vs = hwc_->ffVertex;
  uint32_t* const savedBuffer = vs.workBuffer;
  const FfVertexKey savedKey = vs.key;
  const uint32_t savedKind = vs.kind;
  const uint8_t savedOption = __glOptFfShaderCache;
  std::vector<uint32_t> work(kWorkWords + 1);
  vs.workBuffer = work.data();
  vs.kind = 0;
  vs.key = FfVertexKey{};
  vs.key.texCoordOutputs = 1;

  for (uint8_t option : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(option));
    __glOptFfShaderCache = option;
    FfVertexCacheEntry entry{};
    const uint32_t bytes = __glQ7ExcGenerateFfVertexProgram(gc_, hwc_, &entry);
    ASSERT_GT(bytes, 0u);
    EXPECT_NE(entry.shader, nullptr);
    if (option) {
      ASSERT_NE(entry.tokenCopy, nullptr);
      EXPECT_EQ(entry.tokenCopyBytes, bytes);
      EXPECT_EQ(std::memcmp(entry.tokenCopy, work.data(), bytes), 0);
      hwc_->head.imports.free(nullptr, entry.tokenCopy);
    } else {
      EXPECT_EQ(entry.tokenCopy, nullptr);
      EXPECT_EQ(entry.tokenCopyBytes, 0u);
    }
    __glQ7ExcDestroyShader(hwc_, entry.shader);
  }
  __glOptFfShaderCache = savedOption;
  vs.workBuffer = savedBuffer;
  vs.key = savedKey;
  vs.kind = savedKind;
}

}  // namespace
