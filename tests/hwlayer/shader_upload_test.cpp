// Shader code in video memory over the stand-in's command manager: the code
// upload with its range packets (in the stream, or copied by the CPU while
// the platform library is loaded), the patched variants of a shader object
// with their eviction, the immediate constant buffer and the release of a
// program's memory.
#include "hwlayer/shader_upload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <deque>
#include <thread>
#include <vector>

#include "../platform/os_test_support.h"
#include "cs_decoder.h"
#include "fence_fixture.h"
#include "hwlayer/engine2d.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/shader_buffers.h"
#include "platform/containers.h"
#include "platform/os.h"
#include "shaderbackend/stage_patch.h"

namespace {

constexpr const char* kVmiChildEnv = "QM_HW_VMI_CHILD";

// Frees through the host the way the back end's buffers are freed.
int g_hostFrees = 0;
uint32_t hostFree(void* p) {
  ++g_hostFrees;
  free(p);
  return 0;
}

uint32_t hostAlloc(uint32_t bytes, uint32_t, void** out) {
  *out = calloc(1, bytes ? bytes : 1);
  return *out ? 0 : 1;
}

uint8_t* hostCode(uint32_t bytes, uint8_t seed) {
  uint8_t* code = static_cast<uint8_t*>(malloc(bytes));
  for (uint32_t i = 0; i < bytes; ++i) code[i] = uint8_t(seed + i);
  return code;
}

// The data the inline writes of the packets carry into the allocation of
// `handle`, in order.
std::vector<uint8_t> inlineBytes(const std::vector<CsPacket>& packets, uint32_t handle) {
  std::vector<uint8_t> out;
  for (const Cs2d* p : csFind<Cs2d>(packets)) {
    if (!p->destination.patch || p->destination.patch->handle != handle) continue;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(p->data.data());
    out.insert(out.end(), b, b + 4 * p->data.size());
  }
  return out;
}

class ShaderCode : public synctest::StandinDevice {
 protected:
  void SetUp() override {
    StandinDevice::SetUp();
    cilRegisterDeviceSetup();
    __glQ7InitStageRecords(dev.get());
    cilInit2dTemplates(dev.get());
    dev->hw.dwordsAvailable = 8192;  // a begun buffer of 32 KiB
    objects_ = qmStandinObjectCount();
    host.free = hostFree;
    host.alloc = hostAlloc;
    g_hostFrees = 0;
  }
  void TearDown() override {
    for (ScCompiledShader& v : loose_) release(&v);
    if (shader.variants) {
      KeyedArray* a = shader.variants;
      for (uint32_t i = 0; i < a->capacity; ++i)
        if (!(a->slots[i].link & kKeyedArrayFreeBit))
          release(static_cast<ScCompiledShader*>(__glQ7ArrayElement(a, i)));
      __glQ7ArrayDestroy(shader.variants);
    }
    cilFreeShaderObjectMemory(dev.get(), &host, &state);
    cmFlush(cm_, 0);
    EXPECT_EQ(qmStandinObjectCount(), objects_);
    StandinDevice::TearDown();
  }
  void release(ScCompiledShader* v) {
    if (v->code) hostFree(const_cast<uint8_t*>(v->code));
    v->code = nullptr;
    if (v->codeAllocation.allocation) mmFreeResource(dev.get(), &v->codeAllocation);
  }

  // A compiled variant of `bytes` bytes of code as the current variant of
  // the state, of the given program type.
  ScCompiledShader* variant(uint32_t programType, uint32_t bytes) {
    loose_.push_back({});
    ScCompiledShader* v = &loose_.back();
    v->programType = programType;
    v->code = hostCode(bytes, 0x40);
    v->codeLength = bytes;
    v->codePair[0] = 0xC0DE0001u;
    v->codePair[1] = 0xC0DE0002u;
    state.versionWord = programType << 16 | 0x0200;
    state.currentVariant = v;
    return v;
  }

  std::vector<uint8_t> objectBytes(const MmMemoryFields& m, uint32_t size) {
    std::vector<uint8_t> out(size);
    EXPECT_NE(m.allocation, nullptr);
    if (m.allocation) {
      EXPECT_EQ(qmStandinReadObject(mmGetAllocationHandle(m.allocation), 0, out.data(), size), 1);
    }
    return out;
  }

  std::vector<CsPacket> decodeFlush() {
    const int before = qmStandinSubmissionCount();
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
    std::vector<CsPacket> out = csDecodeAll(before);
    EXPECT_EQ(csProblems(out), "") << csDump(out);
    return out;
  }

  // The shader object over a variant array of `flags`, variant 0 in it.
  void makeObject(uint32_t keyBytes, uint32_t flags) {
    shader.compileState = &state;
    shader.serial = 77;
    shader.currentVariant = -1;
    shader.variants = __glQ7ArrayCreate(sizeof(ScCompiledShader), keyBytes, 4, 1, flags);
    ASSERT_NE(shader.variants, nullptr);
    std::vector<uint8_t> key(keyBytes, 0);
    uint32_t index = 99;
    __glQ7ArrayLookup(shader.variants, key.data(), &index);
    __glQ7ArrayUnlock(shader.variants);
    ASSERT_EQ(index, 0u);
    auto* v0 = static_cast<ScCompiledShader*>(__glQ7ArrayElement(shader.variants, 0));
    v0->code = hostCode(64, 0);
    v0->codeLength = 64;
    state.versionWord = kScProgramVertex << 16 | 0x0200;
  }

  ScCompileState state{};
  ScHost host{};
  HwShader shader{};
  std::deque<ScCompiledShader> loose_;
  int objects_ = 0;
};

// The code reaches its allocation (type = the stage's code type, 8 bytes
// more than the code), the stage's code range and the generic range cover it
// with relocations 66 and 67, the upload is fenced, and the code pair lands
// in the stage's words of the variant block; with or without a cursor.
TEST_F(ShaderCode, UploadWritesCodeRangesAndCodePair) {
  struct Case {
    uint32_t programType, bytes;
    bool cursor;
    uint32_t rangeHeader, allocationType, pairWord;
  } cases[] = {
      {kScProgramVertex, 256, false, 0xD8D01000u, 6, 5},
      {kScProgramPixel, 96, true, 0xD9201000u, 36, 11},
      {kScProgramGeometry, 40, false, 0xD8E01000u, 24, 5},
      {kScProgramCompute, 16, true, 0xD8D01000u, 51, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.programType);
    ScCompiledShader* v = variant(c.programType, c.bytes);
    if (c.cursor) {
      run([&](uint32_t** p) { EXPECT_EQ(cilUploadShaderCode(dev.get(), &state, p), 0); });
    } else {
      EXPECT_EQ(cilUploadShaderCode(dev.get(), &state, nullptr), 0);
      EXPECT_EQ(dev->submitMode, 1u);
    }
    EXPECT_EQ(v->codeAllocation.kind, c.allocationType);
    EXPECT_GE(v->codeAllocation.size, c.bytes + 8);
    EXPECT_EQ(v->stageBlock[c.pairWord], 0xC0DE0001u);
    EXPECT_EQ(v->stageBlock[c.pairWord + 1], 0xC0DE0002u);
    const auto packets = decodeFlush();
    const uint32_t handle = mmGetAllocationHandle(v->codeAllocation.allocation);
    EXPECT_EQ(inlineBytes(packets, handle), std::vector<uint8_t>(v->code, v->code + c.bytes));
    const auto ranges = csFind<CsRange>(packets);
    ASSERT_EQ(ranges.size(), 2u) << csDump(packets);
    EXPECT_EQ(ranges[0]->header, c.rangeHeader);
    EXPECT_EQ(ranges[1]->header, 0xDAA00000u);
    for (const CsRange* r : ranges) {
      EXPECT_EQ(r->start, uint32_t(mmGetAllocationAddress(v->codeAllocation.allocation)));
      EXPECT_EQ(r->end, r->start + c.bytes + 255);  // 256 bytes: start + 511
      ASSERT_TRUE(r->startPatch && r->endPatch);
      EXPECT_EQ(r->startPatch->type, 66u);
      EXPECT_EQ(r->startPatch->offset, 0u);
      EXPECT_EQ(r->startPatch->handle, handle);
      EXPECT_EQ(r->endPatch->type, 67u);
      EXPECT_EQ(r->endPatch->offset, c.bytes + 255);
    }
    EXPECT_EQ(csFind<CsFenceWrite>(packets).size(), 1u) << csDump(packets);
  }
}

// An allocated variant that is not marked for upload writes nothing but
// still gets its code pair; the mark makes every call upload again.
TEST_F(ShaderCode, UploadOnlyWhenNewOrMarked) {
  ScCompiledShader* v = variant(kScProgramVertex, 64);
  ASSERT_EQ(cilUploadShaderCode(dev.get(), &state, nullptr), 0);
  decodeFlush();
  v->codePair[0] = 0x11111111u;
  v->stageBlock[5] = 0;
  ASSERT_EQ(cilUploadShaderCode(dev.get(), &state, nullptr), 0);
  EXPECT_EQ(v->stageBlock[5], 0x11111111u);
  EXPECT_TRUE(decodeFlush().empty());

  v->uploadNeeded = 1;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(cilUploadShaderCode(dev.get(), &state, nullptr), 0);
    const auto packets = decodeFlush();
    EXPECT_EQ(csFind<CsRange>(packets).size(), 2u);
  }
  EXPECT_EQ(v->uploadNeeded, 1u);
}

// An allocation failure is returned and writes nothing.
TEST_F(ShaderCode, AllocationFailureWritesNothing) {
  ScCompiledShader* v = variant(kScProgramPixel, 64);
  qmStandinFailNext("qm_bo_create_resource", 1);
  EXPECT_LT(cilUploadShaderCode(dev.get(), &state, nullptr), 0);
  EXPECT_EQ(v->codeAllocation.allocation, nullptr);
  EXPECT_EQ(v->stageBlock[11], 0u);
  EXPECT_TRUE(decodeFlush().empty());
}

// While the platform library is loaded the CPU copies the code with eight
// 0xFF bytes behind it; only the range packets reach the command stream.
// The library is found through the loader path, so the test runs again in a
// child process that has the stand-in's folder on it.
TEST_F(ShaderCode, CpuCopyWhileThePlatformLibraryIsLoaded) {
  if (!getenv(kVmiChildEnv)) {
    EXPECT_EQ(ostest::runSelf("ShaderCode.CpuCopyWhileThePlatformLibraryIsLoaded",
                              {std::string(kVmiChildEnv) + "=1",
                               std::string("LD_LIBRARY_PATH=") + QM_VMI_DIR}),
              0);
    return;
  }
  ASSERT_EQ(osVmiPresent(), 0u);
  ASSERT_EQ(osLoadVmi(1), 1u);
  ASSERT_EQ(osVmiPresent(), 1u);
  ScCompiledShader* v = variant(kScProgramVertex, 100);
  EXPECT_EQ(cilUploadShaderCode(dev.get(), &state, nullptr), 0);
  std::vector<uint8_t> want(v->code, v->code + 100);
  want.insert(want.end(), 8, 0xFF);
  EXPECT_EQ(objectBytes(v->codeAllocation, 108), want);
  const auto packets = decodeFlush();
  EXPECT_EQ(csFind<CsRange>(packets).size(), 2u);
  EXPECT_TRUE(csFind<CsFenceWrite>(packets).empty()) << csDump(packets);

  // A failed lock is returned; the allocation stays, nothing is written.
  v->uploadNeeded = 1;
  qmStandinFailNext("qm_bo_map", 1);
  EXPECT_LT(cilUploadShaderCode(dev.get(), &state, nullptr), 0);
  EXPECT_NE(v->codeAllocation.allocation, nullptr);
  const auto after = decodeFlush();
  EXPECT_TRUE(csFind<CsRange>(after).empty());
  EXPECT_EQ(osUnloadVmi(1), 1u);
  EXPECT_EQ(osVmiPresent(), 0u);
}

// The generic range packet: over a caller's cursor, in a command of its own,
// and a null patch pair for memory without an allocation.
TEST_F(ShaderCode, AddressRangeForms) {
  MmMemoryFields memory{};
  MmMemoryFields none{};
  MmResourceRequest request{};
  request.size = 0x1000;
  request.placementHint = 2;
  request.explicitKind = 32;
  request.memory = &memory;
  ASSERT_EQ(mmAllocResource(dev.get(), &request), 0u);
  const synctest::Words words =
      run([&](uint32_t** p) { cilEmitAddressRange(dev.get(), &memory, 0x200, 0x40, p); });
  const uint32_t base = uint32_t(mmGetAllocationAddress(memory.allocation));
  EXPECT_EQ(words, (synctest::Words{0xDAA00000u, base + 0x40, base + 0x40 + 0x200 + 255}));
  cilEmitAddressRange(dev.get(), &none, 16, 0, nullptr);
  const auto packets = decodeFlush();
  const auto ranges = csFind<CsRange>(packets);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0]->startPatch->offset, 0x40u);
  EXPECT_EQ(ranges[0]->endPatch->offset, 0x40u + 0x200 + 255);
  ASSERT_TRUE(ranges[1]->startPatch && ranges[1]->endPatch);
  EXPECT_TRUE(ranges[1]->startPatch->null());
  EXPECT_TRUE(ranges[1]->endPatch->null());
  EXPECT_EQ(ranges[1]->start, 0u);
  mmFreeResource(dev.get(), &memory);
}

// Without a patch the request keeps variant 0; a patch need makes one
// variant per key, found again by its key; a full array keeps only variant
// 0 (the evicted ones' code is freed through the host) before the new key.
TEST_F(ShaderCode, PatchedVariantsAndEviction) {
  makeObject(kScVertexKeyBytes, kKeyedArrayRefuseWhenFull | kKeyedArrayLimit4);
  auto variant0 = [&] { return static_cast<ScCompiledShader*>(__glQ7ArrayElement(shader.variants, 0)); };
  const uint8_t* code0 = variant0()->code;
  uint8_t key[kScVertexKeyBytes] = {};
  CilShaderPatchRequest request{kScProgramVertex, &shader, &host, key, sizeof key, nullptr, nullptr, nullptr};
  ScCompiledShader* got = nullptr;

  key[0] = 1;
  EXPECT_EQ(cilGetPatchedShader(dev.get(), &request, &got), 0u);
  EXPECT_EQ(got, variant0());
  EXPECT_EQ(state.currentVariant, variant0());
  EXPECT_EQ(shader.currentVariant, 0);
  EXPECT_EQ(shader.variantChanged, 1u);

  key[1] = 4;  // component selectors: every key takes a patched variant
  std::vector<uint32_t> made;  // key indexes (the records move as the array grows)
  for (uint8_t k = 1; k <= 3; ++k) {
    key[2] = k;  // a byte the effective key keeps
    shader.variantChanged = 0;
    ASSERT_EQ(cilGetPatchedShader(dev.get(), &request, &got), 1u) << int(k);
    EXPECT_NE(got->keyIndex, 0u);
    EXPECT_EQ(state.currentVariant, variant0());
    EXPECT_EQ(got->id, 77u);
    EXPECT_EQ(got->keyIndex, uint32_t(shader.currentVariant));
    EXPECT_EQ(shader.variantChanged, 1u);
    got->code = hostCode(32, k);
    made.push_back(got->keyIndex);
  }
  key[2] = 2;
  EXPECT_EQ(cilGetPatchedShader(dev.get(), &request, &got), 0u);
  EXPECT_EQ(got->keyIndex, made[1]);
  EXPECT_EQ(got->code[0], 2u);
  EXPECT_EQ(state.currentVariant, got);

  key[2] = 9;  // the array is full
  ASSERT_EQ(cilGetPatchedShader(dev.get(), &request, &got), 1u);
  EXPECT_EQ(g_hostFrees, 3);
  EXPECT_EQ(__glQ7ArrayCount(shader.variants), 2u);
  EXPECT_EQ(variant0()->code, code0);
  key[2] = 2;  // an evicted key comes back as a new variant
  EXPECT_EQ(cilGetPatchedShader(dev.get(), &request, &got), 1u);
}

// Applying a patch copies the effective key into the area of the request's
// stage (vertex, geometry, pixel for the rest), points the host and the
// variant at the compile, builds its code and finishes its register block.
TEST_F(ShaderCode, ApplyPatchCopiesKeyAndFinishesBlock) {
  makeObject(kScVertexKeyBytes, kKeyedArrayRefuseWhenFull);
  struct Case {
    uint32_t programType;
    uint32_t keyBytes;
  } cases[] = {{kScProgramVertex, kScVertexKeyBytes},
               {kScProgramGeometry, kScGeometryKeyBytes},
               {kScProgramPixel, kScPixelKeyBytes}};
  for (const Case& c : cases) {
    ScCompiledShader v{};
    v.programType = c.programType;
    std::vector<uint8_t> key(c.keyBytes);
    for (uint32_t i = 0; i < c.keyBytes; ++i) key[i] = uint8_t(i + 1);
    CilShaderPatchRequest request{c.programType, &shader, &host, key.data(), c.keyBytes, nullptr, nullptr, nullptr};
    std::memcpy(state.effectiveKey.bytes, key.data(), c.keyBytes);
    static_cast<ScCompiledShader*>(__glQ7ArrayElement(shader.variants, 0))->programType =
        c.programType;
    state.patchState.budget = 16;
    EXPECT_EQ(cilApplyShaderPatch(dev.get(), &request, &v), 0);
    ASSERT_NE(v.code, nullptr);
    EXPECT_EQ(v.codeLength, 64u);
    hostFree(const_cast<uint8_t*>(v.code));
    EXPECT_EQ(host.targetVariant, &v);
    EXPECT_EQ(v.compileState, &state);
    const uint8_t* area = c.programType == kScProgramVertex     ? v.vertexKey
                          : c.programType == kScProgramGeometry ? v.geometryKey
                                                                : v.pixelKey;
    EXPECT_EQ(std::vector<uint8_t>(area, area + c.keyBytes), key);
    // The finished block's fixed masks.
    const uint32_t firstHeader = c.programType == kScProgramPixel ? 0x31004804u
                                 : c.programType == kScProgramVertex ? 0x31003408u
                                                                     : 0x31003804u;
    EXPECT_EQ(v.stageBlock[0], firstHeader);
  }
}

// A build that fails leaves nothing under its key: the entry goes, variant
// 0 is current again, and the next draw with that key builds anew.
TEST_F(ShaderCode, FailedPatchLeavesNoVariant) {
  makeObject(kScVertexKeyBytes, kKeyedArrayRefuseWhenFull);
  uint8_t key[kScVertexKeyBytes] = {};
  key[1] = 4;
  CilShaderPatchRequest request{kScProgramVertex, &shader, &host, key, sizeof key, nullptr, nullptr, nullptr};
  ScCompiledShader* got = nullptr;
  ASSERT_EQ(cilGetPatchedShader(dev.get(), &request, &got), 1u);
  host.alloc = [](uint32_t, uint32_t, void**) -> uint32_t { return 1; };
  EXPECT_EQ(uint32_t(cilApplyShaderPatch(dev.get(), &request, got)), 0x80000002u);
  auto* v0 = static_cast<ScCompiledShader*>(__glQ7ArrayElement(shader.variants, 0));
  EXPECT_EQ(__glQ7ArrayCount(shader.variants), 1u);
  EXPECT_EQ(state.currentVariant, v0);
  EXPECT_EQ(shader.currentVariant, 0);
  EXPECT_EQ(state.workBuffer, nullptr);
  host.alloc = hostAlloc;
  ASSERT_EQ(cilGetPatchedShader(dev.get(), &request, &got), 1u);
  EXPECT_EQ(cilApplyShaderPatch(dev.get(), &request, got), 0);
  EXPECT_EQ(reinterpret_cast<const uint64_t*>(got->code)[got->codeLength / 8 - 1],
            kScEndWord);
}

// A generated texture-coordinate geometry program is written from the
// vertex shader's outputs, which its key does not hold: paired with a
// second vertex shader of other outputs, the geometry shader gets a program
// built for those, not the first shader's; the first one's outputs again
// give a program for them, and a draw like the last one reuses its variant.
TEST_F(ShaderCode, GeneratedGeometryProgramFollowsTheVertexOutputs) {
  makeObject(kScGeometryKeyBytes, kKeyedArrayRefuseWhenFull);
  state.versionWord = kScProgramGeometry << 16 | 0x0400;
  ScCompileState pixelState{};
  pixelState.samplerUsedMask = 1;
  HwShader pixel{};
  pixel.compileState = &pixelState;
  // Position in register 0, texture coordinates 0 (x, y) in `texcoord`.
  struct Vertex {
    ScCompiledShader variant{};
    ScCompileState state{};
    HwShader shader{};
    explicit Vertex(uint32_t texcoord) {
      for (uint32_t k = 0; k < 4; ++k)
        variant.outputSignature[0][k] = scSignatureEntry(kScSignatureUsed, 0, 0, k);
      for (uint32_t k = 0; k < 2; ++k)
        variant.outputSignature[texcoord][k] =
            scSignatureEntry(kScSignatureUsed, 5, 0, 4 * texcoord + k);
      variant.c3 = texcoord;
      state.currentVariant = &variant;
      shader.compileState = &state;
    }
  };
  Vertex first(1), second(2);
  ScGeometryStageKey key{};
  key.texcoordReplace = 0x3;
  auto draw = [&](Vertex& vertex, uint32_t* built) {
    CilShaderPatchRequest request{kScProgramGeometry, &shader, &host,   &key, sizeof key,
                                  &vertex.shader,     nullptr, &pixel};
    ScCompiledShader* got = nullptr;
    *built = cilGetPatchedShader(dev.get(), &request, &got);
    EXPECT_TRUE(state.patchState.mask & 1) << "the generated program is selected";
    if (*built) {
      EXPECT_EQ(cilApplyShaderPatch(dev.get(), &request, got), 0);
    }
    return got;
  };
  auto copied = [](const ScCompiledShader* v, uint32_t reg) {
    return (v->outputSignature[reg][0].flags & kScSignatureUsed) != 0;
  };
  uint32_t built = 0;
  const ScCompiledShader* v = draw(first, &built);
  EXPECT_EQ(built, 1u);
  ASSERT_NE(v->code, nullptr);
  EXPECT_TRUE(copied(v, 1));
  v = draw(first, &built);
  EXPECT_EQ(built, 0u) << "the same outputs reuse the variant";
  EXPECT_TRUE(copied(v, 1));

  v = draw(second, &built);
  EXPECT_EQ(built, 1u) << "other outputs take a new build";
  ASSERT_NE(v->code, nullptr);
  EXPECT_TRUE(copied(v, 2));
  EXPECT_FALSE(copied(v, 1));
  EXPECT_EQ(v->c3, 2u);
  EXPECT_EQ(__glQ7ArrayCount(shader.variants), 2u) << "variant 0 and one under the key";
  v = draw(second, &built);
  EXPECT_EQ(built, 0u);

  v = draw(first, &built);
  EXPECT_EQ(built, 1u);
  EXPECT_TRUE(copied(v, 1));
  EXPECT_FALSE(copied(v, 2));
}

TEST_F(ShaderCode, EachVertexShaderKeepsItsGeneratedGeometryProgram) {
  // The key the device creates geometry variants under: the stage key and
  // the fingerprint of the vertex outputs.
  makeObject(kScGeometryLookupKeyBytes, kKeyedArrayRefuseWhenFull);
  state.versionWord = kScProgramGeometry << 16 | 0x0400;
  ScCompileState pixelState{};
  pixelState.samplerUsedMask = 1;
  HwShader pixel{};
  pixel.compileState = &pixelState;
  // Position in register 0, texture coordinates 0 (x, y) in `texcoord`.
  struct Vertex {
    ScCompiledShader variant{};
    ScCompileState state{};
    HwShader shader{};
    explicit Vertex(uint32_t texcoord) {
      for (uint32_t k = 0; k < 4; ++k)
        variant.outputSignature[0][k] = scSignatureEntry(kScSignatureUsed, 0, 0, k);
      for (uint32_t k = 0; k < 2; ++k)
        variant.outputSignature[texcoord][k] =
            scSignatureEntry(kScSignatureUsed, 5, 0, 4 * texcoord + k);
      variant.c3 = texcoord;
      state.currentVariant = &variant;
      shader.compileState = &state;
    }
  };
  Vertex first(1), second(2);
  ScGeometryStageKey key{};
  key.texcoordReplace = 0x3;
  auto draw = [&](Vertex& vertex, uint32_t* built) {
    CilShaderPatchRequest request{kScProgramGeometry, &shader, &host,   &key, sizeof key,
                                  &vertex.shader,     nullptr, &pixel};
    ScCompiledShader* got = nullptr;
    *built = cilGetPatchedShader(dev.get(), &request, &got);
    EXPECT_TRUE(state.patchState.mask & 1) << "the generated program is selected";
    if (*built) {
      EXPECT_EQ(cilApplyShaderPatch(dev.get(), &request, got), 0);
    }
    return got;
  };
  auto copied = [](const ScCompiledShader* v, uint32_t reg) {
    return (v->outputSignature[reg][0].flags & kScSignatureUsed) != 0;
  };
  uint32_t built = 0;
  const ScCompiledShader* v = draw(first, &built);
  EXPECT_EQ(built, 1u);
  ASSERT_NE(v->code, nullptr);
  EXPECT_TRUE(copied(v, 1));
  v = draw(first, &built);
  EXPECT_EQ(built, 0u) << "the same outputs reuse the variant";
  EXPECT_TRUE(copied(v, 1));

  v = draw(second, &built);
  EXPECT_EQ(built, 1u) << "other outputs take a new build";
  ASSERT_NE(v->code, nullptr);
  EXPECT_TRUE(copied(v, 2));
  EXPECT_FALSE(copied(v, 1));
  EXPECT_EQ(__glQ7ArrayCount(shader.variants), 3u) << "variant 0 and one per vertex shader";
  // Switching back and forth builds nothing more.
  for (int round = 0; round < 3; ++round) {
    v = draw(first, &built);
    EXPECT_EQ(built, 0u);
    EXPECT_TRUE(copied(v, 1));
    EXPECT_FALSE(copied(v, 2));
    v = draw(second, &built);
    EXPECT_EQ(built, 0u);
    EXPECT_TRUE(copied(v, 2));
  }
  EXPECT_EQ(__glQ7ArrayCount(shader.variants), 3u);
}

// Two threads drawing with one shared shader take turns in its hand-over:
// under the shader's patch lock each lookup and build sees a consistent
// compile state and every variant it gets ends with the end word.
TEST_F(ShaderCode, ThreadsSharingAShaderTakeTurnsInTheHandOver) {
  makeObject(kScVertexKeyBytes, kKeyedArrayRefuseWhenFull);
  std::atomic<int> faults{0};
  auto draw = [&](uint8_t thread) {
    uint8_t key[kScVertexKeyBytes] = {};
    key[1] = 4;  // every key takes a patched variant
    for (uint8_t i = 0; i < 40; ++i) {
      key[2] = uint8_t(thread * 8 + i % 5);
      CilShaderPatchRequest request{kScProgramVertex, &shader, &host, key, sizeof key, nullptr, nullptr, nullptr};
      OsRecursiveGuard guard(&shader.patchLock);
      ScCompiledShader* got = nullptr;
      if (cilGetPatchedShader(dev.get(), &request, &got) == 1 &&
          cilApplyShaderPatch(dev.get(), &request, got) != 0)
        faults++;
      if (!got || !got->code ||
          (got->keyIndex &&
           reinterpret_cast<const uint64_t*>(got->code)[got->codeLength / 8 - 1] != kScEndWord))
        faults++;
      if (state.currentVariant != got) faults++;
    }
  };
  std::thread a(draw, 1), b(draw, 2);
  a.join();
  b.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(__glQ7ArrayCount(shader.variants), 11u);
}

// Shader model 4 with slot 15 in use: its constants reach video memory of
// type 11 and the pending host buffer is freed; model 3, or slot 15 unused,
// does nothing.
TEST_F(ShaderCode, ImmediateConstantBuffer) {
  float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ScConstantSlot& slot = state.constantSlots[kScImmediateConstantSlot];
  slot.used = 1;
  slot.entryCount = 2;
  slot.data = constants;
  state.host = &host;
  state.versionWord = kScProgramPixel << 16 | 0x0300;
  EXPECT_EQ(cilUploadImmediateConstantBuffer(dev.get(), &state), 0);
  EXPECT_EQ(slot.resource.allocation, nullptr);

  state.versionWord = kScProgramPixel << 16 | 0x0400;
  state.pendingHostBuffer = malloc(16);
  EXPECT_EQ(cilUploadImmediateConstantBuffer(dev.get(), &state), 0);
  EXPECT_EQ(slot.resource.kind, 11u);
  std::vector<uint8_t> want(reinterpret_cast<uint8_t*>(constants),
                            reinterpret_cast<uint8_t*>(constants) + 32);
  EXPECT_EQ(objectBytes(slot.resource, 32), want);
  EXPECT_EQ(state.pendingHostBuffer, nullptr);
  EXPECT_EQ(g_hostFrees, 1);

  qmStandinFailNext("qm_bo_map", 1);
  EXPECT_EQ(uint32_t(cilUploadImmediateConstantBuffer(dev.get(), &state)), 0x80000002u);
  slot.used = 0;
  EXPECT_EQ(cilUploadImmediateConstantBuffer(dev.get(), &state), 0);
}

// The pooled constants the slot reads stay with the state until it is
// released: a second upload copies the same words again.
TEST_F(ShaderCode, ImmediateConstantBufferUploadedTwiceFromThePendingBuffer) {
  auto* words = static_cast<uint32_t*>(malloc(32));
  for (uint32_t i = 0; i < 8; ++i) words[i] = 0x3F800000u + i;
  ScConstantSlot& slot = state.constantSlots[kScImmediateConstantSlot];
  slot.used = 4;
  slot.entryCount = 2;
  slot.dataWords = 8;
  slot.data = words;
  state.pendingHostBuffer = words;
  state.host = &host;
  state.versionWord = kScProgramPixel << 16 | 0x0400;
  const std::vector<uint8_t> want(reinterpret_cast<uint8_t*>(words),
                                  reinterpret_cast<uint8_t*>(words) + 32);
  for (int upload = 0; upload < 2; ++upload) {
    SCOPED_TRACE(upload);
    ASSERT_EQ(cilUploadImmediateConstantBuffer(dev.get(), &state), 0);
    EXPECT_EQ(objectBytes(slot.resource, 32), want);
    EXPECT_EQ(state.pendingHostBuffer, words);
    EXPECT_EQ(g_hostFrees, 0);
  }
  free(words);
  state.pendingHostBuffer = nullptr;
  slot.data = nullptr;
}

// A buffer of fewer than four words is one element: its words, then zeros,
// and nothing read past the data.
TEST_F(ShaderCode, ImmediateConstantBufferOfAPartialElement) {
  for (uint32_t words : {1u, 3u, 6u}) {
    SCOPED_TRACE(words);
    std::vector<uint32_t> data(words);
    for (uint32_t i = 0; i < words; ++i) data[i] = 0x100 + i;
    ScConstantSlot& slot = state.constantSlots[kScImmediateConstantSlot];
    if (slot.resource.allocation) mmFreeResource(dev.get(), &slot.resource);
    slot = ScConstantSlot{};
    slot.used = 4;
    slot.entryCount = (words + 3) / 4;
    slot.dataWords = words;
    slot.data = data.data();
    state.host = &host;
    state.versionWord = kScProgramPixel << 16 | 0x0400;
    ASSERT_EQ(cilUploadImmediateConstantBuffer(dev.get(), &state), 0);
    std::vector<uint32_t> want(4 * slot.entryCount, 0);
    std::copy(data.begin(), data.end(), want.begin());
    std::vector<uint8_t> wantBytes(reinterpret_cast<uint8_t*>(want.data()),
                                   reinterpret_cast<uint8_t*>(want.data()) + 4 * want.size());
    EXPECT_EQ(objectBytes(slot.resource, 16 * slot.entryCount), wantBytes);
  }
}

// Every allocation a program holds is freed once; the buffer-object count
// returns to where it was (checked in TearDown) and a second call frees
// nothing.
TEST_F(ShaderCode, FreeShaderObjectMemory) {
  for (uint32_t i : {0u, 7u, 15u, 16u}) {
    MmResourceRequest request{};
    request.size = 256;
    request.placementHint = 2;
    request.explicitKind = 11;
    request.memory = &state.constantSlots[i].resource;
    ASSERT_EQ(mmAllocResource(dev.get(), &request), 0u);
    if (i == 16) {
      // Slot 16 is not the program's to free here.
      EXPECT_EQ(cilFreeShaderObjectMemory(dev.get(), &host, &state), 0);
      EXPECT_NE(state.constantSlots[16].resource.allocation, nullptr);
      mmFreeResource(dev.get(), &state.constantSlots[16].resource);
    }
  }
  for (MmMemoryFields& m : state.codeMemory) {
    MmResourceRequest request{};
    request.size = 64;
    request.placementHint = 2;
    request.explicitKind = 6;
    request.memory = &m;
    ASSERT_EQ(mmAllocResource(dev.get(), &request), 0u);
  }
  ASSERT_EQ(osAllocMem(32, 0x20375144, &state.systemBuffers[0]), 0u);
  EXPECT_EQ(cilFreeShaderObjectMemory(dev.get(), &host, &state), 0);
  EXPECT_EQ(state.systemBuffers[0], nullptr);
  for (const MmMemoryFields& m : state.codeMemory) EXPECT_EQ(m.allocation, nullptr);
  EXPECT_EQ(cilFreeShaderObjectMemory(dev.get(), &host, &state), 0);
}

TEST(ShaderCodeSaturate, ClampsToPlusMinusOneAndPassesNaN) {
  const float in[4] = {2.0f, -3.0f, 0.5f, NAN};
  float out[4] = {};
  cilSaturate4(in, out);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], -1.0f);
  EXPECT_EQ(out[2], 0.5f);
  EXPECT_TRUE(std::isnan(out[3]));
  const float edges[4] = {1.0f, -1.0f, -INFINITY, INFINITY};
  cilSaturate4(edges, out);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, -1, -1, 1}));
}

}  // namespace
