// The vertex program grammar and its actions: declarations of attributes,
// parameters, temporaries, address registers, outputs and aliases with
// their bindings and state-binding records, and the instructions of the
// text with their operand checks.
#include <cstring>

#include "arb_parser.h"
#include "arbasm/arb_records.h"
#include "arbasm/arb_scanner.h"

namespace {

using arbparse::Token;
using arbparse::Where;
namespace t = arbvp;

// Packs five level codes into the 32-bit key, 4, 8, 8, 8 and 4 bits wide from the low end, the
// layout that arb_pack_binding_key uses as well. key(1, 2, 3) is 0x3021.
constexpr uint32_t key(uint32_t l1, uint32_t l2 = 0, uint32_t l3 = 0, uint32_t l4 = 0, uint32_t l5 = 0) {
  return (l1 & 0xF) | (l2 & 0xFF) << 4 | (l3 & 0xFF) << 12 | (l4 & 0xFF) << 20 | (l5 & 0xF) << 28;
}
constexpr uint32_t kSwizzleXyzw = 0x03020100;

// A parameter binding of the text: the list position of its first
// state-binding record and its element count.
struct Param {
  int32_t position = -1;
  uint32_t count = 0;
};

// One record can stand for several elements: matrix rows 0 to 3 in a single record count as 4.
// Array sizes are sums of these counts, so a form that covers a range must set rangeLevel to be
// counted in full.
uint32_t recordElements(const ArbStateBinding* r) {
  if (r->key != 0 && r->state.rangeLevel) return uint32_t(r->state.upper - r->state.lower + 1);
  return 1;
}

// A one-pass recursive-descent parser. s_ holds the current token; a production checks it,
// consumes its own text and leaves the next token current, building symbols, records and
// instructions on the way. A false result unwinds through the callers to run, and what was built
// so far simply stays in the arenas.
class VertexParser {
 public:
  explicit VertexParser(ArbAssembler* a) : a_(a), s_(a, vp_lex, t::IDENTIFIER, t::SWIZZLE) {}

  // Returns 0 for success and 1 for an error. Options are taken only ahead of the first statement,
  // as statement() rejects an OPTION token. After END the text must be finished (token 0) before
  // the closing kArbOpEnd instruction is appended.
  int32_t run() {
    // Has to come first, since the productions rely on the parser state: the temporary and address
    // counters, the attribute slots and the list of state-binding records.
    arb_parser_state_init(a_);
    if (!s_.start("!!ARBvp1.0")) return 1;
    while (s_.is(t::OPTION))
      if (!option()) return 1;
    while (!s_.is(t::END))
      if (!statement()) return 1;
    if (!s_.advance()) return 1;
    if (!s_.is(0)) return s_.syntaxError(), 1;
    return arb_instruction_append(a_, kArbOpEnd) ? 0 : 1;
  }

 private:
  // ---- small helpers ---------------------------------------------------------------
  bool fail(int32_t code, const Where& at) { return s_.fail(code, at); }
  bool nomem() { return fail(kArbErrPoolFull, s_.cur().at); }
  // at receives the position of the number itself, taken before the advance, so that a later range
  // error points at the number and not at what follows it.
  bool integer(int32_t* v, Where* at = nullptr) {
    if (!s_.is(t::INTEGER)) return s_.syntaxError();
    *v = s_.cur().value.integer;
    if (at) *at = s_.cur().at;
    return s_.advance();
  }
  // An index of the text, checked against its bound (error 4).
  bool bounded(int32_t* v, int32_t max) {
    Where at;
    if (!integer(v, &at)) return false;
    if (*v < 0 || *v > max) return fail(kArbErrIndexRange, at);
    return true;
  }
  // The bound of an index read earlier, checked when its production ends.
  bool within(int32_t v, int32_t max, const Where& at) {
    return (v >= 0 && v <= max) || fail(kArbErrIndexRange, at);
  }
  bool identifier(Token* out) { return s_.expect(t::IDENTIFIER, out); }
  // Reads at most one sign. A plus is accepted and changes nothing.
  bool optSign(uint32_t* negate) {
    *negate = 0;
    if (s_.is('-')) {
      *negate = 1;
      return s_.advance();
    }
    if (s_.is('+')) return s_.advance();
    return true;
  }

  // Appends the record to the end of the list, so list positions follow the order of the text.
  ArbStateBinding* record(uint32_t k) {
    ArbStateBinding* r = arb_state_binding_new(a_);
    if (r) r->key = k;
    return r;
  }
  Param single(ArbStateBinding* r) { return Param{arb_state_binding_position(a_, r), recordElements(r)}; }

  // A named symbol of a declaration (the name must be new).
  ArbSymbol* declare(const Token& name, uint32_t kind, ArbBinding* b) {
    // arb_symbol_create would accept a repeated name and lead the hash to the new symbol, so the
    // check has to come first.
    if (arb_symbol_lookup(a_, name.text)) {
      fail(kArbErrDuplicate, name.at);
      return nullptr;
    }
    ArbSymbol* s = arb_symbol_create(a_, name.text);
    if (!s) {
      nomem();
      return nullptr;
    }
    s->kind = kind;
    s->binding = b;
    // Goes through arb_binding_element_count because the binding's count word can also carry flag
    // bits, which must not end up in the symbol.
    if (b) s->elementCount = arb_binding_element_count(b);
    return s;
  }

  // The anonymous symbol of a binding used in place.
  ArbSymbol* anonymous(uint32_t kind, uint32_t index, uint32_t count) {
    // The name is built from index and kind, so a second use of vertex.normal finds the symbol
    // made by the first. A parameter's index is the position of a record made for this very use,
    // so it skips the lookup and gets a new symbol.
    char* name = arb_binding_name(a_, index, kind);
    if (!name) return nullptr;
    if (kind != kArbSymParameter)
      if (ArbSymbol* s = arb_symbol_lookup(a_, name)) return s;
    ArbSymbol* s = arb_symbol_create(a_, name);
    ArbBinding* b = s ? arb_binding_new(a_, kind, index, count) : nullptr;
    // Without these words arb_binding_mark_element would silently drop the use mark that
    // srcRegister sets next.
    if (!b || !arb_binding_alloc_elements(a_, b)) return nullptr;
    s->kind = kind;
    s->binding = b;
    s->elementCount = count;
    return s;
  }

  // ---- options and statements --------------------------------------------------------
  bool option() {
    Token name;
    if (!s_.advance() || !identifier(&name)) return false;
    if (!s_.expect(';')) return false;
    // The name token was copied before the stream moved on, so the error can point at it although
    // the semicolon has already been read.
    if (!arb_vertex_option(a_, name.text)) return fail(kArbErrUnsupported, name.at);
    return true;
  }

  bool statement() {
    bool ok = false;
    switch (s_.cur().code) {
      case t::ARL: ok = arl(); break;
      case t::ABS: case t::FLR: case t::FRC: case t::LIT: case t::MOV: ok = vector(); break;
      case t::EX2: case t::EXP: case t::LG2: case t::LOG: case t::RCP: case t::RSQ: ok = scalar(); break;
      case t::POW: ok = binaryScalar(); break;
      case t::ADD: case t::DP3: case t::DP3C: case t::DP4: case t::DPH: case t::DST: case t::MAX:
      case t::MIN: case t::MUL: case t::SGE: case t::SLT: case t::SUB: case t::XPD:
        ok = binary();
        break;
      case t::MAD: ok = trinary(); break;
      case t::SWZ: ok = swz(); break;
      case t::ATTRIB: ok = attribStatement(); break;
      case t::PARAM: ok = paramStatement(); break;
      case t::TEMP: ok = tempStatement(); break;
      case t::ADDRESS: ok = addressStatement(); break;
      case t::OUTPUT: ok = outputStatement(); break;
      case t::ALIAS: ok = aliasStatement(); break;
      case t::IDENTIFIER:
        // A label: accepted without effect.
        if (!s_.advance()) return false;
        return s_.expect(':');
      default: return s_.syntaxError();
    }
    // The productions stop in front of the semicolon, which is taken here for all of them. Labels
    // return earlier because they end with a colon.
    return ok && s_.expect(';');
  }

  // ---- instructions ------------------------------------------------------------------
  static uint32_t opcodeOf(int32_t code) {
    switch (code) {
      case t::ABS: return kArbOpAbs;
      case t::FLR: return kArbOpFlr;
      case t::FRC: return kArbOpFrc;
      case t::LIT: return kArbOpLit;
      case t::MOV: return kArbOpMov;
      case t::EX2: return kArbOpEx2;
      case t::EXP: return kArbOpExp;
      case t::LG2: return kArbOpLg2;
      case t::LOG: return kArbOpLog;
      case t::RCP: return kArbOpRcp;
      case t::RSQ: return kArbOpRsq;
      case t::POW: return kArbOpPow;
      case t::ADD: return kArbOpAdd;
      // DP3C is the same operation as DP3; what sets it apart is the ccFlag and the extra step in
      // binary().
      case t::DP3: case t::DP3C: return kArbOpDp3;
      case t::DP4: return kArbOpDp4;
      case t::DPH: return kArbOpDph;
      case t::DST: return kArbOpDst;
      case t::MAX: return kArbOpMax;
      case t::MIN: return kArbOpMin;
      case t::MUL: return kArbOpMul;
      case t::SGE: return kArbOpSge;
      case t::SLT: return kArbOpSlt;
      case t::SUB: return kArbOpSub;
      case t::XPD: return kArbOpXpd;
      case t::MAD: return kArbOpMad;
      default: return kArbOpSwz;
    }
  }

  // at is where the operand starts, so that an error found after the operand has been read can
  // still point at it.
  struct Src {
    ArbSrcOperand* op = nullptr;
    Where at;
  };

  // Appends the instruction with its prepared sources.
  ArbInstruction* emit(uint32_t opcode, ArbDstOperand* dst, Src* srcs, uint32_t n, Src* predicate = nullptr) {
    // Sources are prepared before the instruction is appended, so one that cannot be prepared
    // fails without leaving the instruction behind. Preparation may return another operand, which
    // is why the result is stored back.
    for (uint32_t i = 0; i < n; ++i) {
      ArbSrcOperand* p = arb_prepare_relative_source(a_, srcs[i].op);
      if (!p) {
        fail(kArbErrUnsupported, srcs[i].at);
        return nullptr;
      }
      srcs[i].op = p;
    }
    ArbInstruction* i = arb_instruction_append(a_, opcode);
    if (!i) {
      nomem();
      return nullptr;
    }
    i->dst = dst;
    i->sourceCount = n;
    for (uint32_t k = 0; k < n; ++k) i->sources[k] = srcs[k].op;
    // The predicate stands outside sources[] and is not counted in sourceCount.
    if (predicate) i->predicate = predicate->op;
    return i;
  }

  // After the destination come either a comma and the source, or a predicate in parentheses, a
  // comma and the source, as in MOV r (p.x), v. The opcode is read first because the advance
  // replaces the current token.
  bool vector() {
    const uint32_t opcode = opcodeOf(s_.cur().code);
    if (!s_.advance()) return false;
    arb_begin_instruction(a_);
    ArbDstOperand* dst = nullptr;
    if (!maskedDst(&dst)) return false;
    Src src[1], predicate;
    if (s_.is('(')) {
      if (!s_.advance() || !swizzleSrc(&predicate) || !s_.expect(')') || !s_.expect(',') ||
          !swizzleSrc(&src[0]))
        return false;
      return emit(opcode, dst, src, 1, &predicate) != nullptr;
    }
    if (!s_.expect(',') || !swizzleSrc(&src[0])) return false;
    return emit(opcode, dst, src, 1) != nullptr;
  }

  // Differs from vector() in that it has no predicate form and its source must name a single
  // component.
  bool scalar() {
    const uint32_t opcode = opcodeOf(s_.cur().code);
    if (!s_.advance()) return false;
    arb_begin_instruction(a_);
    ArbDstOperand* dst = nullptr;
    Src src[1];
    if (!maskedDst(&dst) || !s_.expect(',') || !scalarSrc(&src[0])) return false;
    return emit(opcode, dst, src, 1) != nullptr;
  }

  bool binaryScalar() {
    if (!s_.advance()) return false;
    arb_begin_instruction(a_);
    ArbDstOperand* dst = nullptr;
    Src src[2];
    if (!maskedDst(&dst) || !s_.expect(',') || !scalarSrc(&src[0]) || !s_.expect(',') ||
        !scalarSrc(&src[1]))
      return false;
    return emit(kArbOpPow, dst, src, 2) != nullptr;
  }

  bool binary() {
    const int32_t code = s_.cur().code;
    if (!s_.advance()) return false;
    arb_begin_instruction(a_);
    ArbDstOperand* dst = nullptr;
    Src src[2];
    if (!maskedDst(&dst) || !s_.expect(',') || !swizzleSrc(&src[0]) || !s_.expect(',') ||
        !swizzleSrc(&src[1]))
      return false;
    ArbInstruction* i = emit(opcodeOf(code), dst, src, 2);
    if (!i) return false;
    // For DP3C the dot product is appended as an ordinary instruction first, then flagged and
    // passed on to arb_append_cc_vertex.
    if (code == t::DP3C) {
      i->ccFlag = 1;
      if (!arb_append_cc_vertex(a_, i)) return nomem();
    }
    return true;
  }

  bool trinary() {
    if (!s_.advance()) return false;
    arb_begin_instruction(a_);
    ArbDstOperand* dst = nullptr;
    Src src[3];
    if (!maskedDst(&dst) || !s_.expect(',') || !swizzleSrc(&src[0]) || !s_.expect(',') ||
        !swizzleSrc(&src[1]) || !s_.expect(',') || !swizzleSrc(&src[2]))
      return false;
    return emit(kArbOpMad, dst, src, 3) != nullptr;
  }

  bool swz() {
    if (!s_.advance()) return false;
    arb_begin_instruction(a_);
    ArbDstOperand* dst = nullptr;
    Src src[1];
    if (!maskedDst(&dst) || !s_.expect(',')) return false;
    src[0].at = s_.cur().at;
    if (!srcRegister(&src[0].op)) return false;
    // Reads one selector for each component: 0 to 3 pick x to w, 4 stands for the constant 0, 5
    // for the constant 1, and a minus sign adds 16. So -y is stored as 17 and -1 as 21.
    for (uint32_t c = 0; c < 4; ++c) {
      uint32_t negate = 0;
      if (!s_.expect(',') || !optSign(&negate)) return false;
      const Token sel = s_.cur();
      uint32_t selector = 0;
      if (sel.code == t::INTEGER) {
        // optSign has already taken the sign, so the number itself can only be 0 or 1.
        if (sel.value.integer != 0 && sel.value.integer != 1) return fail(kArbErrSwizzle, sel.at);
        selector = sel.value.integer == 0 ? 4 : 5;
      } else if (sel.code == t::IDENTIFIER) {
        const char* n = sel.text;
        // The test for a zero first character must come before strchr, which would also find the
        // terminator of "xyzw".
        if (n[0] == 0 || n[1] != 0 || !std::strchr("xyzw", n[0])) return fail(kArbErrSwizzle, sel.at);
        selector = uint32_t(std::strchr("xyzw", n[0]) - "xyzw");
      } else {
        return s_.syntaxError();
      }
      src[0].op->swizzle[c] = uint8_t(selector + 16 * negate);
      if (!s_.advance()) return false;
    }
    return emit(kArbOpSwz, dst, src, 1) != nullptr;
  }

  // The source is read before the destination's name is checked, so an error inside the source is
  // reported ahead of an undefined or unsuitable destination.
  bool arl() {
    if (!s_.advance()) return false;
    arb_begin_instruction(a_);
    Token name, suffix;
    if (!identifier(&name) || !s_.expect(t::SWIZZLE, &suffix) || !s_.expect(',')) return false;
    Src src;
    if (!scalarSrc(&src)) return false;
    ArbSymbol* dst = arb_symbol_lookup(a_, name.text);
    if (!dst) return fail(kArbErrUndefined, name.at);
    if (arb_symbol_resolve(dst)->kind != kArbSymAddress) return fail(kArbErrRegisterType, name.at);
    // An address register has a single component in this language, so the suffix must be exactly
    // x.
    if (std::strcmp(suffix.text, "x") != 0) return fail(kArbErrWriteMask, suffix.at);
    ArbSrcOperand* prepared = arb_prepare_relative_source(a_, src.op);
    if (!prepared) return fail(kArbErrUnsupported, src.at);
    return arb_build_address_load(a_, dst, suffix.text, prepared, src.at.offset) == kArbNoError;
  }

  // ---- operands --------------------------------------------------------------------------
  bool maskedDst(ArbDstOperand** out) {
    const Where at = s_.cur().at;
    ArbSymbol* sym = nullptr;
    if (s_.is(t::RESULT)) {
      uint32_t index = 0;
      if (!resultBinding(&index)) return false;
      // Writing the same output in place twice shares one symbol, found again through the name
      // that anonymous() builds.
      if (!(sym = anonymous(kArbSymOutput, index, 1))) return nomem();
    } else {
      Token name;
      if (!identifier(&name)) return false;
      sym = arb_symbol_lookup(a_, name.text);
      if (!sym) return fail(kArbErrUndefined, name.at);
      // The name may be an alias, so the kind is tested on the resolved symbol, and the operand
      // below is made on it too. Only temporaries and outputs can be written.
      const uint32_t kind = arb_symbol_resolve(sym)->kind;
      if (kind != kArbSymTemporary && kind != kArbSymOutput) return fail(kArbErrRegisterType, name.at);
    }
    // Without a suffix all four components are written.
    uint32_t mask = 15;
    if (s_.is(t::SWIZZLE)) {
      const Token suffix = s_.cur();
      if (!arb_parse_write_mask(suffix.text, &mask)) return fail(kArbErrWriteMask, suffix.at);
      if (!s_.advance()) return false;
    }
    (void)at;
    ArbDstOperand* d = arb_dst_operand_new(a_, arb_symbol_resolve(sym), 0);
    if (!d) return nomem();
    d->writeMask = mask;
    *out = d;
    return true;
  }

  // Reads an optional sign, the register and an optional suffix. Without a suffix the operand
  // keeps the swizzle that arb_src_operand_new gave it.
  bool swizzleSrc(Src* out) {
    out->at = s_.cur().at;
    uint32_t negate = 0;
    if (!optSign(&negate) || !srcRegister(&out->op)) return false;
    if (s_.is(t::SWIZZLE)) {
      const Token suffix = s_.cur();
      if (!arb_parse_swizzle(suffix.text, out->op->swizzle)) return fail(kArbErrSwizzle, suffix.at);
      if (!s_.advance()) return false;
    }
    out->op->negate = negate;
    return true;
  }

  // Here the suffix is required and names one component. It is copied to all four swizzle entries,
  // so reading any of them gives the same component, and kept in component as well.
  bool scalarSrc(Src* out) {
    out->at = s_.cur().at;
    uint32_t negate = 0;
    if (!optSign(&negate) || !srcRegister(&out->op)) return false;
    Token suffix;
    if (!s_.expect(t::SWIZZLE, &suffix)) return false;
    uint8_t c = 0;
    if (!arb_parse_scalar_suffix(suffix.text, &c)) return fail(kArbErrScalarSuffix, suffix.at);
    for (uint8_t& x : out->op->swizzle) x = c;
    out->op->component = c;
    out->op->negate = negate;
    return true;
  }

  // Takes vertex.*, a name or a parameter written in place, and marks the element it reads in the
  // binding. These marks are what arb_binding_element_used reports later.
  bool srcRegister(ArbSrcOperand** out) {
    if (s_.is(t::VERTEX)) {
      uint32_t slot = 0;
      if (!attribBinding(&slot)) return false;
      ArbSymbol* sym = anonymous(kArbSymAttribute, slot, 1);
      if (!sym) return nomem();
      arb_binding_mark_element(sym->binding, 0);
      // A null operand falls through to nomem(), which reports the shortage and supplies the
      // failing result.
      return (*out = arb_src_operand_new(a_, sym, 0)) != nullptr || nomem();
    }
    if (s_.is(t::IDENTIFIER)) {
      Token name;
      if (!identifier(&name)) return false;
      ArbSymbol* sym = arb_symbol_lookup(a_, name.text);
      // sym may still be null here; arrayElement checks it once the index has been read.
      if (s_.is('[')) return arrayElement(name, sym, out);
      if (!sym) return fail(kArbErrUndefined, name.at);
      ArbSymbol* real = arb_symbol_resolve(sym);
      // The bare name of a parameter array is rejected, even when the array has one element,
      // because the element has to be chosen by an index. The kind test also keeps outputs and
      // address registers from being read as sources.
      const bool array = real->binding && (real->binding->count & kArbBindingBracketed);
      if ((real->kind != kArbSymAttribute && real->kind != kArbSymTemporary && real->kind != kArbSymParameter) ||
          (real->kind == kArbSymParameter && array))
        return fail(kArbErrRegisterType, name.at);
      if (real->binding) arb_binding_mark_element(real->binding, 0);
      return (*out = arb_src_operand_new(a_, real, 0)) != nullptr || nomem();
    }
    // A parameter used in place.
    Param p;
    // Ranges and whole matrices are not admitted in place, so one element is enough for the
    // anonymous symbol. The record's list position becomes its index.
    if (!paramSingle(&p, true)) return false;
    ArbSymbol* sym = anonymous(kArbSymParameter, uint32_t(p.position), 1);
    if (!sym) return nomem();
    arb_binding_mark_element(sym->binding, 0);
    return (*out = arb_src_operand_new(a_, sym, 0)) != nullptr || nomem();
  }

  // identifier '[' array_index ']': the index is read (with the checks of
  // its own productions) before the name's checks at the end.
  bool arrayElement(const Token& name, ArbSymbol* sym, ArbSrcOperand** out) {
    if (!s_.advance()) return false;  // '['
    const Where indexAt = s_.cur().at;
    int32_t n = 0, offset = 0;
    ArbSymbol* as = nullptr;
    if (s_.is(t::INTEGER)) {
      if (!integer(&n) || !s_.expect(']')) return false;
    } else {
      // address_component [+|- INTEGER]
      Token addr, suffix;
      if (!identifier(&addr) || !s_.expect(t::SWIZZLE, &suffix)) return false;
      as = arb_symbol_lookup(a_, addr.text);
      if (!as) return fail(kArbErrUndefined, addr.at);
      as = arb_symbol_resolve(as);
      // For an address register A, the suffix of A.y fails here as a register type error, while
      // A.xy passes this test and fails the next one as a bad scalar suffix.
      if (as->kind != kArbSymAddress || suffix.text[0] != 'x') return fail(kArbErrRegisterType, addr.at);
      if (suffix.text[1] != 0) return fail(kArbErrScalarSuffix, suffix.at);
      if (s_.is('+') || s_.is('-')) {
        const bool minus = s_.is('-');
        Where at;
        if (!s_.advance() || !integer(&offset, &at)) return false;
        // The limit depends on the sign so that the signed offset ends up between -64 and 63. The
        // number is checked before it is negated.
        if (offset < 0 || offset > (minus ? 64 : 63)) return fail(kArbErrIndexRange, at);
        if (minus) offset = -offset;
      }
      if (!s_.expect(']')) return false;
    }
    if (!sym) return fail(kArbErrUndefined, name.at);
    ArbSymbol* real = arb_symbol_resolve(sym);
    // Only a parameter declared with brackets can be indexed; a single parameter fails here.
    if (real->kind != kArbSymParameter || !real->binding || !(real->binding->count & kArbBindingBracketed))
      return fail(kArbErrRegisterType, name.at);
    ArbBinding* b = real->binding;
    if (!as) {
      // An array of 8 accepts 0 to 7. The error points at the index, not at the array's name.
      if (n < 0 || uint32_t(n) >= arb_binding_element_count(b)) return fail(kArbErrArrayNotInitialized, indexAt);
      arb_binding_mark_element(b, uint32_t(n));
      return (*out = arb_src_operand_new(a_, real, n)) != nullptr || nomem();
    }
    // The index is known only when the program runs, so the whole binding is flagged, and
    // arb_binding_element_used then answers true for each element. The flag shares a word with the
    // count, which is why readers mask it.
    b->count |= kArbBindingRelative;
    ArbSrcOperand* address = arb_src_operand_new(a_, as, 0);
    // A null from one step is carried on to o, so the single test below covers all three
    // allocations.
    ArbRelativeAddress* rel = address ? arb_relative_new(a_, address, offset) : nullptr;
    ArbSrcOperand* o = rel ? arb_src_operand_new(a_, real, 0) : nullptr;
    if (!o) return nomem();
    // Selects x in all four places, the one component an address register has.
    for (uint8_t& x : address->swizzle) x = 0;
    o->relative = rel;
    *out = o;
    return true;
  }

  // ---- attribute and result bindings -------------------------------------------------------
  bool markSlot(uint32_t slot, bool generic, const Where& at) {
    uint32_t& m = a_->parse->parser.attributeSlots[slot];
    if (m == (generic ? 1u : 2u)) return fail(kArbErrAttributeMix, at);
    m = generic ? 2 : 1;
    return true;
  }

  // Without brackets the index is 0 and no token is consumed. The range is tested after the
  // closing bracket, so a missing bracket is reported ahead of a number out of range.
  bool optUnitIndex(int32_t* n, int32_t max) {
    *n = 0;
    if (!s_.is('[')) return true;
    Where at;
    return s_.advance() && integer(n, &at) && s_.expect(']') && within(*n, max, at);
  }

  // Turns vertex.* into a slot number: named inputs lie in 0 to 15 and attrib[n] is 16 + n, so
  // attrib[3] is slot 19. Position, normal and fogcoord leave the switch with their token still
  // current and share the advance at the end; the other cases consume their own tokens and return.
  bool attribBinding(uint32_t* slot) {
    const Where at = s_.cur().at;
    if (!s_.expect(t::VERTEX) || !s_.expect('.')) return false;
    const int32_t code = s_.cur().code;
    switch (code) {
      case t::POSITION: *slot = 0; break;
      case t::NORMAL: *slot = 2; break;
      case t::FOGCOORD: *slot = 5; break;
      // weight and weight[0] both mean slot 1. The range is tested first, so index 5 is reported
      // as unsupported and index 2 as not a multiple of 4.
      case t::WEIGHT: {
        if (!s_.advance()) return false;
        if (s_.is('[')) {
          int32_t n = 0;
          Where nat;
          if (!s_.advance() || !integer(&n, &nat) || !s_.expect(']')) return false;
          if (n < 0 || n > 3) return fail(kArbErrUnsupported, nat);
          if (n != 0) return fail(kArbErrNotMultipleOf4, nat);
        }
        *slot = 1;
        return markSlot(1, false, at);
      }
      case t::COLOR: {
        if (!s_.advance()) return false;
        *slot = 3;
        if (s_.is('.')) {
          if (!s_.advance()) return false;
          if (s_.is(t::PRIMARY)) *slot = 3;
          else if (s_.is(t::SECONDARY)) *slot = 4;
          else return s_.syntaxError();
          if (!s_.advance()) return false;
        }
        return markSlot(*slot, false, at);
      }
      case t::TEXCOORD: {
        int32_t n = 0;
        if (!s_.advance() || !optUnitIndex(&n, 7)) return false;
        *slot = 8 + uint32_t(n);
        return markSlot(*slot, false, at);
      }
      // Reads the whole binding before refusing it, so a syntax error in the brackets is reported
      // as such, and the refusal points at the matrixindex token.
      case t::MATRIXINDEX: {
        const Where mat = s_.cur().at;
        int32_t n = 0;
        if (!s_.advance() || !s_.expect('[') || !integer(&n) || !s_.expect(']')) return false;
        return fail(kArbErrUnsupported, mat);
      }
      case t::ATTRIB: {
        int32_t n = 0;
        Where nat;
        if (!s_.advance() || !s_.expect('[') || !integer(&n, &nat) || !s_.expect(']') || !within(n, 15, nat))
          return false;
        *slot = 16 + uint32_t(n);
        return markSlot(*slot, true, at);
      }
      default: return s_.syntaxError();
    }
    if (!s_.advance()) return false;
    return markSlot(*slot, false, at);
  }

  bool face(uint32_t* f) {
    if (s_.is(t::FRONT)) *f = 0;
    else if (s_.is(t::BACK)) *f = 1;
    else return s_.syntaxError();
    return s_.advance();
  }
  bool colorKind(uint32_t* k) {
    if (s_.is(t::PRIMARY)) *k = 0;
    else if (s_.is(t::SECONDARY)) *k = 1;
    else return s_.syntaxError();
    return s_.advance();
  }

  // Turns result.* into an output number: position 0, colours 1 to 4, fogcoord 5, pointsize 6, and
  // texcoord[n] 7 + n, up to 14.
  bool resultBinding(uint32_t* index) {
    if (!s_.expect(t::RESULT) || !s_.expect('.')) return false;
    switch (s_.cur().code) {
      case t::POSITION: *index = 0; return s_.advance();
      case t::FOGCOORD: *index = 5; return s_.advance();
      case t::POINTSIZE: *index = 6; return s_.advance();
      case t::TEXCOORD: {
        int32_t n = 0;
        if (!s_.advance() || !optUnitIndex(&n, 7)) return false;
        *index = 7 + uint32_t(n);
        return true;
      }
      // The number is 1 + 2 * face + kind, with front and primary as the defaults: result.color is
      // 1 and result.color.back.secondary is 1 + 2 + 1 = 4.
      case t::COLOR: {
        if (!s_.advance()) return false;
        *index = 1;
        if (!s_.is('.')) return true;
        if (!s_.advance()) return false;
        if (s_.is(t::FRONT) || s_.is(t::BACK)) {
          uint32_t f = 0;
          if (!face(&f)) return false;
          *index = 1 + 2 * f;
          if (!s_.is('.')) return true;
          uint32_t k = 0;
          if (!s_.advance() || !colorKind(&k)) return false;
          *index += k;
          return true;
        }
        uint32_t k = 0;
        if (!colorKind(&k)) return false;
        *index = 1 + k;
        return true;
      }
      default: return s_.syntaxError();
    }
  }

  // ---- parameter bindings ---------------------------------------------------------------------
  bool signedNumber(float* v) {
    uint32_t negate = 0;
    if (!optSign(&negate)) return false;
    if (s_.is(t::FLOAT)) *v = s_.cur().value.number;
    else if (s_.is(t::INTEGER)) *v = float(s_.cur().value.integer);
    else return s_.syntaxError();
    if (negate) *v = -*v;
    return s_.advance();
  }

  bool constant(Param* out) {
    float v[4] = {0, 0, 0, 0};
    if (s_.is('{')) {
      if (!s_.advance() || !signedNumber(&v[0])) return false;
      // Stops after four numbers. A fifth leaves a comma where the closing brace is expected and
      // so becomes a syntax error.
      for (uint32_t n = 1; n < 4 && s_.is(','); ++n)
        if (!s_.advance() || !signedNumber(&v[n])) return false;
      if (!s_.expect('}')) return false;
    } else {
      if (!signedNumber(&v[0])) return false;
      // A bare number fills all four components: 2 becomes (2, 2, 2, 2).
      v[1] = v[2] = v[3] = v[0];
    }
    ArbStateBinding* r = record(0);
    if (!r) return nomem();
    std::memcpy(r->literal, v, sizeof v);
    *out = single(r);
    return true;
  }

  // Reads the matrix name with its index and fills the record in as the whole plain matrix, rows 0
  // to 3. matrixRows runs next and may narrow the rows or change the modifier.
  bool matrixName(ArbStateBinding* r) {
    uint32_t l3 = 0;
    int32_t index = 0;
    bool indexed = false;
    switch (s_.cur().code) {
      case t::MODELVIEW:
        l3 = arbkey::kModelview;
        indexed = true;
        if (!s_.advance()) return false;
        // The index may be left out here and for texture, and is then 0. Palette and program
        // matrices require it.
        if (s_.is('[')) {
          Where at;
          if (!s_.advance() || !integer(&index, &at) || !s_.expect(']') || !within(index, 254, at)) return false;
        }
        break;
      case t::PROJECTION: l3 = arbkey::kProjection; if (!s_.advance()) return false; break;
      case t::MVP: l3 = arbkey::kMvp; if (!s_.advance()) return false; break;
      case t::TEXTURE:
        l3 = arbkey::kTexture;
        indexed = true;
        if (!s_.advance() || !optUnitIndex(&index, 7)) return false;
        break;
      case t::PALETTE:
        l3 = arbkey::kPalette;
        indexed = true;
        {
          Where at;
          if (!s_.advance() || !s_.expect('[') || !integer(&index, &at) || !s_.expect(']') || !within(index, 7, at))
            return false;
        }
        break;
      case t::PROGRAM:
        l3 = arbkey::kProgramMatrix;
        indexed = true;
        {
          Where at;
          if (!s_.advance() || !s_.expect('[') || !integer(&index, &at) || !s_.expect(']') || !within(index, 31, at))
            return false;
        }
        break;
      default: return s_.syntaxError();
    }
    r->key = key(arbkey::kState, arbkey::kMatrix, l3, arbkey::kPlain, arbkey::kRow);
    if (indexed) {
      // Levels count from 0, so 2 ties the index to the third code of the key, the matrix name.
      // The rows below belong to level 4, the fifth code.
      r->state.indexLevel = 2;
      r->state.index = index;
    }
    r->state.rangeLevel = 4;
    r->state.lower = 0;
    r->state.upper = 3;
    return true;
  }

  // Clears the eight bits of the fourth code before setting them, since matrixName has already put
  // kPlain there.
  static void setL4(ArbStateBinding* r, uint32_t l4) { r->key = (r->key & ~(0xFFu << 20)) | l4 << 20; }

  // After "state.matrix.name": ".row[a]", ".row[a..b]" (multiple only),
  // ".modifier" with either, or nothing (multiple only: all four rows).
  bool matrixRows(ArbStateBinding* r, bool multiple) {
    // A single parameter has to name one row. Leaving the rows out is admitted only for array
    // items, where rows 0 to 3 from matrixName then stay in force.
    if (!s_.is('.')) {
      if (!multiple) return s_.syntaxError();
      return true;
    }
    if (!s_.advance()) return false;
    if (s_.is(t::INVERSE) || s_.is(t::TRANSPOSE) || s_.is(t::INVTRANS)) {
      setL4(r, s_.is(t::INVERSE) ? arbkey::kInverse : s_.is(t::TRANSPOSE) ? arbkey::kTranspose : arbkey::kInvTrans);
      if (!s_.advance()) return false;
      if (!s_.is('.')) {
        if (!multiple) return s_.syntaxError();
        return true;
      }
      if (!s_.advance()) return false;
    }
    if (!s_.expect(t::ROW) || !s_.expect('[')) return false;
    int32_t lo = 0, hi = 0;
    Where at = s_.cur().at;
    if (!bounded(&lo, 3)) return false;
    hi = lo;
    // Without multiple the two dots are not consumed, so the check for the closing bracket fails
    // on them. row[1..2] gives lower 1 and upper 2, two elements; row[2] gives 2 and 2, one
    // element.
    if (multiple && s_.is(t::DOT_DOT)) {
      if (!s_.advance() || !bounded(&hi, 3)) return false;
      if (lo > hi) return fail(kArbErrRangeOrder, at);
    }
    if (!s_.expect(']')) return false;
    r->state.lower = lo;
    r->state.upper = hi;
    return true;
  }

  bool lightNumber(int32_t* n) { return bounded(n, 7); }

  // state.*: one record. `multiple` admits the matrix forms of several rows.
  bool stateItem(Param* out, bool multiple) {
    if (!s_.expect(t::STATE) || !s_.expect('.')) return false;
    ArbStateBinding* r = nullptr;
    auto prop = [&](uint32_t* v) {
      switch (s_.cur().code) {
        case t::AMBIENT: *v = arbkey::kAmbient; break;
        case t::DIFFUSE: *v = arbkey::kDiffuse; break;
        case t::SPECULAR: *v = arbkey::kSpecular; break;
        default: return s_.syntaxError();
      }
      return s_.advance();
    };
    switch (s_.cur().code) {
      case t::MATERIAL: {
        if (!s_.advance() || !s_.expect('.')) return false;
        // A material without a face means the front one. The lightprod and scenecolor forms below
        // use the same default.
        uint32_t f = arbkey::kFront;
        if (s_.is(t::FRONT) || s_.is(t::BACK)) {
          f = s_.is(t::BACK) ? arbkey::kBack : arbkey::kFront;
          if (!s_.advance() || !s_.expect('.')) return false;
        }
        uint32_t p = 0;
        switch (s_.cur().code) {
          case t::AMBIENT: p = arbkey::kAmbient; break;
          case t::DIFFUSE: p = arbkey::kDiffuse; break;
          case t::SPECULAR: p = arbkey::kSpecular; break;
          case t::EMISSION: p = arbkey::kEmission; break;
          case t::SHININESS: p = arbkey::kShininess; break;
          default: return s_.syntaxError();
        }
        // The two failures need different handling: a failed advance has already reported its
        // error, so the shortage is reported only while the stream has not failed.
        if (!s_.advance() || !(r = record(key(arbkey::kState, arbkey::kMaterial, f, p)))) return !s_.failed() && nomem();
        break;
      }
      case t::LIGHT: {
        int32_t n = 0;
        if (!s_.advance() || !s_.expect('[') || !lightNumber(&n) || !s_.expect(']') || !s_.expect('.')) return false;
        uint32_t p = 0, l4 = 0;
        switch (s_.cur().code) {
          case t::AMBIENT: p = arbkey::kAmbient; break;
          case t::DIFFUSE: p = arbkey::kDiffuse; break;
          case t::SPECULAR: p = arbkey::kSpecular; break;
          case t::POSITION: p = arbkey::kPosition; break;
          case t::ATTENUATION: p = arbkey::kAttenuation; break;
          case t::HALF: p = arbkey::kHalf; break;
          // spot is accepted only as spot.direction and takes two codes, one on the third level
          // and one on the fourth.
          case t::SPOT:
            if (!s_.advance() || !s_.expect('.')) return false;
            if (!s_.is(t::DIRECTION)) return s_.syntaxError();
            p = arbkey::kSpot;
            l4 = arbkey::kDirection;
            break;
          default: return s_.syntaxError();
        }
        if (!s_.advance()) return false;
        if (!(r = record(key(arbkey::kState, arbkey::kLight, p, l4)))) return nomem();
        // Level 1 ties the number to the second code of the key, the light itself.
        r->state.indexLevel = 1;
        r->state.index = n;
        break;
      }
      case t::LIGHTMODEL: {
        if (!s_.advance() || !s_.expect('.')) return false;
        uint32_t l3 = 0, l4 = 0;
        if (s_.is(t::AMBIENT)) {
          l3 = arbkey::kAmbient;
        } else if (s_.is(t::SCENECOLOR)) {
          l3 = arbkey::kFront;
          l4 = arbkey::kSceneColor;
        } else if (s_.is(t::FRONT) || s_.is(t::BACK)) {
          l3 = s_.is(t::BACK) ? arbkey::kBack : arbkey::kFront;
          if (!s_.advance() || !s_.expect('.')) return false;
          if (!s_.is(t::SCENECOLOR)) return s_.syntaxError();
          l4 = arbkey::kSceneColor;
        } else {
          return s_.syntaxError();
        }
        if (!s_.advance()) return false;
        if (!(r = record(key(arbkey::kState, arbkey::kLightModel, l3, l4)))) return nomem();
        break;
      }
      case t::LIGHTPROD: {
        int32_t n = 0;
        if (!s_.advance() || !s_.expect('[') || !lightNumber(&n) || !s_.expect(']') || !s_.expect('.')) return false;
        uint32_t f = arbkey::kFront, p = 0;
        if (s_.is(t::FRONT) || s_.is(t::BACK)) {
          f = s_.is(t::BACK) ? arbkey::kBack : arbkey::kFront;
          if (!s_.advance() || !s_.expect('.')) return false;
        }
        if (!prop(&p)) return false;
        if (!(r = record(key(arbkey::kState, arbkey::kLightProd, f, p)))) return nomem();
        r->state.indexLevel = 1;
        r->state.index = n;
        break;
      }
      case t::TEXGEN: {
        int32_t n = 0;
        if (!s_.advance() || !optUnitIndex(&n, 7) || !s_.expect('.')) return false;
        uint32_t l3 = 0;
        if (s_.is(t::EYE)) l3 = arbkey::kEye;
        else if (s_.is(t::OBJECT)) l3 = arbkey::kObject;
        else return s_.syntaxError();
        Token suffix;
        if (!s_.advance() || !s_.expect(t::SWIZZLE, &suffix)) return false;
        const char* c = suffix.text;
        static constexpr const char kCoords[] = "strq";
        if (c[0] == 0 || c[1] != 0 || !std::strchr(kCoords, c[0])) return fail(kArbErrSwizzle, suffix.at);
        // Relies on the codes from kS on being consecutive in the order s, t, r, q: suffix r gives
        // kS + 2.
        const uint32_t l4 = arbkey::kS + uint32_t(std::strchr(kCoords, c[0]) - kCoords);
        if (!(r = record(key(arbkey::kState, arbkey::kTexGen, l3, l4)))) return nomem();
        r->state.indexLevel = 1;
        r->state.index = n;
        break;
      }
      case t::FOG: {
        if (!s_.advance() || !s_.expect('.')) return false;
        uint32_t l3 = 0;
        if (s_.is(t::COLOR)) l3 = arbkey::kColor;
        else if (s_.is(t::PARAMS)) l3 = arbkey::kParams;
        else return s_.syntaxError();
        if (!s_.advance()) return false;
        if (!(r = record(key(arbkey::kState, arbkey::kFog, l3)))) return nomem();
        break;
      }
      case t::CLIP: {
        int32_t n = 0;
        Where nat;
        // The number is tested last, after plane has been read, so a syntax error there is
        // reported ahead of an index out of range.
        if (!s_.advance() || !s_.expect('[') || !integer(&n, &nat) || !s_.expect(']') || !s_.expect('.') ||
            !s_.expect(t::PLANE) || !within(n, 31, nat))
          return false;
        if (!(r = record(key(arbkey::kState, arbkey::kClip, arbkey::kPlane)))) return nomem();
        r->state.indexLevel = 1;
        r->state.index = n;
        break;
      }
      case t::POINT: {
        if (!s_.advance() || !s_.expect('.')) return false;
        uint32_t l3 = 0;
        if (s_.is(t::SIZE)) l3 = arbkey::kSize;
        else if (s_.is(t::ATTENUATION)) l3 = arbkey::kAttenuation;
        else return s_.syntaxError();
        if (!s_.advance()) return false;
        if (!(r = record(key(arbkey::kState, arbkey::kPoint, l3)))) return nomem();
        break;
      }
      case t::MATRIX: {
        if (!s_.advance() || !s_.expect('.')) return false;
        // Unlike the other items, the record is made before the rest of the text is read, because
        // matrixName and matrixRows write straight into it.
        if (!(r = record(key(arbkey::kState, arbkey::kMatrix)))) return nomem();
        if (!matrixName(r) || !matrixRows(r, multiple)) return false;
        break;
      }
      default: return s_.syntaxError();
    }
    *out = single(r);
    return true;
  }

  // program.env[i] / program.local[i], with a..b when `multiple`.
  bool programItem(Param* out, bool multiple) {
    if (!s_.expect(t::PROGRAM) || !s_.expect('.')) return false;
    uint32_t l2 = 0;
    if (s_.is(t::ENV)) l2 = arbkey::kEnv;
    else if (s_.is(t::LOCAL)) l2 = arbkey::kLocal;
    else return s_.syntaxError();
    if (!s_.advance() || !s_.expect('[')) return false;
    const Where at = s_.cur().at;
    int32_t lo = 0, hi = 0;
    if (!bounded(&lo, 255)) return false;
    hi = lo;
    if (multiple && s_.is(t::DOT_DOT)) {
      if (!s_.advance() || !bounded(&hi, 255)) return false;
      // The order is checked before the record is made, because the element count is upper - lower
      // + 1 in unsigned arithmetic and reversed ends would give a wrong or huge count.
      if (lo > hi) return fail(kArbErrRangeOrder, at);
    }
    if (!s_.expect(']')) return false;
    ArbStateBinding* r = record(key(arbkey::kProgram, l2));
    if (!r) return nomem();
    // The range is set for a single index too, with both ends equal: env[5] counts 1 element and
    // env[4..7] counts 4, in one record either way.
    r->state.rangeLevel = 1;
    r->state.lower = lo;
    r->state.upper = hi;
    *out = single(r);
    return true;
  }

  // param_single_init / param_single_use (constants as items or uses).
  bool paramSingle(Param* out, bool use) {
    (void)use;
    // Passes false for multiple, so the item covers one matrix row, one program parameter or one
    // constant, and its count is 1.
    switch (s_.cur().code) {
      case t::STATE: return stateItem(out, false);
      case t::PROGRAM: return programItem(out, false);
      case '{': case '-': case '+': case t::INTEGER: case t::FLOAT: return constant(out);
      default: return s_.syntaxError();
    }
  }

  // Accepts the same items as paramSingle, but a matrix may give several rows and a program
  // parameter a range, so one item can add more than one element to the array.
  bool paramMultiple(Param* out) {
    switch (s_.cur().code) {
      case t::STATE: return stateItem(out, true);
      case t::PROGRAM: return programItem(out, true);
      case '{': case '-': case '+': case t::INTEGER: case t::FLOAT: return constant(out);
      default: return s_.syntaxError();
    }
  }

  // ---- declarations -----------------------------------------------------------------------------
  bool attribStatement() {
    Token name;
    if (!s_.advance() || !identifier(&name) || !s_.expect('=')) return false;
    uint32_t slot = 0;
    // The binding is read before declare() looks at the name, so an error in the binding is
    // reported ahead of a duplicate name.
    if (!attribBinding(&slot)) return false;
    ArbBinding* b = arb_binding_new(a_, kArbSymAttribute, slot, 1);
    if (!b || !arb_binding_alloc_elements(a_, b)) return nomem();
    return declare(name, kArbSymAttribute, b) != nullptr;
  }

  bool paramStatement() {
    Token name;
    if (!s_.advance() || !identifier(&name)) return false;
    if (!s_.is('[')) {
      Param p;
      if (!s_.expect('=') || !paramSingle(&p, false)) return false;
      // The binding refers to its record by list position; arb_state_binding_at turns that back
      // into the record.
      ArbBinding* b = arb_binding_new(a_, kArbSymParameter, uint32_t(p.position), p.count);
      if (!b || !arb_binding_alloc_elements(a_, b)) return nomem();
      return declare(name, kArbSymParameter, b) != nullptr;
    }
    if (!s_.advance()) return false;
    int32_t size = 0;
    Where sizeAt = s_.cur().at;
    if (s_.is(t::INTEGER)) {
      if (!integer(&size)) return false;
      // The size is optional and stays 0 when left out, which the comparison further down takes as
      // not given. A written 0 is rejected here.
      if (size < 1 || size > 320) return fail(kArbErrIndexRange, sizeAt);
    }
    if (!s_.expect(']') || !s_.expect('=') || !s_.expect('{')) return false;
    Param first;
    if (!paramMultiple(&first)) return false;
    // Only the position of the first record is kept. That is enough because each item between the
    // braces appends one record to the end of the list, so they lie one after another. An item of
    // 4 program parameters and a whole matrix make 2 records and 4 + 4 = 8 elements.
    uint64_t count = first.count;
    while (s_.is(',')) {
      Param more;
      if (!s_.advance() || !paramMultiple(&more)) return false;
      count += more.count;
    }
    if (!s_.expect('}')) return false;
    // A written size must match exactly, so too many items fail just as too few do.
    if (size && uint64_t(size) != count) return fail(kArbErrArrayTooSmall, sizeAt);
    // The count shares its word with flags such as kArbBindingBracketed, so it has to fit under
    // the mask before the flag is added.
    if (count > kArbBindingCountMask) return fail(kArbErrIndexRange, sizeAt);
    ArbBinding* b = arb_binding_new(a_, kArbSymParameter, uint32_t(first.position),
                                    uint32_t(count) | kArbBindingBracketed);
    if (!b || !arb_binding_alloc_elements(a_, b)) return nomem();
    return declare(name, kArbSymParameter, b) != nullptr;
  }

  bool tempStatement() {
    if (!s_.advance()) return false;
    ArbParserState& ps = a_->parse->parser;
    ps.declarationMode = 1;
    do {
      if (s_.is(',') && !s_.advance()) return false;
      Token name;
      if (!identifier(&name)) return false;
      // Tested here as well as in declare(), so that a duplicate is reported before the limit is
      // tested or a register number is spent on it.
      if (arb_symbol_lookup(a_, name.text)) return fail(kArbErrDuplicate, name.at);
      // The counter is the next register number. Numbers 0 to 31 are given out and the 33rd
      // temporary fails.
      if (ps.vertexTempCounter > 31) return fail(kArbErrTooManyTemporaries, name.at);
      ArbBinding* b = arb_binding_new(a_, kArbSymTemporary, ps.vertexTempCounter++, 1);
      if (!b || !arb_binding_alloc_elements(a_, b)) return nomem();
      if (!declare(name, kArbSymTemporary, b)) return false;
    } while (s_.is(','));
    ps.declarationMode = 0;
    return true;
  }

  bool addressStatement() {
    if (!s_.advance()) return false;
    ArbParserState& ps = a_->parse->parser;
    ps.declarationMode = 2;
    do {
      if (s_.is(',') && !s_.advance()) return false;
      Token name;
      if (!identifier(&name)) return false;
      if (arb_symbol_lookup(a_, name.text)) return fail(kArbErrDuplicate, name.at);
      // There is one address register, number 0. A second declaration fails here, whether it comes
      // in the same list or in a later statement.
      if (ps.vertexAddressCounter != 0) return fail(kArbErrTooManyAddresses, name.at);
      ArbBinding* b = arb_binding_new(a_, kArbSymAddress, 0, 1);
      if (!b || !arb_binding_alloc_elements(a_, b)) return nomem();
      ++ps.vertexAddressCounter;
      if (!declare(name, kArbSymAddress, b)) return false;
    } while (s_.is(','));
    ps.declarationMode = 0;
    return true;
  }

  bool outputStatement() {
    Token name;
    if (!s_.advance() || !identifier(&name) || !s_.expect('=')) return false;
    uint32_t index = 0;
    if (!resultBinding(&index)) return false;
    // Each declaration gets its own binding, so two names for the same result are separate symbols
    // that share only the output index.
    ArbBinding* b = arb_binding_new(a_, kArbSymOutput, index, 1);
    if (!b || !arb_binding_alloc_elements(a_, b)) return nomem();
    return declare(name, kArbSymOutput, b) != nullptr;
  }

  bool aliasStatement() {
    Token name, target;
    if (!s_.advance() || !identifier(&name) || !s_.expect('=') || !identifier(&target)) return false;
    // The target must already exist and declare() refuses a name that does, so an alias can only
    // point back to an earlier symbol and a chain cannot close into a cycle.
    ArbSymbol* to = arb_symbol_lookup(a_, target.text);
    if (!to) return fail(kArbErrUndefined, target.at);
    // The alias shares the target's binding, so a use mark made through either name lands in the
    // same words. The target may itself be an alias; arb_symbol_resolve follows the chain when the
    // name is used.
    ArbSymbol* s = declare(name, kArbSymAlias, to->binding);
    if (!s) return false;
    s->alias = to;
    return true;
  }

  // Borrowed: the parser does not free it, and what the parser builds stays with the assembler.
  ArbAssembler* a_;
  arbparse::Stream s_;
};

}  // namespace

// Gives 0 when the program was parsed and 1 on an error. The parser object lives for this one
// call, so nothing that outlasts the call may point into it.
int32_t vp_parse(ArbAssembler* a) { return VertexParser(a).run(); }
