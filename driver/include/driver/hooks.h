// Context-level device hooks: the identification strings and limits of a new
// context, the version strings of 3.x contexts, the two format choosers, the
// application flags and class, the swap interval, the interop queries, the
// shader serial numbers, the flushes, present bookkeeping and the empty
// notification hooks that fill device-table slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/objects.h"

#include "driver_gen/device_slot_functions.h"
#include "device/hooks.h"

struct GLContext;
struct GLLimits;
struct HwContext;
struct HwDevice;

// ---- identification and limits ----

inline constexpr const char* kQmVendorString = "QM Graphics";
inline constexpr const char* kQmVersionDesktop = "3.2 Mesa  21.00.26";
inline constexpr const char* kQmVersionES1 = "OpenGL ES-CM 1.1";
inline constexpr const char* kQmVersionES2 = "OpenGL ES 2.0 21.00.26";

// The device's strings and limits hook, run by context creation after the
// default limits: identification strings by API kind and the device limits.
uint32_t __glQ7ExcGetString(GLContext* gc, GLLimits* limits);
// The slot functions of these hooks (getVersionStrings, getDeviceFlags,
// getHwGeneration, getSwapInterval, shareContext, checkPresentStatus, the
// interop queries and the empty notification hooks) are declared with their
// slot types in driver_gen/device_slot_functions.h.

// ---- format choosers (device hooks 12 and 13) ----

// Hardware format code that stands for every format the choosers do not list.
inline constexpr uint32_t kHwFormatDefault = 69;

uint32_t __glQ7ExcChooseRenderFormat(uint32_t glFormat, uint32_t decompress);
uint32_t __glQ7ExcChooseTextureFormat(uint32_t glFormat, uint32_t decompress);

// ---- application flags, class and swap interval ----

// Slot getDeviceFlags: the application flag word of the context's HwContext
// (0 when the context has none). Slot getHwGeneration: 0 for application id
// 89, 1 for 132, 2 for 123, 3 for 110, 4 for any other id. Slot
// getSwapInterval: 1 when flag is nonzero, else the device's vsync word.

// ---- interop ----

// Results of the interop queries.
inline constexpr uint32_t kInteropOk = 0;
inline constexpr uint32_t kInteropNoObject = 4;    // no object, wrong target or kind, incomplete
inline constexpr uint32_t kInteropBadLevel = 5;    // level outside base..max
inline constexpr uint32_t kInteropRecordSize = 208;  // what the screen query reports

// Device and screen queries: a block of eight 64-bit words.
struct InteropInfoRequest {
  uint64_t words[8];
};
static_assert(sizeof(InteropInfoRequest) == 64);

struct InteropBufferRequest {
  uint32_t name;
  uint32_t reserved;
  uint64_t hwWord;  // out: first word of the buffer's hardware buffer
};
static_assert(offsetof(InteropBufferRequest, hwWord) == 8);

struct InteropRenderbufferRequest {
  uint32_t name;
  uint32_t reserved;
  uint64_t words[4];  // out: format, width, height, first word of the hardware storage
};
static_assert(offsetof(InteropRenderbufferRequest, words) == 8);

struct InteropTextureRequest {
  uint32_t name;
  uint32_t target;
  uint32_t level;
  uint32_t reserved;
  uint64_t levelWords[4];  // out: the level's storage
  void* object;            // out: the hardware record, or the resource for the image query
};
static_assert(offsetof(InteropTextureRequest, levelWords) == 16);
static_assert(offsetof(InteropTextureRequest, object) == 48);

// What a texture object tells the texture queries: its kind (1 2D, 3 cube
// map, 4 rectangle, 0 any other target), its level range, the storage words
// of the face and level asked for (internal format, width, height, the
// hardware storage record), its hardware record and storage resource, and
// its interop-use word (null: the object keeps none).
struct InteropTextureDesc {
  uint32_t kind;
  int32_t baseLevel;
  int32_t maxLevel;
  uint64_t levelWords[4];
  void* hwRecord;
  void* resource;
  uint32_t* interopUse;
};
// 0 when the texture has no hardware record.
uint32_t __glDescribeTextureForInterop(GLTextureObject* texture, uint32_t face, uint32_t level,
                                       InteropTextureDesc* desc);
// The four words of a renderbuffer: internal format, width, height and the
// first word of its hardware record; 0 when it has no hardware record.
uint32_t __glDescribeRenderbufferForInterop(void* renderbuffer, uint64_t words[4]);

struct InteropReleaseTarget {
  uint32_t name;
  uint32_t bit;  // bit number in the texture's interop-use word
};

struct InteropReleaseRequest {
  uint32_t kind;  // 1: a texture
  uint32_t reserved;
  InteropReleaseTarget* target;
};
static_assert(offsetof(InteropReleaseRequest, target) == 8);

// ---- flushes ----

// Submits the context's command manager; the status of the submission (0
// when there is no manager to submit).
uint32_t __glQ7ExcFlush(HwContext* hw);
// Flushes the context's HwDevice and waits for it.
uint32_t __glQ7ExcFlushDevice(HwContext* hw);

// ---- empty hooks ----

void __glQ7ExcBeforeColorClear(GLContext* gc);
// Device hooks 0 and 1.
uint32_t __glQ7ExcDeviceHookTrue();

// ---- what the hooks need of the device and hardware layers ----

// Device layer: shares the hardware side of texture objects.
// Device layer: the format code of the depth surface bound for reading; 0
// when none is bound.
