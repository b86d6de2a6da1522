// Register descriptors and symbol layouts of the link. Every symbol that an
// attached shader's unit declares is resolved into one `sl_RegDesc` per stage
// and class; shaders of one stage that declare the same symbol share it, and
// their usage is merged into the descriptor's layout tree of `sl_LayoutNode`s.
// Also the constant-slot allocator and the sampler-path search.
//
// A condition that the link cannot carry through (a member path longer than
// its buffer, an unfilled node, a vector or record that cannot be allocated)
// is reported on the standard error stream and recorded in the thread's link
// fault flag; the link then fails with kLinkFaultStatus. Nothing here ends
// the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fe/infrastructure.h"
#include "interface/codes.h"
#include "interface/rtl_dump.h"

// ---- Layout tree node (collected heap, cleared at creation).
inline constexpr uint32_t kLayoutSizeUnfilled = 0x1FFFF;

// Flag byte.
inline constexpr uint8_t kLayoutRowMajor = 1u << 0;
inline constexpr uint8_t kLayoutSplitCountShift = 1;  // bits 1-4: low bits of a split array's count
inline constexpr uint8_t kLayoutSplitCountMask = 0xF << 1;
inline constexpr uint8_t kLayoutInterpolationShift = 5;  // bits 5-6
inline constexpr uint8_t kLayoutExplicitLocation = 1u << 7;
// Flag byte 2.
inline constexpr uint8_t kLayoutDeclFlagsMask = 0x3;  // bits 0-1
inline constexpr uint8_t kLayoutIdNode = 1u << 2;     // reached as a sampler inside a structure
inline constexpr uint8_t kLayoutSplitElement = 1u << 3;

struct sl_LayoutNode {
  const char* name;  // in the unit's string block
  uint32_t useState : 4;
  uint32_t dataType : 8;
  uint32_t basicType : 8;
  uint32_t size : 17;  // whole member, all elements; kLayoutSizeUnfilled until filled
  uint32_t memberOffset : 13;
  uint32_t layoutPair : 2;
  uint8_t flags;
  uint16_t location;
  uint8_t flags2;
  int32_t offsetInSymbol;
  uint32_t elementCount : 13;
  uint32_t usedElementCount : 13;
  uint32_t bitmapLength : 13;
  uint8_t* usedElements;      // bit i: element i used
  uint8_t* excludedElements;  // bit i: the unwinding skips element i
  uint8_t* readElements;      // outputs: the elements the next stage reads
  uint32_t layoutSize : 17;
  uint16_t layoutOffset;
  uint32_t matchState : 4;  // 0 not matched, 1 the next stage reads a subset, 2 identical
  sl_LayoutNode* nextSibling;
  sl_LayoutNode* firstMember;
  uint32_t vectorDim : 2;  // components - 1 (rows - 1 of a matrix)
};

// ---- Register descriptor (collected heap, cleared at creation).
inline constexpr uint32_t kRegFileMask = 0xFF;
inline constexpr uint32_t kRegFileFeedback = 2;  // an output captured by transform feedback
inline constexpr uint32_t kRegBufferShift = 8;   // bits 8-11: constant buffer
inline constexpr uint32_t kRegOffsetShift = 12;  // bits 12-31: byte offset

// Usage word.
inline constexpr uint16_t kUsageIndexMask = 0xF;
inline constexpr uint16_t kUsageClassShift = 4;  // bits 4-11
inline constexpr uint16_t kUsageQualifierShift = 12;

// Flags (kRegDescBindable, kRegDescNamedBlock and kRegDescInstanceName are
// the usage codes').
inline constexpr uint8_t kRegDescRefreshed = 1u << 0;
inline constexpr uint8_t kRegDescFeedback = 1u << 5;

// Layout-ID word.
inline constexpr uint16_t kLayoutIdHasSamplers = 1u << 0;
inline constexpr uint16_t kLayoutIdDescriptor = 1u << 1;
inline constexpr uint16_t kLayoutIdEmitted = 1u << 2;
inline constexpr uint16_t kLayoutIdNumberShift = 3;  // bits 3-8

inline constexpr size_t kRegDescPathBytes = 128;

struct sl_RegDesc {
  uint32_t primary;  // file or role, constant buffer, byte offset (all ones: unassigned)
  uint32_t primaryAssigned;
  uint32_t secondary;  // the next stage's input register, or a fragment output's slot
  uint32_t secondaryAssigned;
  uint32_t usage;  // usage code; 522 for user symbols
  uint16_t usageWord;
  uint8_t flags;
  const char* blockName;  // named-block members; instance elements carry "[j]"
  int16_t elementIndex;   // the instance element this descriptor stands for
  int16_t symbolIndex;
  uint16_t layoutId;
  char pathName[kRegDescPathBytes];  // layout-ID descriptors: the full member path
  sl_LayoutNode layout;
};

inline uint32_t regDescClass(const sl_RegDesc* d) {
  return (d->usageWord >> kUsageClassShift) & 0xFF;
}

// ---- The link's descriptor vectors, in the record's order. Each holds
// sl_RegDesc pointers ("VEC(sl_RegDesc_p,base)").
enum RegDescVector : int {
  kVsInputs = 0,
  kVsFurther = 1,  // consulted by the register lookup, never filled
  kVsOutputs = 2,
  kVsOthers = 3,
  kVsUniforms = 4,
  kVsSamplers = 5,
  kGsInputs = 6,
  kGsOutputs = 7,
  kGsOthers = 8,
  kGsUniforms = 9,
  kGsSamplers = 10,
  kPsInputs = 11,
  kPsOutputs = 12,
  kPsOthers = 13,
  kPsUniforms = 14,
  kPsSamplers = 15,
  kRegDescVectors = 16,
};
// The vector of a class (0 inputs, 1 outputs, 2 others, 3 uniforms, 4
// samplers) for a stage code (0 vertex, 3 geometry, anything else fragment).
enum RegDescClassSlot : int {
  kSlotInputs = 0,
  kSlotOutputs = 1,
  kSlotOthers = 2,
  kSlotUniforms = 3,
  kSlotSamplers = 4,
};
int regDescVectorIndex(uint32_t stageCode, RegDescClassSlot slot);

// ---- Constant-slot holes: free gaps of a constant buffer, oldest first.
inline constexpr int kConstantBuffers = 16;
inline constexpr uint32_t kHoleOffsetNone = 0x3FFFFFF;
struct sl_ConstantHole {
  sl_ConstantHole* next;
  uint32_t offset : 26;
  uint32_t size : 6;
};

// ---- Per-thread state of the layouts (part of the link band).
inline constexpr size_t kLinkPathBytes = 1024;
struct sl_LayoutState {
  uint32_t layoutIdCounter;  // running number of layout-ID descriptors
  char pathScratch[kLinkPathBytes];
  uint32_t samplerPass;  // 1 while the link unwinds sampler descriptors
  uint32_t symbolIndex;  // the symbol record being resolved
  uint32_t constantCursor[kConstantBuffers];
  sl_ConstantHole* constantHoles[kConstantBuffers];
  // Member-path search (FindSamplerMemberPath).
  uint32_t searchElementCounter;
  uint32_t searchElementSize;
  char searchResultPath[kLinkPathBytes];
  uint32_t linkFault;  // nonzero once a step reported a fault; the link fails with kLinkFaultStatus
};

// The program status a link sets when a layout step recorded a fault.
inline constexpr int32_t kLinkFaultStatus = kCodeFailureLinkStatus;

// Reports a fault of `function` on the standard error stream and sets the
// thread's link fault flag.
void link_fault(const char* function, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Sets the thread's link fault flag without a report: a program that needs
// more registers than a stage has fails its link, and a link writes nothing.
void link_out_of_room();
// Whether the calling thread's link has recorded a fault.
bool link_faulted();
// Pushes an element; a vector that cannot grow is a fault named by `typeName`.
bool link_vector_push(vec_heap_ptr** vector, void* element, const char* typeName,
                      const char* function);

// ---- Resolution.
bool ResolveID(vec_heap_ptr** vector, const rtl_unit_dump* unit, rtl_symbol_record* symbol,
               uint32_t stageCode);
// 1, or 0 when a fault was recorded (the link reads the fault flag).
int ResolveUniformSymbol(const rtl_unit_dump* unit, rtl_symbol_record* symbol);
// false only on a fault.
bool ResolveLayoutID(vec_heap_ptr** samplerVector, const rtl_unit_dump* unit,
                     rtl_symbol_record* symbol, rtl_type_record* member, char* path, bool* found);
// false only on a fault (an allocation that failed).
bool MergeSymbolLayout(sl_LayoutNode* node, const rtl_type_record* record,
                       const rtl_unit_dump* unit);
bool Refresh_layout(sl_LayoutNode* node, uint32_t* offset, bool includeLayoutId);
void FillFullLayout(sl_LayoutNode* node);
bool Check_block_used(sl_RegDesc* descriptor);
bool CustomUsedStateCheck(sl_RegDesc* input, sl_RegDesc* output);
bool FindSamplerMemberPath(const rtl_unit_dump* unit, const rtl_symbol_record* symbol,
                           const rtl_type_record* record, uint32_t wantedOffset, char* path,
                           bool counting, bool* found);

// ---- Constant slots. Answers the byte offset; kHoleOffsetNone on a fault.
uint32_t AllocConstantSlot(uint32_t* cursors, uint32_t buffer, uint32_t size,
                           uint32_t componentCode, bool pack);
bool AddConstantHole(uint32_t buffer, uint32_t offset, uint32_t size);
void RemoveConstantHole(uint32_t buffer, sl_ConstantHole* hole);

// Fills a fresh descriptor from a symbol record: the usage code, word and
// flags (GetD3DUsage), the block name and the layout tree. kCodeLinkFailure
// has been reported and recorded as a fault.
CodeStatus FillRegDescUsage(sl_RegDesc* descriptor, const rtl_unit_dump* unit,
                            rtl_symbol_record* symbol, uint32_t stageCode);
