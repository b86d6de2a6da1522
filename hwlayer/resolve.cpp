// The resolve before a resource changes hands between units: the access is
// recorded against the engine the use kind runs on, the caches the kind
// needs are flushed, and a write to a resource other units read through
// unordered-access or counter bindings gets a cache range command over its
// allocation and the cache-invalidate bits the next draw applies.
#include "hwlayer/cache_flush.h"
#include "hwlayer/fences.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource_bind.h"
#include "platform/cm.h"
#include "platform/os.h"
#include "sync_private.h"

CilResolveHook gCilResolveHook = nullptr;

namespace {

constexpr uint32_t kRead = 0x40000000, kWrite = 0x80000000, kKindMask = 0x3fffffff;
constexpr uint64_t kResolvedFlags = 0xbf02e08000ull;  // bits 15, 21-23, 25, 32-37, 39
constexpr uint64_t kRangeFlags = cilBit(35) | cilBit(37) | cilBit(39);
constexpr uint64_t kResolvedMark = cilBit(7);  // flags2
constexpr uint32_t kRangeStartRelocation = 66, kRangeEndRelocation = 67;
constexpr uint32_t kNoEngine = ~0u;
constexpr uint32_t kFlushOnly = 8;  // any kind above 7
// The bindings access kind 0 takes its kind from.
constexpr uint64_t kKindFlags = kCilFlagBindRenderTarget | kCilFlagTiledBufferA |
                                kCilFlagBindStreamOutput | kCilFlagBindDepth |
                                kCilFlagBindStencil | kCilFlagMetadataSurface;
constexpr uint32_t kTrackQueue = 1;
// Room for everything the call may write: the pending waits, the idle
// wait, a cache flush, the fences of the collected mask, the tracked-write
// waits and the range command.
constexpr uint32_t kOwnCommandDwords = kCilFlushPendingDwords + kCilWaitIdleDwords +
                                       kCilCacheFlushDwords + kCilFlushMaskDwords +
                                       kCilResourceWaitDwords + 3;

struct KindRow {
  uint32_t mask;
  uint32_t engine;
};
constexpr KindRow kKinds[8] = {{0, kNoEngine}, {0, 5}, {8, 7}, {0x18, 4},
                               {2, 6},         {4, 6}, {1, 4}, {7, 6}};

bool any(const uint32_t (&m)[4]) { return m[0] | m[1] | m[2] | m[3]; }

void track(HwDevice* d, CilResource* r, uint32_t engine, uint32_t* collected) {
  if (!r) return;
  const CilUseRequest use{r->bindingBlock, engine, kTrackQueue};
  cilTrackResourceUse(d, &use);
  const CilBindingMasks* m = r->bindingBlock ? r->bindingBlock->masks : nullptr;
  const CilAccessRequest access{r->bindingBlock, engine, collected,
                                reinterpret_cast<const uint32_t*>(m)};
  cilRecordEngineAccess(d, &access);
}

const CilBindingMasks& masksOf(const CilResourceFences* block) {
  static const CilBindingMasks kNoMasks{};
  return block && block->masks ? *block->masks : kNoMasks;
}

// The invalidate bits a write leaves for the next draw, by chip family and
// by which side last wrote the resource.
uint32_t invalidateBits(const HwDevice* d, const CilResourceFences* f) {
  // Every row asks for a write by one side or the other.
  if (!f || !(f->readTracked | f->writeTracked)) return 0;
  const CilBindingMasks& m = masksOf(f);
  const bool by3d = f->readTracked, bySecond = f->writeTracked;
  const uint32_t family = cilsync::chipFamily(d);
  uint32_t bits = 0;
  const auto firstRows = [&] {
    if (by3d && any(m.m1)) bits |= 0x10;
    if (bySecond && any(m.m2)) bits |= 0x20;
  };
  if (family == 0x20000 || family == 0x90000 || family == 0x90001) {
    firstRows();
    return bits;
  }
  if (family == 0xa0000 && cilsync::chipRevision(d) > 11 && by3d) {
    if (any(m.m6) || m.e6) bits |= 0x1;
    if (any(m.m4) || m.e4) bits |= 0x4;
    if (any(m.m5) || m.e5) bits |= 0x2;
  }
  if (family == 0x40000 || family == 0xa0000) {
    if (cilsync::chipSubFamily(d) == 0x40002 && by3d && (any(m.m6) || m.e6)) bits |= 0x1;
    if (by3d && (any(m.m3) || m.e3)) bits |= 0x8;
    if (by3d && m.w1) bits |= 0x10;
    if (bySecond && m.w2) bits |= 0x20;
    firstRows();
  }
  return bits;
}

// The use kind that access kind 0 takes from the resource's bindings.
uint32_t derivedKind(uint64_t flags, const CilBindingMasks& m, bool unordered, bool tracked) {
  if ((flags & kCilFlagBindRenderTarget) && (m.targets & 0xff)) return 2;
  if (unordered) return 3;
  if (tracked && (flags & kCilFlagBindStreamOutput) && (m.streamOut & 0xf)) return 1;
  if ((flags & kCilFlagBindDepth) && (m.targets & 0x100)) return 7;
  if (flags & kCilFlagBindStencil) return 5;
  if (flags & kCilFlagMetadataSurface) return 6;
  return kFlushOnly;
}

// A write to a resource that other units read through unordered-access or
// counter bindings: the waits for its tracked writes, then the range
// command over its first allocation record, and the invalidate bits the
// next draw applies.
[[gnu::always_inline]] inline void emitRange(HwDevice* device, CilResource* r, uint32_t** at) {
  CilResourceFences* block = r->bindingBlock;
  if (block) cilEmitResourceFenceWaits(device, block, at);
  const CilAllocationRecord& a = r->allocations[0];
  uint32_t* w = *at;
  w[0] = device->packetA[0];  // the range command word
  w[1] = a.gpuAddress;
  w[2] = uint32_t(a.gpuAddress + a.size + 255);
  if (CommandManager* cm = device->commandManager) {
    const CilRelocation start{0, a.allocation, 0, CilRelocationTypeTable[kRangeStartRelocation],
                              kRangeStartRelocation, 0, &w[1]};
    const CilRelocation end{0, a.allocation, 0, CilRelocationTypeTable[kRangeEndRelocation],
                            kRangeEndRelocation, a.size + 255, &w[2]};
    cmAddAllocationPair(cm, &start, &end);
  }
  *at = w + 3;
  device->cacheInvalidatePending |= invalidateBits(device, block);
}

bool rangeOwed(const CilResource* r, uint32_t access) {
  return (access & kWrite) && (r->flags & kRangeFlags) && r->allocations && r->allocationCount;
}

// Every other access, or one without a cursor of the caller's.
[[gnu::noinline]] int32_t resolveWithKind(HwDevice* device, CilResource* r, uint32_t access,
                                          uint32_t** cursor) {
  CilResourceFences* block = r->bindingBlock;
  const CilBindingMasks& m = masksOf(block);
  const bool tracked = (access & kRead) && block &&
                       block->bankValues[2] < device->fences.last[kCilFenceWrite];
  const bool unordered =
      (r->flags & kCilFlagTiledBufferA) && ((m.targets & 0xff000) || m.unorderedAccess2);

  uint32_t kind = access & kKindMask;
  if (kind == 0) kind = derivedKind(r->flags, m, unordered, tracked);
  const KindRow row = kind < 8 ? kKinds[kind] : KindRow{0, kNoEngine};
  const uint32_t readMask = (access & kRead) ? row.mask : 0;
  const uint32_t writeMask = (access & kWrite) ? row.mask : 0;

  cilsync::Command c(device, cursor);
  if (!cursor) svcSetSubmitMode(device, 1);
  if (!c.open(kOwnCommandDwords, 4, 8)) {
    if (!cursor) svcSetSubmitMode(device, 0);
    return int32_t(kStatusFailure);
  }

  uint32_t collected = 0;
  if (tracked && row.engine != kNoEngine) {
    if (kind == 7 && r->depthStencilBlock) {
      track(device, r, 6, &collected);
      track(device, r->depthStencilBlock->second, 6, &collected);
      track(device, r->depthStencilBlock->first, 4, &collected);
    } else {
      track(device, r, row.engine, &collected);
    }
  }

  cilFlushPending(device, c.at());
  if (unordered) cilEmitWaitIdle(device, c.at());
  if (readMask || writeMask) cilEmitCacheFlush(device, readMask, writeMask, c.at());
  if (collected) cilFlushMask(device, &collected, c.at());
  if (rangeOwed(r, access)) emitRange(device, r, c.at());

  r->flags2 |= kResolvedMark;
  c.close();
  if (!cursor) {
    cmMarkCommandOffset(device->commandManager);
    svcSetSubmitMode(device, 0);
  }
  return kStatusSuccess;
}

}  // namespace

int32_t cilResolveSurface(HwDevice* device, CilResource* r, uint32_t access, uint32_t** cursor) {
  if (gCilResolveHook) [[unlikely]] return gCilResolveHook(device, r, access, cursor);
  if (!r || r->usage == 1 || !(r->flags & kResolvedFlags)) return kStatusSuccess;

  // The common case first: a write of kind 0, at the caller's cursor, to a
  // resource whose bindings give it no kind (the data the CPU wrote into a
  // streaming buffer). Nothing reads, so nothing is tracked, and kind 8
  // flushes no cache: the pending waits and the range command are all.
  if (cursor && !(access & (kRead | kKindMask)) && !(r->flags & kKindFlags)) {
    if (!*cursor) return int32_t(kStatusFailure);
    cilFlushPending(device, cursor);
    if (rangeOwed(r, access)) emitRange(device, r, cursor);
    r->flags2 |= kResolvedMark;
    return kStatusSuccess;
  }

  return resolveWithKind(device, r, access, cursor);
}
