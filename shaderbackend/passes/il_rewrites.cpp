// The rewrites of the IL program before it is translated: NRM becomes a dot
// product, a reciprocal square root and a multiply, SUB an ADD of the negated
// operand; non-inline immediate vectors read the immediate constant buffer;
// a DIV by a SQRT becomes a MUL by an RSQ; a float loop counter of exact
// integers becomes an integer one; and a dot product of a product with a
// uniform factor multiplies by that factor after the dot product (or marks
// the pattern for the hardware pass when the product's liveness is unknown).
#include "shaderbackend/passes/il_rewrites.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "shaderbackend/compile/signature.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/values.h"

namespace {

// IL opcodes (SM4/5 ones are the token opcode plus 0x80).
enum : uint32_t {
  kMov3 = 0x01, kAdd3 = 0x02, kSub3 = 0x03, kMad3 = 0x04, kMul3 = 0x05, kRcp3 = 0x06,
  kRsq3 = 0x07, kDp3v3 = 0x08, kDp4v3 = 0x09, kMin3 = 0x0a, kMax3 = 0x0b, kSlt3 = 0x0c,
  kSge3 = 0x0d, kExp3 = 0x0e, kLog3 = 0x0f, kLrp3 = 0x12, kFrc3 = 0x13, kPow3 = 0x20,
  kAbs3 = 0x23, kNrm3 = 0x24, kSincos3 = 0x25, kCnd3 = 0x50, kCmp3 = 0x58, kDp2add3 = 0x5a,
  kFlr3 = 0x67, kSin3 = 0x69, kCos3 = 0x6a, kSne3 = 0x74, kSgt3 = 0x75,
  kAdd = 0x80, kDiv = 0x8e, kDp2 = 0x8f, kDp3 = 0x90, kDp4 = 0x91, kEndLoop = 0x96,
  kEq = 0x98, kExp = 0x99, kFrc = 0x9a, kFtoi = 0x9b, kFtou = 0x9c, kGe = 0x9d, kIadd = 0x9e,
  kIeq = 0xa0, kIge = 0xa1, kIlt = 0xa2, kImad = 0xa3, kImax = 0xa4, kImin = 0xa5,
  kImul = 0xa6, kIne = 0xa7, kIshl = 0xa9, kIshr = 0xaa, kItof = 0xab, kLog = 0xaf,
  kLoop = 0xb0, kLt = 0xb1, kMad = 0xb2, kMin = 0xb3, kMax = 0xb4, kCustomData = 0xb5,
  kMov = 0xb6, kMovc = 0xb7, kMul = 0xb8, kNe = 0xb9, kRoundNe = 0xc0, kRoundZ = 0xc3,
  kRsq = 0xc4, kSqrt = 0xcb, kSincos = 0xcd, kUdiv = 0xce, kUlt = 0xcf, kUge = 0xd0,
  kUmul = 0xd1, kUmad = 0xd2, kUmax = 0xd3, kUmin = 0xd4, kUshr = 0xd5, kUtof = 0xd6,
};

// IL register types.
constexpr uint32_t kTemp = 0, kInput = 1, kTexture = 3, kImmediate = 37, kIndexable = 42,
                   kIcb = 44;
constexpr uint32_t kUsageTexCoord = 5;
constexpr uint32_t kIcbClass = 3;
constexpr uint32_t kModifierUnset = 0x7FFFFFFFu;
// Block kinds that open and close a loop or a repeat.
constexpr uint32_t kKindLoopStart = 6, kKindLoopEnd = 7, kKindRepStart = 8, kKindRepEnd = 9;
// How deep the uniform test follows writers back.
constexpr uint32_t kUniformDepth = 8;
// Floats up to this magnitude are exact integers when they equal their truncation.
constexpr float kExactLimit = 16777216.0f;

uint32_t major(const ScCompileState* s) { return s->versionWord >> 8 & 0xFF; }
bool pixel(const ScCompileState* s) { return s->versionWord >> 16 == kScProgramPixel; }
float asFloat(uint32_t w) {
  float f;
  memcpy(&f, &w, sizeof f);
  return f;
}
uint32_t lowest(uint32_t mask) {
  for (uint32_t c = 0; c < 4; ++c)
    if (mask >> c & 1) return c;
  return 0;
}

bool twoResults(uint32_t op) {
  return op == kSincos3 || op == kSincos || op == kImul || op == kUdiv || op == kUmul ||
         op == 0x10e || op == 0x280 || op == 0x2a3;
}
bool isMul(uint32_t op) { return op == kMul3 || op == kMul; }
bool isDot(uint32_t op) {
  return op == kDp3v3 || op == kDp4v3 || op == kDp3 || op == kDp4 || op == kDp2 || op == kDp2add3;
}
bool saturates(const ScIlInstruction* il) { return il->dst[0].resultFlags & kScResultSaturate; }
bool relative(const ScIlOperand& o) {
  return o.type == kIndexable ||
         (o.flags & (kScIlOperandRelative | kScIlOperandIndex0Relative | kScIlOperandIndexRelative));
}
bool noModifier(uint32_t m) { return m == kScModNone || m == kModifierUnset; }
// Modifiers that commute with a sum of products: none, negation, doubling.
bool linearModifier(uint32_t m) {
  return noModifier(m) || m == kScModNegate || m == kScModX2 || m == kScModX2Negate;
}
// Modifiers that act on each component alone (not the projective divides).
bool componentModifier(uint32_t m) { return m != kScModDivZ && m != kScModDivW; }

// Opcodes whose result is the same in every component when every source is.
bool componentWise(uint32_t op) {
  switch (op) {
    case kMov3: case kAdd3: case kSub3: case kMad3: case kMul3: case kRcp3: case kRsq3:
    case kMin3: case kMax3: case kSlt3: case kSge3: case kExp3: case kLog3: case kLrp3:
    case kFrc3: case kPow3: case kAbs3: case kCnd3: case kCmp3: case kFlr3: case kSin3:
    case kCos3: case kSne3: case kSgt3: case kAdd: case kDiv: case kEq: case kExp: case kFrc:
    case kGe: case kLog: case kLt: case kMad: case kMin: case kMax: case kMov: case kMovc:
    case kMul: case kNe: case kRsq: case kSqrt:
      return true;
    default:
      return op >= kRoundNe && op <= kRoundZ;
  }
}

uint32_t selectorSet(const ScIlOperand& o) {
  uint32_t m = 0;
  for (uint32_t c = 0; c < 4; ++c) m |= 1u << (o.swizzle[c] & 3);
  return m;
}
// The components the selectors name for the components of `used`.
uint32_t selectedFor(const ScIlOperand& o, uint32_t used) {
  uint32_t m = 0;
  for (uint32_t c = 0; c < 4; ++c)
    if (used >> c & 1) m |= 1u << (o.swizzle[c] & 3);
  return m;
}

// Components of (reg, type) an operand reads: every selector counts.
uint32_t operandReads(const ScIlOperand& o, uint32_t reg, uint32_t type) {
  return o.type == type && o.index == reg ? selectorSet(o) : 0;
}
// Components of (reg, type) any source, relative index or indexed
// destination of `il` reads.
uint32_t readMask(const ScIlInstruction* il, uint32_t reg, uint32_t type) {
  uint32_t m = 0;
  for (uint32_t i = 0; i < kScIlSources; ++i) {
    if (!il->hasSource(i)) continue;
    const ScIlOperand& s = il->slot[i];
    m |= operandReads(s, reg, type);
    if (relative(s)) {
      m |= operandReads(il->slot[scIlIndexAddressSlot(i)], reg, type);
      m |= operandReads(il->slot[scIlIndex0AddressSlot(i)], reg, type);
    }
  }
  if (il->hasDest() && il->dst[0].relative) m |= operandReads(il->slot[kScIlDestAddressSlot], reg, type);
  return m;
}
// Components of (reg, type) `il` may write (an indexed write of the type
// may write any).
uint32_t writtenMask(const ScIlInstruction* il, uint32_t reg, uint32_t type) {
  uint32_t m = 0;
  const ScIlDestOperand& d = il->dst[0];
  if (il->hasDest() && d.type == type && (d.index == reg || d.relative)) m |= d.writeMask & 15;
  if (twoResults(il->opcode) && il->dst[1].type == type && il->dst[1].index == reg)
    m |= il->dst[1].writeMask & 15;
  return m;
}
// Components of (reg, type) `il` surely replaces: not under a predicate, not
// through an index.
uint32_t killedMask(const ScIlInstruction* il, uint32_t reg, uint32_t type) {
  if (il->predicated()) return 0;
  uint32_t m = 0;
  const ScIlDestOperand& d = il->dst[0];
  if (il->hasDest() && d.type == type && d.index == reg && !d.relative) m |= d.writeMask & 15;
  if (twoResults(il->opcode) && il->dst[1].type == type && il->dst[1].index == reg)
    m |= il->dst[1].writeMask & 15;
  return m;
}

ScPhase* phaseAt(ScCompileState* s, uint32_t phase) {
  if (!s->program || !s->program->phases || phase >= s->phaseCount) return nullptr;
  return &s->program->phases[phase];
}
ScBlock* blockAt(ScCompileState* s, uint32_t phase, uint32_t block) {
  ScPhase* p = phaseAt(s, phase);
  if (!p || !p->blocks || block >= p->blockCount) return nullptr;
  return &p->blocks[block];
}

// Runs `f(phase, block, ScBlock&)` on every block of every phase that is not
// skipped, with the program's loop-depth counter giving the loops around it
// (and restored afterwards).
template <typename F>
void forEachBlock(ScCompileState* s, bool keepDepth, F&& f) {
  ScProgram* p = s->program;
  if (!p || !p->phases) return;
  const uint32_t saved = p->loopDepth;
  if (keepDepth) p->loopDepth = 0;
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph)
    for (uint32_t b = kScFirstBlock;; ++b) {
      ScBlock* blk = blockAt(s, ph, b);
      if (!blk || !blk->valid) break;
      if (!blk->skip && blk->firstIl && !f(ph, b, *blk)) {
        if (keepDepth) p->loopDepth = saved;
        return;
      }
      // A block ends with the loop's opening record, and the last block of
      // the body is still inside it: the count changes after each.
      blk = blockAt(s, ph, b);
      if (!keepDepth || !blk) continue;
      if (blk->kind == kKindLoopStart || blk->kind == kKindRepStart) ++p->loopDepth;
      if ((blk->kind == kKindLoopEnd || blk->kind == kKindRepEnd) && p->loopDepth > 0)
        --p->loopDepth;
    }
  if (keepDepth) p->loopDepth = saved;
}

// The records of a block, first to last; `next` is taken after `f` runs, so
// `f` may link records before the one it is given.
template <typename F>
void forEachRecord(ScBlock& blk, F&& f) {
  for (ScIlInstruction* il = blk.firstIl; il;) {
    const bool last = il == blk.lastIl;
    ScIlInstruction* next = il->next;
    f(il);
    if (last || il == blk.lastIl) break;
    il = next;
  }
}

// A record for a copy, or null when none can be had.
ScIlInstruction* newRecord(ScCompileState* s) { return scNewILInstruction(s); }

// Makes `r` a copy of `model` and links it before (or after) `at`, in at's
// block: the block's, the phase's and the program's ends follow.
void linkCopy(ScCompileState* s, ScIlInstruction* r, ScIlInstruction* at, const ScIlInstruction* model,
              bool before) {
  const uint32_t index = r->index;
  *r = *model;
  r->index = index;
  r->next = r->prev = nullptr;
  r->firstNode = nullptr;
  r->firstCase = r->nextCase = nullptr;
  r->pairedWith = nullptr;
  r->texFlags = 0;
  r->texFlagWord = 0;
  r->phaseIndex = at->phaseIndex;
  r->blockIndex = at->blockIndex;
  ScIlInstruction* pos = at;
  scLinkILInstruction(&pos, s, r, before ? 1 : 0);
  ScBlock* blk = blockAt(s, at->phaseIndex, at->blockIndex);
  ScPhase* ph = phaseAt(s, at->phaseIndex);
  if (before) {
    if (blk && blk->firstIl == at) blk->firstIl = r;
    if (ph && ph->firstIl == at) ph->firstIl = r;
    if (s->firstIl == at) s->firstIl = r;
  } else {
    if (blk && blk->lastIl == at) blk->lastIl = r;
    if (ph && ph->lastIl == at) ph->lastIl = r;
  }
}

// 1 when a component of *mask is read from `from` through `last` before it
// is replaced, 0 when every component is replaced first, 2 when the range
// ends with some still unread; *mask keeps the components not replaced.
uint32_t scanRecords(const ScIlInstruction* from, const ScIlInstruction* last, uint32_t reg,
                     uint32_t type, uint32_t* mask) {
  for (const ScIlInstruction* il = from; il; il = il == last ? nullptr : il->next) {
    if (readMask(il, reg, type) & *mask) return 1;
    *mask &= ~killedMask(il, reg, type);
    if (!*mask) return 0;
  }
  return 2;
}

// ---- NRM and SUB ---------------------------------------------------------------------

// SUB's second operand modifier negated, or false when it has no negated form.
bool negatedModifier(uint32_t m, uint32_t* out) {
  static constexpr uint32_t kPairs[][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 14}, {7, 8}, {11, 12}};
  for (const auto& p : kPairs) {
    if (m == p[0]) return *out = p[1], true;
    if (m == p[1]) return *out = p[0], true;
  }
  return false;
}

ScIlOperand tempRead(uint32_t reg, uint32_t component) {
  ScIlOperand o{};
  o.type = kTemp;
  o.index = reg;
  for (uint32_t c = 0; c < 4; ++c) o.swizzle[c] = component;
  o.modifier = kScModNone;
  return o;
}

// The input register an NRM of a pixel program reads, or kScNone.
uint32_t nrmInputRegister(ScCompileState* s, const ScIlOperand& src) {
  if (!pixel(s)) return kScNone;
  if (src.type == kInput) return src.index;
  if (src.type == kTexture && (s->versionWord & 0xFFFF) <= 0x02FF) {
    uint32_t reg = 0, component = 0;
    if (scFindSignatureEntry(&s->inputTable, &reg, &component, kUsageTexCoord, src.index))
      return reg;
  }
  return kScNone;
}

void setInputHint(ScIlInstruction* il, uint32_t reg) {
  il->texFlagWord |= kScIlHintInputRegister;
  il->setTexCoordRegister(reg & 0x3F);
}

// NRM dst, src: DP3 t.x, src, src; RSQ t.x, t.x; MUL dst, src, t.x.
uint32_t expandNrm(ScCompileState* s, ScIlInstruction* nrm) {
  ScIlInstruction* dp = newRecord(s);
  ScIlInstruction* rsq = dp ? newRecord(s) : nullptr;
  if (!rsq) return kScOutOfMemory;
  const uint32_t t = scNewTempRegisterId(s);
  const ScIlOperand src = nrm->slot[0];
  const ScIlOperand srcIndex = nrm->slot[scIlIndexAddressSlot(0)];
  const ScIlOperand srcIndex0 = nrm->slot[scIlIndex0AddressSlot(0)];
  ScIlDestOperand tx{};
  tx.type = kTemp;
  tx.index = t;
  tx.writeMask = 1;

  linkCopy(s, rsq, nrm, nrm, true);
  rsq->opcode = kRsq3;
  rsq->presence = kScPresenceDest | scPresenceSource(0);
  rsq->dst[0] = tx;
  for (ScIlOperand& o : rsq->slot) o = ScIlOperand{};
  rsq->slot[0] = tempRead(t, 0);

  linkCopy(s, dp, rsq, nrm, true);
  dp->opcode = kDp3v3;
  dp->presence = kScPresenceDest | scPresenceSource(0) | scPresenceSource(1);
  dp->dst[0] = tx;
  for (ScIlOperand& o : dp->slot) o = ScIlOperand{};
  // The length is of the operand as the NRM reads it: its modifier and its
  // relative index go with it.
  for (uint32_t i = 0; i < 2; ++i) {
    dp->slot[i] = src;
    dp->slot[scIlIndexAddressSlot(i)] = srcIndex;
    dp->slot[scIlIndex0AddressSlot(i)] = srcIndex0;
  }

  nrm->opcode = kMul3;
  nrm->presence = kScPresenceDest | scPresenceSource(0) | scPresenceSource(1);
  nrm->slot[1] = tempRead(t, 0);
  nrm->slot[scIlIndexAddressSlot(1)] = ScIlOperand{};
  nrm->slot[scIlIndex0AddressSlot(1)] = ScIlOperand{};

  const uint32_t hint = nrmInputRegister(s, src);
  if (hint != kScNone) {
    setInputHint(nrm, hint);
    setInputHint(dp, hint);
  }
  return kScOk;
}

// ---- immediate pooling -----------------------------------------------------------------

bool pooledOpcode(uint32_t op) {
  switch (op) {
    case kAdd: case kDiv: case kDp2: case kDp3: case kDp4: case kExp: case kFrc: case kFtoi:
    case kFtou: case kIadd: case kImad: case kImax: case kImin: case kImul: case kIshl:
    case kIshr: case kItof: case kLog: case kMad: case kMin: case kMax: case kMul: case kRsq:
    case kSqrt: case kSincos: case kUdiv: case kUmul: case kUmad: case kUmax: case kUmin:
    case kUshr: case kUtof:
      return true;
    default:
      return false;
  }
}

bool inlineWord(uint32_t w) {
  if (w == 0 || w == 1 || w == 0xFFFFFFFFu) return true;
  switch (w & 0x7FFFFFFFu) {
    case 0x3e800000: case 0x3f000000: case 0x3f800000: case 0x40000000: case 0x40800000:
      return true;
    default:
      return false;
  }
}

// Whether an immediate source gives its components different words, one
// of them not inline, over the components the record writes.
bool worthPooling(const ScIlInstruction* il, const ScIlOperand& o) {
  uint32_t mask = il->dst[0].writeMask & 15;
  if (twoResults(il->opcode)) mask |= il->dst[1].writeMask & 15;
  bool seen = false;
  uint32_t first = 0;
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(mask >> c & 1)) continue;
    const uint32_t w = o.imm[o.swizzle[c] & 3];
    if (!seen) {
      seen = true;
      first = w;
    } else if (w != first && !inlineWord(w)) {
      return true;
    }
  }
  return false;
}

struct Pool {
  ScCompileState* s;
  ScIlInstruction* declaration = nullptr;
  uint32_t* words = nullptr;  // the pass's own array, once it appends
  const ScIlInstruction* owner = nullptr;  // the declaration the array was made for
  bool failed = false;        // the host could not give the array

  uint32_t entries() const { return declaration ? (declaration->customLength + 3) / 4 : 0; }
  uint32_t word(uint32_t e, uint32_t c) const {
    const uint32_t i = e * 4 + c;
    return i < declaration->customLength ? declaration->customData[i] : 0;
  }
  // The entry holding these four words, appended when there is none; kScNone
  // when the buffer is full or the array cannot be had.
  uint32_t entryFor(const uint32_t* imm) {
    const uint32_t n = entries();
    for (uint32_t e = 0; e < n; ++e)
      if (word(e, 0) == imm[0] && word(e, 1) == imm[1] && word(e, 2) == imm[2] &&
          word(e, 3) == imm[3])
        return e;
    if (n >= kScIlPoolEntries || failed || (words && owner != declaration)) return kScNone;
    if (!words) {
      void* block = nullptr;
      if (scAlloc(s->host, kScIlPoolEntries * 16, &block) != kScOk || !block) {
        failed = true;
        return kScNone;
      }
      words = static_cast<uint32_t*>(block);
      memset(words, 0, kScIlPoolEntries * 16);
      if (declaration->customLength)
        memcpy(words, declaration->customData, size_t(declaration->customLength) * 4);
      owner = declaration;
      // The compile state keeps the array until the buffer is uploaded.
      if (s->pendingHostBuffer) scFree(s->host, s->pendingHostBuffer);
      s->pendingHostBuffer = words;
    }
    memcpy(words + n * 4, imm, 16);
    declaration->customData = words;
    declaration->customLength = (n + 1) * 4;
    s->program->icbData = words;
    s->program->icbElements = n + 1;
    return n;
  }
};

// ---- DIV by SQRT ---------------------------------------------------------------------

void rewriteDivOf(ScCompileState* s, ScBlock& blk, ScIlInstruction* sq) {
  if (!sq->hasDest() || sq->dst[0].relative || saturates(sq)) return;
  const uint32_t r = sq->dst[0].index, type = sq->dst[0].type, m = sq->dst[0].writeMask & 15;
  if (!m || sq == blk.lastIl) return;
  for (ScIlInstruction* u = sq->next; u; u = u == blk.lastIl ? nullptr : u->next) {
    const ScIlOperand& d = u->slot[1];
    if (u->opcode == kDiv && u->hasSource(1) && d.type == type && d.index == r && !relative(d) &&
        selectorSet(d) == m) {
      // The dividend must not read the root too, which would become its reciprocal.
      const bool rootElsewhere = (operandReads(u->slot[0], r, type) & m) ||
                                 (relative(u->slot[0]) &&
                                  ((operandReads(u->slot[scIlIndexAddressSlot(0)], r, type) |
                                    operandReads(u->slot[scIlIndex0AddressSlot(0)], r, type)) & m));
      if (!rootElsewhere && scIlReadAfter(s, u, blk.lastIl, r, type, m) == 0) {
        sq->opcode = kRsq;
        u->opcode = kMul;
      }
      return;
    }
    if ((writtenMask(u, r, type) & m) || (readMask(u, r, type) & m)) return;
  }
}

// ---- loop counters -------------------------------------------------------------------

bool exactInteger(uint32_t w, bool unsignedCounter) {
  const float f = asFloat(w);
  if (!std::isfinite(f) || std::fabs(f) > kExactLimit || f != std::trunc(f)) return false;
  return !unsignedCounter || f >= 0.0f;
}

uint32_t toInteger(uint32_t w, bool unsignedCounter) {
  const float f = std::trunc(asFloat(w));
  if (std::isnan(f)) return 0;
  if (unsignedCounter) {
    if (f <= 0.0f) return 0;
    if (f >= 4294967296.0f) return 0xFFFFFFFFu;
    return uint32_t(f);
  }
  if (f <= -2147483648.0f) return 0x80000000u;
  if (f >= 2147483648.0f) return 0x7FFFFFFFu;
  return uint32_t(int32_t(f));
}

uint32_t integerOpcode(uint32_t op, bool unsignedCounter) {
  switch (op) {
    case kAdd: return kIadd;
    case kEq: return kIeq;
    case kGe: return unsignedCounter ? kUge : kIge;
    case kLt: return unsignedCounter ? kUlt : kIlt;
    case kMad: return unsignedCounter ? kUmad : kImad;
    case kMin: return unsignedCounter ? kUmin : kImin;
    case kMax: return unsignedCounter ? kUmax : kImax;
    case kMul: return unsignedCounter ? kUmul : kImul;
    case kNe: return kIne;
    default: return op;
  }
}

// The LOOP that the ENDLOOP after `inc` closes, or null.
ScIlInstruction* loopOpening(const ScPhase& ph, ScIlInstruction* inc) {
  uint32_t nested = 0;
  for (ScIlInstruction* r = inc; r; r = r == ph.firstIl ? nullptr : r->prev) {
    if (r->opcode == kEndLoop) ++nested;
    if (r->opcode != kLoop) continue;
    if (nested == 0) return r;
    --nested;
  }
  return nullptr;
}

struct Counter {
  uint32_t reg, k;
  bool unsignedCounter;
};

bool readsComponent(const ScIlInstruction* il, const Counter& c) {
  return readMask(il, c.reg, kTemp) >> c.k & 1;
}

// The block's loop counter rewritten with conversion `cvt`, when it can be;
// false leaves the program as it was.
bool convertCounter(ScCompileState* s, ScPhase& ph, ScIlInstruction* inc, ScIlInstruction* cvt) {
  Counter c{inc->dst[0].index, lowest(inc->dst[0].writeMask), cvt->opcode == kFtou};
  if (!exactInteger(inc->slot[1].imm[inc->slot[1].swizzle[c.k] & 3], c.unsignedCounter))
    return false;
  // The conversion reads the counter and writes elsewhere.
  if (killedMask(cvt, c.reg, kTemp) >> c.k & 1 || writtenMask(cvt, c.reg, kTemp) >> c.k & 1)
    return false;
  // The initial value: a MOV of an exact integer in the straight code before the loop.
  ScIlInstruction* loop = loopOpening(ph, inc);
  if (!loop) return false;
  ScBlock* head = blockAt(s, loop->phaseIndex, loop->blockIndex);
  if (!head) return false;
  ScIlInstruction* mov = nullptr;
  for (ScIlInstruction* r = loop == head->firstIl ? nullptr : loop->prev; r;
       r = r == head->firstIl ? nullptr : r->prev) {
    if (!(writtenMask(r, c.reg, kTemp) >> c.k & 1)) continue;
    mov = r;
    break;
  }
  if (!mov || mov->opcode != kMov || mov->predicated() || saturates(mov) || mov->dst[0].relative ||
      !(killedMask(mov, c.reg, kTemp) >> c.k & 1) || mov->slot[0].type != kImmediate ||
      !noModifier(mov->slot[0].modifier) ||
      !exactInteger(mov->slot[0].imm[mov->slot[0].swizzle[c.k] & 3], c.unsignedCounter))
    return false;

  // Inside the loop every read of the counter is the conversion or a compare
  // that can take it as an integer, and nothing but the increment writes it.
  ScIlInstruction* uses[64];
  uint32_t useCount = 0;
  for (ScIlInstruction* r = mov->next; r && r != inc; r = r->next) {
    if (writtenMask(r, c.reg, kTemp) >> c.k & 1) return false;
    if (r == cvt || !readsComponent(r, c)) continue;
    uint32_t through = kScIlSources;
    for (uint32_t i = 0; i < 3 && through == kScIlSources; ++i)
      if (r->hasSource(i) && r->slot[i].type == kTemp && r->slot[i].index == c.reg &&
          selectorSet(r->slot[i]) == 1u << c.k)
        through = i;
    if (through == kScIlSources || useCount == 64 || !scCanConvertCounterUse(r, through))
      return false;
    // A use whose other operand reads the counter another way is not a compare with immediates.
    for (uint32_t i = 0; i < 3; ++i)
      if (r->hasSource(i) && r->slot[i].type == kImmediate && c.unsignedCounter)
        for (uint32_t q = 0; q < 4; ++q)
          if (!exactInteger(r->slot[i].imm[r->slot[i].swizzle[q] & 3], true)) return false;
    uses[useCount++] = r;
  }
  // Outside the loop, from the MOV to the increment, nothing reads the
  // counter: it leaves the loop as an integer.
  bool inside = false;
  for (ScIlInstruction* r = s->firstIl; r; r = r->next) {
    if (r == mov) inside = true;
    if (!inside && readsComponent(r, c)) return false;
    if (r == inc) inside = false;
  }

  // The MOV writes only the counter's component, through a copy if it writes more.
  ScIlInstruction* init = mov;
  if (mov->dst[0].writeMask & ~(1u << c.k)) {
    init = newRecord(s);
    if (!init) return false;
    linkCopy(s, init, mov, mov, false);
    init->dst[0].writeMask = 1u << c.k;
    mov->dst[0].writeMask &= ~(1u << c.k);
  }
  const uint32_t conversion = cvt->opcode;
  cvt->opcode = kMov;
  for (uint32_t q = 0; q < 4; ++q)
    init->slot[0].imm[q] = toInteger(init->slot[0].imm[q], c.unsignedCounter);
  for (uint32_t i = 0; i < useCount; ++i) scConvertToIntegerOp(uses[i], conversion);
  scConvertToIntegerOp(inc, conversion);
  return true;
}

// The block's last record is a counter increment followed by ENDLOOP.
void rewriteCounterOf(ScCompileState* s, uint32_t phase, ScBlock& blk) {
  ScIlInstruction* inc = blk.lastIl;
  if (!inc || inc->opcode != kAdd || !inc->next || inc->next->opcode != kEndLoop) return;
  const ScIlDestOperand& d = inc->dst[0];
  const ScIlOperand &a = inc->slot[0], &b = inc->slot[1];
  if (!inc->hasDest() || !inc->hasSource(0) || !inc->hasSource(1) || inc->predicated() ||
      saturates(inc) || d.relative || d.type != kTemp || a.type != kTemp || a.index != d.index ||
      relative(a) || b.type != kImmediate || !noModifier(a.modifier) || !noModifier(b.modifier))
    return;
  const uint32_t mask = d.writeMask & 15;
  if (mask == 0 || (mask & (mask - 1))) return;
  const uint32_t k = lowest(mask);
  if ((a.swizzle[k] & 3) != k) return;
  ScPhase* ph = phaseAt(s, phase);
  if (!ph) return;
  for (ScIlInstruction* cvt = blk.firstIl; cvt && cvt != inc; cvt = cvt->next) {
    if ((cvt->opcode != kFtoi && cvt->opcode != kFtou) || !cvt->hasSource(0)) continue;
    const ScIlOperand& o = cvt->slot[0];
    if (o.type != kTemp || o.index != d.index || selectorSet(o) != 1u << k || relative(o) ||
        !noModifier(o.modifier) || cvt->predicated())
      continue;
    if (convertCounter(s, *ph, inc, cvt)) return;
  }
}

// ---- dot products --------------------------------------------------------------------

uint32_t usedComponents(const ScIlInstruction* il) {
  switch (il->opcode) {
    case kDp3v3: case kDp3: return 7;
    case kDp4v3: case kDp4: return 15;
    case kDp2: case kDp2add3: return 3;
    default: return il->dst[0].writeMask & 15;
  }
}

uint32_t mulOpcode(const ScCompileState* s) { return major(s) <= 3 ? kMul3 : kMul; }

bool uniformSource(ScCompileState* s, const ScBlock& blk, const ScIlInstruction* il,
                   uint32_t source, uint32_t depth) {
  const ScIlOperand& o = il->slot[source];
  const uint32_t used = usedComponents(il);
  if (!used) return false;
  uint32_t first = 4;
  bool same = true;
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(used >> c & 1)) continue;
    if (first == 4) first = o.swizzle[c] & 3;
    else if ((o.swizzle[c] & 3) != first) same = false;
  }
  if (same && componentModifier(o.modifier)) return true;
  if (o.type != kTemp || relative(o) || !componentModifier(o.modifier) || depth == 0) return false;
  const uint32_t read = selectedFor(o, used);
  for (const ScIlInstruction* w = il == blk.firstIl ? nullptr : il->prev; w;
       w = w == blk.firstIl ? nullptr : w->prev) {
    const uint32_t wrote = writtenMask(w, o.index, kTemp);
    if (!wrote) continue;
    if ((killedMask(w, o.index, kTemp) & read) != read) return false;
    // A dot product writes one value into every component.
    if (isDot(w->opcode)) return true;
    if (!componentWise(w->opcode)) return false;
    for (uint32_t j = 0; j < kScIlSources; ++j)
      if (w->hasSource(j) && !uniformSource(s, blk, w, j, depth - 1)) return false;
    return true;
  }
  return false;
}

// The nearest record before `dp` in its block that writes a component of
// `mask` of temporary `reg`, or null when there is none or a record on the
// way reads one of them.
ScIlInstruction* writerBefore(const ScBlock& blk, ScIlInstruction* dp, uint32_t reg, uint32_t mask) {
  for (ScIlInstruction* w = dp == blk.firstIl ? nullptr : dp->prev; w;
       w = w == blk.firstIl ? nullptr : w->prev) {
    if (writtenMask(w, reg, kTemp) & mask) return w;
    if (readMask(w, reg, kTemp) & mask) return nullptr;
  }
  return nullptr;
}

// A MUL that can turn into the dot product: unpredicated, unsaturated, a
// plain write of temporary `reg` covering `mask`.
bool foldableMul(const ScIlInstruction* m, uint32_t reg, uint32_t mask) {
  return m && isMul(m->opcode) && !m->predicated() && !saturates(m) && m->hasDest() &&
         m->dst[0].type == kTemp && m->dst[0].index == reg && !m->dst[0].relative &&
         (m->dst[0].writeMask & mask) == mask && componentModifier(m->slot[0].modifier) &&
         componentModifier(m->slot[1].modifier);
}

// Whether a record after `from` up to `to` (excluded) changes what operand
// `o` reads, its relative indexes included.
bool operandChanged(ScCompileState* s, const ScIlInstruction* il, uint32_t source,
                    const ScIlInstruction* from, const ScIlInstruction* to) {
  if (from == to || from->next == to) return false;
  const ScIlInstruction* first = from->next;
  const ScIlInstruction* last = to->prev;
  const ScIlOperand& o = il->slot[source];
  if (o.type == kImmediate) return false;
  if (scIlIsWrittenBetween(s, first, last, o.index, o.type, 15)) return true;
  if (relative(o))
    for (uint32_t slot : {scIlIndexAddressSlot(source), scIlIndex0AddressSlot(source)}) {
      const ScIlOperand& a = il->slot[slot];
      if (a.type != kImmediate && scIlIsWrittenBetween(s, first, last, a.index, a.type, 15))
        return true;
    }
  return false;
}

// Whether source `source` of `il`, or one of its relative indexes, reads
// temporary `reg`.
bool readsRegister(const ScIlInstruction* il, uint32_t source, uint32_t reg) {
  if (operandReads(il->slot[source], reg, kTemp)) return true;
  return relative(il->slot[source]) &&
         (operandReads(il->slot[scIlIndexAddressSlot(source)], reg, kTemp) ||
          operandReads(il->slot[scIlIndex0AddressSlot(source)], reg, kTemp));
}

// Step one of the fold: dp's source `i` is uniform and its other source
// reads a product m that nobody reads after dp.
bool foldUniformFactor(ScCompileState* s, const ScBlock& blk, uint32_t phase, uint32_t block,
                       ScIlInstruction* dp, uint32_t i) {
  const uint32_t oi = 1 - i;
  ScIlOperand& o = dp->slot[oi];
  if (o.type != kTemp || relative(o) || !linearModifier(o.modifier) ||
      !componentModifier(dp->slot[i].modifier) || !scIlSourceIsUniform(s, phase, block, dp, i))
    return false;
  const uint32_t used = usedComponents(dp);
  const uint32_t b = selectedFor(o, used);
  // The factor must not read the product's register, which m then rewrites.
  if (readsRegister(dp, i, o.index)) return false;
  ScIlInstruction* m = writerBefore(blk, dp, o.index, b);
  if (!foldableMul(m, o.index, b)) return false;
  if (scIlReadAfter(s, dp, blk.lastIl, o.index, kTemp, b) != 0) return false;
  const bool readsOwn = readMask(m, o.index, kTemp) != 0;
  if (m->dst[0].writeMask & ~b) {
    // The copy before m would change what m reads.
    if (readsOwn) return false;
    ScIlInstruction* copy = newRecord(s);
    if (!copy) return false;
    linkCopy(s, copy, m, m, true);
    copy->dst[0].writeMask = m->dst[0].writeMask & ~b & 15;
    m->dst[0].writeMask = b;
  }
  if (readMask(m, o.index, kTemp) & b) {
    const uint32_t t = scNewTempRegisterId(s);
    m->dst[0].index = t;
    o.index = t;
  }
  // m's factors, read for the components dp reads of the product.
  for (uint32_t j = 0; j < 2; ++j) {
    uint32_t sel[4];
    for (uint32_t c = 0; c < 4; ++c) sel[c] = m->slot[j].swizzle[o.swizzle[used >> c & 1 ? c : 0] & 3] & 3;
    for (uint32_t c = 0; c < 4; ++c) m->slot[j].swizzle[c] = sel[c];
  }
  const uint32_t k = lowest(m->dst[0].writeMask);
  m->opcode = dp->opcode;
  m->dst[0].writeMask = 1u << k;
  for (uint32_t c = 0; c < 4; ++c) o.swizzle[c] = k;
  ScIlOperand& a = dp->slot[i];
  const uint32_t firstSel = a.swizzle[0] & 3;
  for (uint32_t c = 0; c < 4; ++c) a.swizzle[c] = firstSel;
  dp->opcode = mulOpcode(s);
  return true;
}

struct Candidate {
  uint32_t live = 1;  // scIlReadAfter of the product
  ScIlInstruction* m = nullptr;
  int32_t movable = -1;  // m's uniform factor
  uint32_t read = 0;     // the product's components dp reads
};

}  // namespace

// ---- the services ----------------------------------------------------------------------

uint32_t scIlReadAfter(ScCompileState* state, const ScIlInstruction* record,
                       const ScIlInstruction* blockLast, uint32_t reg, uint32_t type,
                       uint32_t mask) {
  if (!state || !record) return 255;
  mask &= 15;
  mask &= ~killedMask(record, reg, type);
  if (!mask) return 0;
  if (record != blockLast && record->next) {
    const uint32_t r = scanRecords(record->next, blockLast, reg, type, &mask);
    if (r != 2) return r;
  }
  if (state->phaseCount != 1 || !state->program || state->program->loopDepth != 0) return 255;
  ScPhase* ph = phaseAt(state, record->phaseIndex);
  if (!ph || !ph->blocks) return 255;
  for (uint32_t b = record->blockIndex + 1; b < ph->blockCount && ph->blocks[b].valid; ++b) {
    const ScBlock& blk = ph->blocks[b];
    if (blk.skip || !blk.firstIl) continue;
    uint32_t m = mask;
    if (scanRecords(blk.firstIl, blk.lastIl, reg, type, &m) == 1) return 1;
  }
  return 0;
}

uint32_t scIlSourceIsUniform(ScCompileState* state, uint32_t phase, uint32_t block,
                             const ScIlInstruction* record, uint32_t source) {
  if (!state || !record || source >= kScIlSources) return 0;
  const ScBlock* blk = blockAt(state, phase, block);
  if (!blk) return 0;
  return uniformSource(state, *blk, record, source, kUniformDepth) ? 1 : 0;
}

uint32_t scIlIsWrittenBetween(ScCompileState*, const ScIlInstruction* first,
                              const ScIlInstruction* last, uint32_t reg, uint32_t type,
                              uint32_t mask) {
  for (const ScIlInstruction* il = first; il; il = il == last ? nullptr : il->next)
    if (writtenMask(il, reg, type) & mask) return 1;
  return 0;
}

uint32_t scIlSplitWriteMask(ScCompileState* state, ScIlInstruction* record, uint32_t mask) {
  if (!state || !record || !record->hasDest()) return kScLimit;
  const ScIlDestOperand& d = record->dst[0];
  const uint32_t rest = d.writeMask & ~mask & 15;
  if (!rest) return kScOk;
  if (readMask(record, d.index, d.type)) return kScLimit;
  ScIlInstruction* copy = newRecord(state);
  if (!copy) return kScOutOfMemory;
  linkCopy(state, copy, record, record, true);
  copy->dst[0].writeMask = rest;
  record->dst[0].writeMask &= mask;
  return kScOk;
}

bool scCanConvertCounterUse(const ScIlInstruction* record, uint32_t source) {
  if (!record || source > 2) return false;
  // Compares give the same mask on exact integers as floats; the results of
  // arithmetic would be integers that float readers take for floats.
  if (record->opcode != kEq && record->opcode != kGe && record->opcode != kLt &&
      record->opcode != kNe)
    return false;
  if (saturates(record) || !noModifier(record->slot[source].modifier)) return false;
  for (uint32_t i = 0; i < 3; ++i) {
    if (i == source || !record->hasSource(i)) continue;
    const ScIlOperand& o = record->slot[i];
    if (o.type != kImmediate || !noModifier(o.modifier)) return false;
    for (uint32_t c = 0; c < 4; ++c)
      if (!exactInteger(o.imm[o.swizzle[c] & 3], false)) return false;
  }
  return true;
}

void scConvertToIntegerOp(ScIlInstruction* record, uint32_t conversion) {
  if (!record) return;
  const bool unsignedCounter = conversion == kFtou;
  record->opcode = integerOpcode(record->opcode, unsignedCounter);
  for (uint32_t i = 0; i < 3; ++i) {
    if (!record->hasSource(i) || record->slot[i].type != kImmediate) continue;
    for (uint32_t& w : record->slot[i].imm) w = toInteger(w, unsignedCounter);
  }
}

void scIlMoveScaleAfterDot(ScCompileState* state, ScIlInstruction* m, ScIlInstruction* dp,
                           uint32_t source, uint32_t scale) {
  if (!state || !m || !dp || source > 1 || scale > 1) return;
  const uint32_t other = 1 - source, kept = 1 - scale;
  const uint32_t t = scNewTempRegisterId(state);
  const uint32_t k = lowest(m->dst[0].writeMask);
  ScIlOperand& product = dp->slot[source];
  uint32_t composed[4];
  for (uint32_t c = 0; c < 4; ++c) composed[c] = m->slot[kept].swizzle[product.swizzle[c] & 3] & 3;
  std::swap(dp->slot[other], m->slot[scale]);
  std::swap(dp->slot[scIlIndexAddressSlot(other)], m->slot[scIlIndexAddressSlot(scale)]);
  std::swap(dp->slot[scIlIndex0AddressSlot(other)], m->slot[scIlIndex0AddressSlot(scale)]);
  for (uint32_t c = 0; c < 4; ++c) m->slot[kept].swizzle[c] = composed[c];
  m->dst[0].index = t;
  m->dst[0].writeMask = 1u << k;
  m->opcode = dp->opcode;
  dp->opcode = mulOpcode(state);
  product.index = t;
  for (uint32_t c = 0; c < 4; ++c) product.swizzle[c] = k;
}

uint32_t scFoldDotThroughMultiply(ScCompileState* state, uint32_t phase, uint32_t block,
                                  ScIlInstruction* dp, uint32_t used) {
  ScBlock* blk = state && dp ? blockAt(state, phase, block) : nullptr;
  if (!blk) return 1;
  const ScIlOperand &s0 = dp->slot[0], &s1 = dp->slot[1];
  if (s0.type == s1.type && s0.index == s1.index &&
      (selectedFor(s0, used) & selectedFor(s1, used)))
    return 0;
  if (saturates(dp)) return 1;
  Candidate cand[2];
  for (uint32_t i = 0; i < 2; ++i) {
    const ScIlOperand& s = dp->slot[i];
    if (s.type != kTemp || relative(s) || !linearModifier(s.modifier) ||
        scIlSourceIsUniform(state, phase, block, dp, i))
      continue;
    Candidate& c = cand[i];
    c.read = selectedFor(s, used);
    c.live = scIlReadAfter(state, dp, blk->lastIl, s.index, kTemp, c.read);
    if (c.live == 1) continue;
    ScIlInstruction* m = writerBefore(*blk, dp, s.index, c.read);
    if (!foldableMul(m, s.index, c.read)) continue;
    // A split would let the copy change what m reads.
    if ((m->dst[0].writeMask & ~c.read) && readMask(m, s.index, kTemp)) continue;
    const bool u0 = scIlSourceIsUniform(state, phase, block, m, 0);
    const bool u1 = scIlSourceIsUniform(state, phase, block, m, 1);
    if (u0 == u1) continue;
    const uint32_t j = u0 ? 0 : 1;
    // dp's other source moves to m, before m's result: it must not read it.
    if (!componentModifier(m->slot[j].modifier) || operandChanged(state, m, j, m, dp) ||
        operandChanged(state, dp, 1 - i, m, dp) || readsRegister(dp, 1 - i, s.index))
      continue;
    c.m = m;
    c.movable = int32_t(j);
  }
  for (uint32_t i = 0; i < 2; ++i) {
    Candidate& c = cand[i];
    if (c.live != 0 || c.movable < 0) continue;
    if (scIlSplitWriteMask(state, c.m, c.read) != kScOk) continue;
    scIlMoveScaleAfterDot(state, c.m, dp, i, uint32_t(c.movable));
    return 0;
  }
  for (uint32_t i = 0; i < 2; ++i) {
    Candidate& c = cand[i];
    if (c.live != 255 || c.movable < 0) continue;
    if (scIlSplitWriteMask(state, c.m, c.read) != kScOk) continue;
    dp->texFlagWord &= ~(kScIlHintFactorMask | kScIlHintSource0 | kScIlHintSource0Other);
    dp->texFlagWord |= kScIlHintDot | uint32_t(c.movable) << kScIlHintFactorShift |
                       (i == 0 ? kScIlHintSource0 : 0);
    return 0;
  }
  return 1;
}

// ---- the passes ------------------------------------------------------------------------

uint32_t scExpandIlNrm(ScCompileState* state) {
  if (!state || !state->program || major(state) > 3 || state->phaseCount == 0) return kScOk;
  uint32_t status = kScOk;
  forEachBlock(state, false, [&](uint32_t, uint32_t, ScBlock& blk) {
    forEachRecord(blk, [&](ScIlInstruction* il) {
      if (status != kScOk) return;
      if (il->opcode == kNrm3 && il->hasDest() && il->hasSource(0)) {
        status = expandNrm(state, il);
      } else if (il->opcode == kSub3 && il->hasSource(1)) {
        uint32_t m = 0;
        if (negatedModifier(il->slot[1].modifier, &m)) {
          il->opcode = kAdd3;
          il->slot[1].modifier = m;
        }
      }
    });
    return status == kScOk;
  });
  return status;
}

uint32_t scPoolIlImmediates(ScCompileState* state) {
  if (!state || !state->program || major(state) != 4 || !state->firstIl) return kScOk;
  Pool pool{state};
  for (ScIlInstruction* il = state->firstIl; il; il = il->next) {
    if (il->opcode == kCustomData && il->customClass == kIcbClass &&
        (il->customData || il->customLength == 0))
      pool.declaration = il;
    if (!pooledOpcode(il->opcode) || !pool.declaration) continue;
    for (uint32_t i = 0; i < 3 && il->hasSource(i); ++i) {
      ScIlOperand& o = il->slot[i];
      if (o.type != kImmediate || !worthPooling(il, o)) continue;
      const uint32_t e = pool.entryFor(o.imm);
      if (e == kScNone) continue;
      o.type = kIcb;
      o.index = e;
      o.index0 = 0;
      o.flags = uint8_t(o.flags & ~(kScIlOperandRelative | kScIlOperandIndex0Relative |
                                    kScIlOperandIndexRelative));
    }
  }
  return kScOk;
}

uint32_t scRewriteDivBySqrt(ScCompileState* state) {
  if (!state || !state->program || major(state) < 4) return kScOk;
  forEachBlock(state, true, [&](uint32_t, uint32_t, ScBlock& blk) {
    forEachRecord(blk, [&](ScIlInstruction* il) {
      if (il->opcode == kSqrt) rewriteDivOf(state, blk, il);
    });
    return true;
  });
  return kScOk;
}

uint32_t scRewriteLoopIncrements(ScCompileState* state) {
  if (!state || !state->program || major(state) < 4) return kScOk;
  forEachBlock(state, true, [&](uint32_t phase, uint32_t, ScBlock& blk) {
    rewriteCounterOf(state, phase, blk);
    return true;
  });
  return kScOk;
}

uint32_t scFoldIlDotOperands(ScCompileState* state) {
  if (!state || !state->program) return kScOk;
  forEachBlock(state, true, [&](uint32_t phase, uint32_t block, ScBlock& blk) {
    forEachRecord(blk, [&](ScIlInstruction* dp) {
      if (dp->opcode != kDp3v3 && dp->opcode != kDp4v3 && dp->opcode != kDp3 && dp->opcode != kDp4)
        return;
      if (!dp->hasDest() || !dp->hasSource(0) || !dp->hasSource(1)) return;
      const uint32_t used = usedComponents(dp);
      if (foldUniformFactor(state, blk, phase, block, dp, 0) ||
          foldUniformFactor(state, blk, phase, block, dp, 1))
        return;
      if (dp->slot[0].type != kTemp && dp->slot[1].type != kTemp) return;
      if (scFoldDotThroughMultiply(state, phase, block, dp, used) != 1 || !pixel(state)) return;
      const uint32_t input = dp->slot[0].type == kInput ? 0 : dp->slot[1].type == kInput ? 1 : 2;
      if (input == 2) return;
      dp->texFlagWord &= ~(kScIlHintFactorMask | kScIlHintSource0 | kScIlHintSource0Other);
      dp->texFlagWord |= kScIlHintInputSource | 1u << kScIlHintFactorShift |
                         (input == 0 ? kScIlHintSource0 : 0);
    });
    return true;
  });
  return kScOk;
}
