// Web renumbering: every web of a temporary (class 0) and of a predicate
// (class 1) gets a register id of its own, so that unrelated live ranges
// that happen to share an id no longer do.
//
// Webs that one instruction writes together, or reads together, move into
// the components of one fresh register, each keeping its component. The
// webs so tied form a closed group: every instruction that writes or reads
// one of them writes or reads only webs of the group in that register, so
// rewriting the register field of those operands renames the group and
// nothing else. A group that would need two webs in one component (a
// partial overwrite read together with an older component), or that holds
// a web the rewrite cannot name (values live on entry, arrays, fixed
// registers, indexed or implicit reads, reads at the program's end), keeps
// its ids.
#include "shaderbackend/passes/web_renumber.h"

#include <cstring>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kTempFirst = 0xE000, kTempEnd = 0xC6000;  // renumbered temporaries
constexpr uint32_t kPredicateFirst = 9472;                   // renumbered predicates
constexpr uint32_t kIdLimit = 0xC5FFF;
constexpr uint32_t kAlwaysPredicate = 6144;
constexpr uint32_t kItms = 0x84820E01;
constexpr uint32_t kOperandItmsAddress = 3, kOperandGuard = 5;

uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }
bool real(const ScInstruction* n) {
  return n && n != scPseudoInstruction(kScPseudoEntry) && n != scPseudoInstruction(kScPseudoExit);
}

// The sources the value tables count as read: a call or branch that
// compares nothing reads none.
bool presentSource(const ScInstruction* n, uint32_t i) {
  const uint32_t l = low(n);
  if (l >= 0x1910 && l <= 0x1914 && (n->condition == 0 || n->condition == 7)) return false;
  if (i == 0) return n->opcode & (1u << 17);
  if (i == 1) return n->opcode & (1u << 18);
  return l < 0x0400 || (l >= 0x180A && l <= 0x180D);
}

struct Pass {
  ScCompileState* state;
  uint32_t cls;
  uint32_t type;  // register type of the class's operands
  ScValueTables* t = nullptr;
  uint32_t webCount = 0;
  uint8_t* done = nullptr;     // per web: 1 once grouped
  uint32_t* plan = nullptr;    // per web: its new id, kScNone to keep
  uint32_t* group = nullptr;   // the webs of the group being built
  uint32_t groupSize = 0;
  uint32_t counter = 0;

  ScValue* values() { return scValueRecords(&t->values); }
  ScUse* uses() { return scUseRecords(&t->uses); }
  ScWeb* webs() { return scWebRecords(&t->webs); }
  uint32_t base(uint32_t id) const { return cls == 0 ? id & ~3u : id; }

  ~Pass() {
    scFree(state->host, done);
    scFree(state->host, plan);
    scFree(state->host, group);
  }

  template <typename F>
  void forEachValue(uint32_t web, F&& f) {
    const uint32_t n = t->values.count;
    uint32_t v = webs()[web].firstValue;
    for (uint32_t s = 0; v < n && s <= n; ++s, v = values()[v].webNext) f(v);
  }
  template <typename F>
  void forEachUse(uint32_t value, F&& f) {
    const uint32_t n = t->uses.count;
    uint32_t u = values()[value].firstUse;
    for (uint32_t s = 0; u < n && s <= n; ++s, u = uses()[u].nextUse) f(uses()[u]);
  }

  // Whether the web's first value asks for renumbering at all.
  bool wanted(uint32_t web) {
    const uint32_t v = webs()[web].firstValue;
    if (v >= t->values.count) return false;
    const ScValue& first = values()[v];
    if (!real(first.def) || first.id > kIdLimit) return false;
    const ScDestOperand& d = first.def->dst;
    if (cls == 1 && d.kind == kScKindPredicate && d.reg == kAlwaysPredicate) return false;
    if (d.kind == kScKindGeneral) return first.id < kTempFirst || first.id >= kTempEnd;
    return d.kind != kScKindPredicate || first.id < kPredicateFirst;
  }

  uint32_t allocate() {
    const uint32_t bytes = webCount ? webCount : 1;
    void* a = nullptr;
    void* b = nullptr;
    void* c = nullptr;
    if (scAlloc(state->host, bytes, &a) != kScOk || !a) return kScOutOfMemory;
    done = static_cast<uint8_t*>(a);
    if (scAlloc(state->host, bytes * 4, &b) != kScOk || !b) return kScOutOfMemory;
    plan = static_cast<uint32_t*>(b);
    if (scAlloc(state->host, bytes * 4, &c) != kScOk || !c) return kScOutOfMemory;
    group = static_cast<uint32_t*>(c);
    memset(done, 0, bytes);
    for (uint32_t w = 0; w < webCount; ++w) plan[w] = kScNone;
    return kScOk;
  }

  // Puts the web of `value` into the group; false when the value has none.
  bool join(uint32_t value) {
    if (value >= t->values.count) return false;
    const uint32_t w = values()[value].web;
    if (w >= webCount) return false;
    if (!done[w]) {
      done[w] = 1;
      group[groupSize++] = w;
    }
    return true;
  }

  // Builds the closed group of `seed` and decides it: 1 when it may be
  // renamed.
  bool buildGroup(uint32_t seed) {
    groupSize = 0;
    done[seed] = 1;
    group[groupSize++] = seed;
    const uint32_t reg = base(values()[webs()[seed].firstValue].id);
    bool ok = true;
    for (uint32_t i = 0; i < groupSize; ++i) {
      const uint32_t w = group[i];
      if (!wanted(w)) ok = false;
      forEachValue(w, [&](uint32_t v) {
        const ScValue& value = values()[v];
        ScInstruction* def = value.def;
        if (!real(def) || value.id > kIdLimit || base(value.id) != reg ||
            (value.flags & (kScValueGrouped | kScValueFixed)) || !def->writesDest() ||
            def->dst.kind != type || def->dst.relBase != -1 || base(def->dst.reg) != reg) {
          ok = false;
          return;
        }
        if (cls == 1 && value.id == kAlwaysPredicate) ok = false;
        // Everything the definition writes of the register.
        for (uint32_t c = 0; c < (cls == 0 ? 4u : 1u); ++c) {
          const uint32_t k = scFindRegisterValue(state, reg + c, def, 1);
          if (k != kScNone && !join(k)) ok = false;
        }
        // Everything each reader reads of the register.
        forEachUse(v, [&](const ScUse& u) {
          ScInstruction* reader = u.instr;
          const bool slot = u.operand < 3 || (cls == 0 && u.operand == kOperandItmsAddress) ||
                            (cls == 1 && u.operand == kOperandGuard);
          if (!real(reader) || !slot) {
            ok = false;
            return;
          }
          if (u.operand == kOperandItmsAddress &&
              (reader->opcode != kItms || reader->writesDest()))
            ok = false;
          for (uint32_t c = 0; c < (cls == 0 ? 4u : 1u); ++c) {
            const uint32_t k = scLookupRegisterValue(state, reg + c, reader, 1);
            if (k != kScNone && !join(k)) ok = false;
          }
        });
      });
    }
    // One web per component of the register.
    uint32_t seen = 0;
    for (uint32_t i = 0; i < groupSize && ok; ++i) {
      const uint32_t v = webs()[group[i]].firstValue;
      const uint32_t bit = 1u << (values()[v].id & (cls == 0 ? 3u : 0u));
      if (seen & bit) ok = false;
      seen |= bit;
    }
    return ok;
  }

  // Chooses the groups and their ids; nothing is changed yet.
  uint32_t planClass() {
    ScValueReadIndex index(state);
    for (uint32_t w = 0; w < webCount; ++w) {
      if (done[w]) continue;
      if (!wanted(w)) {
        done[w] = 1;
        continue;
      }
      if (!buildGroup(w)) continue;
      uint32_t first = 0;
      if (cls == 0) {
        if (counter >= (kTempEnd - kTempFirst) / 4) return kScLimit;
        first = kTempFirst + 4 * counter++;
      } else {
        if (counter >= kTempEnd - kPredicateFirst) return kScLimit;
        first = kPredicateFirst + counter++;
      }
      for (uint32_t i = 0; i < groupSize; ++i) {
        const uint32_t id = values()[webs()[group[i]].firstValue].id;
        plan[group[i]] = cls == 0 ? first + (id & 3) : first;
      }
    }
    return kScOk;
  }

  void renameOperand(uint32_t& reg, uint32_t from, uint32_t to) {
    if (base(reg) == base(from)) reg = cls == 0 ? base(to) | (reg & 3) : to;
  }

  // Rewrites the operands and the values of every planned web.
  void rewrite() {
    for (uint32_t w = 0; w < webCount; ++w) {
      if (plan[w] == kScNone) continue;
      const uint32_t to = plan[w];
      forEachValue(w, [&](uint32_t v) {
        const uint32_t from = values()[v].id;
        if (base(from) == base(to)) return;
        renameOperand(values()[v].def->dst.reg, from, to);
        forEachUse(v, [&](const ScUse& u) {
          ScInstruction* r = u.instr;
          for (uint32_t i = 0; i < 3; ++i)
            if (presentSource(r, i) && r->src[i].kind == type && r->src[i].relBase == -1)
              renameOperand(r->src[i].reg, from, to);
          if (cls == 0 && u.operand == kOperandItmsAddress && r->dst.kind == type)
            renameOperand(r->dst.reg, from, to);
          if (cls == 1 && u.operand == kOperandGuard)
            for (ScGuard& g : r->predicates)
              if (g.predUsed) renameOperand(g.predReg, from, to);
        });
        values()[v].id = to;
      });
    }
  }

  // The bucket chains again, each in creation order.
  void relinkBuckets() {
    for (int32_t& h : t->heads) h = -1;
    uint32_t tails[kScValueHashHeads];
    const uint32_t n = t->values.count;
    for (uint32_t v = 0; v < n; ++v) {
      ScValue& value = values()[v];
      value.hashNext = kScNone;
      const uint32_t b = value.id & 0xFF;
      if (t->heads[b] < 0)
        t->heads[b] = int32_t(v);
      else
        values()[tails[b]].hashNext = v;
      tails[b] = v;
    }
  }

  uint32_t run() {
    scSelectRegisterClass(state, cls);
    uint32_t st = scResetRegisterValues(state);
    if (st == kScOk) st = scRebuildRegisterValues(state);
    if (int32_t(st) < 0) {
      // A rebuild that failed leaves its work arrays behind.
      scFreeBlockWorkArrays(state);
      return st;
    }
    if (cls == 1) scFreeBlockWorkArrays(state);
    t = &state->program->classTables[cls];
    webCount = t->webs.count;
    if ((st = allocate()) != kScOk) return st;
    if ((st = planClass()) != kScOk) return st;
    rewrite();
    if (cls == 0) relinkBuckets();
    return kScOk;
  }
};

}  // namespace

uint32_t scRenumberWebsFrom(ScCompileState* state, uint32_t firstGroup) {
  if (!state || !state->program) return kScOk;
  uint32_t st = kScOk;
  {
    Pass temps{state, kScClassTemp, kScKindGeneral};
    temps.counter = firstGroup;
    st = temps.run();
  }
  if (int32_t(st) >= 0) {
    Pass predicates{state, kScClassPredicate, kScKindPredicate};
    st = predicates.run();
  }
  scSelectRegisterClass(state, kScClassPredicate);
  scFreeRegisterTables(state);
  return int32_t(st) < 0 ? st : kScOk;
}

uint32_t scRenumberWebs(ScCompileState* state) { return scRenumberWebsFrom(state, 0); }
