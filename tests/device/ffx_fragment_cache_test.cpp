// The fixed-function fragment program cache and validation: the quick
// check, accumulation programs beside keyed ones, the rebuild after a GLSL
// vertex program replaced another, eviction, and a failed compile that
// skips the draw.
#include <GL/gl.h>

#include "device/draw.h"
#include "device/draw_steps.h"
#include "device/hw_shader.h"
#include "device_gen/device_slot_functions.h"
#include "ffx_fragment_fixture.h"
#include "hwlayer/stage_registers.h"

namespace {

using qmtest::arg;
using qmtest::Env;

const Env kModulate{kFfOpModulate, arg(kFfSrcTexture), arg(kFfSrcPrevious), 0,
                    kFfOpModulate, arg(kFfSrcTexture), arg(kFfSrcPrevious), 0};

class FragmentCache : public qmtest::FragmentBlockTest {
 protected:
  // A distinct key for each n below 2^16.
  void useKey(uint32_t n) {
    f->key = {};
    unit(0, kFfTarget2D, 2, kModulate);
    f->key.coordLayout = (n & 0xFF) << 3 | 2;
    f->key.units[7].env.colorArg0 = n >> 8 & 0x3F;
    f->key.units[7].env.alphaArg0 = n >> 14 & 0x3;
  }
  size_t cached() const {
    size_t n = 0;
    for (const FfFragmentCacheEntry* e = f->cache.mostRecent; e; e = e->older) ++n;
    return n;
  }
};

TEST_F(FragmentCache, UnchangedKeyCompilesNothing) {
  useKey(1);
  ASSERT_EQ(validate(), 1u);
  FfFragmentCacheEntry* e = f->current;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->accumCode, 0u);
  EXPECT_EQ(hwc_->shaderValidation.boundPixel, e->shader);
  const int32_t stamp = f->stamp;
  HwShader* shader = e->shader;
  hwc_->shaderValidation.boundPixel = nullptr;
  EXPECT_EQ(validate(), 1u);
  EXPECT_EQ(f->stamp, stamp) << "nothing generated";
  EXPECT_EQ(f->current, e);
  EXPECT_EQ(e->shader, shader);
  EXPECT_EQ(hwc_->shaderValidation.boundPixel, shader);
}

TEST_F(FragmentCache, AccumulationProgramsBesideTheKeyedOne) {
  useKey(2);
  validate();
  FfFragmentCacheEntry* keyed = f->current;
  ASSERT_NE(keyed, nullptr);
  HwShader* keyedShader = keyed->shader;

  struct Case {
    uint32_t code;
    const char* op;
  } cases[] = {{kFfAccumAccum, "mad_pp oC0, r1, c11.x, r0"},
               {kFfAccumLoad, "mul_pp oC0, r1, c11.x"},
               {kFfAccumMult, "mul_pp oC0, r0, c11.x"},
               {kFfAccumAdd, "add_pp oC0, r0, c11.x"},
               {kFfAccumReturn, "mul_sat_pp oC0, r0, c11.x"}};
  FfFragmentCacheEntry* accum[5];
  for (int i = 0; i < 5; ++i) {
    f->accumMode = 1;
    f->accumCode = cases[i].code;
    const int32_t stamp = f->stamp;
    ASSERT_EQ(validate(), 1u);
    accum[i] = f->current;
    EXPECT_EQ(f->stamp, stamp - 1);
    EXPECT_NE(accum[i], keyed);
    EXPECT_EQ(accum[i]->accumCode, cases[i].code);
    EXPECT_EQ(accum[i]->key.targets, 0xFFFFFFFFu);
    const std::vector<uint32_t> t = tokens();
    std::string text;
    ASSERT_TRUE(qmtest::disassembleSm3(t.data(), t.size(), &text));
    EXPECT_EQ(text, std::string("ps_2_0\ndcl_pp t0.xy\ndcl_pp t1.xy\ndcl_2d_pp s0\ndcl_2d_pp s1\n"
                                "texld_pp r0, t0, s0\ntexld_pp r1, t1, s1\n") +
                        cases[i].op + "\nend");
    // Back to the keyed draw: found again without generating.
    f->accumMode = 0;
    f->accumCode = 0;
    EXPECT_EQ(validate(), 1u);
    EXPECT_EQ(f->current, keyed);
    EXPECT_EQ(f->stamp, stamp - 1);
    EXPECT_EQ(hwc_->shaderValidation.boundPixel, keyedShader);
  }
  // The second operation of a code builds nothing.
  const int32_t stamp = f->stamp;
  f->accumMode = 1;
  f->accumCode = kFfAccumMult;
  validate();
  EXPECT_EQ(f->current, accum[2]);
  EXPECT_EQ(f->stamp, stamp);
}

TEST_F(FragmentCache, KindsNeverMatch) {
  // A keyed entry whose key bytes hash like accumulation code 1, and an
  // accumulation entry in the same bucket: neither is taken for the other.
  f->key = {};
  reinterpret_cast<uint8_t*>(&f->key)[0] = 1;
  validate();
  FfFragmentCacheEntry* keyed = f->current;
  ASSERT_NE(keyed, nullptr);
  f->accumMode = 1;
  f->accumCode = 1;
  validate();
  FfFragmentCacheEntry* accum = f->current;
  ASSERT_NE(accum, nullptr);
  EXPECT_NE(accum, keyed);
  EXPECT_EQ(accum->bucket, keyed->bucket);
  for (uint8_t b : std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&accum->key),
                                        reinterpret_cast<uint8_t*>(&accum->key) + 144))
    EXPECT_EQ(b, 0xFF);
  // Through the lookup itself, past the quick check.
  f->accumMode = 0;
  FfFragmentCacheEntry* got = nullptr;
  EXPECT_EQ(__glQ7ExcFfFragmentCacheLookup(hwc_, f, &got), 1u);
  EXPECT_EQ(got, keyed);
  f->accumMode = 1;
  EXPECT_EQ(__glQ7ExcFfFragmentCacheLookup(hwc_, f, &got), 1u);
  EXPECT_EQ(got, accum);
  // An all-0xFF key is not an accumulation program either.
  f->accumMode = 0;
  std::memset(&f->key, 0xFF, sizeof f->key);
  const size_t before = cached();
  EXPECT_EQ(__glQ7ExcFfFragmentCacheLookup(hwc_, f, &got), 0u);
  EXPECT_NE(got, accum);
  EXPECT_EQ(got->accumCode, 0u);
  EXPECT_EQ(cached(), before + 1);
}

TEST_F(FragmentCache, ReplacedGlslVertexProgramRebuildsInPlace) {
  useKey(3);
  validate();
  FfFragmentCacheEntry* e = f->current;
  ASSERT_NE(e, nullptr);
  HwShader* old = e->shader;
  ASSERT_NE(old, nullptr);
  const uint32_t oldSerial = old->serial;
  const int32_t stamp = f->stamp;
  hwc_->shaderValidation.vertexProgramReplaced = 1;
  EXPECT_EQ(validate(), 1u);
  EXPECT_EQ(hwc_->shaderValidation.vertexProgramReplaced, 0);
  EXPECT_EQ(f->regenerate, 0);
  EXPECT_EQ(f->current, e) << "the same entry";
  EXPECT_EQ(f->stamp, stamp - 1);
  ASSERT_NE(e->shader, nullptr);
  EXPECT_NE(e->shader->serial, oldSerial) << "a new compile";
  EXPECT_EQ(hwc_->shaderValidation.boundPixel, e->shader);
}

TEST_F(FragmentCache, The513thKeyEvictsTheOldest) {
  __glOptFfShaderCache = 0;
  FfFragmentCacheEntry* entries[kFfCacheEntries];
  for (uint32_t n = 0; n < kFfCacheEntries; ++n) {
    useKey(n);
    ASSERT_EQ(validate(), 1u) << n;
    entries[n] = f->current;
  }
  EXPECT_EQ(cached(), kFfCacheEntries);
  EXPECT_EQ(f->cache.freeList, nullptr);
  const uint32_t victimSerial = entries[0]->shader->serial;
  useKey(kFfCacheEntries);
  ASSERT_EQ(validate(), 1u);
  EXPECT_EQ(f->current, entries[0]) << "the oldest entry's storage is reused";
  EXPECT_NE(f->current->shader->serial, victimSerial);
  EXPECT_EQ(cached(), kFfCacheEntries);
  // The first key is gone; the second is still there.
  useKey(1);
  const int32_t stamp = f->stamp;
  validate();
  EXPECT_EQ(f->current, entries[1]);
  EXPECT_EQ(f->stamp, stamp);
  useKey(0);
  validate();
  EXPECT_EQ(f->stamp, stamp - 1);
  // Eviction down to nothing; then one more does nothing.
  while (cached()) __glQ7ExcFfFragmentCacheEvict(hwc_, f);
  EXPECT_EQ(f->current, nullptr);
  EXPECT_EQ(hwc_->shaderValidation.boundPixel, nullptr);
  __glQ7ExcFfFragmentCacheEvict(hwc_, f);
  for (FfFragmentCacheEntry* b : f->cache.buckets) EXPECT_EQ(b, nullptr);
}

TEST_F(FragmentCache, FailedCompileSkipsTheDraw) {
  // A key whose program is never generated: the accumulation code 6 has no
  // program, so the compile fails.
  f->accumMode = 1;
  f->accumCode = 6;
  EXPECT_EQ(validate(), 0u);
  ASSERT_NE(f->current, nullptr);
  EXPECT_EQ(f->current->shader, nullptr);
  EXPECT_EQ(hwc_->shaderValidation.boundPixel, nullptr);
  const int32_t stamp = f->stamp;
  EXPECT_EQ(validate(), 0u) << "not retried";
  EXPECT_EQ(f->stamp, stamp);

  // Through the draw's program step: the draw draws nothing until a key
  // with a shader is current.
  hwc_->draw.vertexMode = kStageModeFixed;
  hwc_->draw.fragmentMode = kStageModeFixed;
  __glQ7ExcChooseEmitter(gc_, hwc_, GL_TRIANGLES);
  f->dirty = 1;
  __glQ7ExcValidateVertexProgram(gc_, hwc_);
  EXPECT_EQ(hwc_->shaderValidation.fragmentShaderMissing, 1);
  EXPECT_EQ(__glDeviceGet<kDevEmitPrimitive>(gc_->deviceTable), &__glQ7ExcEmitNothing);
  f->accumMode = 0;
  f->accumCode = 0;
  useKey(4);
  f->dirty = 1;
  __glQ7ExcChooseEmitter(gc_, hwc_, GL_TRIANGLES);
  __glQ7ExcValidateVertexProgram(gc_, hwc_);
  EXPECT_EQ(hwc_->shaderValidation.fragmentShaderMissing, 0);
  EXPECT_NE(__glDeviceGet<kDevEmitPrimitive>(gc_->deviceTable), &__glQ7ExcEmitNothing);
}

// An assembly or ATI program without a compiled shader (its compile failed)
// draws nothing in either stage, and draws again once a shader is bound.
TEST_F(FragmentCache, AProgramWithoutAShaderSkipsTheDraw) {
  useKey(3);
  ASSERT_EQ(validate(), 1u);
  HwShader* shader = f->current->shader;
  ASSERT_NE(shader, nullptr);
  struct Case {
    uint32_t vertexMode, fragmentMode;
    bool vertexBound, pixelBound, drawn;
  } cases[] = {
      {kStageModeFixed, kStageModeArb, true, false, false},
      {kStageModeFixed, kStageModeLegacy, true, false, false},
      {kStageModeFixed, kStageModeArb, true, true, true},
      {kStageModeArb, kStageModeFixed, false, true, false},
      {kStageModeLegacy, kStageModeFixed, false, true, false},
      {kStageModeArb, kStageModeArb, true, true, true},
  };
  HwShader* const vertex = hwc_->shaderValidation.boundVertex;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vertex mode " << c.vertexMode << ", fragment mode "
                                    << c.fragmentMode);
    hwc_->draw.vertexMode = c.vertexMode;
    hwc_->draw.fragmentMode = c.fragmentMode;
    // A bound stand-in shader for the program stages; the fixed-function
    // stages keep their own.
    hwc_->shaderValidation.boundVertex = c.vertexBound ? (vertex ? vertex : shader) : nullptr;
    hwc_->shaderValidation.boundPixel = c.pixelBound ? shader : nullptr;
    f->dirty = 0;
    hwc_->ffVertex.dirty = 0;
    hwc_->shaderValidation.vertexShaderMissing = 0;
    hwc_->shaderValidation.fragmentShaderMissing = 0;
    __glQ7ExcChooseEmitter(gc_, hwc_, GL_TRIANGLES);
    __glQ7ExcValidateVertexProgram(gc_, hwc_);
    EXPECT_EQ(__glDeviceGet<kDevEmitPrimitive>(gc_->deviceTable) == &__glQ7ExcEmitNothing,
              !c.drawn);
  }
  hwc_->shaderValidation.boundVertex = vertex;
}

}  // namespace
