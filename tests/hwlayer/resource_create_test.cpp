// Resource creation and destruction against the kernel-interface stand-in:
// the buffer objects have the sizes the layout computed, destruction (and
// every failed creation) leaves no buffer object behind, and the limits
// creation checks (sizes past 32 bits, the work area, import entries).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "hwlayer/device_setup.h"
#include "hwlayer/resource_create.h"
#include "platform/os.h"
#include "slot_fixture.h"

namespace {

using namespace ::testing;

constexpr uint64_t RT = kCilFlagBindRenderTarget, DS = kCilFlagBindDepth,
                   ST = kCilFlagBindStencil, SR = kCilFlagBindShaderResource,
                   SO = kCilFlagBindStreamOutput, MS = kCilFlagMultisampled;

struct Case {
  const char* name;
  uint32_t kind;
  uint32_t format;
  uint32_t levels;
  uint32_t arraySize;
  uint32_t depth;
  uint64_t flags;
  uint64_t flags2;
  bool callerMemory;
};

const Case kCases[] = {
    {"buffer", kCilKindBuffer, 0, 1, 1, 1, 0, 0, false},
    {"buffer_stream_output", kCilKindBuffer, 0, 1, 1, 1, SO, 0, false},
    {"tex1d_levels", kCilKind1D, 28, 5, 1, 1, SR, 0, false},
    {"tex2d_target", kCilKind2D, 28, 1, 1, 1, RT, 0, false},
    {"tex2d_target_twin", kCilKind2D, 28, 3, 1, 1, RT | SR, kCilFlag2RenderTwin, false},
    {"tex3d_depth1", kCilKind3D, 28, 4, 1, 1, SR, 0, false},
    {"tex3d_depth8", kCilKind3D, 28, 4, 1, 8, SR, 0, false},
    {"cube_levels", kCilKindCube, 28, 3, 6, 1, SR, 0, false},
    {"depth_only", kCilKind2D, 55, 1, 1, 1, DS, 0, false},
    {"depth_stencil", kCilKind2D, 45, 2, 1, 1, DS | ST, 0, false},
    {"stencil_only", kCilKind2D, 45, 1, 1, 1, ST, 0, false},
    {"multisampled_target", kCilKind2D, 28, 1, 1, 1, RT | MS, 0, false},
    {"multisampled_depth_stencil", kCilKind2D, 45, 1, 1, 1, DS | ST | MS, 0, false},
    {"planar48", kCilKind2D, 48, 3, 1, 1, SR, 0, false},
    {"planar120_target", kCilKind2D, 120, 2, 1, 1, RT, 0, false},
    {"per_subresource43", kCilKind2D, 28, 1, 4, 1, SR | cilBit(43), 0, false},
    {"per_subresource47", kCilKind2D, 28, 1, 4, 1, SR | cilBit(47), 0, false},
    {"side_records", kCilKind2D, 28, 2, 1, 1, RT | kCilFlagSideRecords, 0, false},
    {"whole_head", kCilKind2D, 28, 1, 1, 1, RT, kCilFlag2WholeHead, false},
    {"caller_memory", kCilKind2D, 28, 3, 1, 1, RT | DS | MS, 0, true},
    {"everything", kCilKind2D, 28, 2, 1, 1, RT | DS | ST | SR | SO | MS, kCilFlag2RenderTwin, false},
};

// A device on the stand-in's command manager with the default companion
// options and the stream-output pool, whose first page is made up front so
// that every creation starts from the same buffer-object count.
class ResourceCreate : public hwtest::SlotDeviceFixture {
 protected:
  void SetUp() override {
    SlotDeviceFixture::SetUp();
    HwDevice* d = dev();
    d->clientKind = kCilChipFamilyB;
    HwOptionBlock& o = d->options;
    o.Q7GDW_DCompression = 1;
    o.Q7GDW_DAutoClear = 1;
    o.Q7GDW_Enable3DTiling = 1;
    o.Q7GDW_SAutoClear = 1;
    o.Q7GDW_SCompression = 1;
    cilInitSurfaceCaps(d);
    pool_ = cilCreateSlotPool(d, 4096, 1024);
    d->hw.slotPools[kCilPoolWordsA] = pool_;
    uint32_t page = 0, slot = 0;
    ASSERT_EQ(cilAllocPoolSlot(d, pool_, &page, &slot, 71), 0u);
    cilReleasePoolSlot(d, pool_, page, slot);
  }
  void TearDown() override {
    for (CilResource* r : records_) free(r);
    cilDestroySlotPool(dev(), pool_);
    EXPECT_EQ(settledObjects(), 0);
    SlotDeviceFixture::TearDown();
  }

  // The buffer objects left once the commands are submitted: creation's
  // metadata fills keep their allocations until then.
  int settledObjects() {
    cmFlush(dev()->commandManager, 0);
    return qmStandinObjectCount();
  }

  // A zero-filled record with the head of the case, sized for it.
  CilResource* record(const Case& c, uint32_t width = 64, uint32_t height = 48) {
    const uint32_t subs = c.kind == kCilKind3D ? c.levels : c.levels * c.arraySize;
    CilResourceDesc d{c.flags, c.flags2, subs, c.depth, c.kind, c.format};
    if (c.callerMemory) d.flags |= kCilFlagCallerMemory;
    const uint32_t size = cilGetResourceRecordSize(dev(), &d);
    EXPECT_GE(size, sizeof(CilResource));
    auto* r = static_cast<CilResource*>(calloc(1, size));
    records_.push_back(r);
    r->usage = c.callerMemory ? 1 : 2;
    r->kind = c.kind;
    r->width = c.kind == kCilKindBuffer ? 4096 : width;
    r->height = c.kind == kCilKindBuffer ? 1 : height;
    r->depth = c.depth;
    r->levelCount = c.levels;
    r->arraySize = c.arraySize;
    r->subresourceCount = subs;
    r->sampleCount = (c.flags & MS) ? 4 : 0;
    r->flags = c.flags;
    r->flags2 = c.flags2;
    r->format = c.format;
    r->recordSize = size;
    return r;
  }

  uint32_t create(CilResource* r, uint64_t source = 0, void* initialData = nullptr) {
    CilCreateRequest request{};
    request.resource = r;
    request.source = source;
    request.initialData = initialData;
    return cilCreateResource(dev(), &request);
  }

  // The caller's layout of a case: tightly packed 32-bit rows.
  std::vector<CilLayoutEntry> callerLayout(const CilResource* r) {
    std::vector<CilLayoutEntry> out;
    uint64_t offset = 0;
    for (uint32_t i = 0; i < r->subresourceCount; ++i) {
      const uint32_t w = std::max(r->width >> (i % r->levelCount), 1u);
      const uint32_t h = std::max(r->height >> (i % r->levelCount), 1u);
      out.push_back({w, h, 1, offset, w * 4, w * 4 * h});
      offset += uint64_t(w) * 4 * h;
    }
    return out;
  }

  // Creates the case (owned by `owner` when given); the status.
  uint32_t createCase(const Case& c, CilResource** out, void* owner = nullptr) {
    CilResource* r = record(c);
    r->owner = owner;
    *out = r;
    if (!c.callerMemory) return create(r);
    layout_ = callerLayout(r);
    return create(r, reinterpret_cast<uintptr_t>(layout_.data()));
  }

  // The stand-in maps whole 4 KiB pages: the object covers the size and no
  // page more.
  static bool objectSize(uint32_t handle, uint64_t size) {
    uint8_t b;
    const uint64_t mapped = std::max<uint64_t>((size + 4095) / 4096 * 4096, 4096);
    return size && qmStandinReadObject(handle, size - 1, &b, 1) == 1 &&
           qmStandinReadObject(handle, mapped, &b, 1) == 0;
  }

  CilSlotPool* pool_ = nullptr;
  std::vector<CilResource*> records_;
  std::vector<CilLayoutEntry> layout_;
};

class ResourceCases : public ResourceCreate, public WithParamInterface<Case> {};

// Creation then destruction returns the buffer-object count to its start,
// with and without an owner; every allocation record creation filled names
// a live buffer object of the record's size.
TEST_P(ResourceCases, DestructionReleasesWhatCreationMade) {
  const Case& c = GetParam();
  const int start = qmStandinObjectCount();
  for (bool withOwner : {false, true}) {
    SCOPED_TRACE(withOwner ? "owner" : "no owner");
    __SvcResource owner{};
    CilResource* r = nullptr;
    ASSERT_EQ(createCase(c, &r, withOwner ? &owner : nullptr), kStatusSuccess);
    if (c.callerMemory) {
      EXPECT_EQ(settledObjects(), start);
      EXPECT_TRUE(r->flags & kCilFlagCallerMemory);
    } else {
      EXPECT_GT(settledObjects(), start);
      for (uint32_t i = 0; i < r->allocationCount; ++i) {
        const CilAllocationRecord& a = r->allocations[i];
        ASSERT_NE(a.allocation, nullptr);
        EXPECT_TRUE(objectSize(mmGetAllocationHandle(a.allocation), a.size)) << "record " << i;
      }
    }
    if (c.flags & SO) {
      EXPECT_NE(r->streamOutBlock->allocation, nullptr);
    }
    EXPECT_EQ(cilDestroyResource(dev(), r), kStatusSuccess);
    EXPECT_EQ(settledObjects(), start);
    if (c.flags & SO) {
      EXPECT_EQ(r->streamOutBlock->allocation, nullptr);
    }
  }
}

// A failure at each buffer-object request in turn (and at the counter
// slot's mapping): a creation that fails has given back everything, so
// freeing the record leaks nothing; one that goes on destroys cleanly.
TEST_P(ResourceCases, AFailedCreationLeavesNothingBehind) {
  const Case& c = GetParam();
  const int start = qmStandinObjectCount();
  const int before = qmStandinCallCount("qm_bo_create_resource");
  CilResource* r = nullptr;
  ASSERT_EQ(createCase(c, &r), kStatusSuccess);
  const int requests = qmStandinCallCount("qm_bo_create_resource") - before;
  cilDestroyResource(dev(), r);

  struct Failure {
    const char* function;
    int count;
  };
  std::vector<Failure> failures = {{"qm_bo_map", 1}};
  for (int k = 1; k <= requests; ++k) failures.push_back({"qm_bo_create_resource", k});
  for (const Failure& f : failures) {
    SCOPED_TRACE(std::string(f.function) + " x" + std::to_string(f.count));
    qmStandinFailNext(f.function, f.count);
    const uint32_t status = createCase(c, &r);
    qmStandinFailNext(f.function, 0);
    if (status == kStatusSuccess) {
      cilDestroyResource(dev(), r);
    } else {
      EXPECT_LT(int32_t(status), 0);
      for (uint32_t i = 0; i < std::max(r->allocationCount, 1u); ++i)
        EXPECT_EQ(r->allocations[i].allocation, nullptr);
      if (r->meta) {
        EXPECT_EQ(r->meta->rowSlots, nullptr);
      }
      if (r->streamOutBlock) {
        EXPECT_EQ(r->streamOutBlock->allocation, nullptr);
      }
    }
    EXPECT_EQ(settledObjects(), start);
  }
}

INSTANTIATE_TEST_SUITE_P(Descriptions, ResourceCases, ValuesIn(kCases),
                         [](const TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The buffer objects have the sizes the layout computes for the resource and
// its companions, all made in one request with the marked private data.
TEST_F(ResourceCreate, BufferObjectsHaveTheLayoutsSizes) {
  const Case target{"t", kCilKind2D, 28, 1, 1, 1, RT | MS, 0, false};
  CilResource* probe = record(target, 1000, 600);
  ASSERT_EQ(cilCarveResourceRecord(dev(), probe), kStatusSuccess);
  MmAllocDesc expected{};
  ASSERT_EQ(cilLayoutResource(dev(), probe, &expected), kStatusSuccess);

  const int before = qmStandinCallCount("qm_bo_create_resource");
  CilResource* r = record(target, 1000, 600);
  ASSERT_EQ(create(r), kStatusSuccess);
  EXPECT_EQ(qmStandinCallCount("qm_bo_create_resource"), before + 1);
  QmStandinCall call;
  ASSERT_GE(qmStandinLastCall("qm_bo_create_resource", &call), 0);
  EXPECT_EQ(call.args[2], 3u);  // surface, its companion, the single-sample twin
  EXPECT_EQ(call.args[4], 8u);
  uint64_t marker = 0;
  memcpy(&marker, call.record + call.recordSize - 8, 8);
  EXPECT_EQ(marker, 0xBABECAFEu);

  EXPECT_EQ(r->allocations[0].size, expected.size);
  EXPECT_TRUE(objectSize(mmGetAllocationHandle(r->allocations[0].allocation), expected.size));
  const CilAllocationRecord* meta = r->meta->layout;
  EXPECT_EQ(meta->allocationType, 73u);
  EXPECT_TRUE(objectSize(mmGetAllocationHandle(meta->allocation), meta->size));
  const CilAllocationRecord& twin = r->msaaBlock->twin->allocations[0];
  EXPECT_TRUE(objectSize(mmGetAllocationHandle(twin.allocation), twin.size));
  EXPECT_EQ(r->meta->rowCount, 1u);
  EXPECT_EQ(r->bindingRowCount, 1u);
  cilDestroyResource(dev(), r);
}

// A depth-stencil surface: the surface, its metadata plane, the stencil
// plane and the stencil plane's companion, in one request; the request's
// binding row count 0 becomes 1 in both request and resource.
TEST_F(ResourceCreate, DepthStencilPlanes) {
  CilResource* r = record({"ds", kCilKind2D, 45, 1, 1, 1, DS | ST, 0, false});
  CilCreateRequest request{};
  request.resource = r;
  ASSERT_EQ(cilCreateResource(dev(), &request), kStatusSuccess);
  EXPECT_EQ(request.bindingRowCount, 1u);
  EXPECT_EQ(r->bindingRowCount, 1u);
  QmStandinCall call;
  ASSERT_GE(qmStandinLastCall("qm_bo_create_resource", &call), 0);
  EXPECT_EQ(call.args[2], 4u);
  EXPECT_FALSE(r->flags & ST);
  const CilResource* plane = r->depthStencilBlock->first;
  const CilResource* stencil = r->depthStencilBlock->second;
  EXPECT_EQ(plane->format, 119u);
  EXPECT_TRUE(plane->flags & kCilFlagMetadataSurface);
  EXPECT_EQ(stencil->format, 89u);
  EXPECT_TRUE(stencil->flags & ST);
  EXPECT_EQ(plane->parent, r);
  ASSERT_NE(stencil->meta, nullptr);
  EXPECT_EQ(stencil->meta->rowOwners[0], -2);
  EXPECT_NE(stencil->meta->layout->allocation, nullptr);
  cilDestroyResource(dev(), r);
  EXPECT_EQ(stencil->meta->rowSlots, nullptr);
}

TEST_F(ResourceCreate, TheWholeHeadTravelsWithTheRequest) {
  CilResource* r = record({"t", kCilKind2D, 28, 1, 1, 1, RT, kCilFlag2WholeHead, false});
  ASSERT_EQ(create(r), kStatusSuccess);
  QmStandinCall call;
  ASSERT_GE(qmStandinLastCall("qm_bo_create_resource", &call), 0);
  EXPECT_EQ(call.args[4], 152u);
  cilDestroyResource(dev(), r);
}

// A size past 32 bits, and a layout needing more descriptors than the work
// area holds, fail with 0x80000002 before anything is allocated.
TEST_F(ResourceCreate, RefusedBeforeAnythingIsAllocated) {
  struct Refused {
    Case c;
    uint32_t width, height;
  };
  const Refused cases[] = {
      {{"huge", kCilKind2D, 28, 1, 1, 1, RT, 0, false}, 65536, 65536},
      {{"huge_rows", kCilKind2D, 28, 1, 1, 1, SR, 0, false}, 0x40000000, 8},
      {{"many_allocations", kCilKind2D, 28, 1, 60, 1, SR | cilBit(43), 0, false}, 16, 16},
  };
  for (const Refused& x : cases) {
    SCOPED_TRACE(x.c.name);
    const int objects = qmStandinObjectCount();
    const int requests = qmStandinCallCount("qm_bo_create_resource");
    CilResource* r = record(x.c, x.width, x.height);
    EXPECT_EQ(create(r), kStatusOutOfMemory);
    EXPECT_EQ(qmStandinCallCount("qm_bo_create_resource"), requests);
    EXPECT_EQ(settledObjects(), objects);
  }
}

// An imported resource takes the allocation it is given and leaves it to
// its owner; more entries than allocation records are refused.
TEST_F(ResourceCreate, ImportedAllocations) {
  const int start = qmStandinObjectCount();
  CilResource* source = record({"s", kCilKind2D, 28, 1, 1, 1, SR, 0, false});
  ASSERT_EQ(create(source), kStatusSuccess);
  const int withSource = qmStandinObjectCount();

  const CilImportInfo info{source->allocations[0].size, 0x1000, 7};
  CilInitialDataEntry entries[2] = {{source->allocations[0].allocation, &info, nullptr},
                                    {source->allocations[0].allocation, &info, nullptr}};
  const Case imported{"i", kCilKind2D, 28, 1, 1, 1, SR | kCilFlagImport, 0, false};

  CilResource* tooMany = record(imported);
  EXPECT_EQ(create(tooMany, 2, entries), kStatusFailure);
  EXPECT_EQ(settledObjects(), withSource);

  CilResource* r = record(imported);
  ASSERT_EQ(create(r, 1, entries), kStatusSuccess);
  EXPECT_TRUE(r->flags & kCilFlagImported);
  EXPECT_EQ(r->allocations[0].allocation, source->allocations[0].allocation);
  EXPECT_EQ(r->allocations[0].gpuAddress, 0x1000u);
  EXPECT_EQ(settledObjects(), withSource);
  cilDestroyResource(dev(), r);
  EXPECT_EQ(settledObjects(), withSource);
  cilDestroyResource(dev(), source);
  EXPECT_EQ(settledObjects(), start);
}

// Path A takes the caller's layout and allocates nothing; the depth bind bit
// follows the format.
TEST_F(ResourceCreate, CallerMemoryTakesTheCallersLayout) {
  CilResource* r = record({"c", kCilKind2D, 28, 2, 2, 1, DS, 0, true});
  std::vector<CilLayoutEntry> layout = callerLayout(r);
  layout[3].offset = 0x123456789ull;
  const int requests = qmStandinCallCount("qm_bo_create_resource");
  ASSERT_EQ(create(r, reinterpret_cast<uintptr_t>(layout.data())), kStatusSuccess);
  EXPECT_EQ(qmStandinCallCount("qm_bo_create_resource"), requests);
  EXPECT_FALSE(r->flags & kCilFlagBindDepth);
  const CilSubresource& s = r->subresources[3];
  EXPECT_EQ(s.level, 1u);
  EXPECT_EQ(s.slices[0].slice, 1u);
  EXPECT_EQ(s.slices[0].offset64, 0x123456789ull);
  EXPECT_EQ(s.pitch, layout[3].pitch);
  EXPECT_EQ(s.paddedWidth, layout[3].pitch / 4);
  EXPECT_EQ(cilDestroyResource(dev(), r), kStatusSuccess);
}

// The linear alias mirrors its source's sub-resources with 256-byte pitches
// in one allocation.
TEST_F(ResourceCreate, LinearAliasMirrorsItsSource) {
  const int start = qmStandinObjectCount();
  CilResource* source = record({"s", kCilKind2D, 28, 3, 1, 1, SR, 0, false}, 100, 30);
  ASSERT_EQ(create(source), kStatusSuccess);
  CilResource* alias = record({"a", kCilKind2D, 28, 3, 1, 1, 0, 0, false}, 100, 30);
  alias->flags |= uint64_t(2) << kCilFlagSurfaceClassShift;
  ASSERT_EQ(create(alias, reinterpret_cast<uintptr_t>(source)), kStatusSuccess);
  EXPECT_FALSE(alias->flags & kCilFlagTiled);
  uint64_t total = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    const CilSubresource& s = alias->subresources[i];
    EXPECT_EQ(s.pitch, (source->subresources[i].rowBytes + 255) / 256 * 256);
    EXPECT_EQ(s.slices[0].offset, total);
    total += s.sliceSize;
  }
  EXPECT_GE(alias->allocations[0].size, total);
  EXPECT_TRUE(objectSize(mmGetAllocationHandle(alias->allocations[0].allocation),
                         alias->allocations[0].size));
  cilDestroyResource(dev(), alias);
  cilDestroyResource(dev(), source);
  EXPECT_EQ(settledObjects(), start);
}

// The shadow is made once, lives until its resource is destroyed, and a
// record that cannot be allocated is reported rather than a missing shadow.
TEST_F(ResourceCreate, ShadowResource) {
  const int start = qmStandinObjectCount();
  CilResource* r = record({"s", kCilKind2D, 28, 2, 1, 1, RT | SR, 0, false});
  ASSERT_EQ(create(r), kStatusSuccess);
  for (uint32_t shadowClass : {5u, 2u}) {
    SCOPED_TRACE(shadowClass);
    CilCreateRequest request{};
    request.source = reinterpret_cast<uintptr_t>(r);
    request.shadowClass = shadowClass;
    ASSERT_EQ(cilGetShadowResource(dev(), &request, 0, nullptr), kStatusSuccess);
    CilResource* shadow = request.resource;
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(r->shadow, shadow);
    EXPECT_EQ(shadow->usage, shadowClass == 5 ? 2u : 4u);
    EXPECT_EQ(shadow->subresourceCount, r->subresourceCount);
    EXPECT_EQ(shadow->meta, nullptr);
    EXPECT_NE(shadow->allocations[0].allocation, nullptr);
    CilCreateRequest again{};
    again.source = reinterpret_cast<uintptr_t>(r);
    ASSERT_EQ(cilGetShadowResource(dev(), &again, 0, nullptr), kStatusSuccess);
    EXPECT_EQ(again.resource, shadow);
    // Destroying the resource destroys and frees its shadow.
    const int withShadow = qmStandinObjectCount();
    cilDestroyResource(dev(), r);
    EXPECT_EQ(r->shadow, nullptr);
    EXPECT_LT(settledObjects(), withShadow);
    EXPECT_EQ(settledObjects(), start);
    ASSERT_EQ(create(r = record({"s", kCilKind2D, 28, 2, 1, 1, RT | SR, 0, false})),
              kStatusSuccess);
  }
  // A failed shadow creation stores none.
  qmStandinFailNext("qm_bo_create_resource", 1);
  CilCreateRequest failing{};
  failing.source = reinterpret_cast<uintptr_t>(r);
  failing.shadowClass = 5;
  EXPECT_LT(int32_t(cilGetShadowResource(dev(), &failing, 0, nullptr)), 0);
  EXPECT_EQ(r->shadow, nullptr);
  cilDestroyResource(dev(), r);
  EXPECT_EQ(settledObjects(), start);

  // A record whose size does not fit 32 bits cannot be allocated.
  CilResource unsized{};
  unsized.kind = kCilKind2D;
  unsized.format = 28;
  unsized.subresourceCount = 0xFFFFFFFFu;
  unsized.depth = 1;
  CilCreateRequest request{};
  request.source = reinterpret_cast<uintptr_t>(&unsized);
  request.shadowClass = 5;
  EXPECT_EQ(cilGetShadowResource(dev(), &request, 0, nullptr), kStatusOutOfMemory);
  EXPECT_EQ(unsized.shadow, nullptr);
}

}  // namespace
