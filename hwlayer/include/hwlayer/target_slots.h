// The hardware target slots: the cache of which slot each target resource
// occupies per context and column, and the operations on it. Every
// operation writes at a command cursor (advanced in place) inside a command
// the caller has opened. The slot cache itself is HwDevice::targetSlots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/containers.h"

struct HwDevice;
struct CilResource;
struct HwResourceView;
struct CilPrepareRequest;

// Target kinds: colour, depth and stencil targets of a draw are kind 10 with
// the colour slot (0-7), 8 or 9 as sub-kind; sampled resources 2 (vertex),
// 12 (geometry) and 6 (pixel).
inline constexpr uint32_t kCilTargetColour = 10;
inline constexpr uint32_t kCilTargetSampledVertex = 2;
inline constexpr uint32_t kCilTargetSampledGeometry = 12;
inline constexpr uint32_t kCilTargetSampledPixel = 6;
inline constexpr uint32_t kCilTargetSubKindDepth = 8;
inline constexpr uint32_t kCilTargetSubKindStencil = 9;
inline constexpr uint32_t kCilTargetPriority = 0x80000000u;
inline constexpr uint32_t kCilClearTargetSlot = 7;

// Relocation types of a slot's three addresses: the sub-resource's memory,
// its data offset and the resource's companion.
inline constexpr uint32_t kCilSlotAddressType = 49;
inline constexpr uint32_t kCilSlotDataType = 50;
inline constexpr uint32_t kCilSlotCompanionType = 48;

// A target the draw queues for a slot (HwDevice::poolA).
struct CilPendingTarget {
  PooledListLinks links;
  CilResource* resource;
  uint32_t column;    // bits 6-11 of the sub-resource's flags
  uint32_t priority;  // larger first; a bound slot of lower priority may be taken
  uint32_t kind;
  uint32_t subKind;
  uint32_t b;         // descriptor bits 3 and 2
  uint32_t c;
  uint32_t lowSlot;   // slots 0-6 instead of 8-26
  uint64_t extra;     // written beside the descriptor of slots 0-7
};
static_assert(offsetof(CilPendingTarget, resource) == 8);
static_assert(offsetof(CilPendingTarget, column) == 16);
static_assert(offsetof(CilPendingTarget, lowSlot) == 40);
static_assert(offsetof(CilPendingTarget, extra) == 48);
static_assert(sizeof(CilPendingTarget) == 56);

// A target without a slot, or a sampled resource to resolve (HwDevice::poolB).
struct CilDeferredTarget {
  PooledListLinks links;
  CilResource* resource;
  uint32_t kind;
  uint32_t subKind;
};
static_assert(sizeof(CilDeferredTarget) == 24);

// One target bound into a slot the caller chooses (the clear path uses
// kCilClearTargetSlot with kind 10), or unbound from it.
struct CilTargetRequest {
  uint32_t bind;
  CilResource* resource;
  uint32_t column;
  uint32_t slot;
  uint32_t b;
  uint32_t c;
  const uint64_t* extra;  // or null
  uint32_t kind;
  uint32_t subKind;
};

// Gives every pending target a slot: its cached one when it may stay there,
// else a free one, else the released one released longest ago, else a bound
// one of lower priority; a target left without one moves to the deferred
// list.
void cilApplyTargetBindings(HwDevice* device, uint32_t** cursor);
// Writes the descriptor of every pending target into its slot.
void cilRebindPendingTargets(HwDevice* device, uint32_t** cursor);
// Binds or unbinds one target directly; the slot masks stay as they are.
void cilSetRenderTarget(HwDevice* device, const CilTargetRequest* request, uint32_t** cursor);
// Marks the slot resource holds for column as released; its descriptor stays
// cached until the slot is needed again.
void cilReleaseTargetBinding(HwDevice* device, CilResource* resource, uint32_t column);
// Forgets, without a command, every slot that names the resource in the
// devices of the other contexts that own binding rows of it; a resource that
// goes leaves no slot record behind in a context that shares it.
void cilForgetOtherContextTargets(HwDevice* device, CilResource* resource);
// Whether a target of `kind` may take over a slot bound with `slotKind`.
bool cilTargetKindMayReplace(uint32_t kind, uint32_t slotKind);
// The resource's slot entry for the device's context and column (a free row
// may be claimed for it), or null when the context has no row there.
uint32_t* cilTargetSlotEntry(HwDevice* device, CilResource* resource, uint32_t column);

// ---- preparing targets and sampled views before a draw ----------------------------

// What access preparation is for: 2 (or 4 for a multisampled resource) to
// use a resource without a target slot.
struct CilViewAccessRequest {
  uint32_t access;
  CilResource* resource;
};
// Prepares every sub-resource of the request's resource for a write. 0.
uint32_t cilPrepareViewAccess(HwDevice* device, const CilViewAccessRequest* request,
                              uint32_t** cursor);
// When set, cilPrepareViewAccess hands every call to it instead (for tests
// that check what their callers ask for).
using CilViewAccessHook = uint32_t (*)(HwDevice* device, const CilViewAccessRequest* request,
                                       uint32_t** cursor);
extern CilViewAccessHook gCilViewAccessHook;

// Prepares the masked colour views for the draw; bit t of *maskA and *maskB
// become descriptor bits b and c of target t. The targets pending with the
// most common fast-clear value (the lowest target's on ties) keep their
// clear; the other pending ones are resolved through
// cilAcquireColourResolve, which is cilResolveColorSurface.
extern int32_t (*cilAcquireColourResolve)(HwDevice* device, const CilPrepareRequest* request,
                                          uint32_t** cursor);
uint32_t cilAcquireColorTargets(HwDevice* device, HwResourceView* const* views, uint32_t mask,
                                uint32_t* maskA, uint32_t* maskB, uint32_t** cursor);
// Prepares a depth or stencil view; bits 8 and 9 of the masks as above.
uint32_t cilAcquireDepthTarget(HwDevice* device, HwResourceView* view, uint32_t ignored,
                               uint32_t* maskA, uint32_t* maskB, uint32_t** cursor);

// What a sampled view's sub-resources need before a draw reads them.
struct CilSampledViewState {
  uint8_t workNeeded;
  uint32_t compressed;    // some slice has a packing mode
  uint32_t uniformClear;  // all fast-cleared with one value
  uint32_t specialValue;  // that value is all zeros, or 1.0 for float formats
  uint8_t partlyCleared;
  uint64_t clearValue;
};
void cilGetViewClearState(HwDevice* device, HwResourceView* view, CilSampledViewState* out);

// Slice bit 1 (compressed contents) of every slice of the view: set where
// its sub-resource has compression on, or cleared.
void cilSetViewCompressedState(HwDevice* device, HwResourceView* view, uint32_t set);
// The same for the first slice of each sub-resource of a depth view's depth
// part (depth 1) or stencil part (depth 0).
void cilSetDepthViewCompressedState(HwDevice* device, HwResourceView* view, uint32_t depth);
// Clears the current-for-access-0 bit of the sub-resources of the view.
void cilClearViewCurrentBit(HwResourceView* view);
// Clears the current-for-access bits (4 and 5) of the sub-resources of the
// bound colour target views and of the bound depth-stencil view's resource
// and stencil plane.
void cilClearTargetDirtyBits(HwDevice* device);
// Drops the device's slot binding of one allocation (column) of the
// resource, unbinding the slot in the command at the cursor when `emit` is
// set, else only forgetting it.
void cilDropBindingRow(HwDevice* device, CilResource* resource, uint32_t allocation, uint32_t emit,
                       uint32_t** cursor);
