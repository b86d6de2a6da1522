// Token emission: the version token, one DEF per literal register, the
// declarations of inputs, texture coordinates and samplers, and the
// instructions with their destination, predicate, source and address
// tokens, ending with END.
#include <cstring>
#include <utility>

#include "arbasm/arb_records.h"

namespace {

// Bits 24 to 27 of an instruction token hold the number of tokens that follow it. DEF has 5 there,
// for one register and four values, and DCL has 2, for a usage word and a register. Both constants
// already carry their length, so they are written without the patching that emitInstruction()
// does.
constexpr uint32_t kDef = 0x05000051u;
constexpr uint32_t kDcl = 0x0200001Fu;
constexpr uint32_t kEnd = 0x0000FFFFu;

// Splits a five-bit register type over two fields: the low three bits go to bits 28 to 30, the
// upper two to bits 11 and 12. Type 9 (01001) gives 0x10000000 | 0x800. Bits 0 to 10 stay free,
// which is why register numbers are masked with 0x7FF before they are ored in.
uint32_t typeBits(int32_t type) {
  const uint32_t t = uint32_t(type) & 31;
  return (t & 7) << 28 | (t >> 3 & 3) << 11;
}

// The base sampler type of a shadow type (others unchanged).
uint32_t baseSamplerType(uint32_t type) {
  switch (type) {
    case 0xB0000000u: return 0x88000000u;
    case 0xB8000000u: return 0x90000000u;
    case 0xC0000000u: return 0xA8000000u;
    default: return type;
  }
}

// Appends tokens to the token arena and counts them. patch() indexes the arena from its start, so
// count_ serves as a token index only if the arena held no tokens when the Writer was made.
class Writer {
 public:
  explicit Writer(ArbAssembler* a) : a_(a) {}
  bool put(uint32_t token) {
    auto* t = static_cast<uint32_t*>(arb_arena_alloc(a_, kArbArenaTokens, 1));
    if (!t) return false;
    *t = token;
    // Counted after the store, so a failed allocation leaves count_ equal to the number of tokens
    // written.
    ++count_;
    return true;
  }
  uint32_t count() const { return count_; }
  // Ors bits into a token already written.
  void patch(uint32_t index, uint32_t bits) {
    // The storage is looked up again for each patch, so no pointer is held across later appends.
    // Bits can be set here but not cleared, and an index past the end is ignored.
    uint32_t n = 0;
    auto* t = static_cast<uint32_t*>(arb_arena_contents(a_, kArbArenaTokens, &n));
    if (t && index < n) t[index] |= bits;
  }

 private:
  ArbAssembler* a_;
  uint32_t count_ = 0;
};

// Packs four two-bit component numbers, the first one lowest: 0, 1, 2, 3 gives 0xE4. The mask
// drops the extra selector values of SWZ, so those travel in a token of their own.
uint32_t selectors(const uint8_t sw[4]) {
  return uint32_t(sw[0] & 3) | uint32_t(sw[1] & 3) << 2 | uint32_t(sw[2] & 3) << 4 | uint32_t(sw[3] & 3) << 6;
}

// Writes one instruction in a fixed order: head, destination, predicate, sources, then the extra
// SWZ word. The head goes out before its length is known and is completed by patching at the end.
bool emitInstruction(ArbAssembler* a, Writer& w, ArbInstruction* i) {
  uint32_t opcode = i->opcode;
  if (opcode == kArbOpTex && (i->samplerType == 0xB0000000u || i->samplerType == 0xB8000000u ||
                              i->samplerType == 0xC0000000u)) {
    opcode = kArbOpShadowTex;
    // The record itself is changed. emitDeclarations() has run by then and maps the shadow types
    // for itself.
    i->samplerType = baseSamplerType(i->samplerType);
  }
  if (opcode == kArbOpEnd) return w.put(kEnd);
  const uint32_t head = w.count();
  const uint32_t controls = opcode == kArbOpTex || opcode == kArbOpShadowTex ? i->controls & 0xFF : 0;
  if (!w.put((opcode & 0xFFFF) | controls << 16)) return false;
  // A local copy of the operand pointers, so that the CMP swap below leaves the instruction record
  // as it was.
  ArbSrcOperand* src[4] = {i->sources[0], i->sources[1], i->sources[2], i->sources[3]};
  const uint32_t n = i->sourceCount < 4 ? i->sourceCount : 4;
  // ARB CMP takes its second operand where the first is negative and its third otherwise. The
  // token form has the two choices the other way round.
  if (opcode == kArbOpCmp && n == 3) std::swap(src[1], src[2]);
  bool depth = false;
  if (i->dst && i->dst->symbol) {
    const ArbSymbol* s = arb_symbol_resolve(i->dst->symbol);
    depth = s->regType == 9;
    const uint32_t reg = uint32_t(arb_dst_register(a, i->dst)) & 0x7FF;
    // The write mask fills bits 16 to 19 and the result modifier bits 20 to 23: mask 15 with
    // saturate 1 adds 0x001F0000.
    if (!w.put(0x80000000u | typeBits(s->regType) | reg | (i->dst->writeMask & 15) << 16 |
               (i->resultModifier & 15) << 20))
      return false;
  }
  if (i->predicate && i->predicate->symbol) {
    w.patch(head, 1u << 28);
    const uint32_t reg = uint32_t(arb_src_register(a, i->predicate)) & 0x7FF;
    // The guard names its register as a predicate (type 19): the back end's
    // reader refuses a guard of any other type.
    if (!w.put(0x80000000u | typeBits(19) | reg | selectors(i->predicate->swizzle) << 16 |
               (i->predicate->negate & 1) << 24))
      return false;
  }
  // An operand without a symbol writes no token. The length stays right because it is taken from
  // the tokens really written, not from n.
  for (uint32_t k = 0; k < n; ++k) {
    const ArbSrcOperand* s = src[k];
    if (!s || !s->symbol) continue;
    const ArbSymbol* sym = arb_symbol_resolve(s->symbol);
    const bool relative = a->kind == kArbKindVertex && s->relative && s->relative->address;
    const uint32_t reg = uint32_t(arb_src_register(a, s)) & 0x7FF;
    // With a depth destination (type 9) the sources read z in all four places: 0xAA is component 2
    // repeated. Their own swizzle is then ignored.
    const uint32_t sel = depth ? 0xAA : selectors(s->swizzle);
    if (!w.put(0x80000000u | typeBits(sym->regType) | reg | (relative ? 1u << 13 : 0) | sel << 16 |
               (s->negate & 1) << 24))
      return false;
    if (relative) {
      const ArbSrcOperand* ad = s->relative->address;
      const uint32_t c = ad->swizzle[0] & 3;
      const uint32_t areg = ad->symbol ? uint32_t(arb_symbol_resolve(ad->symbol)->reg) & 0x7FF : 0;
      // Multiplying by 0x55 repeats the two-bit selector four times, so c = 2 gives 0xAA. This
      // token must directly follow the source whose bit 13 announced it.
      if (!w.put(0xB0000000u | areg | (c * 0x55u) << 16)) return false;
    }
  }
  // The four selector bytes go out unmasked, since the source token kept just two bits of each and
  // lost the constants and signs.
  if (opcode == kArbOpSwz && n >= 1 && src[0]) {
    uint32_t bytes = 0;
    std::memcpy(&bytes, src[0]->swizzle, 4);
    if (!w.put(bytes)) return false;
  }
  // Three operand tokens after the head give 0x03000000. The longest case is 11 (destination,
  // predicate, four sources with addresses, SWZ word), so four bits suffice.
  w.patch(head, ((w.count() - head - 1) & 15) << 24);
  return true;
}

bool emitDeclarations(ArbAssembler* a, Writer& w) {
  const ArbProgramRecord* p = a->program;
  if (a->kind == kArbKindVertex) {
    // The input register number is the attribute's place in the list, so the list order must not
    // change after registers have been handed out.
    for (uint32_t k = 0; k < p->attributeCount; ++k)
      if (!w.put(kDcl) || !w.put(p->attributes[k] & 0x7FFFFFFFu) || !w.put(0x900F0000u | k)) return false;
    return true;
  }
  for (uint32_t k = 0; k < p->attributeCount; ++k)
    if ((p->attributes[k] & 0xF) == 0 && (!w.put(kDcl) || !w.put(0x80000000u) || !w.put(0x90031000u))) return false;
  uint32_t count = 0;
  auto* list = static_cast<ArbInstruction**>(arb_arena_contents(a, kArbArenaTexKill, &count));
  if (!list || a->instructions->texKillCount == 0) return true;
  // The smaller of the two counts is used, so the loop stays inside the stored list.
  count = a->instructions->texKillCount < count ? a->instructions->texKillCount : count;
  bool coord[32] = {}, sampler[16] = {};
  auto declareCoord = [&](uint32_t n, uint32_t mask) {
    // A coordinate is declared once, with the mask of its first use. Repeats and numbers from 32
    // up succeed without writing a token.
    if (n >= 32 || coord[n]) return true;
    coord[n] = true;
    return w.put(kDcl) && w.put(0x80000000u) && w.put(0xB0000000u | (mask & 15) << 16 | n);
  };
  for (uint32_t e = 0; e < count; ++e) {
    const ArbInstruction* i = list[e];
    if (i->opcode == kArbOpTex) {
      const ArbSrcOperand* c = i->sources[0];
      const ArbSymbol* cs = c && c->symbol ? arb_symbol_resolve(c->symbol) : nullptr;
      if (cs && cs->regType == 3 && !declareCoord(uint32_t(arb_src_register(a, c)), i->coordinateMask)) return false;
      const uint32_t u = i->textureUnit;
      if (u < 16 && !sampler[u]) {
        sampler[u] = true;
        const uint32_t reg = reinterpret_cast<const uint8_t*>(p->samplers + u)[2];
        if (!w.put(kDcl) || !w.put(baseSamplerType(i->samplerType)) ||
            !w.put(0xA0000800u | (i->coordinateMask & 15) << 16 | reg))
          return false;
      }
      // Targets 6 to 8 are the shadow targets as numbered by the fragment grammar. They also
      // declare the coordinate that has the same number as the texture unit.
      if (i->textureTarget >= 6 && i->textureTarget <= 8 && !declareCoord(u, i->coordinateMask)) return false;
      continue;
    }
    for (uint32_t k = 0; k < i->sourceCount && k < 4; ++k) {
      const ArbSrcOperand* s = i->sources[k];
      const ArbSymbol* sym = s && s->symbol ? arb_symbol_resolve(s->symbol) : nullptr;
      if (sym && sym->regType == 3 && !declareCoord(uint32_t(arb_src_register(a, s)), 15)) return false;
    }
  }
  return true;
}

}  // namespace

// Returns 0 on success and 1 on failure, when the two outputs are not set. The tokens stay in the
// assembler's arena. Rewriting covers the whole list before the first token is written, and
// declarations must precede the instructions.
int32_t arb_emit_tokens(ArbAssembler* a, uint32_t** tokens, uint32_t* bytes) {
  for (ArbInstruction* i = a->instructions->first; i; i = i->next)
    if (!arb_rewrite_instruction(a, i)) return 1;
  Writer w(a);
  const ArbProgramRecord* p = a->program;
  if (!w.put(a->kind == kArbKindFragment ? 0xFFFF0200u : 0xFFFE0200u)) return 1;
  for (uint32_t k = 0; k < p->literalCount; ++k) {
    const ArbLiteral* l = p->literals[k];
    if (!w.put(kDef) || !w.put(0xA00F0000u | (l->reg & 0x7FF))) return 1;
    // DEF announces five following tokens, so values has to hold exactly four words.
    for (uint32_t v : l->values)
      if (!w.put(v)) return 1;
  }
  if (!emitDeclarations(a, w)) return 1;
  bool ended = false;
  // Instructions linked after END are not written. A list without END gets its end token below.
  for (ArbInstruction* i = a->instructions->first; i && !ended; i = i->next) {
    if (!emitInstruction(a, w, i)) return 1;
    ended = i->opcode == kArbOpEnd;
  }
  if (!ended && !w.put(kEnd)) return 1;
  uint32_t count = 0;
  *tokens = static_cast<uint32_t*>(arb_arena_contents(a, kArbArenaTokens, &count));
  *bytes = count * 4;
  a->instructions->tokenCount = count;
  return 0;
}
