// What the back end leaves for the hardware side after a compile: the
// compile state of a program and its compiled variants, with the register
// counts, flags, masks and signatures the stage register blocks are built
// from.
#pragma once

#include <cstdint>

#include "platform/mm.h"
#include "shaderbackend/driver_constants.h"
#include "shaderbackend/ir/records.h"
#include "shaderbackend/stage_keys.h"

// Program types (high half of a version word).
inline constexpr uint32_t kScProgramCompute = 0xFFFA;
inline constexpr uint32_t kScProgramDomain = 0xFFFB;
inline constexpr uint32_t kScProgramHull = 0xFFFC;
inline constexpr uint32_t kScProgramGeometry = 0xFFFD;
inline constexpr uint32_t kScProgramVertex = 0xFFFE;
inline constexpr uint32_t kScProgramPixel = 0xFFFF;

inline constexpr uint32_t kScInputRegisters = 37;
inline constexpr uint32_t kScOutputRegisters = 32;
inline constexpr uint32_t kScComponents = 4;
inline constexpr uint32_t kScVariantBlockWords = 35;

// Bits of ScSignatureEntry::flags.
inline constexpr uint32_t kScSignatureUsed = 1u << 0;
inline constexpr uint32_t kScSignatureAdded = 1u << 1;      // added by the hand-over
inline constexpr uint32_t kScSignatureDeclared = 1u << 3;
inline constexpr uint32_t kScSignatureInterpolated = 1u << 4;
inline constexpr uint32_t kScSignatureProperty5 = 1u << 5;  // centroid
inline constexpr uint32_t kScSignatureCentroid = 1u << 5;
inline constexpr uint32_t kScSignaturePerspective = 1u << 7;
// Bits of ScSignatureEntry::flags2.
inline constexpr uint32_t kScSignatureSampleRate = 1u << 0;
inline constexpr uint32_t kScUsageNone = 56;

// One code word that reads a signature component.
struct ScSignatureRef {
  uint32_t wordIndex;
  ScSignatureRef* next;
};

// One component of one signature register.
struct ScSignatureEntry {
  uint8_t flags;   // kScSignature*
  uint8_t flags2;  // kScSignatureSampleRate
  uint16_t pad;
  uint32_t usage;
  uint32_t usageIndex;
  uint32_t location;       // register or location assigned; -1 none
  uint32_t interpolation;  // bits 0 and 2: perspective-corrected
  ScSignatureRef* refs1;   // the code words that read the component
  ScSignatureRef* refs2;
};
constexpr ScSignatureEntry scSignatureEntry(uint32_t flags, uint32_t usage, uint32_t usageIndex,
                                            uint32_t location) {
  return ScSignatureEntry{uint8_t(flags), 0, 0, usage, usageIndex, location, 0, nullptr, nullptr};
}

// A signature table of the compile state: a header, 37 registers of four
// components, the register count and two words, the second the highest
// register a declaration placed.
struct ScSignatureTable {
  uint32_t header[4];
  ScSignatureEntry entries[kScInputRegisters][kScComponents];
  uint32_t registerCount;
  uint32_t word1;
  uint32_t highestDeclared;
  uint32_t roundedCount;  // the laid-out register count rounded up to a register
};

struct ScCompileState;
struct ScHost;
struct ScBranchRecord;

// The token pre-scan's record estimates of one compile.
struct ScPrescanCounts {
  uint32_t ilRecords;
  uint32_t dsts;
  uint32_t srcs;
  uint32_t labels;
  uint32_t blocks;
  uint32_t hwInstructions;
  uint32_t uses;
  uint32_t values;
  uint32_t labels2;
};

// Per texture-coordinate usage index: written, its register, the components
// written and how many.
inline constexpr uint32_t kScTexCoordUsages = 16;
struct ScTexCoordUsage {
  uint32_t used;
  uint32_t reg;
  uint32_t componentMask;
  uint32_t count;
};

// A fixed input the program reads: used, and its register.
struct ScRegisterSlot {
  uint32_t used;
  uint32_t reg;
};
// An input a variant's patches added: present, its input register, 0.
struct ScInputRecord {
  uint32_t present;
  uint32_t reg;
  uint32_t zero;
};
enum ScSystemValueSlot : uint32_t {
  kScSvPrimitiveId, kScSvDomainPoint, kScSvThreadId, kScSvThreadGroupId, kScSvThreadIdInGroup,
  kScSvGsInstanceId, kScSystemValueSlots
};

// A constant bank: 16 registers of four components. Banks 0-15 hold float
// constants (SM1-3 c# by 16) or constant buffers (SM4/5), 16 the boolean and
// 17 the integer constants, 18 the interface this-pointer data.
inline constexpr uint32_t kScConstantBanks = 23;
inline constexpr uint32_t kScFloatConstantBanks = 16;
inline constexpr uint32_t kScConstantRegisters = 256;  // SM1-3 float constants
inline constexpr uint32_t kScBankRegisters = 16;
inline constexpr uint32_t kScBankReferenced = 1u << 0;
struct ScConstantBank {
  uint32_t flags;          // kScBankReferenced
  uint32_t usedMask[2];    // 4 bits per register: components read
  uint32_t definedMask[2]; // components def/defi/defb give values
  uint32_t masks[4];
  uint32_t values[kScBankRegisters][4];
};
// Per bank: loaded, and its size in registers.
struct ScConstantBankSize {
  uint32_t loaded;
  uint32_t size;
};
constexpr uint32_t scBankRegisterMask(const ScConstantBank& bank, uint32_t reg) {
  return bank.usedMask[reg / 8] >> (4 * (reg % 8)) & 15;
}

// A host-allocated array of the compile (count, storage).
struct ScScratchArray {
  uint32_t count;
  void* data;
};
struct ScOperandPairs {
  void* data;
  uint32_t count;
  uint32_t capacity;
};

// A declared SM4/5 resource t#.
inline constexpr uint32_t kScResourceSlots = 128;
struct ScResourceRecord {
  uint8_t dimension;    // resource dimension code, 0 undeclared
  uint8_t sampleCount;
  uint8_t kind;
  uint8_t pad;
  int32_t sequence;     // -1 until assigned
  int32_t sampleInfoSlot;
  uint32_t stride;
  uint32_t binding;
};

inline constexpr uint32_t kScSm3Samplers = 16;

// A declared SM5 UAV u#: its kind (12 raw, 13 structured, else the typed
// dimension code), the structured element size and the binding index, which
// is also its place among the declared UAVs (buffer 17 places its constants
// by it).
inline constexpr uint32_t kScUavSlots = 64;
struct ScUavRecord {
  uint8_t kind;
  uint8_t pad[3];
  uint32_t stride;
  uint32_t bindingIndex;  // -1 until assigned
};
// One entry of ScCompileState::sharedMemory, a group-shared region g#: kind
// (12 raw, 13 structured), element size in bytes (structured), size (raw:
// bytes, structured: elements) and the byte offset of the region.
struct ScSharedMemoryRecord {
  uint8_t kind;
  uint8_t pad[3];
  uint32_t stride;
  uint32_t size;
  uint32_t base;
};
static_assert(sizeof(ScSharedMemoryRecord) == 16);
static_assert(offsetof(ScSharedMemoryRecord, base) == 12);
// The first bytes of group-shared memory hold the compute system values.
inline constexpr uint32_t kScSharedSystemBytes = 24;

// Program flags: {byte, bit} of ScCompileState::programFlags.
struct ScProgramFlag {
  uint8_t byte;
  uint8_t bit;
};
inline constexpr ScProgramFlag kScFlagConstantsRelative{0, 1u << 5};
inline constexpr ScProgramFlag kScFlagInputsRelative{0, 1u << 6};
inline constexpr ScProgramFlag kScFlagDestRelative{0, 1u << 7};
inline constexpr ScProgramFlag kScFlagInputIndex0Relative{1, 1u << 2};
inline constexpr ScProgramFlag kScFlagFlaggedSample{1, 1u << 7};
inline constexpr ScProgramFlag kScFlagInputsCorrected{2, 1u << 0};
inline constexpr ScProgramFlag kScFlagInput0Live{2, 1u << 1};
inline constexpr ScProgramFlag kScFlagInputsCorrected5{2, 1u << 5};
inline constexpr ScProgramFlag kScFlagConstantColour{3, 1u << 7};
// The declared input components are to be laid out as used.
inline constexpr ScProgramFlag kScFlagInputsMarked{3, 1u << 0};
// A geometry program whose input layout holds no register.
inline constexpr ScProgramFlag kScFlagGeometryNoInputs{3, 1u << 1};

// Bits of ScCompileState::stateFlags.
inline constexpr uint8_t kScStateForceInput0 = 1u << 1;
inline constexpr uint8_t kScStateLeadingMovImm = 1u << 2;
// The same bit: recursive calls keep link registers on the register stack
// (behind the indexable-temporary memory; the leading MOVIMM zeroes the
// nesting counter).
inline constexpr uint8_t kScStateRegisterStack = kScStateLeadingMovImm;
inline constexpr uint8_t kScStateReset5 = 1u << 5;
inline constexpr uint8_t kScStateRebuildValues = 1u << 6;

// Bits of ScCompileState::shaderInfo: depth written by an SM1-3 depth
// instruction, discard used, multisample loads used.
inline constexpr uint32_t kScShaderInfoDepth = 1u << 0, kScShaderInfoDiscard = 1u << 2;
inline constexpr uint32_t kScShaderInfoMultisampleLoad = 1u << 18;

// Bits of ScCompileState::depthFlags.
inline constexpr uint8_t kScDepthWritten = 1u << 0;
inline constexpr uint8_t kScDepthConservative = 1u << 2;
inline constexpr uint8_t kScDepthGreaterEqual = 1u << 3;

inline constexpr uint32_t kScVertexKeyBytes = 84;
inline constexpr uint32_t kScGeometryKeyBytes = 20;
inline constexpr uint32_t kScPixelKeyBytes = 88;
inline constexpr uint32_t kScSpecialOutputs = 5;
inline constexpr uint32_t kScConstantSlots = 20;
inline constexpr uint32_t kScImmediateConstantSlot = 15;
inline constexpr uint32_t kScFloatConstantBlocks = 16;

struct ScSpecialOutput {
  uint32_t present;
  uint32_t reg;
  uint32_t component;
};

// A constant slot of a program: whether it is read, its entries of 16 bytes,
// the data the back end produced and its video-memory copy.
struct ScConstantSlot {
  uint32_t used;
  uint32_t entryCount;
  const void* data;
  MmMemoryFields resource;
  // 32-bit words behind data when they end inside the last entry (the
  // immediate constant buffer), 0 when data holds every entry whole.
  uint32_t dataWords;
};

// Per block, one 4-bit component mask per constant (16 constants in two
// words) of what the program reads and what it defines itself.
struct ScConstantMasks {
  uint32_t read[2];
  uint32_t defined[2];
};

// One compiled variant of a program.
struct ScCompiledShader {
  uint32_t versionToken;
  uint32_t programType;  // kScProgram*
  ScCompileState* compileState;  // the program it was compiled from
  uint32_t codePair[2];
  // Register summary counts, set at the end of every compile.
  uint32_t c1, c2, c3, c4;
  uint32_t highestResource;  // the fifth summary word
  uint8_t flagsF;  // bits 0-2
  uint8_t flagsG;  // bits 3, 4, 6
  uint8_t flagsH;  // bit 5
  uint8_t outputTargetMask;
  uint32_t shaderModel;  // above 3 for model 4 and later
  uint32_t domainRegisterWord;  // domain stage
  ScSignatureEntry inputSignature[kScInputRegisters][kScComponents];
  uint32_t signatureFlags;  // bit 0, read by the pixel stage
  ScSignatureEntry outputSignature[kScOutputRegisters][kScComponents];
  // The variant's stage register block, finished by the hardware layer.
  uint32_t stageBlock[kScVariantBlockWords];

  // ---- code, variant identity and output records ----
  // The code in system memory (a buffer of the host's) and its copy in video
  // memory; the copy is made again while uploadNeeded is non-zero.
  const uint8_t* code;
  uint32_t codeLength;  // bytes
  MmMemoryFields codeAllocation;
  uint32_t uploadNeeded;
  uint32_t id;       // the object's serial number
  uint32_t idNext;   // 0
  uint32_t keyIndex; // the variant's index in its object's variant array
  // The state key the variant was compiled for, in the area of its stage.
  uint8_t vertexKey[kScVertexKeyBytes];
  uint8_t geometryKey[kScGeometryKeyBytes];
  uint8_t pixelKey[kScPixelKeyBytes];
  uint32_t outputTemplate[8];  // vertex and geometry: the output slot template
  uint32_t ownsExtraBuffer;
  void* extraBuffer;
  // Output side: the two output mask words, the output count and the
  // special outputs (five single descriptors, then two words each holding a
  // low and a high half: registers in bits 0-4 and 16-20, present in bits
  // 15 and 31).
  uint32_t outputMask[2];
  uint32_t outputCount;
  ScSpecialOutput specialOutputs[kScSpecialOutputs];
  uint32_t specialOutputPairs[2];
  // Vertex side, written by the stage hand-over: the extra pass-through
  // output (present, register, 0, usage) and, of the clip distances it adds
  // (registers in specialOutputPairs), the enabled components per plane and
  // whether there are any.
  uint32_t extraOutput[4];
  uint32_t clipPlaneMask;
  uint32_t clipPresent;
  // Geometry side: for a program the hand-over wrote from the vertex
  // outputs, the fingerprint of what it read (scStageSourceFingerprint).
  uint64_t sourceFingerprint;
  // Pixel side: stage flags (bits 0-1) and two further flags for the input key.
  uint8_t stageFlags;
  uint8_t inputFlagA;
  uint8_t inputFlagB;
  // Pixel side, written by the hand-over: the fixed-function flags (bit 1 a
  // kill test, bit 2 a pattern kill; byte 2: coverage, fog and pattern
  // inputs) and the inputs its patches added.
  uint32_t fixedFunctionFlags;
  ScInputRecord positionInput, fogInput, specialInput, patternInput;
  // Per-thread scratch memory the code needs, in bytes.
  uint32_t scratchBytes;
  // Texture sizes the program queries: one bit per sampler slot it reads,
  // per slot its entry in the texture-size table (0xFFFF: it asks none),
  // and the two counts that size the table at 5a + b + 5 entries.
  uint32_t samplerSlotMask;
  uint16_t sizeTableIndex[16];
  uint32_t sizeCountA, sizeCountB;

  // ---- code output summary ----
  uint32_t inputSignatureWords;   // the signature data copied, in 32-bit words
  uint32_t outputSignatureWords;
  uint32_t outputRegisterCount;   // the count that follows the output signature
  uint32_t scratchWords;          // scratchBytes in 32-bit words, rounded up
  uint32_t highestSampler;
  // The compile's branch records, copied for the hand-over that relocates
  // the branches; a host block freed with the code.
  ScBranchRecord* branchTable;
  uint32_t branchCount;
};
inline constexpr uint16_t kScNoSizeEntry = 0xFFFF;
inline constexpr uint32_t kScSizeTableSlot = 17;  // the constant slot of the table

// The liveness bookkeeping of a compile: a flag (bit 0 set while in use)
// and two words.
inline constexpr uint32_t kScLivenessRecords = 20;
struct ScLivenessRecord {
  uint32_t flags;
  uint32_t words[2];
};

// ---- declarations ----
// Per signature table (input, output, patch constant): the lowest and
// highest register of the declared index ranges (valid once rangeSet is 1)
// and the usage records by internal usage code.
inline constexpr uint32_t kScUsageRecords = 64;
struct ScUsageRecord {
  uint32_t declared;
  uint32_t reg;
  uint32_t firstComponent;
  uint32_t componentMask;
};
struct ScSignatureRanges {
  uint32_t rangeSet;
  uint32_t rangeLow;
  uint32_t rangeHigh;
  ScUsageRecord usage[kScUsageRecords];
};
// A declared cb#: flags (kScCb*) and its size in four-component entries.
inline constexpr uint32_t kScConstantBufferRecords = 16;
inline constexpr uint8_t kScCbModel5 = 1u << 0, kScCbDeclared = 1u << 1, kScCbDynamic = 1u << 2;
struct ScConstantBufferRecord {
  uint8_t flags;
  uint32_t size;
};
inline constexpr uint32_t kScSamplerModes = 16;
// ScConstantBank::flags: def, defi or defb gave values in the block.
inline constexpr uint32_t kScBankDefined = 1u << 1;

// The compile state of one program.
struct ScCompileState {
  bool hasFlag(ScProgramFlag f) const { return programFlags[f.byte] & f.bit; }
  void setFlag(ScProgramFlag f) { programFlags[f.byte] = uint8_t(programFlags[f.byte] | f.bit); }
  void clearFlag(ScProgramFlag f) { programFlags[f.byte] = uint8_t(programFlags[f.byte] & ~f.bit); }

  uint32_t versionWord;  // program type << 16 | major << 8 | minor
  ScCompiledShader* currentVariant;
  uint32_t registerCountT;
  uint32_t registerCountU;
  uint32_t extendedRegisters;  // non-zero: the program uses the extended registers
  uint32_t registerWord;       // R << 9, written by the hardware layer
  // Signature usages the program has among its inputs and outputs.
  uint8_t inputUsage24, inputUsage25, inputUsage26;
  uint8_t outputUsage22, outputUsage23, outputUsage34;
  uint32_t geometryDeclaration;  // maximum output vertices bits 0-10, output topology bits 16-21
  uint32_t geometryCount;        // N
  uint32_t targetFormatMask;     // bit j: a property of output target j
  // Hull stage: the declaration byte (bits 4 to 6), the domain code (0, 1,
  // 2), partitioning, output primitive, the control-point count word and the
  // largest tessellation factor the program asks for.
  uint32_t tessDeclaration;
  uint32_t tessDomain;
  uint32_t tessPartitioning;
  uint32_t tessOutputPrimitive;
  uint32_t controlPointCount;
  float maxTessFactor;
  uint32_t threadGroup[3];  // compute stage layout words

  // ---- constants, code memory and the host ----
  ScConstantSlot constantSlots[kScConstantSlots];  // slot 15: the immediate constants
  ScConstantMasks floatMasks[kScFloatConstantBlocks];
  ScConstantMasks integerMasks;
  ScConstantMasks booleanMasks;
  ScHost* host;              // its free callback releases the back end's buffers
  void* pendingHostBuffer;   // freed once the immediate constants are copied
  MmMemoryFields codeMemory[2];
  void* systemBuffers[2];
  // ---- stage hand-over ----
  // The patch mask and budget of the last patch check and the build in
  // progress; the effective key of the last check; the work buffer the
  // handlers write into (workCapacity words, host memory, held only while a
  // build runs).
  ScStagePatchState patchState;
  ScEffectiveStageKey effectiveKey;
  uint64_t* workBuffer;
  uint32_t workCapacity;
  uint16_t samplerUsedMask;  // bit s: the program samples sampler s
  // Per sampler: its texture kind (resource dimension code) and the slot of
  // its parameter constants (-1: none yet).
  uint8_t samplerTextureKind[kScStageSamplers];
  int32_t samplerParameterSlot[kScStageSamplers];
  // The sampler parameter constants: taken (non-zero), their first and end
  // register, the constant count and the register they start at.
  uint32_t parameterFlag, parameterFirst, parameterEnd, constantCount, constantBase;
  // Geometry forms in bits 3-6; bit 1 keeps clip planes out of the code;
  // non-zero: the outputs are not matched to the next stage's inputs.
  uint32_t handoverFlags;
  uint32_t clipEnable;       // non-zero: the program may take user clip planes
  uint32_t unreadOutputs;    // bit r: output register r the next stage does not read
  uint32_t missingInputs;    // bit r: input register r of the next stage not written

  // ---- the back end's own records of one compile ----
  uint64_t options;         // the compile option word
  ScProgram* program;       // the program body, carved from the scratch heap
  uint32_t phaseCount;
  ScIlInstruction* firstIl; // head of the IL list
  ScChunkedArray ilArray;   // chained ScIlInstruction records
  ScChunkedArray nodeArray; // chained ScInstruction nodes
  ScPrescanCounts prescan;  // the token pre-scan's estimates
  uint32_t reservedScratch; // bytes the scratch heap's first chunk is sized for
  uint32_t declaredTemps;   // one more than the highest declared temporary

  // The I/O signature: inputs, outputs and (hull programs) patch constants.
  ScSignatureTable inputTable;
  ScSignatureTable outputTable;
  ScSignatureTable patchTable;
  uint32_t highestOutput;   // output count: one more than the highest output register
  uint32_t outputMask;      // pixel programs: bit per colour output usage index
  ScTexCoordUsage texCoords[kScTexCoordUsages];
  ScRegisterSlot systemValues[kScSystemValueSlots];
  ScRegisterSlot specialInputs[2];
  ScConstantBank constantBanks[kScConstantBanks];
  ScConstantBankSize bankSizes[kScConstantBanks];
  uint32_t usedFloatConstants;  // float-constant registers read
  uint8_t constantsUsed;
  uint32_t constantBuffersUsed;  // bit per constant buffer
  uint8_t depthFlags;       // kScDepth*
  uint8_t coverageWritten;
  uint8_t reducedPredicate;

  // SM5 interfaces, function tables and function bodies.
  ScInterface* interfaces;
  uint32_t interfaceCapacity;
  ScFunctionTable* functionTables;
  uint32_t functionTableCapacity;
  ScFunctionBody* functionBodies;
  uint32_t functionBodyCapacity;
  // functionBodyBase is one more than the highest function body a
  // declaration names: label ids (and the phases' labels) are offset by it.
  uint32_t interfaceBase, functionTableBase, functionBodyBase;
  uint32_t interfaceCount, functionTableCount, functionBodyCount;
  int32_t recursionDepth;   // -1: no recursion
  uint32_t recursionBase;

  // ---- the compile driver's records ----
  const uint32_t* tokenEnd;     // one past the request's last token: no reader goes there
  uint8_t programFlags[4];      // kScProgramFlag*: byte index, bit
  ScScratchArray scratchArrays[3];  // the third: phase by function-body number
  void* scratchArray4;
  uint32_t geometryOption;      // two bits from the request
  ScCompiledShader* compiledShader;  // the request's compiled shader
  uint32_t compiledProgramType; // written by the device layer after a compile
  uint32_t constantColour;      // what colour output 0 receives when it is one constant
  uint8_t stateFlags;           // kScState*
  uint32_t loweringFailed;      // 1: an instruction failed after check and prepare
  uint32_t loweringOutOfMemory; // 1: a node or IL record could not be had for lack of memory
  ScOperandPairs operandPairs;
  uint32_t samplerTypes[kScSm3Samplers];  // texture type per SM1-3 sampler declaration
  ScResourceRecord resources[kScResourceSlots];

  // ---- compile records and driver ----
  const uint32_t* tokenStart;   // the request's version token
  ScLivenessRecord liveness[kScLivenessRecords];

  // ---- operand legalisation and input loading ----
  // Registers stored as register + 1 (0: none).
  uint32_t interfaceDataBase;   // bank-18 register of the this-pointer data
  uint32_t dynamicBanks;        // 1: a constant bank is indexed dynamically
  uint32_t indexableMemorySize; // elements of indexable-temporary memory handed out
  uint32_t sgvRegister24, sgvRegister25, indexRegister35;  // inputs with those usages
  uint32_t faceRegister, usage26Register;  // slots a constant-interpolated component moved to
  int32_t loopInputSlot;        // slot of an SM 3 input addressed by the loop counter
  uint32_t groupIdRegister;     // temporary holding the thread-group id
  uint32_t inputOutsideSignature;  // 1: an input mapped outside the table read slot 0
  uint32_t coverageRead, inputsInterpolated, depthInputAdded, wInputAdded;
  ScInstruction* indexList;     // IADD_INDEX nodes the final fix-ups rebase, via flowChain

  // ---- instruction encoding and code output ----
  ScBranchRecord* branchTable;  // resolved branches, copied as they are
  uint32_t branchCount;
  uint32_t branchCapacity;
  uint32_t addressCount;       // encoded instructions that take an address
  uint32_t exitJumpAddress;    // address of the program's exit JUMP, kScNone none
  uint32_t exitCount;          // exit JUMPs of the program
  uint32_t highestSampler;
  uint32_t resourceSlots[2][4];  // used resource slots; both get the same bits
  uint32_t vertexInputLoads;   // chip type 17: the program's ILD carry the load bits
  uint32_t memoryAccess;       // the program reads or writes memory words
  uint32_t writesPointSize;
  uint32_t writesUsage33;
  ScSpecialOutput usageRecords[8];  // usage 32, by usage index

  // ---- destinations and per-component emission ----
  uint8_t hullModeFlags;       // kScHullMultiLane: several lanes work on one patch

  // ---- instruction encoding, completed ----
  uint32_t passThrough;        // a one-instruction vertex program copying inputs to outputs
  // Per table (input, output, patch constant): the used-register mask and,
  // per summarised usage code in the order the summary lists them, its place.
  uint32_t usedRegisterMask[3][2];
  ScSpecialOutput usageSummary[3][12];
  // The first hardware register of the outputs, set by the I/O register
  // layout: relatively addressed outputs are rebased by it.
  uint32_t outputBase;
  uint8_t tessRecoded;  // the code output recoded the tessellation fields

  // ---- listers ----
  // Statistics only the hardware-code lister writes.
  uint32_t aluIssueTotal;       // ALU issue slots of the listed words
  uint32_t listedInstructions;  // listed words that start an issue group

  // ---- final fix-ups ----
  uint32_t inputLocationAccesses;  // 1: the input-location list is to be rebased
  uint32_t spillCounter;           // 20: the spill list keeps its offsets
  uint32_t reservedElements;       // elements reserved between indexable memory and spills
  uint32_t inputBaseRegister;      // single input base register + 1 (0: none)
  uint32_t loweredBranchCount;     // branches the lowering counted
  uint8_t fmadSplit;               // 1: FMAD splits into FMUL and FADD issued together
  uint8_t branchGuard;             // 1: branches and IFALL are guarded (from the host)
  uint32_t fixupStatus;            // kScOutOfMemory: a fix-up could not insert its node

  // ---- token decoders ----
  uint32_t gsInstanceCount;     // dcl_gs_instance_count
  uint32_t callSiteTotal;       // call sites of the interfaces declared so far
  uint8_t* sharedMemory;        // 16-byte entries by g# number, from the host's grow
  uint32_t sharedMemoryCapacity;

  // ---- SM5 declarations and memory access ----
  ScUavRecord uavs[kScUavSlots];
  uint32_t resourceBindingCounter;  // the next binding index of raw and structured t#
  uint32_t uavBindingCounter;       // the next binding index of u#
  // Group-shared bytes laid out; the first 24 are the system area until it
  // is given up.
  uint32_t sharedBytes;
  uint8_t sharedOverflow;  // 1: the regions do not fit even without the system area
  uint8_t uavUsed;         // bit u: UAV u (0-7) is accessed
  uint8_t uavAtomic;       // bit u: UAV u takes an atomic other than alloc and consume
  uint32_t sharedUsed;     // bit g: region g is accessed

  // ---- sampling handlers, SM1-3 texture operations and discard ----
  uint32_t shaderInfo;  // kScShaderInfo*: handed over with the compiled shader

  // ---- check slots ----
  uint8_t killUsed;            // 1: the program has an accepted texkill
  // ---- input, constant and interpolation emitters ----
  uint8_t sampleIndexUsed;     // 1: an interpolation reads at a computed sample index
  // ---- pull-model interpolation ----
  uint8_t requirementFlags;    // kScRequireAttributeEval
  uint8_t requirementFlags2;   // kScRequireCentroidEval
  // ---- declarations ----
  ScSignatureRanges signatureRanges[3];  // input, output, patch-constant table
  ScConstantBufferRecord constantBuffers[kScConstantBufferRecords];
  uint32_t samplerModes[kScSamplerModes];  // dcl_sampler mode per s#
  uint32_t multisampleResources;  // declared two-dimensional multisample resources
  uint32_t nextResourceSequence;
  uint32_t highestResource;       // highest declared t#
  uint32_t resourceSequenced[kScResourceSlots / 32];  // bit per t#: sequence assigned
  uint32_t intBoolConstants;      // 1: defi or defb defined a constant
  uint32_t geometryOutputClass;   // 1 points, 2 lines, 3 triangles
  uint32_t geometryInputPrimitive;
  uint32_t geometryInputVertices;
  uint32_t currentStream;         // dcl_stream; compared with geometryOption
  uint32_t patchOutputSize;       // hs_decls
  uint8_t perSampleInterpolation;
  uint8_t sampleIndexInput;
  uint8_t indexedOutputs;
  uint8_t indexedPatchOutputs;
  uint8_t earlyDepthStencil;
  uint8_t indexableInRegisters;   // an indexable temporary is kept in registers
  uint8_t clipOrCull;             // a clip or cull distance output is declared
  // ---- stage output writes ----
  uint8_t perSampleShading;     // 1: the pixel program runs once per sample
  uint8_t markDeclaredWritten;  // 1: declared outputs count as written when emitted
  uint8_t inputAddedFlags;      // bits 0 and 3: the conservative-depth input was added
  uint32_t coverageMaskWrites;  // EMITMSK writes of the pixel mask emitted so far
  uint32_t outputCounters[2];   // the second is one past the first after the writes
  // ---- flow-control lowering ----
  uint8_t labelFlag;            // 1: a label or call was lowered on a host whose device word has label bits
  // ---- subroutine calls and returns ----
  uint8_t interfaceFlags;   // bits 0-2: the program calls through an interface
  uint32_t interfaceWord;   // interface entries plus the total of all interface strides
  // ---- value-table rebuild ----
  uint32_t groupCounter;      // next vector-group number; dense after a rebuild
  uint32_t vectorGroupCount;
  uint32_t fullRebuild;       // 1 while every class is rebuilt before scheduling
  uint32_t noLatencyMarking;  // 1: the use walk leaves the long-latency marks alone
  uint8_t predicateLiveOnEntry;  // non-zero: predicate 6144 is live when the program starts
  // Bits 0-1, output set 0 and 1: the writes of a fixed output register do
  // not end each other's reach.
  uint8_t fixedOutputMerge;
  // The output bank that a relatively addressed output write may reach: its
  // first register and its register count (0: none).
  uint32_t outputBankFirst;
  uint32_t outputBankCount;
  // ---- register allocation ----
  // The hand-over of the allocators (the spill slot counter is spillCounter):
  // temporary components used (one more than the highest; the limit after a
  // spill), the highest ordinary predicate register and the predicate limit.
  uint32_t tempRegisterCount;
  uint32_t highestPredicateRegister;
  uint32_t predicateRegisterLimit;
  // ---- resource queries and driver constant buffer 17 ----
  // The declared UAVs are the SM5 declarations' records above: their
  // binding indexes 0 to uavBindingCounter - 1 place their constants.
  uint8_t driverConstantFlags;     // bits 0-2: the layout is fixed
  ScDriverConstantLayout driverConstants;
  uint32_t driverConstantElements; // elements of buffer 17 the layout spans
  uint32_t nextSampleInfoSlot;     // 1 on: slot 0 is the rasterizer's
  uint8_t rasterizerSampleInfo;    // 8: the rasterizer's slot 0 is read
  // Bit per t#: used, its view constants read, its sample information read,
  // its sample-information slot assigned.
  uint32_t resourcesUsed[kScResourceSlots / 32];
  uint32_t viewConstantsRead[kScResourceSlots / 32];
  uint32_t sampleInfoRead[kScResourceSlots / 32];
  uint32_t sampleSlotAssigned[kScResourceSlots / 32];
  uint32_t highestResourceUsed;    // highest t# a query or a sample used
  // ---- sample instruction builder ----
  uint32_t explicitLodResources;   // chip 17: bit per t# (0-31) sampled with an explicit lod
  uint32_t sharedMemoryUsed;       // bit per g# (0-31) read through the sampling unit
};
// ScCompileState::stateFlags: a chip-17 lookup with an explicit lod was seen.
inline constexpr uint8_t kScStateExplicitLod = 1u << 3;
inline constexpr uint8_t kScHullMultiLane = 0x60;  // bits 5-6 of hullModeFlags
