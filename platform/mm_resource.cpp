// Resource allocation for the hardware side: the allocation policy (kind,
// alignment, segment flags, placement), the 192-byte allocation description,
// the five wrappers over the video-memory manager, and the fence operations
// offered to the command manager.
#include <cstring>

#include "platform/hwdevice.h"
#include "platform/mm.h"
#include "platform/os.h"

namespace {

constexpr bool bit(uint32_t word, unsigned n) { return (word >> n) & 1u; }

// Words of the process-wide chip identity record that the policy reads.
constexpr uint32_t kChipIdentityChipId = 0;      // 18, 22 or 23
// Both constants are indices into chipIdentity, not byte offsets.
constexpr uint32_t kChipIdentityChipCode = 4;    // the kernel information's chip code
constexpr uint32_t kChipIdentityInfoWord = 620;  // the information word of kind 46

// Allocation kind of each explicit kind 1-83 (entry 0: none).
constexpr uint8_t kExplicitKinds[84] = {
    0,  34, 34, 1,  2,  32, 17, 20, 4,  21, 22, 3,  17, 20, 4,  21, 22,  // 0-16
    3,  17, 20, 4,  21, 22, 3,  17, 20, 4,  21, 22, 3,  17, 17, 3,       // 17-32
    17, 3,  13, 18, 20, 4,  21, 22, 3,  7,  7,  9,  11, 15, 23, 0,       // 33-48
    0,  0,  17, 20, 4,  21, 22, 3,  7,  0,  0,  0,  0,  0,  0,  0,       // 49-64
    0,  0,  0,  31, 33, 1,  14, 14, 24, 35, 25, 0,  0,  0,  0,  0,       // 65-80
    0,  0,  25,                                                          // 81-83
};
// Spot checks on positions in the table. A dropped or doubled number in one row would shift the
// entries after it without an error, since missing initialisers at the end simply become 0.
static_assert(kExplicitKinds[35] == 13 && kExplicitKinds[47] == 23 && kExplicitKinds[68] == 31 &&
              kExplicitKinds[73] == 24 && kExplicitKinds[83] == 25);

constexpr uint32_t kSegmentFlagsA = 0xA0000000u;
constexpr uint32_t kSegmentFlags7 = 0x78000000u;
constexpr uint32_t kSegmentFlagsC = 0xC8000000u;
constexpr uint32_t kSegmentFlags2 = 0x28000000u;
constexpr uint32_t kSegmentFlagsHost = 0xA0001000u;

constexpr uint32_t kPrivateDataMarker = 0xBABECAFEu;
// The three limits are the last values still below their threshold, because the tests use > or <=.
// A 2560 x 1440 surface has 3,686,400 pixels, one more than 0x383FFF, and so already counts as
// large.
constexpr uint32_t kLargeSurfacePixels = 0x383FFFu;
constexpr uint32_t kSmallLinearLimit = 0x9FFFFFu;
constexpr uint32_t kLargeFootprint = 0x17FFFFFu;

// Without a device or an identity record the word reads as 0, so chip tests take their default
// branch. The relaxed load keeps one word whole but gives no order between two words.
uint32_t chipWord(const HwDevice* device, uint32_t word) {
  // The record is process-wide; device initialisation on another thread may
  // store a word while it is read here.
  return device && device->chipIdentity
             ? __atomic_load_n(&device->chipIdentity[word], __ATOMIC_RELAXED)
             : 0;
}
uint32_t chipId(const HwDevice* device) { return chipWord(device, kChipIdentityChipId); }
uint32_t chipCode(const HwDevice* device) { return chipWord(device, kChipIdentityChipCode); }
uint32_t infoWord(const HwDevice* device) { return chipWord(device, kChipIdentityInfoWord); }
bool chipCodeIn104To106(const HwDevice* device) {
  const uint32_t code = chipCode(device);
  return code >= 104 && code <= 106;
}

// Codes outside the listed ranges give 16, including the gap at 56 and 57 and the 0 read when
// there is no identity record.
uint32_t chipCodeWord(uint32_t code) {
  if (code == 122 || code == 123) return 3;
  if (code == 83) return 4;
  if ((code >= 50 && code <= 55) || (code >= 58 && code <= 61)) return 64;
  return 16;
}

// The size the kernel is asked for: rounded up to the alignment plus one more
// alignment unit, except on chip id 18. False when that does not fit 32 bits.
bool paddedSize(const HwDevice* device, uint32_t size, uint32_t alignment, uint32_t* out) {
  if (chipId(device) == 18) {
    *out = size;
    return true;
  }
  // With size 1000 and alignment 256 this is 1511 / 256 * 256 = 1280, that is 1024 plus one unit;
  // a size of exactly 1024 also gives 1280. The sum is made in 64 bits so that the limit can be
  // tested before narrowing. The alignment must not be 0, which mmGetAllocAlignment guarantees.
  const uint64_t padded = (uint64_t(size) + 2ull * alignment - 1) / alignment * alignment;
  if (padded > UINT32_MAX) return false;
  *out = uint32_t(padded);
  return true;
}

// One preference entry: a segment number in bits 0-4 and the request flag in bit 5.
uint32_t preference(uint32_t segment, uint32_t flag, unsigned slot) {
  // Slots are 6 bits wide. Segments 1, 2, 3 with flag 0 combine to 1 | 2 << 6 | 3 << 12 = 0x3081;
  // with flag 1 they give 0x238A1.
  return (segment | flag << 5) << (6 * slot);
}

}  // namespace

// An explicit kind wins over the surface and is looked up in the table; numbers from 84 on, or
// neither input present, give 0. Otherwise the surface's flag bits decide.
uint32_t mmClassifyAllocation(const HwDevice*, const MmResourceRequest* request, uint32_t) {
  const MmSurfaceDesc* s = request->surface;
  if (request->explicitKind || !s)
    return request->explicitKind < 84 ? kExplicitKinds[request->explicitKind] : 0;
  // The first matching test wins, so the order is part of the rule. With flagsB 0x0A (bits 1 and
  // 3) the result is 6, with 0x02 it is 9 and with 0x04 it is 11.
  uint32_t kind;
  const uint32_t b = s->flagsB & 0xFF;
  if (bit(s->flagsB, 9)) kind = 29;
  else if (bit(b, 0)) kind = bit(b, 3) ? 5 : 7;
  else if (bit(b, 1) || bit(b, 2)) kind = bit(b, 3) ? 6 : bit(b, 1) ? 9 : 11;
  else if (bit(b, 3)) kind = 4;
  else if (bit(s->flagsA, 15)) kind = 15;
  else if (bit(s->flagsB, 12)) kind = 26;
  else if (bit(b, 6)) kind = 2;
  else if (bit(b, 7)) kind = 3;
  else if (bit(b, 5)) kind = 1;
  else if (bit(b, 4)) kind = 13;
  else kind = 0;
  // These two replace whatever the chain chose, and the flagsD test comes last, so 37 beats 30.
  if (bit(s->flagsB, 15)) kind = 30;
  if (bit(s->flagsD, 0)) kind = 37;
  return kind;
}

// The result is a nonzero power of two for any kind; paddedSize divides by it.
uint32_t mmGetAllocAlignment(const HwDevice* device, const MmResourceRequest*, uint32_t kind) {
  switch (kind) {
    case 1: return chipId(device) == 18 ? 4 : 256;
    case 13: case 14: case 32: case 33: return 4;
    case 2: case 24: return 32;
    case 23: case 31: return 64;
    case 3: case 17: case 18: case 20: case 21: case 22: case 34: return 256;
    case 25: return 4096;
    case 0: case 7: case 29: case 30: case 37: return 32768;
    default: return 16384;
  }
}

uint32_t mmGetAllocSegmentFlags(const HwDevice*, const MmResourceRequest* request, uint32_t kind) {
  // Surface flags take precedence over the kind. The second test needs its three bits together.
  if (const MmSurfaceDesc* s = request->surface) {
    if (bit(s->flagsA, 16)) return kSegmentFlagsC;
    if (bit(s->flagsC, 10) && bit(s->flagsB, 0) && bit(s->flagsC, 9)) return kSegmentFlagsC;
  }
  switch (kind) {
    case 3: case 5: case 7: case 8: case 17: case 18: case 19: return kSegmentFlagsA;
    case 4: case 14: case 20: case 21: case 22: case 34: return kSegmentFlags7;
    case 6: case 9: case 10: case 11: case 12: case 15: case 16: case 23: case 24: case 25:
    case 26: case 27: case 29: case 30: case 31: case 32: case 37: return kSegmentFlagsC;
    case 35: return kSegmentFlagsHost;
    default: return kSegmentFlags2;  // 13, 28, 33, 36 and every kind outside 3-37
  }
}

// Works on a running candidate c, starting from the caller's hint; later rules overwrite earlier
// ones. The result 2 leads mmBuildAllocDesc to segment 1 alone, 4 to segments 2 and 3, other
// values to a list that starts with segment 1.
int32_t mmChooseAllocPlacement(const HwDevice* device, const MmResourceRequest* request,
                               uint32_t kind) {
  MmSurfaceDesc* s = request->surface;
  int32_t c = request->placementHint;
  // A forced candidate is exempt from the default-pool option below, but not from the later rules
  // that assign c.
  bool forced = s && bit(s->flagsC, 14);
  const bool keep = s && bit(s->flagsC, 9);
  const uint32_t id = chipId(device);
  int32_t result;

  if (kind == 24 || (kind == 29 && id != 22 && id != 23)) forced = true, c = 2;
  // Also catches surfaces of kind 29 on chip ids 22 and 23, which the line above leaves alone,
  // unless flagsC bit 9 is set.
  if (s && !bit(s->flagsC, 9) && bit(s->flagsB, 9)) forced = true, c = 2;
  if (kind == 75 || kind == 83 || kind == 26 || kind == 27) forced = true;
  if (kind == 32) forced = true, c = 4;
  // Stores the candidate as it stands before the surface rules. mmBuildAllocDesc later overwrites
  // it with the final placement; a direct caller is left with this value.
  if (s && chipCodeIn104To106(device)) s->placement = uint32_t(c);

  if (s) {
    const uint32_t tiling = (s->flagsA >> 21) & 7;
    // This rule and the next set c without forcing it, so the default-pool option can still
    // overrule them: a field value of 1 gives 4, yet option 1 turns that into 2 unless something
    // else forced it.
    if ((tiling != 0 && tiling != 5) || bit(s->flagsC, 3)) c = 4;
    if (bit(s->flagsC, 2)) c = 4;
    if (bit(s->flagsC, 10) && !keep) forced = true, c = 4;
    // Placed after the rules that choose 4, so a small surface with flagsA bit 25 goes back to 2.
    if (bit(s->flagsA, 25) && request->size <= kSmallLinearLimit && !bit(s->flagsC, 10))
      forced = true, c = 2;
    const uint32_t pixels = s->width * s->height;
    if (pixels > kLargeSurfacePixels && device->options.largeSurfaceSwitch &&
        !bit(s->flagsB, 9) && !chipCodeIn104To106(device))
      forced = true, c = 4;
    // Shifting a 32-bit word by 32 or more is undefined, so such a shift counts as 0 and cannot
    // trigger the footprint rule.
    const uint32_t shifted = s->shift < 32 ? pixels << s->shift : 0;
    // For 1920 x 1080 with shift 2 and w2 16 the product is 8,294,400 * 4 = 33,177,600, over the
    // limit; with w2 8 it is 16,588,800 and passes. The jump skips the default-pool option but not
    // the information-word rule.
    if (s->presence && shifted * (s->w2 / 4) > kLargeFootprint) {
      result = 4;
      goto infoRule;
    }
  }
  // An unforced 2 is widened to 6, which allows fallback segments. With hint 2 and no other rule,
  // option 1 then yields 2, option 2 yields 4 and other settings leave 6.
  if (kind != 35 && c == 2) c = keep || forced ? 2 : 6;
  switch (device->options.Q7GDW_DefaultPoolSettings) {
    case 1: result = forced ? c : 2; break;
    case 2: result = forced ? c : 4; break;
    default: result = c; break;
  }
infoRule:
  // Runs last and overrides forced candidates and the footprint rule alike.
  if (infoWord(device) && (kind == 29 || kind == 23 || (s && bit(s->flagsA, 25)))) result = 2;
  return result;
}

// Here request->memory must point to an MmAllocDesc, not to the MmMemoryFields that
// mmAllocResource receives. Besides filling the description, it changes the caller's surface:
// placement is stored and externalMemory may be cleared.
void mmBuildAllocDesc(const HwDevice* device, MmResourceRequest* request) {
  auto* desc = static_cast<MmAllocDesc*>(request->memory);
  MmSurfaceDesc* s = request->surface;
  const uint32_t kind = mmClassifyAllocation(device, request, request->explicitKind);
  const int32_t placement = mmChooseAllocPlacement(device, request, kind);
  memset(desc, 0, sizeof *desc);

  // The alignment has to be known before the size is padded with it.
  desc->alignment = mmGetAllocAlignment(device, request, kind);
  desc->segmentFlags = mmGetAllocSegmentFlags(device, request, kind);
  desc->kind = kind;
  // A size whose padding would not fit 32 bits is left 0; mmAllocResource refuses it.
  if (!paddedSize(device, request->size, desc->alignment, &desc->size)) desc->size = 0;

  uint32_t hostPreference;
  if (s) {
    s->placement = uint32_t(placement);
    hostPreference = device->options.Q7GDW_UseCPUBlt ? 1 : !bit(s->flagsC, 9);
    desc->externalMemory = s->externalMemory ? 1 : 0;
    // Must come before onlyLocal is computed: once the pointer is dropped, it no longer keeps
    // segment 3 off the list.
    if (infoWord(device) && placement != 2) {
      s->externalMemory = nullptr;
      desc->externalMemory = 0;
    }
  } else {
    hostPreference = device->options.Q7GDW_UseCPUBlt || request->explicitKind != 73;
  }

  // Candidate segments in preference order.
  const uint32_t f = request->flags & 1;
  // Despite the name, this excludes segment 3: placement 4 shrinks to segment 2, and the
  // three-segment list to 1 and 2.
  const bool onlyLocal =
      s && (s->externalMemory || bit(s->flagsB, 9) || bit(s->flagsB, 15) || bit(s->flagsB, 19));
  uint32_t segments[3] = {};
  // In code, bit n - 1 stands for segment n: 6 is segments 2 and 3, 7 is all three.
  // mmAllocResource later tests bit 0 to learn whether segment 1 is possible.
  uint32_t count, code;
  if (placement == 2) segments[0] = 1, count = 1, code = 1;
  else if (placement == 4 && s && bit(s->flagsD, 2)) segments[0] = 2, count = 1, code = 4;
  else if (placement == 4 && onlyLocal) segments[0] = 2, count = 1, code = 2;
  else if (placement == 4) segments[0] = 2, segments[1] = 3, count = 2, code = 6;
  else if (onlyLocal) segments[0] = 1, segments[1] = 2, count = 2, code = 3;
  else segments[0] = 1, segments[1] = 2, segments[2] = 3, count = 3, code = 7;
  // The |= relies on the memset above; segment numbers start at 1, the attribute array at 0.
  for (uint32_t i = 0; i < count; ++i) {
    desc->preference |= preference(segments[i], f, i);
    desc->segmentAttributes[segments[i] - 1] |= uint8_t(f << 7);
  }
  // Segment 3 alone takes the first entry; flag and attribute stay those of segment 2.
  if (code == 4) desc->preference = (desc->preference & ~0x1Fu) | 3;
  desc->placementCode = desc->placementCode2 = code;

  desc->word52 = 2;
  desc->chipCodeWord = chipCodeWord(chipCode(device));

  if (s) {
    desc->surfaceW1 = s->w1;
    desc->width = s->width;
    desc->height = s->height;
    desc->recordWord = s->wordRecord ? s->wordRecord[5] : 0;
    desc->surfaceW2 = s->w2;
    // The length is that of the destination, so the surface's block must be at least as large.
    memcpy(desc->formatBlock, s->formatBlock, sizeof desc->formatBlock);
    desc->formatWord = s->formatWord;
    desc->flags68 = 1u << 0;
    // Host preference goes to bit 0, flagsD bit 2 to bit 2 and flagsA bit 2 to bit 7; all three
    // set give 0x85.
    desc->flags60 = uint8_t(hostPreference | bit(s->flagsD, 2) << 2 | bit(s->flagsA, 2) << 7);
    desc->flags61 = uint8_t(bit(s->flagsB, 15));
    desc->flags62 = uint8_t(bit(s->flagsC, 10) << 7);
    desc->flags63 = uint8_t(bit(s->flagsB, 9));
    desc->flags64 = uint8_t(bit(s->flagsB, 10));
    // mmAlloc reads flags69 to decide whether the description's first words are kept as the
    // allocation's shared value.
    desc->flags69 = uint8_t(bit(s->flagsB, 18) << 7);
  } else {
    desc->flags60 = uint8_t(hostPreference);
    desc->flags68 = 1u << 7;
    desc->flags69 = kind == 35 ? 1u << 2 : 0;
  }
}

// The result goes to request->memory or, without one, to the surface's own memory fields. These
// are written after mmAlloc has succeeded, so a failure leaves them as they were, though the
// surface's placement and externalMemory may already have changed.
uint32_t mmAllocResource(HwDevice* device, MmResourceRequest* request) {
  if (!device || !request) return kStatusFailure;
  MmSurfaceDesc* surface = request->surface;
  auto* memory = static_cast<MmMemoryFields*>(request->memory);
  if (!memory && surface) memory = &surface->memory;
  if (!memory) return kStatusFailure;

  MmAllocDesc desc;
  // The builder writes an MmAllocDesc through request->memory, so it gets a copy of the request
  // with that pointer redirected.
  MmResourceRequest build = *request;
  build.memory = &desc;
  mmBuildAllocDesc(device, &build);
  uint32_t checked;
  // Repeats the padding because a size of 0 in the description is ambiguous: on chip id 18 a
  // request for 0 bytes gives it too. With alignment 4096, a size of 0xFFFFF000 pads to 2^32 and
  // is refused here, before anything is allocated.
  if (!paddedSize(device, request->size, desc.alignment, &checked)) {
    osDbgPrint(1, "%s():  fail!\n", "mmAllocResource");
    return kStatusFailure;
  }
  // Copied after the build, whose memset would otherwise clear them.
  desc.memoryBytes164[0] = memory->descBytes[0];
  desc.memoryBytes164[1] = memory->descBytes[1];
  desc.memoryBytes180[0] = memory->descBytes[2];
  desc.memoryBytes180[1] = memory->descBytes[3];
  desc.memoryBytes180[2] = memory->descBytes[4];
  desc.memoryWord184 = memory->descWord;

  uint64_t privateData = kPrivateDataMarker;
  // A zero handleOrRecord makes mmAlloc create a new buffer object instead of adopting a handle;
  // on success the same field returns the record's address.
  MmAllocEntry entry = {};
  entry.desc = &desc;
  entry.descSize = kMmAllocDescSize;
  MmAllocRequest alloc = {};
  // Without a surface the allocation joins no resource list and is freed on its own.
  alloc.resource = surface ? surface->resource : nullptr;
  alloc.privateData = &privateData;
  alloc.privateSize = sizeof privateData;
  alloc.count = 1;
  alloc.entries = &entry;
  const uint32_t status = mmAlloc(device->commandManager, &alloc);
  if (status) return status;

  memory->allocation = reinterpret_cast<__SvcAllocation*>(entry.handleOrRecord);
  memory->firstWord = desc.firstWord;
  memory->size = desc.size;
  memory->alignment = desc.alignment;
  memory->placementCodes[0] = desc.placementCode;
  memory->placementCodes[1] = desc.placementCode2;
  memory->flagWord = uint32_t(desc.flags60) | uint32_t(desc.flags61) << 8 |
                     uint32_t(desc.flags62) << 16 | uint32_t(desc.flags63) << 24;
  // Keeps the caller's explicit kind, which is 0 when the kind was derived from the surface, not
  // the classified one.
  memory->kind = request->explicitKind;
  memory->surface = surface;
  // Codes 1, 3 and 7 contain segment 1; codes 2, 4 and 6 set the flag. The other bits of
  // segmentFlags are preserved.
  const bool segment1 = (desc.placementCode & 1) || (desc.placementCode2 & 1);
  memory->segmentFlags = uint8_t((memory->segmentFlags & ~kMmNoSegment1) |
                                 (segment1 ? 0 : kMmNoSegment1));
  return status;
}

uint32_t mmLockResource(HwDevice* device, MmLockRequest* request) {
  return mmLock(device->commandManager, request);
}

uint32_t mmUnlockResource(HwDevice* device, MmUnlockRequest* request) {
  return mmUnlock(device->commandManager, request);
}

// Freeing an empty record succeeds, so a repeated call does nothing. A 0 result may also mean that
// the release was deferred, because unsubmitted commands still refer to the allocation.
uint32_t mmFreeResource(HwDevice* device, MmMemoryFields* memory) {
  if (!memory || !memory->allocation) return 0;
  __SvcAllocation* allocation = memory->allocation;
  // The zeroed resource field selects mmFree's array path.
  MmFreeRequest request = {};
  request.count = 1;
  request.allocations = &allocation;
  const uint32_t status = mmFree(device->commandManager, &request);
  // Cleared whatever the status: freeArray has by then freed the record or moved it to the
  // deferred list, even if the kernel refused the destroy.
  memory->allocation = nullptr;
  return status;
}

// Maps and unmaps each resource in turn, skipping empty entries. The first status with its top bit
// set ends the loop; resources before it have been handled, those after it have not.
uint32_t mmTouchResources(HwDevice* device, MmMemoryFields** resources, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!resources[i] || !resources[i]->allocation) continue;
    __SvcAllocation* allocation = resources[i]->allocation;
    MmLockRequest lock = {};
    lock.allocation = allocation;
    lock.flags = 0x10;
    uint32_t status = mmLockResource(device, &lock);
    if (int32_t(status) < 0) return status;
    MmUnlockRequest unlock = {1, &allocation};
    status = mmUnlockResource(device, &unlock);
    if (int32_t(status) < 0) return status;
  }
  return 0;
}

// ---- fence operations ---------------------------------------------------------

// The operations forward to the fence objects of the registered hardware
// layer; without one no fence is made and none is ever reached.
CilFenceObject* cilFenceOpCreate(HwDevice* device, uint32_t initialValue) {
  // The layer is looked up anew in each operation, so one registered after cilInstallFenceOps is
  // still found.
  const HwDeviceSetup* hw = __glQ7GetHwDeviceSetup();
  CilFenceObject* fence = nullptr;
  return hw && hw->createFence(device, &fence, initialValue) == 0 ? fence : nullptr;
}

uint32_t cilFenceOpSignal(HwDevice* device, CilFenceObject* fence, uint64_t value) {
  const HwDeviceSetup* hw = __glQ7GetHwDeviceSetup();
  return hw ? hw->signalFence(device, fence, value, 0, 0, nullptr) : kStatusNotImplemented;
}

uint32_t cilFenceOpIsReached(HwDevice* device, CilFenceObject* fence, uint64_t value) {
  const HwDeviceSetup* hw = __glQ7GetHwDeviceSetup();
  uint64_t current = 0;
  // Fence values count upwards: at 7 a wait for 5 is reached. A failed read answers 0, not
  // reached, even for value 0.
  return hw && hw->readFence(device, fence, &current) == 0 && current >= value;
}

uint64_t cilFenceOpRead(HwDevice* device, CilFenceObject* fence) {
  const HwDeviceSetup* hw = __glQ7GetHwDeviceSetup();
  // Preset so that 0 is returned when no layer is registered.
  uint64_t current = 0;
  if (hw) hw->readFence(device, fence, &current);
  return current;
}

uint32_t cilFenceOpDestroy(HwDevice* device, CilFenceObject* fence) {
  const HwDeviceSetup* hw = __glQ7GetHwDeviceSetup();
  // Without a layer there is no fence to destroy, so this counts as success, unlike signalling.
  return hw ? hw->destroyFence(device, fence) : 0;
}

void cilInstallFenceOps(HwDevice* device) {
  if (!device || !device->commandManager) return;
  CilFenceOps ops = {};
  ops.enabled = device->options.Q7GDW_Allocation_Manager != 0;
  // Managed mode needs the allocation manager as well, while optionValue passes the raw setting on
  // regardless: with the manager off and the option at 2, managedDma is 0 and optionValue is 2.
  ops.managedDma = ops.enabled && device->options.Q7GDW_D3D_UMDManagedDMABuffer != 0;
  ops.optionValue = device->options.Q7GDW_D3D_UMDManagedDMABuffer;
  ops.create = cilFenceOpCreate;
  ops.signal = cilFenceOpSignal;
  ops.isReached = cilFenceOpIsReached;
  ops.read = cilFenceOpRead;
  ops.destroy = cilFenceOpDestroy;
  ops.device = device;
  // ops is a local variable, so its address is valid just for the duration of this call.
  cmSetFenceOps(device->commandManager, &ops);
}

void cmSetFenceOps(CommandManager*, const CilFenceOps*) {}

void cmReleaseHook(CommandManager*) {}
