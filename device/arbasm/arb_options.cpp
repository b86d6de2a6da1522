// Program options and what they add to a program: position invariance as
// four DP4s at the head of a vertex program, the fog computation of a
// fragment program, and the end of a fragment program, where each colour
// output that needs it is collected in a temporary and written once, last.
#include <cstring>
#include <initializer_list>

#include "arbasm/arb_records.h"

namespace {

// Turns option names into work on the program: position invariance appends its instructions at
// once, while a fog option only sets fogBits, which arb_finish_fragment_program reads once the
// body is complete. That last step changes the type of a colour output's symbol, so instructions
// already appended follow it without being edited, and then runs arb_expand_fog on the resulting
// temporary. New operands come from src and new instructions from append, whose null on failure
// the callers turn into false.
constexpr uint32_t kSwizzleXyzw = 0x03020100;

// Packs five levels into one key, from bit 0 up in widths of 4, 8, 8, 8 and 4 bits; a wider value
// loses its upper bits. pack(1, 2, 3, 4, 5) gives 0x50403021.
uint32_t pack(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4, uint32_t l5) {
  return (l1 & 0xF) | (l2 & 0xFF) << 4 | (l3 & 0xFF) << 12 | (l4 & 0xFF) << 20 | (l5 & 0xF) << 28;
}

ArbSrcOperand* src(ArbAssembler* a, ArbSymbol* s, uint32_t swizzle, uint32_t negate = 0) {
  ArbSrcOperand* o = arb_src_operand_new(a, s, 0);
  if (!o) return nullptr;
  std::memcpy(o->swizzle, &swizzle, 4);
  o->negate = negate;
  return o;
}

ArbInstruction* append(ArbAssembler* a, uint32_t opcode, ArbSymbol* dst, uint32_t mask,
                       ArbSrcOperand* s0, ArbSrcOperand* s1 = nullptr, ArbSrcOperand* s2 = nullptr,
                       uint32_t saturate = 0) {
  // A null first source, or a third source after a null second, is refused before anything is
  // appended, so the instruction list stays as it was.
  if (!s0 || (s1 == nullptr && s2 != nullptr)) return nullptr;
  ArbDstOperand* d = arb_dst_operand_new(a, dst, 0);
  ArbInstruction* i = d ? arb_instruction_append(a, opcode) : nullptr;
  if (!i) return nullptr;
  d->writeMask = mask;
  i->dst = d;
  i->resultModifier = saturate;
  i->sources[0] = s0;
  i->sources[1] = s1;
  i->sources[2] = s2;
  i->sourceCount = s2 ? 3 : s1 ? 2 : 1;
  return i;
}

constexpr uint32_t replicate(uint32_t c) { return c | c << 8 | c << 16 | c << 24; }

// A fragment symbol declared by the assembler: a new entry of that name.
ArbSymbol* fragmentSymbol(ArbAssembler* a, const char* name, uint32_t kind, ArbParamElement* element) {
  ArbSymbol* s = arb_symbol_create(a, name);
  if (!s) return nullptr;
  if (element) {
    s->kind = kind;
    return arb_symbol_set_elements(a, s, element) ? s : nullptr;
  }
  return arb_symbol_set(a, s, kArbSymKind, kind) ? s : nullptr;
}

ArbParamElement* chainElement(ArbAssembler* a, ArbBindingElement* chain) {
  auto* e = static_cast<ArbParamElement*>(arb_arena_alloc(a, kArbArenaParamElements));
  if (!e || !chain) return nullptr;
  e->form = 1;
  e->chain = chain;
  return e;
}

// state.fog.<l3>, fragment.fogcoord
ArbBindingElement* fogChain(ArbAssembler* a, uint32_t l3) {
  // The chain is built from its tail, since each new element is given the one that follows it.
  // After a failed step the later ones are skipped.
  ArbBindingElement* prop = arb_chain_element(a, l3, nullptr);
  ArbBindingElement* fog = prop ? arb_chain_element(a, arbkey::kFog, prop) : nullptr;
  return fog ? arb_chain_element(a, arbkey::kState, fog) : nullptr;
}

}  // namespace

// ---- vertex options ---------------------------------------------------------------------

bool arb_vertex_option(ArbAssembler* a, const char* name) {
  if (std::strcmp(name, "NV_vertex_program3") == 0) return true;
  if (std::strcmp(name, "ARB_position_invariant") != 0) return false;
  // result.position = the modelview-projection matrix times vertex.position.
  char* outName = arb_binding_name(a, 0, kArbSymOutput);
  // A symbol already present under the binding's name is reused. Otherwise one is made with a
  // one-element binding at index 0, which vertexOutput maps to type 4, register 0.
  ArbSymbol* out = outName ? arb_symbol_lookup(a, outName) : nullptr;
  if (outName && !out) {
    out = arb_symbol_create(a, outName);
    ArbBinding* b = out ? arb_binding_new(a, kArbSymOutput, 0, 1) : nullptr;
    if (!b || !arb_binding_alloc_elements(a, b)) return false;
    out->kind = kArbSymOutput;
    out->binding = b;
    out->elementCount = 1;
  }
  char* posName = arb_binding_name(a, 0, kArbSymAttribute);
  ArbSymbol* pos = posName ? arb_symbol_lookup(a, posName) : nullptr;
  if (posName && !pos) {
    pos = arb_symbol_create(a, posName);
    ArbBinding* b = pos ? arb_binding_new(a, kArbSymAttribute, 0, 1) : nullptr;
    if (!b || !arb_binding_alloc_elements(a, b)) return false;
    pos->kind = kArbSymAttribute;
    pos->binding = b;
    pos->elementCount = 1;
  }
  if (!out || !pos) return false;
  arb_binding_mark_element(pos->binding, 0);
  a->parse->parser.attributeSlots[0] = 1;
  for (uint32_t i = 0; i < 4; ++i) {
    ArbStateBinding* r = arb_state_binding_new(a);
    if (!r) return false;
    r->key = pack(arbkey::kState, arbkey::kMatrix, arbkey::kMvp, arbkey::kPlain, arbkey::kRow);
    // Level 4 makes the row number land in the fourth value word of the constant record. The four
    // bindings share one key and have elements 0 to 3, so vertexConstants sorts them side by side
    // and can merge them into one record of four registers.
    r->state.rangeLevel = 4;
    r->state.lower = r->state.upper = int32_t(i);
    const int32_t position = arb_state_binding_position(a, r);
    char* pname = arb_binding_name(a, uint32_t(position), kArbSymParameter);
    ArbSymbol* p = pname ? arb_symbol_create(a, pname) : nullptr;
    ArbBinding* b = p ? arb_binding_new(a, kArbSymParameter, uint32_t(position), 1) : nullptr;
    if (!b || !arb_binding_alloc_elements(a, b)) return false;
    p->kind = kArbSymParameter;
    p->binding = b;
    p->elementCount = 1;
    // Without the mark vertexConstants would take the row as unused and give it no register.
    arb_binding_mark_element(b, 0);
    if (!append(a, kArbOpDp4, out, 1u << i, src(a, p, kSwizzleXyzw), src(a, pos, kSwizzleXyzw))) return false;
  }
  return true;
}

// ---- fragment options ---------------------------------------------------------------------

bool arb_fragment_option(ArbAssembler* a, const char* name) {
  uint32_t bit = 0;
  if (std::strcmp(name, "ARB_fog_linear") == 0) bit = 1;
  else if (std::strcmp(name, "ARB_fog_exp") == 0) bit = 2;
  else if (std::strcmp(name, "ARB_fog_exp2") == 0) bit = 4;
  if (!bit) return true;
  // One fog mode per program: a second one would leave the fog factor
  // uncomputed.
  if (a->program->fogBits) return false;
  a->program->fogBits = bit;
  return true;
}

bool arb_draw_buffers_enabled(ArbAssembler* a) {
  for (const char* name : {"ARB_draw_buffers", "ATI_draw_buffers"}) {
    ArbSymbol* s = arb_symbol_lookup(a, name);
    // The first of the two names that has a symbol decides: if ARB_draw_buffers exists as
    // something other than an option, the second name is not tried.
    if (s) return s->kind == kArbSymOption;
  }
  return false;
}

// Appends the fog blend for one colour. The colour is read as well as written, so it must already
// be a temporary when this is called. The factor is built up in fogFactor.x.
bool arb_expand_fog(ArbAssembler* a, ArbSymbol* color, uint32_t) {
  const uint32_t bits = a->program->fogBits;
  ArbBindingElement* fogCoordItem = arb_chain_element(a, arbkey::kFragFogcoord, nullptr);
  ArbBindingElement* fogCoordChain = fogCoordItem ? arb_chain_element(a, arbkey::kFragment, fogCoordItem) : nullptr;
  ArbSymbol* p = fragmentSymbol(a, "fogParams", kArbSymParameter, chainElement(a, fogChain(a, arbkey::kParams)));
  ArbSymbol* fc = fragmentSymbol(a, "fogColor", kArbSymParameter, chainElement(a, fogChain(a, arbkey::kColor)));
  ArbSymbol* f = fragmentSymbol(a, "fogFactor", kArbSymTemporary, nullptr);
  ArbSymbol* c = fragmentSymbol(a, "fogCoord", kArbSymAttribute, chainElement(a, fogCoordChain));
  if (!p || !fc || !f || !c) return false;
  ArbSymbol* log2e = nullptr;
  // EX2 raises 2, not e, so both exponential modes scale the exponent by log2(e), about 1.4427:
  // e^-d equals 2^(-1.4427 d).
  if (bits == 2 || bits == 4) {
    auto* e = static_cast<ArbParamElement*>(arb_arena_alloc(a, kArbArenaParamElements));
    if (!e) return false;
    const uint32_t words[4] = {0x3FB8AA3Bu, 0, 0, 0};
    std::memcpy(e->literal, words, sizeof words);
    if (!(log2e = fragmentSymbol(a, "log2e", kArbSymParameter, e))) return false;
  }
  const uint32_t x = replicate(0), z = replicate(2), w = replicate(3);
  bool ok = true;
  switch (bits) {
    // state.fog.params holds density, start, end and 1 / (end - start) in x, y, z and w, so this
    // is (end - coord) * w, saturated. With start 10, end 50 and coord 20 the factor is 30 / 40 =
    // 0.75.
    case 1:
      ok = append(a, kArbOpAdd, f, 1, src(a, p, z), src(a, c, x, 1)) &&
           append(a, kArbOpMul, f, 1, src(a, f, x), src(a, p, w), nullptr, 1);
      break;
    case 2:
      ok = append(a, kArbOpMul, f, 1, src(a, p, x), src(a, c, x)) &&
           append(a, kArbOpMul, f, 1, src(a, f, x), src(a, log2e, x)) &&
           append(a, kArbOpEx2, f, 1, src(a, f, x, 1), nullptr, nullptr, 1);
      break;
    // The product is squared before the scaling by log2(e); the other way round would square the
    // constant too. Density 0.5 and coord 4 give 2, 4, 5.77 and a factor of about 0.018.
    case 4:
      ok = append(a, kArbOpMul, f, 1, src(a, p, x), src(a, c, x)) &&
           append(a, kArbOpMul, f, 1, src(a, f, x), src(a, f, x)) &&
           append(a, kArbOpMul, f, 1, src(a, f, x), src(a, log2e, x)) &&
           append(a, kArbOpEx2, f, 1, src(a, f, x, 1), nullptr, nullptr, 1);
      break;
    default: break;
  }
  // LRP weighs the colour by the factor and the fog colour by one minus it. Mask 7 leaves alpha as
  // the program computed it.
  return ok && append(a, kArbOpLrp, color, 7, src(a, f, x), src(a, color, kSwizzleXyzw),
                      src(a, fc, kSwizzleXyzw));
}

bool arb_finish_fragment_program(ArbAssembler* a) {
  ArbProgramRecord* p = a->program;
  const bool whole = p->fogBits || p->powFlag;
  if (p->maskedWrite || whole) {
    for (uint32_t n = 0; n < 8; ++n) {
      ArbSymbol* taken = p->maskedColorWrite[n];
      if (!taken && whole) taken = p->colorOutput[n];
      if (!taken) continue;
      // The new symbol takes over the binding elements, so it is the one that assignFragment
      // numbers as the output.
      ArbSymbol* out = arb_symbol_create(a, "_OUTPUT_C");
      if (!out) return false;
      out->kind = kArbSymOutput;
      out->elements = taken->elements;
      out->elementCount = taken->elementCount;
      out->elementTable = static_cast<uint32_t*>(
          arb_arena_alloc(a, kArbArenaElementTables, taken->elementCount ? taken->elementCount : 1));
      if (!out->elementTable) return false;
      // Every instruction that wrote the colour now writes this temporary;
      // its element table keeps the uses counted so far.
      taken->kind = kArbSymTemporary;
      taken->elements = nullptr;
      taken->elementCount = 1;
      // assignFragment gives a temporary a register only if its use count is not zero, so an
      // existing table has to be kept and not replaced.
      if (!taken->elementTable &&
          !(taken->elementTable = static_cast<uint32_t*>(arb_arena_alloc(a, kArbArenaElementTables, 1))))
        return false;
      // Fog goes in before the MOV, which then copies the blended colour.
      if (p->fogBits && !arb_expand_fog(a, taken, n)) return false;
      // A colour mask of 0 stands for all four components.
      if (!append(a, kArbOpMov, out, p->colorMask[n] ? p->colorMask[n] : 15, src(a, taken, kSwizzleXyzw)))
        return false;
    }
  }
  return arb_instruction_append(a, kArbOpEnd) != nullptr;
}
