// The records every pass of the shader back end works on: the program body,
// the decoded token instructions with their operand slots, the hardware
// instruction nodes with their operands, basic blocks, phases, indexable
// temporaries and call edges, and the containers that hold them.
//
// Everything here lives for one compile and is used by one compile at a
// time (the compile lock). Phases and blocks are named by index, nodes and
// IL records by pointer; -1 marks an absent index. Fields whose meaning
// belongs to a later pass are kept in their place and width as `passN`
// (`decN` for the token decoders' own fields).
#pragma once

#include <cstddef>
#include <cstdint>

#include "shaderbackend/ir/sched_records.h"

struct ScHost;
struct ScCompileState;
struct ScInstruction;
struct ScIlInstruction;
struct ScInductionVariable;

// ---- status codes ---------------------------------------------------------------------

inline constexpr uint32_t kScOk = 0;
inline constexpr uint32_t kScOutOfMemory = 0x80000002;
inline constexpr uint32_t kScBadProgram = 0x80000003;   // a read or translation step failed
inline constexpr uint32_t kScLimit = 0x80000008;        // a fixed table of the back end is full
inline constexpr uint32_t kScUnknownOpcode = 0x8000FFFF;

inline constexpr uint32_t kScNone = 0xFFFFFFFFu;  // absent index
inline constexpr int32_t kScNoIndex = -1;

// ---- containers -----------------------------------------------------------------------

// A growable array of fixed-size elements on the scratch heap. Chained: more
// chunks of the first chunk's capacity, linked through the 32 bytes behind
// each chunk's elements; elements never move. Contiguous: one block that
// doubles; elements move, so they are addressed by index.
struct ScChunkedArray {
  uint8_t* data;
  uint32_t capacity;
  uint32_t used;
  uint32_t elementSize;
  uint32_t chained;
  ScChunkedArray* nextChunk;
};
static_assert(sizeof(ScChunkedArray) == 32, "a chunk descriptor fills a chunk's 32-byte tail");

// Fixed-size elements handed out and taken back one by one; blocks come from
// the host and are only released all together.
struct ScPool {
  uint32_t elementSize;  // at least 8
  uint32_t perBlock;
  uint32_t remaining;    // elements not yet handed out in the newest block
  uint8_t* bump;
  void* freeList;        // linked through the elements' first 8 bytes
  void* blocks;          // newest first; each starts with the next block's pointer
};

// A FIFO of fixed-size payloads; nodes (next pointer, payload) come from a pool.
struct ScQueue {
  ScPool pool;
  uint32_t payloadSize;
  void* head;
  void* tail;
};

// ---- register-value tables ------------------------------------------------------------

// One value: one component that an instruction defines.
struct ScValue {
  uint32_t id;            // register id; an array element's array base id
  uint32_t component;     // component index within the defining write
  uint32_t flags;         // kScValue*
  uint16_t group;         // vector-group number, or the array number
  uint8_t groupFlags;     // kScGroupValue*
  uint32_t groupWord;     // travels with flags, group and groupFlags
  uint32_t passWords[2];
  ScInstruction* def;     // defining instruction; scPseudoInstruction(kScPseudoEntry) live on entry
  uint32_t web;           // -1 before webs are formed
  uint32_t hashNext;      // next value of the bucket chain
  uint32_t webNext;       // next value of the same web
  uint32_t firstUse;      // head of the value's use list
  uint32_t passWord;
  int32_t longLatency;    // 1: defined by a sample or memory load, or ITML
  int32_t mark;
  void* conditionalDefs;  // conditional-overwrite notes of the use builder
};
// Bits of ScValue::flags.
inline constexpr uint32_t kScValueVector = 1u << 0;
inline constexpr uint32_t kScValueFixed = 1u << 1;
inline constexpr uint32_t kScValueGrouped = 1u << 2;  // array element, matched by group
inline constexpr uint32_t kScValueLoad = 1u << 3;
inline constexpr uint32_t kScValueOffsetShift = 4;
inline constexpr uint32_t kScValueWidthShift = 13;
// Bits of ScValue::groupFlags.
inline constexpr uint8_t kScGroupValueTogether = 1u << 0;
inline constexpr uint8_t kScGroupValueSoleDef = 1u << 1;
inline constexpr uint8_t kScGroupValueReadWhole = 1u << 2;
inline constexpr uint8_t kScGroupValueRenumbered = 1u << 3;
inline constexpr uint8_t kScGroupValueLongRead = 1u << 4;
inline constexpr uint8_t kScGroupValueLongDef = 1u << 5;

// The pseudo instructions of values live on entry and of reads before the
// start and at the exit of the program.
inline constexpr intptr_t kScPseudoEntry = -2;
inline constexpr intptr_t kScPseudoExit = -3;
inline ScInstruction* scPseudoInstruction(intptr_t code) {
  return reinterpret_cast<ScInstruction*>(code);
}

// One read of one component.
struct ScUse {
  ScInstruction* instr;   // reading instruction, or a pseudo instruction
  uint32_t nextUse;       // next use of the same value
  uint32_t nextWebUse;    // next use of the web's use chain
  uint32_t operand;       // 0-2 sources, 3 ITMS destination, 4 index, 5 guard, 255 implicit
  uint8_t component;      // position within the operand's read
};

// A web: the values of one register that share uses; the colouring unit.
struct ScWeb {
  uint32_t firstValue;    // head of the value chain (webNext)
  uint32_t seedValue;     // first value and 1 for a web made for an inserted instruction
  uint32_t seedCount;
  uint32_t firstWebUse;   // head of the use chain (nextWebUse), one per reader
  uint32_t node;          // the allocator's node
  uint32_t colour;        // the hardware register given to the web
  int32_t loadDefined;    // 1: a value of the web is long-latency
};

// One of the value, use and web parts of a class's tables: the array
// pointer (always the storage's data while the part holds records, cleared
// on release), the table's count and the storage, whose fill count is its
// own and which always keeps one free slot at index count.
struct ScValuePart {
  void* storage;
  uint32_t count;
  ScChunkedArray array;
};

inline constexpr uint32_t kScValueHashHeads = 256;
inline constexpr uint32_t kScRegisterClasses = 4;

struct ScValueTables {
  int32_t heads[kScValueHashHeads];  // value indexes, -1 empty
  ScValuePart values;
  ScValuePart uses;
  ScValuePart webs;
  // Webs whose first value is a vector member (not an array element), a
  // fixed register, an array element; written by the rebuild.
  uint32_t vectorWebs;
  uint32_t fixedWebs;
  uint32_t arrayWebs;
};

// One basic block of a phase's data-flow work array. The meet-side set is the
// solution where the block's neighbours flow in: its entry for a forward
// problem, its exit for a backward one.
struct ScWorkEntry {
  int32_t block;      // index into the phase's blocks (0 entry, 1 exit)
  uint32_t* gen;
  uint32_t* kill;
  uint32_t* meet;
  int32_t pending;    // 1 while the entry waits to be (re)computed
  int32_t deferred;   // 1: wait until the phase's other pending entries are done
};

// A phase's data-flow work of one register class group: the entries in the
// order a solver prefers them, and the set storage, whose first set is the
// phase's entry-side set.
struct ScPhaseWork {
  ScWorkEntry* entries;
  uint32_t entryCount;
  uint32_t entryCapacity;
  uint32_t setBytes;     // capacity of the set storage
  uint32_t* sets;        // the set storage; its first set is the entry-side set
  uint32_t* exitSet;     // the phase's exit-side set
  uint32_t* blockSets;   // the first per-block set
};

// ---- IL records ----------------------------------------------------------------------

// Source modifier codes of IL operand slots.
enum ScIlModifier : uint32_t {
  kScModNone = 0, kScModNegate = 1, kScModBias = 2, kScModBiasNegate = 3, kScModSign = 4,
  kScModSignNegate = 5, kScModComplement = 6, kScModX2 = 7, kScModX2Negate = 8,
  kScModDivZ = 9, kScModDivW = 10, kScModAbs = 11, kScModAbsNegate = 12, kScModNot = 13,
};

// Bits of ScIlOperand::flags.
inline constexpr uint8_t kScIlOperandRelative = 1u << 1;       // some index is relative
inline constexpr uint8_t kScIlOperandIndex0Relative = 1u << 2; // address operand in slot i+10
inline constexpr uint8_t kScIlOperandIndexRelative = 1u << 3;  // address operand in slot i+5

struct ScIlOperand {
  uint32_t swizzle[4];  // source component read for destination x, y, z, w
  uint32_t modifier;    // ScIlModifier
  uint32_t imm[4];      // immediates; declarations keep their parameters here
  uint32_t index0;      // first index of a two-dimensional operand
  uint32_t index;       // register index
  uint32_t type;        // IL register type
  uint32_t dec0;
  uint32_t usageMarks;  // modifiers and immediates that may stay on the operand
  int32_t srcShift;     // the source shift the emitters apply; 0 at decode
  uint8_t flags;        // kScIlOperand*
  uint8_t pad[3];
};

// Bits of ScIlDestOperand::resultFlags.
inline constexpr uint32_t kScResultSaturate = 1u << 0, kScResultPartial = 1u << 1,
                          kScResultCentroid = 1u << 2;

struct ScIlDestOperand {
  uint32_t index0;
  uint32_t index;
  uint32_t type;
  uint32_t writeMask;    // bits 0-3: x, y, z, w
  uint32_t resultFlags;  // kScResult*
  uint32_t shift;        // SM1-3 result shift
  uint32_t dec0;
  uint32_t relative;     // 1: an index is relative through slot 15
  uint32_t dec1[2];
};

inline constexpr uint32_t kScIlSlots = 16;
inline constexpr uint32_t kScIlSources = 5;
inline constexpr uint32_t kScIlDestAddressSlot = 15;
constexpr uint32_t scIlIndexAddressSlot(uint32_t source) { return source + 5; }
constexpr uint32_t scIlIndex0AddressSlot(uint32_t source) { return source + 10; }

// Bits of ScIlInstruction::presence.
inline constexpr uint32_t kScPresenceDest = 1u << 0;
constexpr uint32_t scPresenceSource(uint32_t slot) { return 1u << (3 + slot); }

// Bits of ScIlInstruction::predFlags.
inline constexpr uint8_t kScPredicated = 1u << 0, kScPredicateNegated = 1u << 1;

// Bits of ScIlInstruction::modeBits.
inline constexpr uint32_t kScModeCoIssue = 1u << 0;
inline constexpr uint32_t kScModeNodeOpFlag = 1u << 2;  // becomes ScInstruction opFlags bit 3
inline constexpr uint32_t kScModeLaneExchange = 1u << 3;
// Set by the IL loop preparation on a loop it rewrote with an explicit counter.
inline constexpr uint32_t kScModeCountedLoop = 1u << 4;
inline constexpr uint32_t kScModeImmTypeShift = 12, kScModeImmTypeMask = 0x3Fu << 12;

// Bits of ScIlInstruction::texFlags: a texture coordinate the interpolation
// delivers directly, and an rcp paired with its reader.
inline constexpr uint8_t kScIlDirectTexCoord = 1u << 2, kScIlPairedTexCoord = 1u << 3;
inline constexpr uint32_t kScIlTexCoordShift = 12;
// Bits of ScIlInstruction::texFlagWord the dot-product fold leaves for the
// hardware pass: a dot product whose operand is a product with a uniform
// factor, that factor's operand of the multiply (bits 5-6), the product
// read through source 0, and a dot product with an input-register source;
// and, with bits 12-17, the input register an expanded NRM reads.
inline constexpr uint32_t kScIlHintDot = 1u << 4, kScIlHintFactorShift = 5,
                          kScIlHintFactorMask = 3u << 5, kScIlHintSource0 = 1u << 7,
                          kScIlHintSource0Other = 1u << 8, kScIlHintInputSource = 1u << 9,
                          kScIlHintInputRegister = 1u << 10;

struct ScIlInstruction {
  uint32_t index;        // position in the IL array
  uint32_t programType;  // upper half of the version word
  uint32_t presence;     // kScPresence*
  uint32_t opcode;       // internal IL opcode
  uint32_t control;      // control bits of the instruction token
  uint8_t predFlags;     // kScPredicated, kScPredicateNegated
  uint8_t dec0[3];
  uint32_t predReg;      // predicate register number + 0x1000
  uint32_t predSwizzle;
  uint32_t dec1[3];
  ScIlDestOperand dst[2];
  ScIlOperand slot[kScIlSlots];
  uint32_t customClass;   // 3: immediate constant buffer
  uint32_t customLength;  // 32-bit words
  const uint32_t* customData;
  ScCompileState* state;
  uint32_t modeBits;      // kScMode*
  uint64_t dec2;
  ScInstruction* firstNode;
  ScIlInstruction* firstCase;
  ScIlInstruction* nextCase;
  uint8_t dec3[16];       // return type, resource dimension and return types
  uint32_t callSite;
  ScIlInstruction* next;
  ScIlInstruction* prev;
  uint8_t texFlags;        // kScIlDirectTexCoord, kScIlPairedTexCoord
  uint8_t dec4[3];
  uint32_t texFlagWord;    // bits 12-17: the input register a direct read delivers
  uint8_t dec5[8];
  ScIlInstruction* pairedWith;  // an rcp and its reader, each naming the other
  uint32_t componentsCopy;
  uint32_t addressBits;
  int32_t sourceTag;
  uint32_t phaseIndex;    // written by the IL block build
  uint32_t blockIndex;

  bool predicated() const { return predFlags & kScPredicated; }
  bool hasDest() const { return presence & kScPresenceDest; }
  bool hasSource(uint32_t i) const { return presence & scPresenceSource(i); }
  uint32_t immediateType() const { return (modeBits & kScModeImmTypeMask) >> kScModeImmTypeShift; }

  // The token decoders' fields in dec3: byte 0 the resinfo/sampleinfo return
  // type, 1 the resource dimension, 2 whether the instruction carries one,
  // 3-6 the four resource return types, 8-9 the 12-bit texel offsets.
  uint32_t returnType() const { return dec3[0]; }
  void setReturnType(uint32_t t) { dec3[0] = uint8_t(t); }
  bool hasResourceDimension() const { return dec3[2] != 0; }
  uint32_t resourceDimension() const { return dec3[1]; }
  void setResourceDimension(uint32_t d) { dec3[1] = uint8_t(d); dec3[2] = 1; }
  uint32_t resourceReturnType(uint32_t c) const { return c < 4 ? dec3[3 + c] : 0; }
  void setResourceReturnType(uint32_t c, uint32_t t) { if (c < 4) dec3[3 + c] = uint8_t(t); }
  uint32_t texelOffsets() const { return uint32_t(dec3[8]) | uint32_t(dec3[9] & 0xF) << 8; }
  void setTexelOffsets(uint32_t o) { dec3[8] = uint8_t(o); dec3[9] = uint8_t(o >> 8 & 0xF); }
  uint32_t texCoordRegister() const { return texFlagWord >> kScIlTexCoordShift & 0x3F; }
  void setTexCoordRegister(uint32_t reg) {
    texFlagWord =
        (texFlagWord & ~(0x3Fu << kScIlTexCoordShift)) | (reg & 0x3F) << kScIlTexCoordShift;
  }
};
static_assert(offsetof(ScIlInstruction, pairedWith) == offsetof(ScIlInstruction, prev) + 24,
              "the texture-coordinate marks keep the decoder bytes' place");

// ---- hardware instruction nodes -------------------------------------------------------

// Register kinds of node operands.
enum ScRegisterKind : uint32_t {
  kScKindGeneral = 0, kScKindSpecial1 = 1, kScKindPredicate = 2, kScKindImmediate = 3,
  kScKindSpecial4 = 4, kScKindInput = 6, kScKindSystemValue = 7, kScKindPatchInput = 8,
  kScKindNull = 9, kScKindFixed62 = 10, kScKindFixed63 = 13, kScKindConstant = 14,
  kScKindRelative = 20,
};
// The index kind of an operand of kind 20 or 1 that a loop counter indexes:
// it has no index register (its register id names no index node).
inline constexpr uint32_t kScIndexThroughCounter = 34;

// Modifier codes of node sources.
inline constexpr uint32_t kScHwModNone = 0, kScHwModNegate = 1, kScHwModAbs = 2,
                          kScHwModNegAbs = 3;

struct ScDestOperand {
  uint32_t reg;
  uint32_t pass0[4];
  int16_t relBase;   // -1: not relatively addressed
  uint16_t relReg;   // register and component of the address register
  uint32_t kind;     // ScRegisterKind
  uint32_t indexKind;  // kScIndexThroughCounter: indexed by a loop counter
  uint32_t savedKind;  // a forwarded destination: the kind it had
  uint32_t ilCopy[2];
  uint32_t extra;    // from the IL record for opcodes 0x0F00-0x0FFF
  uint8_t pass2[16];
  uint8_t componentBits;  // bits 1-2: the component; bits 3-4: patch-constant output flags
  uint8_t pass3[7];
  ScInstruction* addressLink;  // the IADDI computing a relative destination's address

  uint32_t component() const { return componentBits >> 1 & 3; }
  void setComponent(uint32_t c) { componentBits = uint8_t((componentBits & ~6u) | (c & 3) << 1); }
};

// Bits of ScOperand::latencyFlags (register allocation).
inline constexpr uint8_t kScOperandLongLatency = 1u << 0;
inline constexpr uint8_t kScOperandLatencyComponentsShift = 1;  // bits 1-4
inline constexpr uint8_t kScOperandScalar = 1u << 5;

struct ScOperand {
  uint32_t reg;       // register id, or the immediate's bits for kind 3
  uint32_t pass0[8];
  int16_t relBase;    // -1: not relatively addressed
  uint16_t relReg;
  uint32_t kind;      // ScRegisterKind
  uint32_t indexKind;  // kScIndexThroughCounter: indexed by a loop counter
  uint32_t savedKind;  // a forwarded operand: the kind it had
  uint32_t modifier;  // kScHwMod*
  uint32_t pass2;
  uint8_t selector;   // bits 6-7: the component read
  uint8_t srcFlags;   // bits 0-1: set on source 0 of special input reads
  uint8_t latencyFlags;  // kScOperandLongLatency and the long-latency components
  uint8_t pass3[57];
  uint32_t perComponent[4];
  ScInstruction* addressLink;  // the IADDI computing a relative source's address

  uint32_t component() const { return selector >> 6 & 3; }
  void setComponent(uint32_t c) { selector = uint8_t((selector & 0x3Fu) | (c & 3) << 6); }
};

struct ScGuard {
  uint32_t predReg;
  uint32_t predUsed;
  uint32_t predNegate;
};

// Opcode word bits.
inline constexpr uint32_t kScOpWritesDest = 1u << 16;
inline constexpr uint32_t kScOpBranch = 1u << 25;
constexpr uint32_t scOpLow(uint32_t opcode) { return opcode & 0xFFFF; }

// Bits of ScInstruction::markFlags.
inline constexpr uint8_t kScMarkLaneExchange = 1u << 0;
inline constexpr uint8_t kScMarkLoopStart = 1u << 1;  // an SM4/5 loop's opening branch
inline constexpr uint8_t kScMarkBranchTarget = 1u << 2;
inline constexpr uint8_t kScMarkSigned = 1u << 3;
inline constexpr uint8_t kScMarkVisited = 1u << 4;  // pass flag: the waits' visited mark
// Bits of ScInstruction::operandFlags.
inline constexpr uint8_t kScOperandWideRange = 1u << 3;
// Bits of ScInstruction::auxFlags.
inline constexpr uint8_t kScAuxNonUniformLoop = 1u << 2;
inline constexpr uint8_t kScAuxCubeArray = 1u << 7;
// Bits of ScInstruction::groupFlags.
inline constexpr uint8_t kScGroupNext = 1u << 1;
inline constexpr uint8_t kScGroupPair = 1u << 2;
inline constexpr uint8_t kScGroupClosesSlot = 1u << 3;  // the node closes its issue slot
// Carry and fixed-predicate writer: the node defines the fixed predicates.
inline constexpr uint8_t kScGroupCarry = 1u << 4;
inline constexpr uint8_t kScGroupInterpolationFlag = 1u << 5;  // INTP words: word bit 28
inline constexpr uint8_t kScGroupSourceAFile1 = 1u << 6;     // source A in file 1
// Bits of ScInstruction::opFlags: the node is kept out of component merging
// and source packing (from the IL record's kScModeNodeOpFlag).
inline constexpr uint8_t kScOpFlagNoComponentMerge = 1u << 3;
// Bits of ScInstruction::passFlags10 (flag byte B): EMITCLR keeps its place
// behind every earlier instruction.
inline constexpr uint8_t kScFlagsBClearOrder = 1u << 1;
// Bits of ScInstruction::encodeFlags.
inline constexpr uint8_t kScEncodeLoweringFlag = 1u << 0;  // word bit 28
inline constexpr uint8_t kScEncodeRangeCheck = 1u << 1;    // ITML, ITMS: word bit 29
inline constexpr uint8_t kScEncodeEndFlag = 1u << 2;       // kill and emit words: bit 31
inline constexpr uint8_t kScEncodeWideFlag = 1u << 3;      // not chip type 17: bits 31 and 17
inline constexpr uint8_t kScEncodeRepeat = 1u << 4;        // IMUL32: bits 60-61 its repeat count
inline constexpr uint8_t kScEncodeJumpBit32 = 1u << 5;     // JUMP: word bit 32
inline constexpr uint8_t kScEncodeSecondList = 1u << 6;    // input reference on the second list
inline constexpr uint8_t kScEncodeTexelOffsets = 1u << 7;  // sampling with an SAMP_EX word
// Bits of ScInstruction::encodeFlags2.
inline constexpr uint8_t kScEncode2Rebased = 1u << 0;  // index node: indexBase was added
// Bits of ScInstruction::inputFlags.
inline constexpr uint8_t kScInputRecorded = 1u << 0;
inline constexpr uint8_t kScInputLastLoad = 1u << 3;  // input loads: the end flag
inline constexpr uint8_t kScInputCountedLoop = 1u << 4;
// Bits of ScInstruction::maskFlags2: an address computation that links no user.
inline constexpr uint8_t kScIndexAddUnlinked = 1u << 5;
// Bits of ScInstruction::liveFlags: the instruction computes part of the
// alpha output of a pixel program.
inline constexpr uint8_t kScLiveAlphaSource = 1u << 0;
// Bits of ScInstruction::lateFlags.
inline constexpr uint8_t kScLateLaneMask = 1u << 7;
// Bits of ScInstruction::blockMarks: the block build may cut a window before
// the node (set on every new node), and a call whose return follows two
// instructions later.
inline constexpr uint8_t kScBlockMarkWindowSplit = 1u << 0;
inline constexpr uint8_t kScBlockMarkReturnTwoAhead = 1u << 1;
// A loop-opening instruction whose loop the loop unrolling made as a copy:
// it is not unrolled again.
inline constexpr uint8_t kScBlockMarkUnrolled = 1u << 6;

// Flow kinds without a block target.
inline constexpr uint32_t kScFlowCall = 15, kScFlowCallIndirect = 16, kScFlowReturn = 17;
constexpr bool scIsCallOrReturn(uint32_t flowKind) { return flowKind >= 15 && flowKind <= 17; }

inline constexpr uint32_t kScGuards = 4;

struct ScInstruction {
  uint32_t opcode;        // hardware opcode word
  ScDestOperand dst;
  ScOperand src[3];
  ScGuard predicates[kScGuards];
  uint32_t index;         // position in the node array
  int32_t ilIndex;        // the IL record it was lowered from, -1 none
  uint8_t markFlags;      // kScMark*
  uint8_t passFlags1;     // bits 5-7: addressMask bits 0-2
  uint8_t operandFlags;   // bit 0: addressMask bit 3; kScOperandWideRange
  uint8_t passFlags3;
  uint8_t auxFlags;       // kScAux*
  uint8_t groupFlags;     // kScGroup*
  uint8_t opFlags;        // bit 3 from the IL modeBits; high nibble: reduction operation
  uint8_t inputFlags;     // kScInput*
  uint8_t componentFlags; // high nibble: write mask of sampling and loads
  uint8_t passFlags10;
  uint8_t lateFlags;      // kScLate*
  uint8_t startInfo;      // bits 4-5: first destination component written
  uint32_t pass0[3];
  ScInstruction* flowChain;  // pending breaks, continues and case tests of one construct
  uint32_t pass1;
  int32_t srcShift;
  uint32_t condition;     // condition code of compares, returns and conditional branches
  uint8_t pass2[20];
  uint32_t componentMask;   // components taking part, opcodes 0x0F00-0x0FFF
  uint32_t sampleImmediate; // the immediate word of sampling instructions
  uint32_t pass3[2];
  uint32_t pass4[3];
  int32_t targetBlock;    // block a branch jumps to, in the node's phase
  ScInstruction* target;  // node a branch jumps to
  ScInstruction* loopEnd; // on a loop head: its back-branch
  uint32_t interfaceIndex;
  uint32_t interfaceSlot;
  ScInstruction* auxTarget;
  uint32_t flowKind;
  int32_t pass5;
  uint32_t pass6;
  uint32_t extraComponents;  // consecutive destination components written, minus one
  uint8_t pass7[16];
  ScInstruction* groupNext;  // the next member of the node's issue group
  int32_t issueGroup;        // index in the issue-group pool, -1 none
  int32_t issueSlot;         // slot of the node in its issue group, -1 none
  uint32_t unitType;         // co-issue unit 0-7, written when a block is scheduled
  uint32_t pressureCount;    // register pressure at the node
  uint32_t sequenceWord;     // written by the interpolant re-issue
  // The scheduler's own words, valid while a block is scheduled.
  uint32_t waitLevel;        // long-latency results waited for up to the node
  uint32_t savedWaitLevel;
  uint32_t graphGroup;       // the block graph's group and position, -1 none
  uint32_t graphPosition;
  int32_t registerDelta;     // net change of live register components
  uint32_t savedGraphGroup;
  uint32_t savedGraphPosition;
  uint32_t claimedRegister;  // -1 none
  uint32_t rawRegisterCount; // register components the node starts or ends, unweighted
  ScInstruction* groupOwner; // in a payload companion: its sampling node
  uint32_t consumerCount;    // long-latency consumers that wait for the node
  uint32_t predicateResult;  // a converted predicate definition: the predicate it stands for, -1 none
  uint32_t pendingConsumers;
  uint8_t killMasks[4];      // per component: the sources (bit i source entry i) whose life ends here
  uint8_t liveOutMask;       // destination components live out of the block
  uint32_t waitsForProducer; // 1: the node waits for a producer's result
  uint8_t savedWaitsForProducer;
  ScSchedConsumer* consumers;  // consumerCount entries
  uint64_t pass15[3];
  uint32_t pass16[2];
  int32_t pass17;
  uint64_t codeWord;         // the encoded instruction word
  ScInstruction* next;
  ScInstruction* prev;
  int32_t inputReg;          // input register recorded by the operand mapping
  int32_t inputComponent;
  ScInstruction* loopParent;
  ScInstruction* loopFirstChild;
  ScInstruction* loopNextSibling;
  ScInstruction* loopPrevSibling;
  void* pass18;
  uint32_t phaseIndex;
  uint32_t blockIndex;
  int32_t sourceTag;         // from the IL record it was translated from
  uint32_t pass19;
  uint8_t pass20[40];

  // ---- instruction encoding ----
  uint32_t address;          // instruction index, given at address assignment
  // Values the lowering leaves for the encoder to place.
  uint8_t encodeFlags;       // kScEncode*
  uint8_t spanCount;         // branch words: 5 bits, the shadow count (delay slots)
  uint8_t branchField;       // branch words: 3 bits
  uint8_t accessField;       // memory words: bits 0-3 and 4-6 of the access code
  uint8_t resourceField;     // sampling: bits 0-3; gather words also bits 4-5
  uint8_t sampleCode;        // sampling: the word's bits 60-61
  uint8_t lpcmpFields[2];    // LPCMP: two bits and six bits
  uint8_t emitSlot;          // EMITCLR: 5 bits
  uint8_t inputLoadField;    // input loads: 2 bits
  uint16_t pass21;
  uint32_t resourceNumber;
  uint32_t samplerNumber;
  ScInstruction* resourceIndex;  // the node computing a relative resource index, or null
  ScInstruction* samplerIndex;   // likewise for the sampler
  uint32_t indexBase;            // the base an index node was rebased by, with kScEncode2Rebased
  uint8_t encodeFlags2;          // kScEncode2*
  uint8_t liveFlags;             // kScLive*: written by value liveness

  // ---- register-allocation preparation ----
  ScInstruction* chainLink;  // a co-issued constant load: the instruction it feeds
  ScInstruction* indexUser;  // IADD_INDEX: the instruction whose address it computes
  uint32_t indexKind;        // IADD_INDEX: the kind of address it computes
  uint8_t maskFlags2;        // kScIndexAddUnlinked

  // ---- value-table rebuild ----
  uint8_t latencyState;      // kScLatency*

  // ---- block build ----
  uint8_t blockMarks;        // kScBlockMark*

  // ---- machine-IR passes ----
  uint8_t foldFlags;         // kScFold* (passes/immediate_fold.h)
  void* ssa;                 // ScSsaInstruction while the SSA form exists
  uint32_t replacedOperand;  // the source the late constant propagation made a register reference
  // Counted loop branches (IBLPC) and loop compares (LPCMP, LPCMPI): the
  // step added to the counter before the compare, 1 when one is added, and
  // the branch's third flag word.
  uint32_t loopStep;
  uint32_t loopStepPresent;
  uint32_t loopFlagWord;
  ScInstruction* shadowOwner;  // the hoisted branch whose shadow the node runs in, or null
  uint32_t clause;            // clause number of a memory instruction (0: none)

  uint32_t addressMask() const {
    return uint32_t(passFlags1 >> 5) | uint32_t(operandFlags & 1) << 3;
  }
  void setAddressMask(uint32_t m) {
    passFlags1 = uint8_t((passFlags1 & 0x1Fu) | (m & 7) << 5);
    operandFlags = uint8_t((operandFlags & ~1u) | (m >> 3 & 1));
  }
  uint32_t startComponent() const { return startInfo >> 4 & 3; }
  void setStartComponent(uint32_t c) { startInfo = uint8_t((startInfo & ~0x30u) | (c & 3) << 4); }
  uint32_t sampleWriteMask() const { return componentFlags >> 4; }
  bool isBranchTarget() const { return markFlags & kScMarkBranchTarget; }
  bool isSigned() const { return markFlags & kScMarkSigned; }
  bool groupedWithNext() const { return groupFlags & kScGroupNext; }
  bool isBranch() const { return opcode & kScOpBranch; }
  bool writesDest() const { return opcode & kScOpWritesDest; }
};

// The guard the node executes under: its predicate operand (entry 3) once
// the guards are combined, else guard entry 0.
inline const ScGuard& scNodeGuard(const ScInstruction* n) {
  return n->predicates[3].predUsed ? n->predicates[3] : n->predicates[0];
}
inline ScGuard& scNodeGuard(ScInstruction* n) {
  return n->predicates[3].predUsed ? n->predicates[3] : n->predicates[0];
}

// Bits of ScInstruction::latencyState: it reads a long-latency result, and
// none of the producers it reads lies in its own block.
inline constexpr uint8_t kScLatencyReadsLong = 1u << 0;
inline constexpr uint8_t kScLatencyNoSameBlockProducer = 1u << 1;

// ---- blocks, phases, indexable temporaries and call edges ------------------------------

inline constexpr uint32_t kScMaxPredecessors = 128;
inline constexpr uint32_t kScEntryBlock = 0, kScExitBlock = 1, kScFirstBlock = 2;

struct ScBlockTriple {
  uint32_t a;
  int32_t b;
  int32_t c;
};

// Condition-id sets of the predication: signed ids (-x the complement side
// of block x's branch) chained through a phase's entry pool.
struct ScIdSet {
  uint32_t count;
  int32_t first;  // entry indexes, -1 none
  int32_t last;
};
struct ScIdSetEntry {
  int32_t value;
  int32_t next;      // -1 ends the set
  uint32_t carried;  // 1: the id reaches the set's block around a loop
};
struct ScIdPool {
  ScIdSetEntry* entries;  // from the host
  uint32_t capacity;
  uint32_t used;
  ScHost* host;
};

// A block's part in the predication of divergent flow.
struct ScBlockPredication {
  ScIdSet postDominators;
  ScIdSet immediatePostDominators;
  ScIdSet controlDependence;
  ScIdSet condition;        // the control dependence with the ids carried around loops
  uint32_t guarded;
  uint32_t conditionId;
  uint32_t hasEntryId;      // slot 0: the phase is entered under a condition
  uint32_t entryId;
  uint32_t noPredication;   // the block's branch stays a real branch
  int32_t returnChain;      // the next return block of a loop level, -1 none
  uint32_t jumpOver;        // the block may be jumped over: its region's end and
  ScInstruction* jumpOverTarget;  // whether that region ends in a return
  uint32_t jumpOverReturn;
};

struct ScBlock {
  uint32_t valid;     // the first 0 ends a walk over a phase's blocks
  uint32_t visited;   // mark of the depth-first walks and of reachability; cleared by their callers
  uint32_t kind;      // flow kind of the block's last instruction
  uint32_t pass0[2];
  uint32_t empty;     // 1 when the block lost its last instruction
  uint32_t skip;      // 1: deleted, found unreachable by the control-flow build
  uint32_t lastFlag;  // bit 2 of the last instruction's auxFlags
  uint32_t pass1[2];
  uint8_t pass2[8];
  ScIlInstruction* firstIl;
  ScIlInstruction* lastIl;
  ScInstruction* first;
  ScInstruction* last;
  void* pass3;
  int32_t succ[2];
  int32_t pred[kScMaxPredecessors];  // -1: a free slot
  ScBlockTriple pass4[3];
  uint32_t pass5;
  uint32_t loopDepth;
  ScBlockTriple pass6;
  uint8_t pass7[8];
  uint32_t pass8;
  uint32_t workPosition;  // position in the current work array
  int32_t pass9[4];
  void* pass10;
  uint8_t pass11[64];
  void* pass12;
  uint8_t pass13[8];
  uint32_t pass14;
  uint32_t pressureMax;   // written by the interpolant re-issue
  uint32_t propFlagsIn;   // flags of this block that its predecessors inherit: 1 it samples
  uint32_t propFlagsOut;  // flags inherited from its successors: a later block samples
  uint8_t pass15[16];

  // ---- block and control-flow build ----
  uint32_t changed;       // 1: holds nodes of more than one block of the previous build
  uint32_t loopStart;     // the last node's loop-start mark
  uint32_t countedLoop;   // the last node's counted-loop mark
  uint32_t hasBreak;      // loop-opening block: a break of its body occurs
  // Loop chain: on a loop-opening block (and the entry sentinel) the most
  // recent block directly inside its loop; the block chained before this one
  // under the same loop; the opening block of the innermost enclosing loop
  // (0 outside every loop). -1 when unset.
  int32_t lastChained;
  int32_t prevChained;
  int32_t enclosingLoop;
  uint32_t windowPiece;   // 0 at a real block boundary, n for the n-th piece the window cut
  uint32_t scheduleCount; // the scheduler's, cleared by every hardware build
  // The reachability walk's path: the block it came from and the successor
  // slot it looks at next.
  int32_t walkParent;
  uint32_t walkSlot;

  // ---- scheduling ----
  uint32_t highestWaitLevel;  // the largest wait level of the block's instructions

  // ---- SSA form ----
  int32_t idom;               // immediate dominator, -1 none
  void* domChildren;          // ScSsaDomChild list
  uint32_t* frontier;         // dominance frontier, one bit per block of the phase
  void* phis;                 // ScSsaPhi list, newest first
  uint32_t entryCount;        // late constant propagation: executable edges into the block

  // ---- predication ----
  ScBlockPredication predication;
  // ---- region skip branches (the region data the subroutine handling prepares) ----
  uint32_t regionMember;      // 1: the block belongs to a divergent region
  uint32_t regionIndex;
  int32_t callListIndex;      // first entry of the block's call list, -1 none
  uint32_t regionStart;       // 1: a region begins at the block's first instruction
  uint32_t earlyExit;         // 1: an early-exit skip branch may follow the block
  ScInstruction* regionEnd;   // where a skip branch over the region goes
};

// Bits of ScPhase::flags.
inline constexpr uint8_t kScPhaseRecursive = 1u << 1;
inline constexpr uint8_t kScPhaseCallsTooDeep = 1u << 4;
// Bits of ScPhase::flags2.
inline constexpr uint8_t kScPhasePatchConstantA = 1u << 1, kScPhasePatchConstantB = 1u << 2;

struct ScPhase {
  uint8_t flags;   // kScPhase*
  uint8_t flags2;
  uint8_t pass0[2];
  uint32_t label;
  ScIlInstruction* firstIl;  // inclusive range
  ScIlInstruction* lastIl;
  ScInstruction* first;
  ScInstruction* last;
  int32_t minDepth;
  int32_t maxDepth;          // -1: unbounded
  uint32_t* cycleEdges;      // bit set over phase indexes
  ScBlock* blocks;
  uint32_t blockCount;
  int32_t callerHead;        // edge indexes, -1 empty
  int32_t calleeHead;
  uint32_t onPath;
  ScPhaseWork* workArrays;   // the current register class's work arrays
  ScPhaseWork work[2];       // class 0, and the one the other classes share
  int32_t loopReg;           // loop-counter slot, -1 until handed out
  uint32_t linkSaveReg;      // -1 until a link-save temporary is handed out

  // ---- phases and subroutine inlining ----
  uint32_t plainCalls;       // calls made to this phase
  uint32_t conditionalCalls; // conditional and predicated calls made to it
  uint32_t calledUnderPredicate;
  uint32_t switchCount;
  uint32_t ifCount;
  uint32_t loopCount;
  uint32_t returnCount;      // ret and retc in the phase
  uint32_t functionBody;     // 1: its label is a function body

  // ---- block build ----
  // blockCount above is the block array's capacity in slots; this is the
  // number of real blocks (slots 2 on) of the last build.
  uint32_t realBlocks;
  uint32_t samples;          // 1: an instruction of the phase samples a texture

  // ---- SSA form ----
  uint32_t ssaVisited;
  void* ssaChains[32];       // ScSsaRegister hash chains (phase 0 only)
  uint32_t* definedSet;      // registers (ordinals) defined by the phase and its callees
  uint32_t* readSet;

  // ---- predication ----
  uint32_t conditionIdCount;  // ids allocated for the phase
  ScIdPool idPool;
  // ---- region skip branches ----
  uint32_t regionSlots;       // region slots of the phase's divergent regions
  uint32_t earlyExitAllowed;  // 1: early-exit skip branches may be appended
};
// More bits of ScPhase::flags.
inline constexpr uint8_t kScPhaseInline = 1u << 0;
inline constexpr uint8_t kScPhaseNoCall = 1u << 2;
inline constexpr uint8_t kScPhaseOneReturn = 1u << 5;
inline constexpr uint8_t kScPhaseBlocksBuilt = 1u << 6;  // hardware blocks built once
inline constexpr uint8_t kScPhaseManyReturns = 1u << 7;
// More bits of ScPhase::flags2: called more than once, and the hull phase kind.
inline constexpr uint8_t kScPhaseCalledOften = 1u << 0;
inline constexpr uint8_t kScPhaseHullJoin = 1u << 1, kScPhaseHullFork = 1u << 2,
                         kScPhaseHullControlPoint = 1u << 3;

// Bits of ScIndexableTemp::flags.
inline constexpr uint8_t kScIndexableInRegisters = 1u << 1;
inline constexpr uint8_t kScIndexableCandidate = 1u << 2;

struct ScIndexableTemp {
  uint8_t flags;
  uint8_t pass0[3];
  uint32_t regNumber;  // x# number plus the program's numbering base
  uint32_t length;     // elements
  uint32_t base;       // register-id base in registers, else offset in indexed memory
  uint32_t baseRegister;  // written by temporary colouring
  uint32_t pass1[3];
};

struct ScCallEdge {
  uint32_t phase;     // the phase at the other end
  uint32_t callSite;
  int32_t next;       // next edge of the same list, -1 at the end
};

// SM5 function bodies, function tables and interfaces.
struct ScFunctionBody {
  uint32_t phase;
  uint32_t address;   // the first instruction of its phase, given at address assignment
  int32_t next;       // next body of the same table, -1 at the end
};
static_assert(sizeof(ScFunctionBody) == 12);
struct ScFunctionTable {
  uint32_t bodyCount;
  uint32_t firstBody;
  int32_t next;       // next table bound to the same interface
};
static_assert(sizeof(ScFunctionTable) == 12);
struct ScInterface {
  uint32_t pass0[2];
  uint32_t tableCount;
  uint32_t pass1;
  uint32_t firstTable;
};
static_assert(sizeof(ScInterface) == 20);

// ---- the program body -------------------------------------------------------------------

inline constexpr uint32_t kScFlowStackDepth = 64;

struct ScIfEntry {
  ScInstruction* branch;
  ScInstruction* elseJump;
};
struct ScSwitchEntry {
  ScInstruction* pendingCases;
  ScInstruction* defaultJump;
  ScInstruction* breaks;
  ScInstruction* currentCase;
};
struct ScLoopEntry {
  ScInstruction* head;
  uint32_t stepReg;
  uint32_t startValue;
  ScInstruction* continues;
  ScInstruction* breaks;
};

// The coordinate copy the sample builder made last: the coordinate register
// and swizzle it copied, the phase and block it was made in, the temporary
// holding it, and per component the immediate the builder last placed there
// (valid while its bit in immediateValid is set). The node the builder last
// wrote the temporary with bounds the walk that finds other writes to it.
struct ScSampleCoordCache {
  uint32_t valid;
  uint32_t sourceType;
  uint32_t sourceIndex;
  uint32_t phase;
  uint32_t block;
  uint32_t swizzle[4];
  uint32_t temp;
  uint32_t hit;           // 1: the last lookup reused the entry
  uint32_t values[4];
  uint32_t immediateValid;
  uint32_t wraps;         // ScProgram::tempWraps when the copy was made
  ScInstruction* lastWrite;
};

// Bits of ScProgram::flagByte.
inline constexpr uint8_t kScProgramBranchesLowered = 1u << 6;
// A multisample load is being built: its sample index comes from operand 3.
inline constexpr uint8_t kScProgramMultisampleLoad = 1u << 5;
// A call is guarded by the nesting counter, which then needs its leading zero.
inline constexpr uint8_t kScProgramNestingGuard = 1u << 0;

struct ScProgram {
  uint32_t loopCounterBase;   // 0 selects the fixed loop-counter layout
  ScInstruction* nodeStorage;
  ScValuePart* curValueTable;
  ScValuePart* curUseTable;
  ScValuePart* curWebTable;
  ScValueTables classTables[kScRegisterClasses];
  ScChunkedArray hwValues;
  uint32_t currentPhase;
  ScPhase* phases;
  uint32_t* phaseOrder;       // on demand, null when absent
  uint32_t loopCounterCount;
  uint32_t* cycleEdgeStorage;
  ScCallEdge* callEdges;
  uint32_t callEdgeCapacity;
  uint32_t callEdgeCount;
  ScIndexableTemp* indexableTemps;
  uint32_t indexableTempCount;
  uint32_t indexableTempCapacity;
  uint32_t hullPhaseKind;     // 1 to 4; 3 and 4 are the patch-constant phases
  uint32_t hullPhasesAsSubroutines;

  // Written by the token decoders and the lowering.
  uint32_t flowFlag;          // 1: the lowering produced conditional flow
  uint8_t flagByte;           // kScProgram*
  uint32_t indexableTempBase; // numbering base of indexable temporaries
  uint32_t hullForkInstances;
  uint32_t hullJoinInstances;
  uint32_t hullHighestOutput[2];
  const uint32_t* icbData;    // the immediate constant buffer's data
  uint32_t icbElements;       // four-component elements
  uint32_t ifDepth;
  ScIfEntry ifStack[kScFlowStackDepth];
  uint32_t switchDepth;
  ScSwitchEntry switchStack[kScFlowStackDepth];
  uint32_t loopDepth;
  ScLoopEntry loopStack[kScFlowStackDepth + 1];
  uint32_t callDepthReg;
  uint32_t linkSaveCount;
  ScInstruction* sampleIndexFixups;  // chained through flowChain
  uint32_t systemValuesMoved;
  uint32_t systemValuesReg;

  // Register values and allocation.
  uint32_t currentClass;
  uint32_t tempCounter;       // next back-end temporary (starts at 5119)
  uint32_t tempReserve;
  uint32_t predicateCounter;  // starts at 2111
  // Predicate ids 2048-2111 named by instructions or handed out (bit per
  // id), valid once scanned; kScLimit when a fresh one was asked for while
  // every id was in use.
  uint64_t predicatesNamed;
  uint32_t predicatesScanned;
  uint32_t predicateStatus;
  ScPool notePool;
  // Hull programs: the control points, and per output mask (an instruction's
  // second-mask mark chooses) the points written and, bit 4 x point +
  // component, their components.
  uint32_t controlPointCount;
  uint32_t controlPointMasks[2];
  uint32_t controlPointComponents[2][4];

  // ---- compile records and driver ----
  uint32_t tempLimit;         // starts at 5135
  uint32_t freshIdCounter;    // starts at 22400; a fresh id is 4 x counter - 67200
  uint32_t schedulingMode;    // 2, or 3 when the host's scheduling flag is set
  uint32_t hasCalls;          // non-zero: the program calls subroutines
  uint32_t inputMarking;      // non-zero: the last input load of a block gets the end flag
  ScInstruction* returnList;  // the returns of the program
  uint32_t callTemp;          // the temporary reserved for calls
  ScPool elementPool;         // 32-byte elements
  uint32_t elementPoolCount;
  uint32_t bodyRecords[64][4];

  // ---- IL rewrites and phases ----
  uint32_t tempDemand;        // estimated temporary components
  uint32_t freeQuads;         // temporary quads left over by the estimate
  uint32_t manyTemps;         // 1: the estimate is 64 or more
  uint32_t relativeOutputInLoop;  // 1: a loop mixes relative input reads and output writes
  uint32_t dclTemps;          // count of the program's dcl_temps
  uint32_t phaseCapacity;     // phase records allocated

  // ---- destinations and per-component emission ----
  uint32_t outputsByEmit;     // 1: outputs are written with EMIT instructions
  // Hull patch-constant writes, index 0 fork phases, 1 join phases: the
  // output registers written relatively (bit per register), and the
  // components written directly (bit 4 x register + component).
  uint32_t hullOutputMasks[2];
  uint32_t hullWrittenComponents[2][4];
  uint32_t hullPhaseLimit;    // instance counts from 2 up to below it are instanced

  // ---- final fix-ups ----
  // Nodes whose second source's immediate is a byte offset or index the
  // final fix-ups rebase once allocation fixed the memory layout; chained
  // through flowChain, newest first.
  ScInstruction* offsetList;         // memory behind the indexable-temporary memory,
                                     // also the register stack of recursive calls
  ScInstruction* inputLocationList;  // input-location accesses (input register x 16)
  ScInstruction* spillList;          // spill accesses
  // Declared input ranges: their first registers, ascending.
  static constexpr uint32_t kMaxInputRanges = 37;  // one per input register
  uint32_t inputRangeStarts[kMaxInputRanges];
  uint32_t inputRangeCount;
  // ---- flow checks ----
  // The if, loop, rep and switch constructs the check slots have let open,
  // innermost last (kScFlowCheck* kind, kScFlowCheckElseSeen on an if whose
  // else was accepted), with the open ifs, loops (loop and rep) and
  // switches counted; each count stays at most kScFlowStackDepth.
  uint8_t flowCheckStack[3 * kScFlowStackDepth];
  uint32_t flowCheckDepth;
  uint32_t flowCheckIfs;
  uint32_t flowCheckLoops;
  uint32_t flowCheckSwitches;
  // ---- input, constant and interpolation emitters ----
  uint32_t predicatedPairMarked;  // 1: the first predicated pair was marked

  // ---- declarations ----
  uint32_t lanesPerPatch;           // hs_decls: 1, 4 or 16
  uint32_t indexableRegisterBudget; // registers indexable temporaries may still take
  uint32_t indexableArraysInRegisters;
  // Hull fork and join phases: the declared output components, bit 4 x
  // register + component.
  uint32_t forkOutputs[5];
  uint32_t joinOutputs[5];

  // ---- scheduling ----
  ScSchedState sched;         // allocated and freed by each scheduling call
  ScIssueGroup* issueGroups;  // the issue-group pool
  uint32_t issueGroupCount;   // records in use (free ones among them)
  uint32_t issueGroupCapacity;
  ScInstruction* scratchNodes[4];  // one block of four nodes for building merged groups
  uint32_t valuesChanged;     // 1: a scheduling step rewrote operands or uses
  uint32_t rescheduleBlock;   // kScReschedule*: a merge retired a move
  uint32_t pressureScheduled; // 1: register-pressure scheduling has run
  uint32_t pressureBase;      // registers in use before a block, for its pressure count

  // ---- machine-IR passes ----
  // SSA pools: phi arguments, phis, small nodes, registers, versions and
  // the per-instruction records; ssaReady while they are set up.
  ScPool ssaPools[6];
  uint32_t ssaReady;
  uint32_t tempBase;          // general registers in use: the first number compaction hands out
  // Late constant propagation: lattice cells and their uses, the flow and
  // value queues, and the executable-edge matrix (edgeNodes rows of
  // edgeStride words); bit 1 of flowFlags: control flow changed.
  ScPool propagationPools[2];
  ScQueue flowQueue;
  ScQueue valueQueue;
  uint32_t* edgeMatrix;
  uint32_t edgeNodes;
  uint32_t edgeStride;
  uint8_t flowFlags;
  // Loop induction variables: the table, its count and capacity.
  ScInductionVariable* inductionTable;
  uint32_t inductionCount;
  uint32_t inductionCapacity;

  // ---- block and control-flow build ----
  uint32_t loopsIntact;       // 1 at the start; 0 once a loop-closing block was found unreachable

  // ---- predication ----
  uint32_t conditionIdCounter;  // block condition ids, in pairs
  uint32_t entryIdCounter;      // phase entry ids, a range of their own

  // ---- sample instruction builder ----
  uint32_t tempWraps;         // times the temporary ids started over
  ScSampleCoordCache sampleCoordCache;
  // ---- SM1-3 texture matrices ----
  // The source operands of the pad rows seen since the last closing row.
  uint8_t texMatrixRowCount;
  ScIlOperand texMatrixRows[2];
};
// More bits of ScProgram::flagByte: an instruction uses the fixed predicates.
inline constexpr uint8_t kScProgramFixedPredicate = 1u << 7;
inline constexpr uint8_t kScFlowCheckIf = 1, kScFlowCheckLoop = 2, kScFlowCheckRep = 3,
                         kScFlowCheckSwitch = 4, kScFlowCheckKindMask = 7,
                         kScFlowCheckElseSeen = 1u << 7;
// An indexable temporary some instruction addresses relatively: the bit the
// IL rewrite sets, which makes the array a candidate for registers.
inline constexpr uint8_t kScIndexableRelative = kScIndexableCandidate;
inline constexpr uint32_t kScElementPoolSize = 32, kScElementPoolBlock = 256;

// ---- the fixed register-id space --------------------------------------------------------

inline constexpr uint32_t kScTempIdFirst = 4096, kScTempIdEnd = 5120;
inline constexpr uint32_t kScPredicateIdFirst = 2048, kScPredicateIdEnd = 2112;
inline constexpr uint32_t kScIdInputBase = 0xC6000;
inline constexpr uint32_t kScIdOutputBase = 0xC7000;
inline constexpr uint32_t kScIdPatchBase = 0xC8000;
inline constexpr uint32_t kScIdIndexableBase = 0xC9000;
inline constexpr uint32_t kScIdControlPointId = 0x5038;
inline constexpr uint32_t kScIdForkInstance = 0x503C;
inline constexpr uint32_t kScIdJoinInstance = 0x5040;
