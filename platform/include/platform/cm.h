// The command manager: one command buffer per hardware engine with the
// allocation list, patch list and sync records that go with it to the
// kernel, the protocol through which packets and their relocations are
// written, submission and the escapes to the kernel driver.
//
// Writing a packet: cmBeginCommand with the dwords, allocation entries and
// patch entries it needs (it flushes when an engine lacks room and refuses,
// with kStatusFailure, a request that no buffer can hold); write the dwords at
// the returned position, calling cmAddAllocation for every GPU address
// written and cmAddNullPatch for an address that must become zero; then
// cmEndCommand with the dwords written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/containers.h"
#include "platform/keinterface.h"
#include "platform/mm.h"

struct DeviceRecord;
struct HwContext;
struct CommandManager;

inline constexpr uint32_t kCmMaxEngines = 32;
inline constexpr uint32_t kCmBufferDwords = 16384;
inline constexpr uint32_t kCmReserveDwords = 11;
inline constexpr uint32_t kCmAllocationEntries = 4096;
inline constexpr uint32_t kCmPatchEntries = 16384;
inline constexpr uint32_t kCmSyncRecords = 256;
inline constexpr uint32_t kCmStagingBytes = 100000;
inline constexpr uint32_t kCilRelocationTypes = 96;

// The GPU address request given with every address written into a packet.
struct CilRelocation {
  uint32_t leading;  // 0
  __SvcAllocation* allocation;
  uint32_t flags;    // bit 0: the GPU writes the allocation
  uint32_t patchId;  // CilRelocationTypeTable[type] + index within the type
  uint32_t type;
  uint64_t offset;     // into the allocation, all ones for none
  uint32_t* position;  // the patched dword
};

inline constexpr uint32_t kCilRelocationWrite = 1u << 0;
inline constexpr uint64_t kCilNoOffset = ~uint64_t(0);

struct CmAllocationRef {
  __SvcAllocation* allocation;
  uint32_t kernelHandle;  // when the entry was made
  uint32_t reserved;
  uint32_t* listIndexSlots;  // manager ids 0-3 only
  uint64_t reserved2;
};
static_assert(sizeof(CmAllocationRef) == 32);

struct CmPatchLookupEntry {
  __SvcAllocation* allocation;
  uint64_t offset;
  uint64_t word;  // not used here
};

// The patch-slot record that the hardware context keeps for each engine.
struct CmPatchLookup {
  CmPatchLookupEntry* entries;  // indexed by the low 24 bits of a patch id
  uint32_t entryCount;
  uint32_t enabled;
  uint32_t resetFlag;
};

struct CmCommandRequest {
  uint64_t reserved;
  int64_t dwordCount;
  uint32_t allocationEntries;
  uint32_t patchEntries;
  uint32_t** writePointer;  // receives the write position
  uint32_t flags;           // bit 1 asks for header flag bit 0
};

inline constexpr uint32_t kCmRequestStickyFlag = 1u << 1;

// Modes of the buffer callback.
inline constexpr uint32_t kCmBufferOpen = 0;
inline constexpr uint32_t kCmBufferClose = 1;
inline constexpr uint32_t kCmBufferQuery = 2;

struct CmBufferRequest {
  uint32_t mode;
  uint64_t dwordCount;  // in: the free dwords; out: the dwords written or reported
  uint32_t* position;
  uint64_t reserved;  // 0
};

// Writes the prologue, closes the buffer or answers the query; nonzero on success.
using CmBufferCallback = uint32_t (*)(CommandManager* cm, CmBufferRequest* request);

struct CommandEngine {
  uint32_t kernelContext;
  uint32_t* buffer;
  uint32_t* cursor;
  uint32_t capacity;
  uint32_t freeDwords;
  uint32_t requestedDwords;
  CmAllocationEntry* allocationList;
  uint32_t allocationCapacity;
  uint32_t allocationsUsed;
  uint32_t allocationsFree;
  PatchLocation* patchList;
  uint32_t patchCapacity;
  uint32_t patchesUsed;
  uint32_t patchesFree;
  CmAllocationRef* references;
  uint32_t referencesUsed;
  uint32_t* patchReferences;
  CmSyncRecord* syncRecords;
  uint32_t syncCapacity;
  uint32_t syncUsed;
  uint32_t syncFree;
  uint32_t markedOffset;
  uint32_t* stagingArea;  // kCmStagingBytes, owned by the manager's creator
  uint32_t directWriteOpen;
  IntrusiveListNode deferredAllocations;  // __SvcAllocation records
  IntrusiveListNode deferredResources;    // __SvcResource copies
  uint32_t* commandBase;
  uint32_t allocationsAtStart;
  uint32_t patchesAtStart;
  CmPatchLookup* patchLookup;
  uint32_t opened;
  uint32_t commandStart;
  uint32_t extraEngines;
  uint32_t extraEngineList[kCmMaxEngines];
  uint32_t stickyFlag;
  // A process-wide serial taken at each reset of its lists (a submission or
  // a drop), so that no later state of the engine matches an earlier one.
  uint64_t listSerial;
};

// A fence whose signal went out in a submission the kernel refused: the
// GPU never signals it.
struct CmLostFence {
  uint32_t fenceId;
  uint64_t value;
};
inline constexpr uint32_t kCmLostFences = 64;
// Told of each submission the kernel refused, on the submitting thread.
using CmRefusedCallback = void (*)(CommandManager* cm);

// What the last full opening found: every engine had room for `dwords`
// words and the entries, none was flushed, and the active engine was
// `engine` of `mask`. Until an engine is flushed or the mask changes, only
// the active engine's counts go down, so an opening no larger than that
// needs the active engine's test alone.
struct CmOpenGrant {
  uint32_t valid;
  uint32_t mask;
  uint32_t engine;
  uint32_t allocations;
  int64_t dwords;
  uint32_t patches;
};

struct CommandManager {
  uint32_t id;
  uint32_t bound;
  uint32_t screenManager;
  uint32_t engineCount;
  uint32_t creationWord;
  CommandEngine engines[kCmMaxEngines];
  uint32_t defaultEngine;
  uint32_t secondEngine;
  uint32_t requestedMask;
  uint32_t previousMask;
  uint32_t activeEngine;
  HwContext* owner;
  CmBufferCallback bufferCallback;
  uint32_t dumpSwitch;
  char dumpPath[4096];
  DeviceRecord* device;
  uint32_t kernelDeviceWord;
  uint32_t modeWord;
  // Submissions the kernel refused, and the most recent fences they carried.
  CmRefusedCallback refusedCallback;
  uint32_t refusedSubmissions;
  uint32_t lostFenceNext;
  CmLostFence lostFences[kCmLostFences];
  CmOpenGrant openGrant;
};

// First patch id of each relocation type; entry 95 is the number of patch ids.
extern uint32_t CilRelocationTypeTable[kCilRelocationTypes];
uint32_t cilInitRelocationTypes();

// ---- writing commands ------------------------------------------------------------

uint32_t cmBeginCommand(CommandManager* cm, CmCommandRequest* request);
void cmEndCommand(CommandManager* cm, const CmCommandRequest* request);
// A whole small command: cmBeginCommand with the request, the n words
// copied to the write position and cmEndCommand with n (at most the
// request's dwords). False, with nothing written, when no command could be
// begun.
bool cmWriteCommand(CommandManager* cm, const CmCommandRequest* request, const uint32_t* words,
                    uint32_t n);
// 0, or kStatusFailure when a list is full (nothing is recorded then).
uint32_t cmAddAllocation(CommandManager* cm, const CilRelocation* relocation);
// Two relocations, as two cmAddAllocation calls add them; when both name one
// allocation it is looked up once. 0, or the first failure.
uint32_t cmAddAllocationPair(CommandManager* cm, const CilRelocation* first,
                             const CilRelocation* second);
uint32_t cmAddNullPatch(CommandManager* cm, const CilRelocation* relocation);
void cmQueueSyncRecord(CommandManager* cm, uint32_t value, uint32_t* position, uint64_t address);
void cmMarkCommandOffset(CommandManager* cm);
// 0, or kStatusFailure when the block cannot be staged.
uint32_t cmBeginDirectWrite(CommandManager* cm, CmCommandRequest* request);
void cmEndDirectWrite(CommandManager* cm);
// The common commit of a direct write in one call: when cmNeedsFlush would
// answer 0 for the request's dwords and cmBeginCommand would take the last
// opening's engine, begins the command, copies the n staged dwords to its
// start, ends the direct write and returns the command's first word. Null,
// with nothing changed, otherwise (the caller then takes those steps itself).
uint32_t* cmCommitDirectWrite(CommandManager* cm, const CmCommandRequest* request,
                              const uint32_t* staged, uint32_t n);
// Closes a direct write whose staged words are not committed, taking back
// the patches added for them.
void cmDiscardDirectWrite(CommandManager* cm);
uint32_t cmNeedsFlush(CommandManager* cm, uint32_t ignored, uint32_t dwords);
// What the manager's engines hold. Two equal stamps of one manager mean that
// no command was written, no relocation added and no list reset or
// submitted between them.
struct CmWriteStamp {
  uint64_t serial;   // the latest reset serial of any engine
  uint64_t dwords;   // the dwords written, summed over the engines
  uint64_t patches;  // the patches added, summed over the engines
  bool operator==(const CmWriteStamp&) const = default;
};
CmWriteStamp cmWriteStamp(const CommandManager* cm);
CmPatchLookupEntry* cmGetActiveAllocTable(CommandManager* cm);
void cmRemoveAllocation(CommandManager* cm, uint32_t ignored, const __SvcAllocation* allocation);
// Called by cmRemoveAllocation once the manager's own patch lookups let go
// of the allocation, so that the owner of the manager can clear the lookups
// of the hardware contexts that share its resources; null for none.
using CmForgetAllocationFn = void (*)(CommandManager* cm, const __SvcAllocation* allocation);
void cmSetForgetAllocationHook(CmForgetAllocationFn fn);
uint32_t cmEnableAllocLookup(CommandManager* cm, uint32_t ignored, uint32_t on);
uint32_t cmSetModeWord(CommandManager* cm, uint32_t ignored, uint32_t value);
uint32_t cmSetEngineMask(CommandManager* cm, uint32_t mask);
uint32_t cmGetEngineMask(const CommandManager* cm);
void cmResetEngineLists(CommandManager* cm, uint32_t engine);

// ---- submission ---------------------------------------------------------------------

// Submits every engine that holds commands, then releases what waited for it.
uint32_t cmFlush(CommandManager* cm, uint32_t engine);
// For a manager that submits nothing more (it is being destroyed): drops its
// unsubmitted buffers, so what they referenced is no longer in use, and
// destroys what the engines' releases deferred to their next submission.
uint32_t cmReleaseDeferred(CommandManager* cm);
// Hands the releases a manager about to be destroyed still defers (another
// manager's commands name them) to the next release of any manager.
void cmOrphanDeferred(CommandManager* cm);
// Whether the fence's signal of this value went out in a refused submission.
bool cmFenceLost(const CommandManager* cm, uint32_t fenceId, uint64_t value);
// Whether any engine holds something that cmFlush would submit.
bool cmHoldsCommands(const CommandManager* cm);
uint32_t __svcRender(CommandManager* cm, uint32_t engine);

// ---- escapes ------------------------------------------------------------------------

inline constexpr uint32_t kCmEscapeDataSize = 32;
inline constexpr uint32_t kCmQueryEscapeSize = 40;

struct CmEscapeRequest {
  CommandManager* cm;
  uint32_t engine;
  void* data;
  uint32_t size;  // 32 or 40
};

// The 40-byte query form.
struct CmQueryEscape {
  uint32_t function;
  uint32_t code;
  uint32_t words[2];
  uint32_t result;
  uint32_t reserved[5];
};
static_assert(offsetof(CmQueryEscape, result) == 16);
static_assert(sizeof(CmQueryEscape) == 40);

struct SvcEscapeRecord {
  CommandManager* cm;
  uint32_t engine;
  uint32_t function;
  const void* input;
  uint32_t inputSize;
  void* output;
  uint32_t outputSize;
};

uint32_t cmEscape(CmEscapeRequest* request);
uint32_t cmEscapeForward(CmEscapeRequest* request);
uint32_t svcEscape(const SvcEscapeRecord* record);
uint32_t svcCallPlatformHook(CommandManager* cm, uint32_t value);
