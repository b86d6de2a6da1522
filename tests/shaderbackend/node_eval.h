// A test-only evaluator of lowered node sequences. It runs the instructions
// whose effect the lowering relies on over a map of register values, so a
// test can feed input values into a sequence and check what it computes. It
// checks how the lowering composes instructions, not the hardware: RCP, RSQ,
// LOG and EXP are the single-precision reciprocal, reciprocal square root,
// log2 and exp2, and the conversions know only the control words the
// lowering uses (FXTFL 0x7C0, as FX32TFL, its form for a forwarded source;
// FLTFX 0x47C0, and the address loads 0xC7C0, which rounds down, and 0x7C0,
// which rounds to nearest). The sine and cosine units are
// modelled on an angle in quarter turns: FLTFX_CC with the control word
// 0x106DA passes the scaled angle on, and SIN and COS of v are sin(v pi/2)
// and cos(v pi/2).
//
// Loop counters (kind 33) hold integers; IBLPC and the loop compares LPCMP
// and LPCMPI add their step to the counter and compare it with source 1, an
// operand indexed by a counter (kind 34) reads it; B and BL of the
// predicate form branch on their source 0 predicate, read directly or as
// forwarded by the compare before them.
// Branches run too: B and IB compare source 0 with source 1 under the node's
// condition and continue at `target`; the predicate branches (B, BL, IFANY,
// IFALL) test their predicate source, one invocation at a time; IBL and BLI also write the link
// register and continue at a callee the test names by key; BLR returns
// through the link register. The predicate forms B, BL, IFANY and IFALL test
// their predicate source, and a branch's shadow count (spanCount) runs that
// many instructions after it before it takes effect. One lane is evaluated, lane 0: a predicate holds
// bit 0 of what is written to it and reads as 1 or 0. ITMS and ITML store
// and load in a memory of 32-bit words addressed in components, at a
// dynamic index that counts registers of four components (ITMS: its
// destination register; ITML: source 0) plus the offset in source 1.
//
// LDT, LDR, LDS and STT, STR, STS read and write buffers of 32-bit words.
//
// Hardware arithmetic (`hardwareArithmetic`, for the passes' differential
// check): the float and integer instructions compute as the GPU does, from
// the instruction semantics: float sources are flushed when denormal (not for
// moves, conversions and integer opcodes), MAX and MIN are ordered compares
// that give the second source on a NaN, FMAD2 halves the product, the
// destination takes its scale code and modifier bits, integer opcodes read
// their modifiers as two's complement, the shifted integer forms shift
// source 0 by the shift word. Inline constants (kind 19) and the forward paths
// (IFWD, CC, OPB, SFWD) are read, a forward only from an earlier member of the
// reader's issue group; a node with its predicate operand (guard entry 3)
// runs by it alone, else by guard entries 0 to 2; ILD and the interpolations load inputs the test
// set (INTP_MOVPOS the components of input kPositionInput), the EMIT family records outputs in order (its source's components from the first, wrapping within the register) and a JUMP without a target ends the run.
// Samples give a fixed function of their coordinates and resource, CLD the
// constant its address names, FMAC the sum of its component products.
//
// The bodies are in node_eval.cpp, a library of their own (qm_test_node_eval)
// that every build compiles at -O1.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/records.h"
#include "shaderbackend/lowering/emitters.h"

namespace nodeeval {

inline constexpr uint32_t kFxtflIntToFloat = 0x7C0, kFltfxFloatToInt = 0x47C0, kFltfxAddressLoad = 0xC7C0,
                          kFltfxAddressRound = 0x07C0,
                          kFltfxCcSinCos = 0x106DA;
// The input register whose components INTP_MOVPOS reads as the position.
inline constexpr uint32_t kPositionInput = 0xFF;
// Where the lowering keeps the link register.
inline constexpr uint32_t kLinkKind = kScKindFixed62, kLinkId = 0;

inline float asFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint32_t asBits(float f) { return std::bit_cast<uint32_t>(f); }

class Machine {
 public:
  // Defined with the evaluator, so that no test compiles the maps' code.
  Machine();
  Machine(const Machine&);
  Machine(Machine&&) noexcept;
  Machine& operator=(const Machine&);
  Machine& operator=(Machine&&) noexcept;
  ~Machine();
  // Register values by (kind, id); kinds 0 and 16 name one register file.
  void set(uint32_t kind, uint32_t id, uint32_t bits);
  void setFloat(uint32_t kind, uint32_t id, float f) { set(kind, id, asBits(f)); }
  bool has(uint32_t kind, uint32_t id) const;
  uint32_t get(uint32_t kind, uint32_t id) const;
  float getFloat(uint32_t kind, uint32_t id) const { return asFloat(get(kind, id)); }
  // Predicates not written read as `unsetPredicates` (the fixed lane
  // predicates are true for the one lane evaluated).
  void setPredicate(uint32_t id, bool v);
  bool predicate(uint32_t id) const;
  bool unsetPredicates = true;

  bool hardwareArithmetic = false;
  // Samples return a linear function of their finite coordinates (weights
  // and offset hashed from the sample's other fields) instead of a hash of
  // the coordinates' bits: a coordinate rounded differently then moves the
  // result by as little, for comparisons that allow for rounding.
  bool smoothSamples = false;
  // Program inputs read by ILD, by input register and component.
  void setInput(uint32_t reg, uint32_t component, uint32_t bits);
  // A source of kind 1 reads the input file through the general register
  // its id names, which holds a component offset from input register
  // `relativeInputBase`; component k of a vector read is the k-th word on.
  uint32_t relativeInputBase = 0;
  // A destination of kind 1 writes the output bank through the general
  // register its id names, which holds a component offset; the register
  // written is `outputBankBase` (output 0's first id, or its hardware
  // register once registers are allocated) + that offset + the relative index.
  uint32_t outputBankBase = kScIdOutputBase;
  struct Emitted {
    uint32_t opcode, reg, bits;
  };
  // What EMIT and EMITCUT wrote, in order.
  const std::vector<Emitted>& emitted() const { return emitted_; }

  // Words of the ITMS/ITML memory, by address.
  void store(uint32_t address, uint32_t bits);
  bool stored(uint32_t address) const;
  uint32_t load(uint32_t address) const;

  // The first node of the callee that an IBL names by `interfaceIndex`, or a
  // BLI by the value of its source 1.
  void setCallee(uint32_t key, const ScInstruction* first);
  // How many nodes a run may execute before it stops with an error.
  uint32_t stepLimit = 100000;
  uint32_t steps() const { return steps_; }

  // Runs the nodes from `first` along the next links and the taken branches.
  // The run ends when control reaches the node after `last` (or the end of
  // the list when `last` is null), at a BLR whose link register holds no
  // return address, or at the step limit. False with errors() describing
  // what it could not evaluate.
  bool run(const ScInstruction* first, const ScInstruction* last = nullptr);
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  static constexpr double kQuarterTurn = 1.57079632679489661923;

  static uint64_t key(uint32_t kind, uint32_t id) {
    return uint64_t(kind == 16 ? 0 : kind) << 32 | id;
  }
  void fail(const ScInstruction* n, const char* what);

  // A map kept as a vector sorted by key: the evaluator's maps are small and
  // read often, and one growing block costs far less than a node per entry
  // under the sanitizers. A type of the evaluator's own, so that its code is
  // compiled with the evaluator (at -O1) and none is shared with the tests'
  // own containers, which the sanitizer builds compile at -O0.
  template <typename K, typename V>
  class Map {
   public:
    struct Entry {
      K first;
      V second;
    };
    const Entry* end() const { return entries_.data() + entries_.size(); }
    const Entry* find(K k) const {
      const Entry* e = lowerBound(k);
      return e != end() && e->first == k ? e : end();
    }
    size_t count(K k) const { return find(k) != end(); }
    V& operator[](K k) {
      auto at = entries_.begin() + (lowerBound(k) - entries_.data());
      if (at == entries_.end() || at->first != k) at = entries_.insert(at, Entry{k, V{}});
      return at->second;
    }

   private:
    const Entry* lowerBound(K k) const {
      return std::lower_bound(entries_.data(), end(), k, [](const Entry& e, K key) { return e.first < key; });
    }
    std::vector<Entry> entries_;
  };

  Map<uint32_t, uint32_t> lastWrite_;  // the last value written under each id
  static constexpr uint32_t kKindLoopCounter = 33, kKindCounterIndex = 34;
  static constexpr uint32_t kKindForward = 18, kKindInline = 19;
  static constexpr uint32_t kKindInputRelative = 1;

 public:
  // The value an unset constant register reads in hardware arithmetic: a
  // small float of its id (the same in every run).
  static uint32_t constantValue(uint32_t id) {
    return asBits(float(int32_t((id * 2654435761u) >> 24) - 128) / 16.0f);
  }

 private:
  // Whether `p` forwards its result to the slot's next instruction under the
  // register and kind the operand `o` names.
  static bool forwardsTo(const ScInstruction* p, const ScOperand& o);
  // Whether the instruction before `n`, or an earlier one of n's issue slot
  // (the instructions before it that continue into the next without closing
  // the slot), forwards its result under the register and kind `o` names.
  static bool forwardedInSlot(const ScInstruction* n, const ScOperand& o);
  // Whether an earlier member of n's issue group (the instructions before it
  // linked to their next) writes the register `o` names, forwarded or not.
  static bool producedInGroup(const ScInstruction* n, const ScOperand& o);
  // The nearest such member that writes it under the forward kind of `o` or
  // under a register kind (not on another forward path); null when none.
  static const ScInstruction* forwardProducer(const ScInstruction* n, const ScOperand& o);
  uint32_t read(const ScInstruction* n, const ScOperand& o);
  // Component `lane` of a read of the input file through a register.
  uint32_t inputThroughRegister(const ScInstruction* n, const ScOperand& o, uint32_t lane);
  static float modified(float v, uint32_t modifier);
  float readFloat(const ScInstruction* n, uint32_t i);
  bool guarded(const ScInstruction* n) const;
  void write(const ScInstruction* n, uint32_t bits, uint32_t offset = 0);
  // Float results take the node's result scale and the saturate flag.
  void writeFloat(const ScInstruction* n, float v);
  static bool compare(uint32_t condition, int order, bool unordered);
  static int integerOrder(uint32_t x, uint32_t y, bool isSigned);
  // Whether a branch's condition holds; NONE and ALWAYS read no source (their
  // sources are placeholders).
  bool branchTaken(const ScInstruction* n, bool integer);
  // A predicate branch: NONE and ALWAYS read nothing; other conditions take
  // the branch where its predicate source holds (read directly or as
  // forwarded by the compare before it), negated by its modifier.
  bool predicateBranchTaken(const ScInstruction* n);
  // IFANY and IFALL: whether any or all lanes hold the predicate source;
  // the one lane evaluated decides both.
  bool lanesBranchTaken(const ScInstruction* n);
  // IBLPC, LPCMP and LPCMPI: the step (when present) is added to the loop
  // counter of source 0, which is then compared with source 1.
  bool counterTaken(const ScInstruction* n);
  // The link register's value naming `ret` as the return address.
  uint32_t returnAddress(const ScInstruction* ret);
  const ScInstruction* jump(const ScInstruction* n, const ScInstruction* to);
  const ScInstruction* call(const ScInstruction* n, uint32_t key);
  const ScInstruction* ret(const ScInstruction* n);

  static uint32_t toInt(float v, bool isSigned);

  // Executes one node; returns the node that runs next. A float or integer
  // ALU node with the condition-flag write (kScGroupCarry) also sets the
  // negative flag (predicate 5136: the result, component 0, is below zero,
  // signed for integers) and the zero flag (5140: it equals zero).
  // A branch with a shadow count decides first; the next that many
  // instructions (NOPs not counted) run in its shadow whether it is taken
  // or not, and a call returns behind them.
  const ScInstruction* step(const ScInstruction* n);
  static constexpr uint32_t kNopWord = 0x80401ff8;
  const ScInstruction* resume_ = nullptr;
  void noteConditionFlags(const ScInstruction* n);
  static constexpr uint32_t kNegativeFlagId = 5136, kZeroFlagId = 5140;
  // The node's own effect.
  const ScInstruction* execute(const ScInstruction* n);
  // A plain MOV of general registers onto themselves that nothing wrote (the
  // wait move after a load its guard switched off, run in a branch's shadow):
  // the registers keep whatever they held, and stay unwritten.
  bool unwrittenSelfMove(const ScInstruction* n) const;

  // A sample returns a fixed function of its opcode, resource, sampler and
  // the coordinate components it reads (the source component mask, all four
  // when the mask is empty; a component nothing wrote reads as 0), one value
  // per written component (0 to the component count, those of the component
  // mask when it is set).
  //
  // SAMP_L, SAMP_LD and SAMP_LD2DMS take their level or sample index as the
  // last payload component or, in their immediate forms, from the immediate
  // field; both forms give the same value. The level reads as 4.8 fixed point.
  void sample(const ScInstruction* n);

  // ---- hardware arithmetic -------------------------------------------------------------
  static uint32_t flushed(uint32_t v);
  static bool isNanBits(uint32_t v);
  static uint32_t intModified(uint32_t v, uint32_t modifier);
  static uint32_t floatModified(uint32_t v, uint32_t modifier);
  // The rounding units go through an integer: a zero result is +0.0.
  static float rounded(float r);
  // A float result with the destination's scale code and modifier bits.
  void writeHardware(const ScInstruction* n, uint32_t bits, bool integer, uint32_t offset = 0);
  // A multi-component instruction: component k of its destination from
  // component k of each source that is neither an immediate nor replicated
  // (components wrap within the register). Every lane reads its sources
  // before any lane writes.
  static uint32_t laneId(uint32_t r, uint32_t k);
  bool computeLanes(const ScInstruction* n);
  bool computeHardware(const ScInstruction* n);
  // ---- end of hardware arithmetic ------------------------------------------------------

  void compute(const ScInstruction* n);

  // ---- SM5 bit-field, carry and byte operations ----------------------------------------
  // IADD and ISUB with the condition-flag write (kScGroupCarry) also set the
  // C flag: the carry out of the add, the borrow of the subtract (predicate
  // id 5148, IL predicate 4359). IMAX is the signed or unsigned maximum. The
  // bit instructions have the operations the lowering maps onto them: CBS
  // counts the set bits, BFREV reverses them, FFB with the immediate 1 finds
  // the first set bit from the high end (counted from bit 31; the signed
  // form looks for the first bit that differs from the sign), with 0 from
  // the low end; no such bit gives 0xFFFFFFFF. SETSR (and its immediate
  // forms SETOI, SETWI, SETOWI) keeps width and offset (five bits each) in
  // the shift register, and the BFE or BFI grouped after it reads them: BFE
  // extracts the field (sign-extended when signed;
  // width 0 gives 0, a field past bit 31 ends at bit 31), BFI inserts
  // source 0's low bits into source 1. FFTP with 0x4000 converts a float to
  // a half in the low 16 bits (nearest even; denormals kept, overflow to
  // infinity), FPTF the low 16 bits back to a float.
  static constexpr uint32_t kCarryFlagId = 5148, kFftpToHalf = 0x4000;
  static uint32_t floatToHalf(uint32_t f);
  static uint32_t halfToFloat(uint32_t h);
  static uint32_t firstBit(uint32_t v, bool fromHigh, bool isSigned);
  // The SETSR that a BFE or BFI reads: the node before it, grouped with it.
  bool shiftRegister(const ScInstruction* n, uint32_t* width, uint32_t* offset);
  bool computeBitOps(const ScInstruction* n);
  // ---- end of SM5 bit-field, carry and byte operations ---------------------------------

  // ---- loads from shader-resource views -------------------------------------------------
  // SAMP_LDS reads a view that the test fills (setView): its 32-bit words
  // and its structure stride in bytes. The payload in source 0 is the byte
  // address (one component) or the element index and the byte offset (two),
  // so the element read starts at index x stride + offset; component k of
  // the node's mask receives the word k words further on.
 public:
  void setView(uint32_t resource, uint32_t stride, std::vector<uint32_t> words);

 private:
  struct View {
    uint32_t stride;
    std::vector<uint32_t> words;
  };
  Map<uint32_t, View> views_;
  bool computeViewLoads(const ScInstruction* n);
  // ---- end of loads from shader-resource views ------------------------------------------

  // ---- buffer loads and stores ------------------------------------------------------------
  // LDT, LDR and LDS (and their indexed forms) read, and STT, STR and STS
  // (and theirs) write, 32-bit words of buffer u, the low nibble of the
  // memory component byte: component k of its mask (the high nibble) at word
  // w + k. The word w from source 0: typed, the element its address
  // components name (x + 1024 y + 1048576 z) times 4; raw, the byte address
  // / 4; structured, the element index x 64 (structures of up to 256 bytes)
  // + the byte offset / 4. A load writes component k of its destination, a
  // store takes component k of source 1. A word nothing stored reads as a
  // fixed function of buffer and word.
 public:
  uint32_t bufferWord(uint32_t buffer, uint32_t word) const;

 private:
  Map<uint64_t, uint32_t> buffers_;
  // The reductions GM_REDU, GM_REDU_IND, GM_REDUI and GM_REDUI_IND combine
  // source 1 into the word their address names as a typed load reads it
  // (the operation in the high nibble of the node's operation flags, min
  // and max signed with the node's sign flag); the returning forms write the
  // word as it was. Compare-and-store takes the value to store from the
  // exchange grouped after it; allocation and consumption count on a
  // counter of the buffer, from 0.
  Map<uint32_t, uint32_t> counters_;
  bool reduce(const ScInstruction* n, uint32_t buffer, uint32_t word, uint32_t k);
  // Component k of an address or value operand (an immediate or replicated
  // one reads the same for every k).
  uint32_t component(const ScInstruction* n, const ScOperand& o, uint32_t k);
  bool computeBufferAccess(const ScInstruction* n);
  // ---- end of buffer loads and stores -----------------------------------------------------

  Map<uint64_t, uint32_t> values_;
  Map<uint32_t, bool> predicates_;
  Map<uint64_t, uint32_t> inputs_;
  std::vector<Emitted> emitted_;
  Map<uint32_t, uint32_t> memory_;
  Map<uint32_t, const ScInstruction*> callees_;
  std::vector<const ScInstruction*> returns_;
  uint32_t steps_ = 0;
  std::vector<std::string> errors_;
};

// Runs phase 0 of the compile's program with hardware arithmetic on inputs
// r0-r39 of one of two sets (set 0: (4r + c + 1) x 1.5; otherwise x -0.75)
// and gives what it emitted; false when the run fails.
bool emittedForInputSet(ScCompileState* s, uint32_t set, std::vector<Machine::Emitted>* out);
// The same run's emitted words alone, for comparing a program's outputs
// before and after a step; empty, with the first error in *error, when the
// run fails.
std::vector<uint32_t> emittedWords(ScCompileState* s, uint32_t set, std::string* error);

// A print of all that a run of the compile's program reads: its phases and
// their nodes, byte for byte. Two states with one print run alike.
uint64_t runPrint(const ScCompileState* s);

}  // namespace nodeeval
