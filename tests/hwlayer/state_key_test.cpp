// The depth-stencil state key: the early-test table's shape and exact rows,
// the codes the key forms, normalisation, and the register template.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

#include "hwlayer/state_key.h"
#include "platform/hwdevice.h"

namespace {

CilStateKey key(std::initializer_list<CilKeyBit> bits) {
  CilStateKey k{};
  for (CilKeyBit b : bits) cilKeySet(k, b, true);
  return k;
}

uint64_t word(const CilStateKey& k) {
  uint64_t w;
  std::memcpy(&w, k.bytes, 8);
  return w;
}

CilStateKey normalised(CilStateKey k) {
  cilNormalizeStateKey(&k);
  return k;
}

// A device whose early-test options have the option reader's defaults,
// level 1 off.
std::unique_ptr<HwDevice> device() {
  auto d = std::make_unique<HwDevice>();
  *d = HwDevice{};
  d->options.Q7GDW_ZL2Enable = 1;
  d->options.Q7GDW_ZL2ZL3BothEnable = 1;
  d->options.Q7GDW_ZNonOverlapOptEnable = 1;
  d->options.Q7GDW_SNonOverlapOptEnable = 1;
  d->options.Q7GDW_DbNonOverlapOptEnable = 1;
  return d;
}

CilStateTemplate build(const HwDevice* d, const CilStateKey& k, CilEarlyTestLookupFn table = nullptr) {
  CilStateTemplate t{};
  t.key = k;
  if (table)
    cilBuildStateTemplateWithTable(d, &t, table);
  else
    cilBuildStateTemplate(d, &t);
  return t;
}

// --- A producer of keys from depth and stencil state -------------------------

enum Func { kNever, kLess, kEqual, kLequal, kGreater, kNotEqual, kGequal, kAlways };
enum Op { kKeep, kZero, kReplace, kIncr };

struct Face {
  Func func;
  bool maskZero;  // value mask 0
  bool refZero;   // reference AND value mask is 0
  Op fail, depthFail, depthPass;
};

struct State {
  bool depthTest;
  Func depthFunc;
  bool depthMask, bounds, stencilTest;
  Face front, back;
  bool cullFront, cullBack, depthSurface, stencilSurface, depthWritesOff, stencilWritesOff;
};

constexpr CilKeyBit kFrontBits[] = {
    kCilKeyFrontAlwaysPass,    kCilKeyFrontNeverPass, kCilKeyFrontRefZeroLequal, kCilKeyFrontRefZeroGequal,
    kCilKeyFrontFailOp,        kCilKeyFrontDepthPassOp, kCilKeyFrontDepthFailOp, kCilKeyFrontDepthOpsEqual};
constexpr CilKeyBit kBackBits[] = {
    kCilKeyBackAlwaysPass,    kCilKeyBackNeverPass, kCilKeyBackRefZeroLequal, kCilKeyBackRefZeroGequal,
    kCilKeyBackFailOp,        kCilKeyBackDepthPassOp, kCilKeyBackDepthFailOp, kCilKeyBackDepthOpsEqual};

// The face bits, with the operations that can never run pruned first. The
// write masks are left out (255 never): they feed only the control word.
void setFace(CilStateKey& k, const State& s, Face f, bool back) {
  const bool depthLive = s.depthTest && s.depthFunc != kAlways;
  if (depthLive && s.depthFunc == kNever) f.depthPass = kKeep;
  if (!depthLive) f.depthFail = kKeep;
  if (f.func == kAlways) f.fail = kKeep;
  if (f.func == kNever) f.depthFail = f.depthPass = kKeep;
  const bool always =
      f.func == kAlways || (f.maskZero && (f.func == kEqual || f.func == kLequal || f.func == kGequal));
  const bool never = (s.stencilTest && f.func == kNever) ||
                     (f.maskZero && (f.func == kLess || f.func == kGreater || f.func == kNotEqual));
  const CilKeyBit* b = back ? kBackBits : kFrontBits;
  const bool on[] = {always,
                     never,
                     f.refZero && f.func == kLequal,
                     f.refZero && f.func == kGequal,
                     f.fail != kKeep,
                     f.depthPass != kKeep,
                     f.depthFail != kKeep,
                     f.depthPass != kKeep && f.depthFail != kKeep && f.depthPass == f.depthFail};
  for (int i = 0; i < 8; ++i) cilKeySet(k, b[i], on[i]);
}

// The bits of a state other than its faces'.
CilStateKey otherBits(const State& s) {
  CilStateKey k{};
  if (s.depthTest) {
    cilKeySet(k, kCilKeyDepthTest, true);
    cilKeySet(k, kCilKeyDepthAlways, s.depthFunc == kAlways);
    cilKeySet(k, kCilKeyDepthNever, s.depthFunc == kNever);
    cilKeySet(k, kCilKeyDepthEqual, s.depthFunc == kEqual);
    cilKeySet(k, kCilKeyDepthNotEqual, s.depthFunc == kNotEqual);
    cilKeySet(k, kCilKeyDepthWrite, s.depthMask && s.depthFunc != kNever && s.depthFunc != kEqual);
  }
  cilKeySet(k, kCilKeyDepthBounds, s.bounds);
  cilKeySet(k, kCilKeyStencilTest, s.stencilTest);
  cilKeySet(k, kCilKeyCullFront, s.cullFront);
  cilKeySet(k, kCilKeyCullBack, s.cullBack);
  cilKeySet(k, kCilKeyDepthSurface, s.depthSurface);
  cilKeySet(k, kCilKeyStencilSurface, s.stencilSurface);
  cilKeySet(k, kCilKeyDepthWritesOff, s.depthWritesOff);
  cilKeySet(k, kCilKeyStencilWritesOff, s.stencilWritesOff);
  return k;
}

// The bits one face of state s gives the key, alone.
uint64_t faceWord(const State& s, const Face& f, bool back) {
  CilStateKey k{};
  setFace(k, s, f, back);
  return word(k);
}

// Every bit the producer sets has a place of its own, so a state's key is the
// union of its faces' bits and the others.
bool keyBitsApart() {
  CilStateKey all{};
  int count = 0;
  auto add = [&](CilKeyBit b) {
    cilKeySet(all, b, true);
    ++count;
  };
  for (CilKeyBit b : {kCilKeyDepthTest, kCilKeyDepthAlways, kCilKeyDepthNever, kCilKeyDepthEqual,
                      kCilKeyDepthNotEqual, kCilKeyDepthWrite, kCilKeyDepthBounds, kCilKeyStencilTest,
                      kCilKeyCullFront, kCilKeyCullBack, kCilKeyDepthSurface, kCilKeyStencilSurface,
                      kCilKeyDepthWritesOff, kCilKeyStencilWritesOff})
    add(b);
  for (CilKeyBit b : kFrontBits) add(b);
  for (CilKeyBit b : kBackBits) add(b);
  return std::popcount(word(all)) == count;
}

// Every distinct face a producer can form (functions, masks, operations).
std::vector<Face> allFaces() {
  std::vector<Face> faces;
  const bool masks[3][2] = {{true, true}, {false, true}, {false, false}};
  for (int func = kNever; func <= kAlways; ++func)
    for (auto& m : masks)
      for (int fail = kKeep; fail <= kIncr; ++fail)
        for (int df = kKeep; df <= kIncr; ++df)
          for (int dp = kKeep; dp <= kIncr; ++dp)
            faces.push_back({Func(func), m[0], m[1], Op(fail), Op(df), Op(dp)});
  return faces;
}

// Every distinct normalised key of the producible depth and stencil states,
// with the test-mode bits (byte 4, pixel mode, 6.3, 6.5) clear.
const std::vector<CilStateKey>& producibleKeys() {
  static const std::vector<CilStateKey> keys = [] {
    std::unordered_set<uint64_t> seen;
    std::vector<CilStateKey> out;
    uint64_t last = 0;
    bool haveLast = false;
    EXPECT_TRUE(keyBitsApart());
    // Faces giving distinct key bits, per depth function.
    const std::vector<Face> faces = allFaces();
    for (int depthTest = 0; depthTest < 2; ++depthTest)
      for (int func = kNever; func <= kAlways; ++func) {
        if (!depthTest && func != kLess) continue;
        for (int bits = 0; bits < 128; ++bits) {
          State s{};
          s.depthTest = depthTest;
          s.depthFunc = Func(func);
          s.depthMask = bits & 1;
          s.bounds = bits & 2;
          s.stencilTest = bits & 4;
          s.depthSurface = bits & 8;
          s.stencilSurface = bits & 16;
          s.depthWritesOff = bits & 32;
          s.stencilWritesOff = bits & 64;
          // The faces giving distinct front bits, with their front and back bits.
          std::vector<uint64_t> fronts, backs;
          std::unordered_set<uint64_t> faceKeys;
          for (const Face& f : s.stencilTest ? faces : std::vector<Face>{faces[0]}) {
            const uint64_t front = faceWord(s, f, false);
            if (!faceKeys.insert(front).second) continue;
            fronts.push_back(front);
            backs.push_back(faceWord(s, f, true));
          }
          for (int cull = 0; cull < 4; ++cull) {
            State one = s;
            one.cullFront = cull & 1;
            one.cullBack = cull & 2;
            const uint64_t others = word(otherBits(one));
            for (uint64_t front : fronts)
              for (uint64_t back : backs) {
                const uint64_t w = others | front | back;
                CilStateKey k;
                std::memcpy(k.bytes, &w, 8);
                k = normalised(k);
                // Many pairs give the key of the pair before: no lookup for those.
                const uint64_t nw = word(k);
                if (haveLast && nw == last) continue;
                haveLast = true;
                last = nw;
                if (seen.insert(nw).second) out.push_back(k);
              }
          }
        }
      }
    return out;
  }();
  return keys;
}

// --- The early-test table ------------------------------------------------------

TEST(EarlyTestTable, ShapeAndEveryLookupInsideTheArray) {
  ASSERT_EQ(kCilEarlyTestNodeCount, 255u);
  ASSERT_EQ(cilEarlyTestByteCount(), 3168u);
  const CilEarlyTestNode* nodes = cilEarlyTestNodes();
  int previousLast = -1;
  for (uint32_t i = kCilEarlyTestFirstLeaf; i < kCilEarlyTestNodeCount; ++i) {
    const CilEarlyTestNode& leaf = nodes[i];
    SCOPED_TRACE(i);
    EXPECT_LE(leaf.first, leaf.last);
    EXPECT_GT(int(leaf.first), previousLast) << "leaves in code order, without overlap";
    previousLast = leaf.last;
    EXPECT_LT(uint32_t(leaf.split) + leaf.last - leaf.first, cilEarlyTestByteCount());
    EXPECT_EQ(cilEarlyTestLeaf(leaf.first), i);
    EXPECT_EQ(cilEarlyTestLeaf(leaf.last), i);
  }
  // Any 14-bit code, formable or not, is looked up without leaving the
  // array; one outside its leaf gives the no-early-test byte.
  for (uint32_t code = 0; code < (1u << 14); ++code) {
    bool inside = false;
    const uint8_t byte = cilEarlyTestLookup(code, &inside);
    const CilEarlyTestNode& leaf = nodes[cilEarlyTestLeaf(code)];
    ASSERT_EQ(inside, code >= leaf.first && code <= leaf.last) << code;
    if (inside)
      ASSERT_EQ(byte, cilEarlyTestBytes()[code - leaf.first + leaf.split]);
    else
      ASSERT_EQ(byte, kCilEarlyTestOutside);
  }
}

TEST(EarlyTestTable, KnownRowsAndTheStatesThatFormThem) {
  const CilStateKey less = key({kCilKeyDepthTest, kCilKeyDepthSurface});
  CilStateKey lessWrite = less;
  cilKeySet(lessWrite, kCilKeyDepthWrite, true);
  CilStateKey shaded = lessWrite;  // test mode 1: byte 4 non-zero
  cilKeySet(shaded, kCilKeyHwAlphaTest, true);
  CilStateKey pixelMode = lessWrite;  // test mode 2
  cilKeySet(pixelMode, kCilKeyPixelMode0, true);
  CilStateKey stencil = lessWrite;  // general stencil test with a depth-pass operation
  for (CilKeyBit b : {kCilKeyStencilTest, kCilKeyStencilSurface, kCilKeyFrontDepthPassOp,
                      kCilKeyBackDepthPassOp})
    cilKeySet(stencil, b, true);
  const struct {
    CilStateKey key;
    uint32_t code;
    uint8_t byte;
  } rows[] = {
      {CilStateKey{}, 0x0000, 0xA0}, {less, 0x0008, 0xA2},      {lessWrite, 0x0048, 0xA2},
      {shaded, 0x0049, 0xA4},        {pixelMode, 0x004A, 0xA3}, {stencil, 0x04C8, 0xB2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(cilEarlyTestCode(&row.key), row.code);
    bool inside = false;
    EXPECT_EQ(cilEarlyTestLookup(row.code, &inside), row.byte);
    EXPECT_TRUE(inside);
  }
}

TEST(EarlyTestTable, TestModeOfTheCode) {
  const struct {
    bool shaded;
    uint8_t pixelMode;
    bool select, force;
    uint32_t mode;
  } rows[] = {
      {false, 0, false, false, 0}, {false, 1, false, false, 2}, {false, 3, false, false, 2},
      {false, 2, false, false, 3}, {false, 1, true, false, 6},  {false, 0, true, false, 0},
      {false, 0, false, true, 6},  {true, 0, false, false, 1},  {true, 1, false, false, 4},
      {true, 2, false, false, 5},  {true, 2, true, false, 7},   {true, 0, false, true, 7},
  };
  for (const auto& row : rows) {
    CilStateKey k = key({kCilKeyDepthTest, kCilKeyDepthSurface});
    cilKeySet(k, kCilKeyPixelFlag0Bit1, row.shaded);
    k.bytes[kCilKeyPixelModeByte] |= row.pixelMode;
    cilKeySet(k, kCilKeyTestModeSelect, row.select);
    cilKeySet(k, kCilKeyTestModeForce, row.force);
    EXPECT_EQ(cilEarlyTestCode(&k), 0x08u | row.mode)
        << row.shaded << " " << int(row.pixelMode) << " " << row.select << " " << row.force;
  }
}

// Every code a producible key forms, in every test mode, and the
// alternative code of each, lies inside its leaf.
TEST(EarlyTestTable, EveryFormableCodeInsideItsLeaf) {
  std::set<uint32_t> codes;
  std::unordered_set<uint32_t> formed;  // codes whose lookups are already listed
  for (const CilStateKey& k : producibleKeys()) {
    const uint32_t code = cilEarlyTestCode(&k);
    ASSERT_EQ(code & 7, 0u);
    if (!formed.insert(code).second) continue;
    for (uint32_t mode = 0; mode < 8; ++mode) codes.insert(code | mode);
    // A depth-fail operation alone may be looked up as a depth-pass one.
    if (!(code & 0x40) && (code >> 9 & 7) == 1)
      for (uint32_t mode = 0; mode < 8; ++mode) codes.insert((code & ~(1u << 9)) | 1u << 10 | mode);
  }
  EXPECT_GT(codes.size(), 2000u);
  for (uint32_t code : codes) {
    bool inside = false;
    cilEarlyTestLookup(code, &inside);
    EXPECT_TRUE(inside) << std::hex << code;
  }
}

// --- Normalisation -------------------------------------------------------------

TEST(StateKeyNormalise, Cases) {
  const CilStateKey depthLess = key({kCilKeyDepthTest, kCilKeyDepthWrite, kCilKeyDepthSurface});
  const CilStateKey stencilGeneral =
      key({kCilKeyStencilTest, kCilKeyStencilSurface, kCilKeyFrontDepthPassOp, kCilKeyBackFailOp});
  CilStateKey both = depthLess;
  for (int i = 0; i < 8; ++i) both.bytes[i] |= stencilGeneral.bytes[i];
  auto with = [](CilStateKey k, std::initializer_list<CilKeyBit> bits) {
    for (CilKeyBit b : bits) cilKeySet(k, b, true);
    return k;
  };
  const struct {
    const char* name;
    CilStateKey in;
    CilStateKey out;
  } rows[] = {
      {"no depth surface, no stencil test",
       key({kCilKeyDepthTest, kCilKeyDepthWrite, kCilKeyDepthBounds, kCilKeyHwAlphaTest, kCilKeyCullFront,
            kCilKeyFrontDepthPassOp, kCilKeyStencilSurface}),
       CilStateKey{}},
      {"depth surface, depth test off", key({kCilKeyDepthSurface, kCilKeyPixelMode0}), CilStateKey{}},
      {"depth ALWAYS without writes", key({kCilKeyDepthTest, kCilKeyDepthAlways, kCilKeyDepthSurface}),
       CilStateKey{}},
      {"stencil test without a stencil surface", key({kCilKeyStencilTest, kCilKeyFrontFailOp}),
       CilStateKey{}},
      {"both faces culled", with(both, {kCilKeyCullFront, kCilKeyCullBack}), CilStateKey{}},
      {"depth ALWAYS with writes is kept",
       key({kCilKeyDepthTest, kCilKeyDepthAlways, kCilKeyDepthWrite, kCilKeyDepthSurface}),
       key({kCilKeyDepthTest, kCilKeyDepthAlways, kCilKeyDepthWrite, kCilKeyDepthSurface})},
      {"depth NEVER is kept", key({kCilKeyDepthTest, kCilKeyDepthNever, kCilKeyDepthSurface}),
       key({kCilKeyDepthTest, kCilKeyDepthNever, kCilKeyDepthSurface})},
      {"depth NEVER with stencil keeps both parts",
       key({kCilKeyDepthTest, kCilKeyDepthNever, kCilKeyDepthSurface, kCilKeyStencilTest,
            kCilKeyStencilSurface, kCilKeyFrontDepthFailOp}),
       key({kCilKeyDepthTest, kCilKeyDepthNever, kCilKeyDepthSurface, kCilKeyStencilTest,
            kCilKeyStencilSurface, kCilKeyFrontDepthFailOp})},
      {"bounds test alone keeps the depth part", key({kCilKeyDepthBounds, kCilKeyDepthSurface}),
       key({kCilKeyDepthBounds, kCilKeyDepthSurface})},
      {"depth only drops the stencil and culling bits",
       with(depthLess, {kCilKeyStencilTest, kCilKeyFrontFailOp, kCilKeyBackDepthPassOp,
                        kCilKeyBackDepthFailOverwrites, kCilKeyStencilViewControl, kCilKeyCullFront}),
       depthLess},
      {"depth only keeps the pixel and view bits",
       with(depthLess, {kCilKeyPixelMode0, kCilKeyHwAlphaTest, kCilKeyDepthCompressible,
                        kCilKeyTestModeSelect, kCilKeySummaryAdjust}),
       with(depthLess, {kCilKeyPixelMode0, kCilKeyHwAlphaTest, kCilKeyDepthCompressible,
                        kCilKeyTestModeSelect, kCilKeySummaryAdjust})},
      {"suppressed depth writes", with(depthLess, {kCilKeyDepthWritesOff}),
       key({kCilKeyDepthTest, kCilKeyDepthSurface})},
      {"stencil only drops the depth and pixel-mode bits",
       with(stencilGeneral, {kCilKeyDepthTest, kCilKeyDepthEqual, kCilKeyPixelMode0, kCilKeyTestModeSelect,
                             kCilKeyCullBack, kCilKeyDepthCompressible}),
       with(stencilGeneral, {kCilKeyCullBack})},
      {"stencil only keeps the bounds bit", with(stencilGeneral, {kCilKeyDepthBounds}),
       with(stencilGeneral, {kCilKeyDepthBounds})},
      {"suppressed stencil writes keep the pass classes",
       with(both, {kCilKeyStencilWritesOff, kCilKeyFrontAlwaysPass, kCilKeyFrontDepthFailOp,
                   kCilKeyFrontDepthOpsEqual, kCilKeyFrontFailOverwrites, kCilKeyBackNeverPass,
                   kCilKeyBackDepthOpsEqual, kCilKeyBackDepthPassOverwrites}),
       key({kCilKeyDepthTest, kCilKeyDepthWrite, kCilKeyDepthSurface, kCilKeyStencilTest,
            kCilKeyStencilSurface, kCilKeyFrontAlwaysPass, kCilKeyFrontDepthOpsEqual, kCilKeyBackNeverPass,
            kCilKeyBackDepthOpsEqual})},
      {"suppressed depth writes with stencil", with(both, {kCilKeyDepthWritesOff}),
       [&] {
         CilStateKey k = both;
         cilKeySet(k, kCilKeyDepthWrite, false);
         return k;
       }()},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(word(normalised(row.in)), word(row.out)) << row.name;
    EXPECT_EQ(word(normalised(row.out)), word(row.out)) << row.name << ": normalising twice";
  }
}

// Bits a used part does not read never tell two normalised keys apart, so
// such states share one template.
TEST(StateKeyNormalise, IgnoredBitsShareOneKey) {
  CilStateKey depthOnly = key({kCilKeyDepthTest, kCilKeyDepthSurface});
  // Stencil test without a stencil surface, or a stencil surface without
  // the test.
  for (CilKeyBit stencil : {kCilKeyStencilTest, kCilKeyStencilSurface}) {
    CilStateKey noisy = depthOnly;
    noisy.bytes[1] = 0xFF;
    noisy.bytes[2] = 0xFF;
    noisy.bytes[3] = 0x3F;
    for (CilKeyBit b : {stencil, kCilKeyCullBack, kCilKeyStencilViewControl}) cilKeySet(noisy, b, true);
    EXPECT_EQ(word(normalised(noisy)), word(normalised(depthOnly)));
  }
  // No depth or stencil part: anything else is dropped.
  CilStateKey off{};
  for (int i = 1; i < 8; ++i) off.bytes[i] = 0xFF;
  cilKeySet(off, kCilKeyDepthSurface, false);
  EXPECT_EQ(word(normalised(off)), 0u);
}

// --- The template --------------------------------------------------------------

// Invariants of every producible key's template: the packets' headers and
// masks, packet 3 and the count following summary0 bit 6, packet 2 from
// summary1.
TEST(StateTemplate, PacketsOfEveryFormableKey) {
  auto d = device();
  const uint32_t headers[4][2] = {
      {0x31001008, 0xF37FFFFF}, {0x31001004, 0x70}, {0x31000C08, 0x04}, {0x31001014, 0x1E}};
  for (uint32_t zl1 : {0u, 0x40000000u}) {
    d->options.Q7GDW_ZL1Enable = zl1;
    for (CilStateKey k : producibleKeys()) {
      cilKeySet(k, kCilKeyDepthCompressible, true);
      const CilStateTemplate t = build(d.get(), k);
      for (int p = 0; p < 4; ++p) {
        ASSERT_EQ(t.packets[3 * p], headers[p][0]);
        ASSERT_EQ(t.packets[3 * p + 2], headers[p][1]);
      }
      const bool long_ = t.summary0 & 0x40;
      ASSERT_EQ(t.count, long_ ? 12u : 9u);
      ASSERT_EQ(t.packets[7], long_ ? 0u : 4u);
      ASSERT_EQ(t.packets[1] & ~0xF37FFFFFu, 0u);
      ASSERT_EQ(t.packets[1] & 3u, uint32_t(~t.summary0 >> 6 & 3));
      const uint8_t r = t.summary1;
      ASSERT_EQ(t.packets[4], uint32_t((r >> 5 & 1) << 4 | ((r & 5) != 0) << 5 | (r >> 1 & 1) << 6));
      if (!zl1 || !long_) {
        ASSERT_EQ(t.packets[10], 0u);
      }
    }
  }
}

TEST(StateTemplate, ControlWordsByHand) {
  auto d = device();
  const CilStateKey lessWrite = key({kCilKeyDepthTest, kCilKeyDepthWrite, kCilKeyDepthSurface});
  const CilStateKey stencil =
      key({kCilKeyDepthTest, kCilKeyDepthWrite, kCilKeyDepthSurface, kCilKeyStencilTest, kCilKeyStencilSurface,
           kCilKeyFrontDepthPassOp, kCilKeyFrontDepthPassOverwrites, kCilKeyBackDepthPassOp,
           kCilKeyBackDepthPassOverwrites});
  CilStateKey level1 = lessWrite;
  cilKeySet(level1, kCilKeyDepthCompressible, true);
  const struct {
    const char* name;
    CilStateKey key;
    uint32_t zl1;
    uint32_t count, control, packet4;
    uint8_t summary0, summary1;
    CilStateKey canonical;
  } rows[] = {
      {"nothing", CilStateKey{}, 0, 9, 0xF0600003, 0, 0x00, 0x00, CilStateKey{}},
      {"depth LESS with writes", lessWrite, 0, 12, 0xC06007C2, 0, 0x41, 0x00, lessWrite},
      {"depth LESS with writes, level 1", level1, 0x40000000, 12, 0xC06007DA, 0, 0x41, 0x18, level1},
      {"level 1 off without a compressible depth surface", lessWrite, 0x40000000, 12, 0xC06007C2, 0, 0x41,
       0x00, lessWrite},
      {"depth and stencil with depth-pass operations", stencil, 0, 12, 0x0060FFC0, 0, 0xC5, 0x00,
       key({kCilKeyDepthTest, kCilKeyDepthWrite, kCilKeyDepthSurface, kCilKeyStencilTest,
            kCilKeyStencilSurface, kCilKeyFrontDepthPassOp})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    d->options.Q7GDW_ZL1Enable = row.zl1;
    const CilStateTemplate t = build(d.get(), normalised(row.key));
    EXPECT_EQ(t.count, row.count);
    EXPECT_EQ(t.packets[1], row.control);
    EXPECT_EQ(t.packets[10], row.packet4);
    EXPECT_EQ(t.summary0, row.summary0);
    EXPECT_EQ(t.summary1, row.summary1);
    EXPECT_EQ(word(t.key), word(row.canonical));
  }
}

// The stencil-only key's canonical form and the parts of its control word
// that come from the key alone: the overwrite bits of faces that can fail
// are dropped, the back face folds into the front, and neither face has a
// live fail or depth-fail operation.
TEST(StateTemplate, StencilOnlyCanonicalForm) {
  auto d = device();
  const CilStateKey k = normalised(
      key({kCilKeyStencilTest, kCilKeyStencilSurface, kCilKeyFrontDepthPassOp, kCilKeyFrontDepthPassOverwrites,
           kCilKeyBackDepthPassOp, kCilKeyBackDepthPassOverwrites}));
  EXPECT_EQ(cilEarlyTestCode(&k), 0x480u);
  const CilStateTemplate t = build(d.get(), k);
  EXPECT_EQ(word(t.key), word(key({kCilKeyStencilTest, kCilKeyStencilSurface, kCilKeyFrontDepthPassOp})));
  EXPECT_EQ(t.packets[1] & (3u << 21), 3u << 21);
  EXPECT_EQ(t.packets[1] & (1u << 25), 0u);
  // A live back depth-fail operation clears the back flag; folded into the
  // front it makes the front's stencil operations non-empty.
  CilStateKey failing = k;
  cilKeySet(failing, kCilKeyDepthTest, false);
  cilKeySet(failing, kCilKeyBackDepthFailOp, true);
  const CilStateTemplate f = build(d.get(), failing);
  EXPECT_EQ(f.packets[1] >> 21 & 3u, 1u);
  EXPECT_TRUE(cilKeyHas(f.key, kCilKeyFrontDepthFailOp));
  // With the front face culled the back face replaces it.
  CilStateKey culled = failing;
  cilKeySet(culled, kCilKeyCullFront, true);
  cilKeySet(culled, kCilKeyBackAlwaysPass, true);
  cilKeySet(culled, kCilKeyBackFailOp, true);  // cannot run when the test always passes
  const CilStateTemplate c = build(d.get(), culled);
  EXPECT_TRUE(cilKeyHas(c.key, kCilKeyFrontAlwaysPass));
  EXPECT_TRUE(cilKeyHas(c.key, kCilKeyFrontDepthPassOp));
  EXPECT_TRUE(cilKeyHas(c.key, kCilKeyFrontDepthFailOp));
  EXPECT_FALSE(cilKeyHas(c.key, kCilKeyFrontFailOp));
  EXPECT_EQ(c.key.bytes[2] & 0xF8, 0) << "back bits cleared";
  EXPECT_EQ(c.key.bytes[3] & 0x0F, 0);
}

uint8_t gTableByte;
uint8_t constantTable(uint32_t) { return gTableByte; }

// The table byte decoded under the level options.
TEST(StateTemplate, OptionRulesOfTheDecode) {
  struct Options {
    uint32_t zl2, force, both, z, s, db;
  };
  const Options defaults{1, 0, 1, 1, 1, 1};
  const struct {
    uint8_t byte;
    Options o;
    uint8_t summary0, summary1;
  } rows[] = {
      {0xA0, defaults, 0x00, 0x00},                // no early test
      {0xA2, defaults, 0x41, 0x00},                // depth in level 2
      {0xA3, defaults, 0x42, 0x00},                // depth in level 3
      {0xA4, defaults, 0x43, 0x00},                // both levels kept
      {0xA4, {1, 0, 0, 1, 1, 1}, 0x42, 0x00},      // neither option: level 3 only
      {0xA2, {0, 0, 1, 1, 1, 1}, 0x43, 0x00},      // no level 2: level 3 too
      {0xA3, {1, 1, 1, 1, 1, 1}, 0x43, 0x00},      // forced level 2
      {0xA5, defaults, 0x43, 0x01},                // non-overlap candidate kept
      {0xA5, {1, 0, 1, 0, 1, 1}, 0x42, 0x00},      // without the depth option
      {0xA5, {1, 0, 0, 1, 1, 1}, 0x42, 0x00},      // candidates dropped
      {0xA5, {0, 0, 1, 1, 1, 1}, 0x43, 0x00},      //
      {0x2C, defaults, 0xCF, 0x02},                // stencil candidate
      {0x2C, {1, 0, 1, 1, 0, 1}, 0xCB, 0x00},      // without the stencil option
      {0x2C, {1, 0, 1, 0, 1, 0}, 0xCF, 0x02},      // other options do not matter
      {0x1C, defaults, 0xFB, 0x04},                // third-unit candidate
      {0x1C, {1, 0, 1, 1, 1, 0}, 0xEB, 0x00},      // without the third option
      {0xB2, defaults, 0xC5, 0x00},                // depth and stencil in level 2
      {0xBA, defaults, 0xC9, 0x00},                // stencil in level 3
  };
  auto d = device();
  const CilStateKey k = key({kCilKeyDepthTest, kCilKeyDepthSurface});
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(row.byte) << " " << row.o.zl2 << row.o.force
                                      << row.o.both << row.o.z << row.o.s << row.o.db);
    d->options.Q7GDW_ZL2Enable = row.o.zl2;
    d->options.Q7GDW_ForceZL2 = row.o.force;
    d->options.Q7GDW_ZL2ZL3BothEnable = row.o.both;
    d->options.Q7GDW_ZNonOverlapOptEnable = row.o.z;
    d->options.Q7GDW_SNonOverlapOptEnable = row.o.s;
    d->options.Q7GDW_DbNonOverlapOptEnable = row.o.db;
    gTableByte = row.byte;
    const CilStateTemplate t = build(d.get(), k, constantTable);
    EXPECT_EQ(t.summary0, row.summary0);
    EXPECT_EQ(t.summary1, row.summary1);
  }
}

TEST(StateTemplate, SummaryAdjustment) {
  auto d = device();
  CilStateKey k = key({kCilKeyDepthTest, kCilKeyDepthSurface, kCilKeySummaryAdjust});
  const struct {
    uint8_t byte, summary0;
  } rows[] = {
      {0xA4, 0x41},  // depth in both levels: level 2 only
      {0xBA, 0xC9},  // stencil in level 3: unchanged
      {0x0C, 0xD9},  // all three in both levels: depth and third unit level 2, stencil level 3
  };
  for (const auto& row : rows) {
    gTableByte = row.byte;
    EXPECT_EQ(build(d.get(), k, constantTable).summary0, row.summary0) << std::hex << int(row.byte);
  }
}

// A depth-fail operation alone, without depth writes, is looked up again as
// a depth-pass operation; the second code is taken when it places depth in
// level 2 and stencil in level 3 without non-overlap candidates.
uint8_t gAltByte;
uint8_t altTable(uint32_t code) {
  if (code == 0x288) return 0x3B;  // depth and stencil in level 3
  if (code == 0x488) return gAltByte;
  return 0xA0;
}

TEST(StateTemplate, AlternativeCode) {
  auto d = device();
  const CilStateKey base = normalised(key({kCilKeyDepthTest, kCilKeyDepthSurface, kCilKeyStencilTest,
                                           kCilKeyStencilSurface, kCilKeyFrontDepthFailOp}));
  ASSERT_EQ(cilEarlyTestCode(&base), 0x288u);
  CilStateKey primaryOnly = base;
  cilKeySet(primaryOnly, kCilKeyPrimaryCodeOnly, true);
  CilStateKey writes = base;
  cilKeySet(writes, kCilKeyDepthWrite, true);
  const struct {
    const char* name;
    CilStateKey key;
    uint8_t altByte;
    uint8_t summary0, summary1;
  } rows[] = {
      {"taken", base, 0x3A, 0xC9, 0x20},
      {"second code without depth in level 2", base, 0x3B, 0xCA, 0x00},
      {"second code with a candidate", base, 0x2A, 0xCA, 0x00},
      {"held to the primary code", primaryOnly, 0x3A, 0xCA, 0x00},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    gAltByte = row.altByte;
    const CilStateTemplate t = build(d.get(), row.key, altTable);
    EXPECT_EQ(t.summary0, row.summary0);
    EXPECT_EQ(t.summary1, row.summary1);
    EXPECT_EQ(t.packets[4], row.summary1 & 0x20 ? 0x10u : 0u);
  }
  // Depth writes change the code itself; the alternative is not looked up.
  gAltByte = 0x3A;
  EXPECT_EQ(build(d.get(), writes, altTable).summary1 & 0x20, 0);
}

}  // namespace
