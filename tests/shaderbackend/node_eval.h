// A test-only evaluator of lowered node sequences. It runs the instructions
// whose effect the lowering relies on over a map of register values, so a
// test can feed input values into a sequence and check what it computes. It
// checks how the lowering composes instructions, not the hardware: RCP, RSQ,
// LOG and EXP are the single-precision reciprocal, reciprocal square root,
// log2 and exp2, and the conversions know only the control words the
// lowering uses (FXTFL 0x7C0, FLTFX 0x47C0).
#pragma once

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/records.h"

namespace nodeeval {

inline constexpr uint32_t kFxtflIntToFloat = 0x7C0, kFltfxFloatToInt = 0x47C0;

inline float asFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint32_t asBits(float f) { return std::bit_cast<uint32_t>(f); }

class Machine {
 public:
  // Register values by (kind, id); kinds 0 and 16 name one register file.
  void set(uint32_t kind, uint32_t id, uint32_t bits) { values_[key(kind, id)] = bits; }
  void setFloat(uint32_t kind, uint32_t id, float f) { set(kind, id, asBits(f)); }
  bool has(uint32_t kind, uint32_t id) const { return values_.count(key(kind, id)) != 0; }
  uint32_t get(uint32_t kind, uint32_t id) const {
    auto it = values_.find(key(kind, id));
    return it == values_.end() ? 0 : it->second;
  }
  float getFloat(uint32_t kind, uint32_t id) const { return asFloat(get(kind, id)); }
  // Predicates not written read as `unsetPredicates` (the fixed lane
  // predicates are true for the one lane evaluated).
  void setPredicate(uint32_t id, bool v) { predicates_[id] = v; }
  bool predicate(uint32_t id) const {
    auto it = predicates_.find(id);
    return it == predicates_.end() ? unsetPredicates : it->second;
  }
  bool unsetPredicates = true;

  // Runs the nodes from `first` along the next links up to and including
  // `last` (or to the end). False with errors() describing what it could not
  // evaluate.
  bool run(const ScInstruction* first, const ScInstruction* last = nullptr) {
    for (const ScInstruction* n = first; n; n = n == last ? nullptr : n->next) step(n);
    return errors_.empty();
  }
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  static uint64_t key(uint32_t kind, uint32_t id) {
    return uint64_t(kind == 16 ? 0 : kind) << 32 | id;
  }
  void fail(const ScInstruction* n, const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "node %u (opcode 0x%08x): %s", n->index, n->opcode, what);
    errors_.push_back(text);
  }

  uint32_t read(const ScInstruction* n, const ScOperand& o) {
    if (o.kind == kScKindImmediate) return o.reg;
    if (o.kind == kScKindPredicate) return predicate(o.reg) ? ~0u : 0u;
    if (!has(o.kind, o.reg)) fail(n, "reads a register nothing wrote");
    return get(o.kind, o.reg);
  }
  static float modified(float v, uint32_t modifier) {
    switch (modifier) {
      case kScHwModNegate: return -v;
      case kScHwModAbs: return std::fabs(v);
      case kScHwModNegAbs: return -std::fabs(v);
      default: return v;
    }
  }
  float readFloat(const ScInstruction* n, uint32_t i) {
    return modified(asFloat(read(n, n->src[i])), n->src[i].modifier);
  }
  bool guarded(const ScInstruction* n) const {
    for (const ScGuard& g : n->predicates)
      if (g.predUsed && predicate(g.predReg) == bool(g.predNegate)) return true;
    return false;
  }
  void write(const ScInstruction* n, uint32_t bits, uint32_t offset = 0) {
    if (n->dst.kind == kScKindPredicate) {
      setPredicate(n->dst.reg + offset, bits != 0);
      return;
    }
    if (n->dst.kind == kScKindNull) return;
    set(n->dst.kind, n->dst.reg + offset, bits);
  }
  // Float results take the node's result scale and the saturate flag.
  void writeFloat(const ScInstruction* n, float v) {
    if (n->srcShift > 0 && n->srcShift <= 3) v *= float(1u << n->srcShift);
    if (n->dst.ilCopy[0] & kScResultSaturate) v = std::isnan(v) ? 0.0f : std::fmin(std::fmax(v, 0.0f), 1.0f);
    write(n, asBits(v));
  }
  static bool compare(uint32_t condition, int order, bool unordered) {
    switch (condition) {
      case 1: return !unordered && order > 0;
      case 2: return !unordered && order == 0;
      case 3: return !unordered && order >= 0;
      case 4: return !unordered && order < 0;
      case 5: return unordered || order != 0;
      case 6: return !unordered && order <= 0;
      case 7: return true;
      default: return false;
    }
  }
  static uint32_t toInt(float v, bool isSigned) {
    if (std::isnan(v)) return 0;
    const double t = std::trunc(double(v));
    if (isSigned) {
      if (t >= 2147483647.0) return 0x7FFFFFFFu;
      if (t <= -2147483648.0) return 0x80000000u;
      return uint32_t(int32_t(t));
    }
    if (t <= 0.0) return 0;
    if (t >= 4294967295.0) return 0xFFFFFFFFu;
    return uint32_t(t);
  }

  void step(const ScInstruction* n) {
    if (guarded(n)) return;
    const uint32_t key = n->opcode & 0xFFFF;
    const bool isSigned = n->isSigned();
    auto a = [&] { return read(n, n->src[0]); };
    auto b = [&] { return read(n, n->src[1]); };
    switch (key) {
      case 0x0ca6: write(n, a()); return;                     // MOV
      case 0x0c04:  // FMOV: a plain move keeps the bits (integers pass through)
        if (n->src[0].modifier == kScHwModNone && n->srcShift == 0 &&
            !(n->dst.ilCopy[0] & kScResultSaturate))
          write(n, a());
        else
          writeFloat(n, readFloat(n, 0));
        return;
      case 0x1f00: write(n, a()); return;                     // MOVIMM
      case 0x0800: writeFloat(n, readFloat(n, 0) + readFloat(n, 1)); return;  // FADD
      case 0x0801: writeFloat(n, readFloat(n, 0) * readFloat(n, 1)); return;  // FMUL
      case 0x0804: writeFloat(n, std::fmax(readFloat(n, 0), readFloat(n, 1))); return;  // MAX
      case 0x0805: writeFloat(n, std::fmin(readFloat(n, 0), readFloat(n, 1))); return;  // MIN
      case 0x0d00: writeFloat(n, 1.0f / readFloat(n, 0)); return;                      // RCP
      case 0x0d01: writeFloat(n, 1.0f / std::sqrt(readFloat(n, 0))); return;           // RSQ
      case 0x0d02: writeFloat(n, std::log2(readFloat(n, 0))); return;                  // LOG
      case 0x0d03: writeFloat(n, std::exp2(readFloat(n, 0))); return;                  // EXP
      case 0x0806: {                                                                   // FCMP
        const float x = readFloat(n, 0), y = readFloat(n, 1);
        const bool unordered = std::isnan(x) || std::isnan(y);
        write(n, compare(n->condition, x < y ? -1 : x > y ? 1 : 0, unordered) ? ~0u : 0u);
        return;
      }
      case 0x088a: case 0x0c8a: {                                                      // ICMP, ICMPI
        const uint32_t x = a(), y = b();
        const int order = isSigned ? (int32_t(x) < int32_t(y) ? -1 : int32_t(x) > int32_t(y))
                                   : (x < y ? -1 : x > y);
        write(n, compare(n->condition, order, false) ? ~0u : 0u);
        return;
      }
      case 0x0884: case 0x0c84: write(n, a() + b()); return;  // IADD, IADDI
      case 0x0886: case 0x0c86: write(n, a() - b()); return;  // ISUB, ISUBI
      case 0x088f: case 0x0c8f: write(n, a() & b()); return;  // AND, ANDI
      case 0x0890: case 0x0c90: write(n, a() | b()); return;  // OR, ORI
      case 0x0891: case 0x0c91: write(n, a() ^ b()); return;  // XOR, XORI
      case 0x088e: case 0x0c8e: write(n, ~(a() | b())); return;  // NOR, NORI
      case 0x088c: case 0x0c8c: write(n, a() << (b() & 31)); return;  // SHL, SHLI
      case 0x088d: case 0x0c8d:                                        // SHR, SHRI
        write(n, isSigned ? uint32_t(int32_t(a()) >> (b() & 31)) : a() >> (b() & 31));
        return;
      case 0x0400: {  // IMUL32: the low word, and the high word one id further on
        const uint64_t p = isSigned ? uint64_t(int64_t(int32_t(a())) * int64_t(int32_t(b())))
                                    : uint64_t(a()) * uint64_t(b());
        write(n, uint32_t(p));
        write(n, uint32_t(p >> 32), 1);
        return;
      }
      // Rounding toward negative infinity, and CLAMP only in the form the
      // lowering relies on: a second source of 1.0 clamps to [0, 1].
      case 0x0c13: writeFloat(n, std::floor(readFloat(n, 0))); return;  // ROUND_NI
      case 0x0803: {                                                      // CLAMP
        if (b() != 0x3f800000u) return fail(n, "CLAMP with a bound other than 1.0");
        const float v = readFloat(n, 0);
        writeFloat(n, std::isnan(v) ? 0.0f : std::fmin(std::fmax(v, 0.0f), 1.0f));
        return;
      }
      case 0x0000: case 0x0100:  // FMAD (and FMAD2)
        writeFloat(n, readFloat(n, 0) * readFloat(n, 1) + readFloat(n, 2));
        return;
      case 0x0200:  // SEL: source 2 ? source 0 : source 1
        write(n, read(n, n->src[2]) ? a() : b());
        return;
      case 0x0c08:  // FXTFL: integer to float
        if (b() != kFxtflIntToFloat) return fail(n, "FXTFL with an unknown control word");
        writeFloat(n, isSigned ? float(int32_t(a())) : float(a()));
        return;
      case 0x0c07:  // FLTFX: float to integer, truncating and saturating
        if (b() != kFltfxFloatToInt) return fail(n, "FLTFX with an unknown control word");
        write(n, toInt(modified(asFloat(a()), n->src[0].modifier), isSigned));
        return;
      case 0x1f08: case 0x1ff8: return;  // JUMP, NOP
      default: fail(n, "not evaluated");
    }
  }

  std::map<uint64_t, uint32_t> values_;
  std::map<uint32_t, bool> predicates_;
  std::vector<std::string> errors_;
};

}  // namespace nodeeval
