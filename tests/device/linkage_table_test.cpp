// The linkage of a model-4 shader with a model-3 one: the newer side's
// signature rows carry the fixed semantics while the linkage is built and
// are restored afterwards; without memory for the copy nothing is rewritten.
#include "device/linkage_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "device/hwcontext.h"
#include "hwlayer/context_state.h"
#include "hwlayer/linkage.h"
#include "shaderbackend/compiled_shader.h"

namespace {

constexpr uint32_t kUsed = kScSignatureUsed;

// While set, testMalloc returns null before it counts anything, so a refused allocation leaves
// gLive unchanged. SetUp clears the flag, so a test has to raise it after SetUp has run.
bool gFailAlloc = false;
int gLive = 0;
void* testMalloc(void*, size_t n) {
  if (gFailAlloc) return nullptr;
  ++gLive;
  return malloc(n);
}
// Freeing null isn't counted, which keeps gLive equal to the blocks still held. TearDown expects
// zero, so a signature copy that is dropped without being freed fails the test.
void testFree(void*, void* p) {
  if (p) --gLive;
  free(p);
}

class LinkageTable : public ::testing::Test {
 protected:
  // Builds all the state from scratch, because MixedModelsLinkThroughTheFixedSemantics also calls
  // it by hand between its cases. The zeroed context starts with no saved signature, and the
  // default pair is a model-4 vertex shader with a model-3 pixel shader.
  void SetUp() override {
    gFailAlloc = false;
    gLive = 0;
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    hwc->head.imports.malloc = testMalloc;
    hwc->head.imports.free = testFree;
    vs = fresh(kScProgramVertex, 0xFFFE0300u, 4);
    ps = fresh(kScProgramPixel, 0xFFFF0300u, 3);
    CilFixedShaderTemplate t;
    memset(&t, 0, sizeof t);
    cilInitFixedShaderTemplate(&hwc->head.device, &t);
    memset(&rec, 0, sizeof rec);
    rec.block = t.linkage;
    rec.key.keyWord = 3 << kCilLinkKeyPrimitiveShift;
    memset(&rq, 0, sizeof rq);
    rq.vertex = vs.get();
    rq.pixel = ps.get();
    rq.record = &rec;
    rq.pixelSpecialInput = kCilNoSpecialInput;
  }
  void TearDown() override {
    EXPECT_EQ(hwc->savedLinkageSignature, nullptr);
    EXPECT_EQ(gLive, 0);
    free(hwc);
  }
  static std::unique_ptr<ScCompiledShader> fresh(uint32_t type, uint32_t token, uint32_t model) {
    auto s = std::make_unique<ScCompiledShader>();
    // Clears the object's bytes, padding included, because the tests compare whole shaders with
    // memcmp.
    memset(s.get(), 0, sizeof *s);
    s->programType = type;
    s->versionToken = token;
    s->shaderModel = model;
    return s;
  }

  HwContext* hwc = nullptr;
  std::unique_ptr<ScCompiledShader> vs, ps;
  CilLinkageRecord rec;
  CilLinkageRequest rq;
};

TEST_F(LinkageTable, RewritesUsedEntriesFromTheSideTableAndRestores) {
  // Expected semantics by signature row: the v pair when the vertex outputs are rewritten, the p
  // pair when the pixel inputs are. The two sides differ in rows 6 and 7; row 7, for instance,
  // becomes (4, 0) on the vertex side and (19, 1) on the pixel side.
  struct Row {
    uint32_t row, vUsage, vIndex, pUsage, pIndex;
  } rows[] = {
      {0, 0, 0, 0, 0},   {1, 10, 0, 10, 0}, {4, 10, 3, 10, 3}, {5, 6, 0, 6, 0},
      {6, 20, 0, 19, 0}, {7, 4, 0, 19, 1},  {8, 5, 0, 5, 0},   {15, 5, 7, 5, 7},
  };
  for (uint32_t vertexNewer = 0; vertexNewer < 2; ++vertexNewer) {
    ScCompiledShader* side = vertexNewer ? vs.get() : ps.get();
    ScSignatureEntry (*sig)[kScComponents] =
        vertexNewer ? side->outputSignature : side->inputSignature;
    // Fills one row more than the 16 that get rewritten, so that row 16 shows an overrun.
    for (uint32_t r = 0; r < 17; ++r) {
      sig[r][0] = scSignatureEntry(kUsed, 40, 9, 4 * r);
      sig[r][1] = scSignatureEntry(0, 41, 8, 4 * r + 1);  // not used: keeps its semantics
    }
    ScCompiledShader before = *side;
    ASSERT_EQ(__glQ7ExcAllocLinkageTable(hwc, vs.get(), ps.get(), vertexNewer, 0), 1u);
    ASSERT_NE(hwc->savedLinkageSignature, nullptr);
    for (const Row& r : rows) {
      SCOPED_TRACE(vertexNewer * 100 + r.row);
      EXPECT_EQ(sig[r.row][0].usage, vertexNewer ? r.vUsage : r.pUsage);
      EXPECT_EQ(sig[r.row][0].usageIndex, vertexNewer ? r.vIndex : r.pIndex);
      EXPECT_EQ(sig[r.row][0].location, 4 * r.row);
      EXPECT_EQ(sig[r.row][1].usage, 41u);
      EXPECT_EQ(sig[r.row][1].usageIndex, 8u);
    }
    EXPECT_EQ(sig[16][0].usage, 40u);  // beyond the 16 rows
    __glQ7ExcStoreLinkageTable(hwc, vs.get(), ps.get(), vertexNewer);
    EXPECT_EQ(hwc->savedLinkageSignature, nullptr);
    EXPECT_EQ(memcmp(&before, side, sizeof before), 0);
  }
}

TEST_F(LinkageTable, MixedModelsLinkThroughTheFixedSemantics) {
  struct Case {
    uint32_t vsModel, psModel;
    bool failAlloc;
    uint8_t map0;  // the pixel input (5, 0) at location 0
  } cases[] = {
      {4, 3, false, 8},     // vertex row 8 reads as (5, 0)
      {3, 4, false, 0x20},  // pixel row 0 reads as position: not written either
      {4, 4, false, 0x21},  // same side: linked directly
      {4, 3, true, 0x21},   // no copy: linked from the signatures as they are
  };
  for (const Case& c : cases) {
    // The first case uses the state gtest's own SetUp made. Later ones must pair TearDown with
    // SetUp, since TearDown frees hwc.
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    vs->shaderModel = c.vsModel;
    ps->shaderModel = c.psModel;
    // Usage 70 never matches the pixel input (5, 0) by itself. The match comes about only when row
    // 8 is rewritten to (5, 0) for the duration of the build; otherwise map[0] shows that no
    // output was found.
    for (uint32_t r = 8; r < 16; ++r) vs->outputSignature[r][0] = scSignatureEntry(kUsed, 70, r, 4 * r);
    ps->inputSignature[0][0] = scSignatureEntry(kUsed, 5, 0, 0);
    const ScCompiledShader vsBefore = *vs, psBefore = *ps;
    gFailAlloc = c.failAlloc;
    __glQ7ExcBuildLinkageRecord(hwc, &rq);
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(rec.map[0], c.map0);
    EXPECT_EQ(memcmp(&vsBefore, vs.get(), sizeof vsBefore), 0);
    EXPECT_EQ(memcmp(&psBefore, ps.get(), sizeof psBefore), 0);
    EXPECT_EQ(hwc->savedLinkageSignature, nullptr);
  }
}

TEST_F(LinkageTable, NothingToRestoreWithoutACopy) {
  vs->outputSignature[8][0] = scSignatureEntry(kUsed, 70, 1, 32);
  gFailAlloc = true;
  EXPECT_EQ(__glQ7ExcAllocLinkageTable(hwc, vs.get(), ps.get(), 1, 0), 0u);
  EXPECT_EQ(hwc->savedLinkageSignature, nullptr);
  EXPECT_EQ(vs->outputSignature[8][0].usage, 70u);
  // With no saved copy the restore has to be a no-op, so callers may pair it with an allocation
  // that returned 0.
  __glQ7ExcStoreLinkageTable(hwc, vs.get(), ps.get(), 1);
  EXPECT_EQ(vs->outputSignature[8][0].usage, 70u);
  // A missing shader on the rewritten side is left alone.
  gFailAlloc = false;
  EXPECT_EQ(__glQ7ExcAllocLinkageTable(hwc, nullptr, ps.get(), 1, 0), 0u);
  EXPECT_EQ(hwc->savedLinkageSignature, nullptr);
}

}  // namespace
