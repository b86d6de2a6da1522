// The fragment program grammar and its actions: options, declarations with
// their binding chains and parameter elements, the instructions of the text
// with their operand checks, and the end of the program.
#include <cstring>

#include "arb_parser.h"
#include "arbasm/arb_records.h"
#include "arbasm/arb_scanner.h"

namespace {

using arbparse::Token;
using arbparse::Where;
namespace t = arbfp;

// Packs one index into bits 8 to 15 beside the form flag: single(5) is kSingle | 0x500. Just eight
// bits are kept, so callers check the index against its limit first.
constexpr uint32_t single(uint32_t n) { return arbkey::kSingle | (n & 0xFF) << 8; }
// Equal ends collapse to the single form, so row[2..2] and row[2] yield the same value. Otherwise
// the low end goes to bits 16 to 23 and the high end to bits 24 to 31: range(0, 3) is kRangeForm |
// 0x03000000. The order of the ends is not checked here; matrixRows() and programItem() do that.
constexpr uint32_t range(uint32_t lo, uint32_t hi) {
  return lo == hi ? single(lo) : arbkey::kRangeForm | (lo & 0xFF) << 16 | (hi & 0xFF) << 24;
}

// A binding chain being built, outermost level first.
struct Chain {
  // Entries below n are in use; code[i] is the key of level i and value[i] its packed index, or 0
  // for a level without one.
  uint32_t code[5] = {};
  uint32_t value[5] = {};
  uint32_t n = 0;
  // A sixth level would be dropped silently. The deepest chain built here is a matrix row, with
  // exactly five: state, matrix, matrix name, modifier, row. A grammar rule that nests deeper must
  // enlarge both arrays.
  void add(uint32_t c, uint32_t v = 0) {
    if (n < 5) {
      code[n] = c;
      value[n] = v;
      ++n;
    }
  }
};

// A list of parameter elements.
struct Elements {
  // Either both pointers are null and count is 0, or last is the tail of the chain that starts at
  // first. Keeping the tail lets join() append without walking the list.
  ArbParamElement* first = nullptr;
  ArbParamElement* last = nullptr;
  uint32_t count = 0;
};

// A recursive descent parser with one token of lookahead, s_.cur(). A parsing method consumes its
// construct and leaves the token after it current. The bool methods report an error where it is
// found and return false, so their callers just pass false upwards. Symbols, operands and
// instructions are added to the assembler as the text is read, and a failed parse does not take
// them back.
class FragmentParser {
 public:
  explicit FragmentParser(ArbAssembler* a) : a_(a), s_(a, fp_lex, t::IDENTIFIER, t::SWIZZLE) {}

  // Returns 0 for a complete program and 1 after an error. Options are accepted only ahead of the
  // first statement: a later OPTION falls through statement() to instruction(), which has no row
  // for it and reports a syntax error.
  int32_t run() {
    arb_parser_state_init(a_);
    if (!s_.start("!!ARBfp1.0")) return 1;
    while (s_.is(t::OPTION))
      if (!option()) return 1;
    while (!s_.is(t::END))
      if (!statement()) return 1;
    if (!s_.advance()) return 1;
    // Token code 0 is the end of the input, so any text after END is a syntax error.
    if (!s_.is(0)) return s_.syntaxError(), 1;
    // Finishing waits until the whole text has been accepted, so it works on a complete
    // instruction list.
    if (!arb_finish_fragment_program(a_)) return nomem(), 1;
    return 0;
  }

 private:
  bool fail(int32_t code, const Where& at) { return s_.fail(code, at); }
  bool nomem() { return fail(kArbErrPoolFull, s_.cur().at); }
  bool integer(int32_t* v, Where* at = nullptr) {
    if (!s_.is(t::INTEGER)) return s_.syntaxError();
    *v = s_.cur().value.integer;
    // The position has to be copied before advance() replaces the current token.
    if (at) *at = s_.cur().at;
    return s_.advance();
  }
  // The limit is inclusive: bounded(&n, 7) accepts 0 to 7. The error points at the number itself,
  // although the parser has already moved past it.
  bool bounded(int32_t* v, int32_t max) {
    Where at;
    if (!integer(v, &at)) return false;
    if (*v < 0 || *v > max) return fail(kArbErrIndexRange, at);
    return true;
  }
  // opt_sign: true for a minus sign.
  bool optSign(bool* minus) {
    *minus = false;
    // Without a sign nothing is consumed and the call still succeeds, so callers can use it in
    // front of any operand.
    if (s_.is('-')) {
      *minus = true;
      return s_.advance();
    }
    if (s_.is('+')) return s_.advance();
    return true;
  }

  // Links the levels from the innermost outwards, because each new element takes the one below it
  // as next. For three levels the order is 2, 1, 0, and the outermost element is returned. An
  // empty chain gives null, which callers treat as an allocation failure, so at least one level
  // must have been added.
  ArbBindingElement* build(const Chain& c) {
    ArbBindingElement* next = nullptr;
    for (uint32_t i = c.n; i-- > 0;) {
      next = arb_chain_element(a_, c.code[i], next);
      if (!next) return nullptr;
      // The packed index is stored separately, as arb_chain_element() is given the key and the
      // link but no value.
      next->value = c.value[i];
    }
    return next;
  }

  ArbParamElement* element() {
    return static_cast<ArbParamElement*>(arb_arena_alloc(a_, kArbArenaParamElements));
  }

  // A chain as elements (a ranged level gives one element per index).
  bool chainElements(const Chain& c, Elements* out) {
    ArbBindingElement* chain = build(c);
    ArbParamElement* e = chain ? element() : nullptr;
    if (!e || !arb_expand_range_binding(a_, e, chain)) return nomem();
    *out = Elements{};
    // The expansion may have linked further elements behind e, so the tail and the count are found
    // by walking the list.
    for (ArbParamElement* p = e; p; p = p->next) {
      out->last = p;
      ++out->count;
    }
    out->first = e;
    return true;
  }

  bool literalElements(const float v[4], Elements* out) {
    ArbParamElement* e = element();
    if (!e) return nomem();
    // Form 0 marks an element that holds four literal floats; form 1, set for outputs below, marks
    // one that holds a binding chain.
    e->form = 0;
    std::memcpy(e->literal, v, 16);
    *out = Elements{e, e, 1};
    return true;
  }

  // Moves the elements over by linking them, without copying. The source list shares them
  // afterwards and must not be joined a second time, or the chain would loop. An empty source
  // changes nothing.
  static void join(Elements* list, const Elements& more) {
    if (!more.first) return;
    if (list->last) list->last->next = more.first;
    else list->first = more.first;
    list->last = more.last;
    list->count += more.count;
  }

  // A new symbol of the assembler's own name (a later one replaces it in the table).
  ArbSymbol* anonymous(const char* name, uint32_t kind, const Elements& e) {
    ArbSymbol* s = arb_symbol_create(a_, name);
    if (!s) return nullptr;
    s->kind = kind;
    // Null stands for either failure, creating the symbol or attaching its elements. Nothing is
    // reported here; callers turn null into nomem().
    return arb_symbol_set_elements(a_, s, e.first) ? s : nullptr;
  }

  // new_identifier: the name must not exist.
  bool newIdentifier(ArbSymbol** out, Token* name = nullptr) {
    Token n;
    if (!s_.expect(t::IDENTIFIER, &n)) return false;
    // Options, variables and aliases share one table, so a name used by any of them cannot be
    // declared again, and repeating an OPTION line is reported as a duplicate.
    if (arb_symbol_lookup(a_, n.text)) return fail(kArbErrDuplicate, n.at);
    if (!(*out = arb_symbol_create(a_, n.text))) return nomem();
    if (name) *name = n;
    return true;
  }

  // identifier: an existing symbol; "NE" and "EQ" are made on first use.
  bool identifier(ArbSymbol** out, Token* name) {
    if (!s_.expect(t::IDENTIFIER, name)) return false;
    ArbSymbol* s = arb_symbol_lookup(a_, name->text);
    // These two names need no TEMP line. The lookup comes first, so a program that declared its
    // own NE or EQ gets that symbol. The result may be an alias; callers that need the real symbol
    // resolve it themselves.
    if (!s && (std::strcmp(name->text, "NE") == 0 || std::strcmp(name->text, "EQ") == 0)) {
      s = arb_symbol_create(a_, name->text);
      if (!s || !arb_symbol_set(a_, s, kArbSymKind, kArbSymTemporary)) return nomem();
    }
    if (!s) return fail(kArbErrUndefined, name->at);
    *out = s;
    return true;
  }

  // ---- options and statements -------------------------------------------------------------
  bool option() {
    ArbSymbol* s = nullptr;
    Token name;
    if (!s_.advance() || !newIdentifier(&s, &name) || !s_.expect(';')) return false;
    s->kind = kArbSymOption;
    // The name is checked after the semicolon has been read, so a missing semicolon is reported
    // ahead of an unsupported option.
    if (!arb_fragment_option(a_, name.text)) return fail(kArbErrUnsupported, name.at);
    return true;
  }

  bool statement() {
    bool ok = false;
    switch (s_.cur().code) {
      case t::ATTRIB: ok = attribStatement(); break;
      case t::PARAM: ok = paramStatement(); break;
      case t::SHORT: case t::TEMP: ok = tempStatement(); break;
      case t::OUTPUT: ok = outputStatement(); break;
      case t::ALIAS: ok = aliasStatement(); break;
      // Whatever is not a declaration is tried as an instruction, and instruction() rejects the
      // tokens it does not know.
      default: ok = instruction(); break;
    }
    // The semicolon is consumed here for all statements, so the individual methods must leave it
    // unread.
    return ok && s_.expect(';');
  }

  // ---- instructions ---------------------------------------------------------------------------
  enum Form { kVector, kScalar, kBinaryScalar, kBinary, kTrinary, kSwz, kSample, kKil, kIf, kFlow };
  struct OpInfo {
    // Selects the operand pattern that instruction() parses, independent of the opcode that is
    // stored.
    Form form;
    uint32_t opcode;
    // Copied to the instruction's result modifier, which the emitter places in the destination
    // token.
    uint32_t saturate;
    // Sampling variant: 0 for TEX, 1 for TXP, 2 for TXB. The three share one opcode, and the
    // emitter puts this value into bits 16 to 23 of the head token.
    uint32_t controls;
    // Set for MOVXC and SNERC, which need the extra step of arb_append_cc_fragment() after the
    // instruction has been appended.
    uint32_t cc;
  };

  // A linear search by token code. When no row matches, *o keeps its old contents and the caller
  // reports the syntax error.
  static bool opInfo(int32_t code, OpInfo* o) {
    struct Row {
      int32_t code;
      OpInfo info;
    };
    // A _SAT token has its own row with the same form and opcode and with saturate set to 1. A new
    // mnemonic with a known operand pattern needs just a row here; a new pattern also needs a Form
    // and a case in instruction().
    static constexpr Row kRows[] = {
        {t::ABS, {kVector, kArbOpAbs, 0, 0, 0}}, {t::ABS_SAT, {kVector, kArbOpAbs, 1, 0, 0}},
        {t::FLR, {kVector, kArbOpFlr, 0, 0, 0}}, {t::FLR_SAT, {kVector, kArbOpFlr, 1, 0, 0}},
        {t::FRC, {kVector, kArbOpFrc, 0, 0, 0}}, {t::FRC_SAT, {kVector, kArbOpFrc, 1, 0, 0}},
        {t::LIT, {kVector, kArbOpLit, 0, 0, 0}}, {t::LIT_SAT, {kVector, kArbOpLit, 1, 0, 0}},
        {t::MOV, {kVector, kArbOpMov, 0, 0, 0}}, {t::MOV_SAT, {kVector, kArbOpMov, 1, 0, 0}},
        {t::MOVXC, {kVector, kArbOpMov, 0, 0, 1}},
        {t::COS, {kScalar, kArbOpCos, 0, 0, 0}}, {t::COS_SAT, {kScalar, kArbOpCos, 1, 0, 0}},
        {t::EX2, {kScalar, kArbOpEx2, 0, 0, 0}}, {t::EX2_SAT, {kScalar, kArbOpEx2, 1, 0, 0}},
        {t::LG2, {kScalar, kArbOpLg2, 0, 0, 0}}, {t::LG2_SAT, {kScalar, kArbOpLg2, 1, 0, 0}},
        {t::RCP, {kScalar, kArbOpRcp, 0, 0, 0}}, {t::RCP_SAT, {kScalar, kArbOpRcp, 1, 0, 0}},
        {t::RSQ, {kScalar, kArbOpRsq, 0, 0, 0}}, {t::RSQ_SAT, {kScalar, kArbOpRsq, 1, 0, 0}},
        {t::SIN, {kScalar, kArbOpSin, 0, 0, 0}}, {t::SIN_SAT, {kScalar, kArbOpSin, 1, 0, 0}},
        {t::SCS, {kScalar, kArbOpScs, 0, 0, 0}}, {t::SCS_SAT, {kScalar, kArbOpScs, 1, 0, 0}},
        {t::POW, {kBinaryScalar, kArbOpPow, 0, 0, 0}}, {t::POW_SAT, {kBinaryScalar, kArbOpPow, 1, 0, 0}},
        {t::ADD, {kBinary, kArbOpAdd, 0, 0, 0}}, {t::ADD_SAT, {kBinary, kArbOpAdd, 1, 0, 0}},
        {t::DP3, {kBinary, kArbOpDp3, 0, 0, 0}}, {t::DP3_SAT, {kBinary, kArbOpDp3, 1, 0, 0}},
        {t::DP4, {kBinary, kArbOpDp4, 0, 0, 0}}, {t::DP4_SAT, {kBinary, kArbOpDp4, 1, 0, 0}},
        {t::DPH, {kBinary, kArbOpDph, 0, 0, 0}}, {t::DPH_SAT, {kBinary, kArbOpDph, 1, 0, 0}},
        {t::DST, {kBinary, kArbOpDst, 0, 0, 0}}, {t::DST_SAT, {kBinary, kArbOpDst, 1, 0, 0}},
        {t::MAX, {kBinary, kArbOpMax, 0, 0, 0}}, {t::MAX_SAT, {kBinary, kArbOpMax, 1, 0, 0}},
        {t::MIN, {kBinary, kArbOpMin, 0, 0, 0}}, {t::MIN_SAT, {kBinary, kArbOpMin, 1, 0, 0}},
        {t::MUL, {kBinary, kArbOpMul, 0, 0, 0}}, {t::MUL_SAT, {kBinary, kArbOpMul, 1, 0, 0}},
        {t::SGE, {kBinary, kArbOpSge, 0, 0, 0}}, {t::SGE_SAT, {kBinary, kArbOpSge, 1, 0, 0}},
        {t::SLT, {kBinary, kArbOpSlt, 0, 0, 0}}, {t::SLT_SAT, {kBinary, kArbOpSlt, 1, 0, 0}},
        {t::SNERC, {kBinary, kArbOpSne, 0, 0, 1}}, {t::SGTR, {kBinary, kArbOpSgt, 0, 0, 0}},
        {t::SUB, {kBinary, kArbOpSub, 0, 0, 0}}, {t::SUB_SAT, {kBinary, kArbOpSub, 1, 0, 0}},
        {t::XPD, {kBinary, kArbOpXpd, 0, 0, 0}}, {t::XPD_SAT, {kBinary, kArbOpXpd, 1, 0, 0}},
        {t::CMP, {kTrinary, kArbOpCmp, 0, 0, 0}}, {t::CMP_SAT, {kTrinary, kArbOpCmp, 1, 0, 0}},
        {t::LRP, {kTrinary, kArbOpLrp, 0, 0, 0}}, {t::LRP_SAT, {kTrinary, kArbOpLrp, 1, 0, 0}},
        {t::MAD, {kTrinary, kArbOpMad, 0, 0, 0}}, {t::MAD_SAT, {kTrinary, kArbOpMad, 1, 0, 0}},
        {t::SWZ, {kSwz, kArbOpSwz, 0, 0, 0}}, {t::SWZ_SAT, {kSwz, kArbOpSwz, 1, 0, 0}},
        {t::TEX, {kSample, kArbOpTex, 0, 0, 0}}, {t::TEX_SAT, {kSample, kArbOpTex, 1, 0, 0}},
        {t::TXP, {kSample, kArbOpTex, 0, 1, 0}}, {t::TXP_SAT, {kSample, kArbOpTex, 1, 1, 0}},
        {t::TXB, {kSample, kArbOpTex, 0, 2, 0}}, {t::TXB_SAT, {kSample, kArbOpTex, 1, 2, 0}},
        {t::KIL, {kKil, kArbOpKil, 0, 0, 0}}, {t::IF, {kIf, kArbOpIf, 0, 0, 0}},
        {t::ELSE, {kFlow, kArbOpElse, 0, 0, 0}}, {t::ENDIF, {kFlow, kArbOpEndif, 0, 0, 0}},
    };
    for (const Row& r : kRows)
      if (r.code == code) {
        *o = r.info;
        return true;
      }
    return false;
  }

  // Adds the instruction to the program at once, so callers parse all operands first and the list
  // keeps the order of the text. Running out of memory is reported here, unlike in
  // literalSource(), so callers return false on null without calling nomem() again.
  ArbInstruction* append(const OpInfo& o, ArbDstOperand* dst, ArbSrcOperand* const* srcs, uint32_t n,
                         ArbSrcOperand* predicate = nullptr) {
    ArbInstruction* i = arb_instruction_append(a_, o.opcode);
    if (!i) {
      nomem();
      return nullptr;
    }
    i->resultModifier = o.saturate;
    i->controls = o.controls;
    i->dst = dst;
    i->sourceCount = n;
    // Copies n pointers, and n must not exceed the four slots of the callers' arrays.
    for (uint32_t k = 0; k < n; ++k) i->sources[k] = srcs[k];
    i->predicate = predicate;
    return i;
  }

  // A literal parameter "CONST" of one element, read as x y z w.
  ArbSrcOperand* literalSource(const float values[4]) {
    ArbParamElement* e = element();
    // Null is returned without a report; instruction() calls nomem() for it.
    if (!e) return nullptr;
    std::memcpy(e->literal, values, 16);
    Elements list{e, e, 1};
    ArbSymbol* s = anonymous("CONST", kArbSymParameter, list);
    return s ? arb_src_operand_new(a_, s, 0) : nullptr;
  }

  // Looks up the mnemonic, then parses operands according to its form. The mnemonic must be
  // consumed before the switch, because the operand methods start at the current token.
  bool instruction() {
    OpInfo o{};
    if (!opInfo(s_.cur().code, &o)) return s_.syntaxError();
    if (!s_.advance()) return false;
    ArbDstOperand* dst = nullptr;
    ArbSrcOperand* src[4] = {};
    switch (o.form) {
      // ELSE and ENDIF take no operands, so the statement's semicolon is already the current
      // token.
      case kFlow: return append(o, nullptr, src, 0) != nullptr;
      case kIf: return swizzleSrc(&src[0]) && append(o, nullptr, src, 1) != nullptr;
      // KIL, like IF, reads one source and has no destination, so dst stays null and the emitter
      // writes no destination token.
      case kKil: return swizzleSrc(&src[0]) && append(o, nullptr, src, 1) != nullptr;
      case kVector: {
        if (!maskedDst(&dst)) return false;
        // An operand between the destination and the comma is a predicate: in "MOV a p.x, b" the
        // instruction runs under p.x. The emitter sets bit 28 of the head token for it.
        if (!s_.is(',')) {
          ArbSrcOperand* predicate = nullptr;
          if (!swizzleSrc(&predicate) || !s_.expect(',') || !swizzleSrc(&src[0])) return false;
          return append(o, dst, src, 1, predicate) != nullptr;
        }
        if (!s_.advance() || !swizzleSrc(&src[0])) return false;
        ArbInstruction* i = append(o, dst, src, 1);
        if (!i) return false;
        // The flag is set on the appended instruction before arb_append_cc_fragment() receives it.
        if (o.cc) {
          i->ccFlag = 1;
          if (!arb_append_cc_fragment(a_, i)) return nomem();
        }
        return true;
      }
      case kScalar: {
        if (!maskedDst(&dst) || !s_.expect(',') || !scalarSrc(&src[0])) return false;
        uint32_t n = 1;
        // SIN, COS and SCS have one operand in the text but three in the record: two constant
        // parameters follow as sources 1 and 2. The emitter writes them like ordinary sources, so
        // they must keep this order.
        if (o.opcode == kArbOpSin || o.opcode == kArbOpCos || o.opcode == kArbOpScs) {
          static constexpr float kFirst[4] = {-1.5500992e-06f, -2.1701389e-05f, 0.0026041667f, 0.00026041668f};
          static constexpr float kSecond[4] = {-0.020833334f, -0.125f, 1.0f, 0.5f};
          // Both symbols are named CONST and the second replaces the first in the table. That does
          // no harm, because the operands hold the symbols themselves and do not look them up by
          // name.
          if (!(src[1] = literalSource(kFirst)) || !(src[2] = literalSource(kSecond))) return nomem();
          n = 3;
        }
        return append(o, dst, src, n) != nullptr;
      }
      case kBinaryScalar: {
        if (!maskedDst(&dst) || !s_.expect(',') || !scalarSrc(&src[0]) || !s_.expect(',') ||
            !scalarSrc(&src[1]))
          return false;
        // POW raises this program-wide flag, while POW_SAT leaves it as it was.
        if (!o.saturate) a_->program->powFlag = 1;
        return append(o, dst, src, 2) != nullptr;
      }
      case kBinary: {
        if (!maskedDst(&dst) || !s_.expect(',') || !swizzleSrc(&src[0]) || !s_.expect(',') ||
            !swizzleSrc(&src[1]))
          return false;
        // Both operands have been read by now, so a syntax error in either leaves no half-filled
        // instruction in the list.
        ArbInstruction* i = append(o, dst, src, 2);
        if (!i) return false;
        if (o.cc) {
          i->ccFlag = 1;
          if (!arb_append_cc_fragment(a_, i)) return nomem();
        }
        return true;
      }
      case kTrinary: {
        if (!maskedDst(&dst)) return false;
        ArbSrcOperand* predicate = nullptr;
        // The same optional predicate as in the vector form. It stays null when the comma follows
        // directly, and both cases share the rest of the parsing.
        if (!s_.is(',')) {
          if (!swizzleSrc(&predicate)) return false;
        }
        if (!s_.expect(',') || !swizzleSrc(&src[0]) || !s_.expect(',') || !swizzleSrc(&src[1]) ||
            !s_.expect(',') || !swizzleSrc(&src[2]))
          return false;
        return append(o, dst, src, 3, predicate) != nullptr;
      }
      case kSwz: {
        // Calls srcRegister() and not swizzleSrc(), because in SWZ the signs belong to the four
        // selectors and there is no swizzle suffix after the register.
        if (!maskedDst(&dst) || !s_.expect(',') || !srcRegister(&src[0])) return false;
        // Exactly four selectors are read, one per component; a fifth comma fails later, where the
        // semicolon is expected.
        for (uint32_t c = 0; c < 4; ++c) {
          bool minus = false;
          if (!s_.expect(',') || !optSign(&minus)) return false;
          const Token sel = s_.cur();
          uint32_t selector = 0;
          if (sel.code == t::INTEGER) {
            if (sel.value.integer != 0 && sel.value.integer != 1) return fail(kArbErrSwizzle, sel.at);
            // Selectors 0 to 3 name components, so the constants zero and one take the next two
            // values, 4 and 5.
            selector = sel.value.integer == 0 ? 4 : 5;
          } else if (sel.code == t::IDENTIFIER) {
            static constexpr const char kLetters[] = "xyzwrgba";
            const char* n = sel.text;
            // The name must be one letter. The test for an empty name is needed because strchr()
            // also finds the terminating zero and would accept it.
            if (n[0] == 0 || n[1] != 0 || !std::strchr(kLetters, n[0])) return fail(kArbErrSwizzle, sel.at);
            // Both letter sets stand in the same order, so the position modulo 4 is the component:
            // g is at position 5 and gives 1, the same as y.
            selector = uint32_t(std::strchr(kLetters, n[0]) - kLetters) & 3;
          } else {
            return s_.syntaxError();
          }
          // Adding 16 records the minus sign beside the selector: -y becomes 17 and -1 becomes 21.
          // The emitter copies these bytes unchanged into the extra SWZ token.
          src[0]->swizzle[c] = uint8_t(selector + (minus ? 16 : 0));
          if (!s_.advance()) return false;
        }
        return append(o, dst, src, 1) != nullptr;
      }
      case kSample: {
        if (!maskedDst(&dst) || !s_.expect(',') || !swizzleSrc(&src[0]) || !s_.expect(',') ||
            !s_.expect(t::TEXTURE))
          return false;
        int32_t unit = 0;
        // A bare "texture" means unit 0. The limit of 15 matches the sixteen samplers that
        // emitDeclarations() tracks.
        if (s_.is('[') && (!s_.advance() || !bounded(&unit, 15) || !s_.expect(']'))) return false;
        if (!s_.expect(',')) return false;
        // The numbers are shared with the emitter, which tests for 6 to 8 to find the shadow
        // targets. Renumbering here means changing that test as well.
        uint32_t target = 0;
        switch (s_.cur().code) {
          case t::TEX_1D: target = 1; break;
          case t::TEX_2D: target = 2; break;
          case t::TEX_3D: target = 3; break;
          case t::TEX_CUBE: target = 4; break;
          case t::TEX_RECT: target = 5; break;
          case t::TEX_SHADOW1D: target = 6; break;
          case t::TEX_SHADOW2D: target = 7; break;
          case t::TEX_SHADOWRECT: target = 8; break;
          default: return s_.syntaxError();
        }
        if (!s_.advance()) return false;
        // Each sampling instruction gets a new sampler symbol whose register is the texture unit.
        // It becomes the second source, although the text has no second register operand.
        ArbSymbol* sampler = arb_symbol_create(a_, "SAMPLER");
        if (!sampler || !arb_symbol_set(a_, sampler, kArbSymKind, kArbSymSampler)) return nomem();
        sampler->reg = uint32_t(unit);
        if (!(src[1] = arb_src_operand_new(a_, sampler, 0))) return nomem();
        ArbInstruction* i = append(o, dst, src, 2);
        if (!i) return false;
        // The casts lose nothing: the unit is at most 15 and the target at most 8.
        i->textureUnit = uint8_t(unit);
        i->textureTarget = uint8_t(target);
        return true;
      }
    }
    return s_.syntaxError();
  }

  // ---- operands -----------------------------------------------------------------------------
  bool maskedDst(ArbDstOperand** out) {
    ArbSymbol* sym = nullptr;
    // A destination is either a result binding written in place or a declared name.
    if (s_.is(t::RESULT)) {
      if (!resultUse(&sym)) return false;
    } else {
      Token name;
      if (!identifier(&sym, &name)) return false;
      // Resolved before the kind check, since a name declared with OUTPUT for a colour is an alias
      // and would fail the test on its own kind.
      sym = arb_symbol_resolve(sym);
      if (sym->kind != kArbSymTemporary && sym->kind != kArbSymOutput) return fail(kArbErrKindConflict, name.at);
    }
    // Without a suffix the four components are written: 15 has bits 0 to 3 set.
    uint32_t mask = 15;
    if (s_.is(t::SWIZZLE)) {
      const Token suffix = s_.cur();
      if (!arb_parse_write_mask(suffix.text, &mask)) return fail(kArbErrWriteMask, suffix.at);
      if (!s_.advance()) return false;
    }
    ArbDstOperand* d = arb_dst_operand_new(a_, sym, 0);
    if (!d) return nomem();
    d->writeMask = mask;
    // Both notes are made for every destination, temporaries included, and just the second one is
    // given the mask.
    arb_note_full_color_write(a_, d->symbol);
    arb_note_partial_color_write(a_, d->symbol, mask);
    *out = d;
    return true;
  }

  // Parses an optional sign, a register and an optional swizzle suffix. The sign is kept in a
  // local until the end because the operand it belongs to does not exist before srcRegister() has
  // made it.
  bool swizzleSrc(ArbSrcOperand** out) {
    bool minus = false;
    if (!optSign(&minus) || !srcRegister(out)) return false;
    if (s_.is(t::SWIZZLE)) {
      const Token suffix = s_.cur();
      // The suffix is parsed straight into the operand. Without one, the operand keeps the swizzle
      // it was created with.
      if (!arb_parse_swizzle(suffix.text, (*out)->swizzle)) return fail(kArbErrSwizzle, suffix.at);
      if (!s_.advance()) return false;
    }
    (*out)->negate = minus ? 1 : 0;
    return true;
  }

  bool scalarSrc(ArbSrcOperand** out) {
    bool minus = false;
    if (!optSign(&minus) || !srcRegister(out)) return false;
    Token suffix;
    // Here the suffix is required: "RCP a.x, b;" is an error, while "RCP a.x, b.y;" is accepted.
    if (!s_.expect(t::SWIZZLE, &suffix)) return false;
    uint8_t c = 0;
    if (!arb_parse_scalar_suffix(suffix.text, &c)) return fail(kArbErrScalarSuffix, suffix.at);
    // The chosen component fills all four selectors, so .y is stored as 1, 1, 1, 1 and the emitter
    // needs no special case for scalar operands.
    for (uint8_t& x : (*out)->swizzle) x = c;
    (*out)->component = c;
    (*out)->negate = minus ? 1 : 0;
    return true;
  }

  // Makes the operand for a register of one of three sorts: a fragment input written in place, a
  // declared name, or a constant or state item written in place. Signs and suffixes are left to
  // the callers.
  bool srcRegister(ArbSrcOperand** out) {
    if (s_.is(t::FRAGMENT)) {
      Elements e;
      if (!fragmentAttrib(&e)) return false;
      // An input written in place becomes an attribute symbol, so later steps see the same thing
      // as after an ATTRIB declaration.
      ArbSymbol* s = anonymous("INPUT", kArbSymAttribute, e);
      if (!s || !(*out = arb_src_operand_new(a_, s, 0))) return nomem();
      return true;
    }
    if (s_.is(t::IDENTIFIER)) {
      ArbSymbol* sym = nullptr;
      Token name;
      if (!identifier(&sym, &name)) return false;
      // Checks and indexing use the symbol behind any alias, so an alias of a parameter array can
      // be indexed like the array itself.
      ArbSymbol* real = arb_symbol_resolve(sym);
      if (s_.is('[')) {
        if (real->kind != kArbSymParameter) return fail(kArbErrKindConflict, name.at);
        int32_t index = 0;
        Where at;
        if (!s_.advance() || !integer(&index, &at) || !s_.expect(']')) return false;
        // The negative test comes first, because the cast would turn -1 into a huge unsigned
        // number. With four elements, 0 to 3 are accepted.
        if (index < 0 || uint32_t(index) >= real->elementCount) return fail(kArbErrIndexRange, at);
        return (*out = arb_src_operand_new(a_, real, index)) != nullptr || nomem();
      }
      // Options, samplers and outputs cannot be read as sources. A parameter array named without
      // an index reads its element 0.
      if (real->kind != kArbSymAttribute && real->kind != kArbSymParameter && real->kind != kArbSymTemporary)
        return fail(kArbErrKindConflict, name.at);
      return (*out = arb_src_operand_new(a_, real, 0)) != nullptr || nomem();
    }
    Elements e;
    // These items are parsed with multiple set to false, so a row or index range and a whole
    // matrix are rejected: an operand stands for a single element.
    switch (s_.cur().code) {
      case t::STATE: if (!stateItem(&e, false)) return false; break;
      case t::PROGRAM: if (!programItem(&e, false)) return false; break;
      // swizzleSrc() and scalarSrc() have already taken one sign, so "-2.0" arrives here as 2.0
      // and the operand carries the negation. A sign seen here goes into the constant's value.
      case '{': case '-': case '+': case t::INTEGER: case t::FLOAT: if (!constant(&e, false)) return false; break;
      default: return s_.syntaxError();
    }
    ArbSymbol* s = anonymous("CONST", kArbSymParameter, e);
    if (!s || !(*out = arb_src_operand_new(a_, s, 0))) return nomem();
    return true;
  }

  // ---- bindings ---------------------------------------------------------------------------------
  bool fragmentAttrib(Elements* out) {
    if (!s_.expect(t::FRAGMENT) || !s_.expect('.')) return false;
    // The chain runs from the general to the special: the fragment level, then the attribute, then
    // for colours the primary or secondary choice.
    Chain c;
    c.add(arbkey::kFragment);
    switch (s_.cur().code) {
      case t::COLOR: {
        if (!s_.advance()) return false;
        // "fragment.color" without a suffix means the primary colour.
        uint32_t kind = arbkey::kPrimary;
        if (s_.is('.')) {
          if (!s_.advance()) return false;
          if (s_.is(t::PRIMARY)) kind = arbkey::kPrimary;
          else if (s_.is(t::SECONDARY)) kind = arbkey::kSecondary;
          else return s_.syntaxError();
          if (!s_.advance()) return false;
        }
        c.add(arbkey::kFragColor);
        c.add(kind);
        break;
      }
      case t::TEXCOORD: {
        int32_t n = 0;
        if (!s_.advance()) return false;
        // The index is optional and defaults to set 0; with brackets it must be 0 to 7.
        if (s_.is('[') && (!s_.advance() || !bounded(&n, 7) || !s_.expect(']'))) return false;
        c.add(arbkey::kFragTexcoord, single(uint32_t(n)));
        break;
      }
      case t::FOGCOORD: c.add(arbkey::kFragFogcoord); if (!s_.advance()) return false; break;
      case t::POSITION: c.add(arbkey::kFragPosition); if (!s_.advance()) return false; break;
      default: return s_.syntaxError();
    }
    return chainElements(c, out);
  }

  // result.color[n] or result.depth: the chain, and the colour number or -1.
  bool resultBinding(Chain* c, int32_t* color) {
    if (!s_.expect(t::RESULT) || !s_.expect('.')) return false;
    c->add(arbkey::kResult);
    if (s_.is(t::DEPTH)) {
      c->add(arbkey::kResultDepth);
      *color = -1;
      return s_.advance();
    }
    if (!s_.expect(t::COLOR)) return false;
    int32_t n = 0;
    // "result.color" alone is colour 0 and needs no option. Written with an index, even [0], it
    // requires draw buffers to be enabled. The range is tested first, so an index of 8 is reported
    // as out of range either way.
    if (s_.is('[')) {
      Where at;
      if (!s_.advance() || !integer(&n, &at) || !s_.expect(']')) return false;
      if (n < 0 || n > 7) return fail(kArbErrIndexRange, at);
      if (!arb_draw_buffers_enabled(a_)) return fail(kArbErrUnsupported, at);
    }
    c->add(arbkey::kResultColor, single(uint32_t(n)));
    *color = n;
    return true;
  }

  bool resultUse(ArbSymbol** out) {
    Chain c;
    int32_t color = -1;
    if (!resultBinding(&c, &color)) return false;
    // Built before the lookup, because a colour that is not registered yet needs the chain for its
    // new symbol.
    ArbBindingElement* chain = build(c);
    if (!chain) return nomem();
    if (color >= 0) {
      *out = arb_registered_color_output(a_, uint32_t(color));
      // An output already registered for this colour is used again, so separate mentions of the
      // same colour lead to one symbol.
      if (!*out) *out = arb_output_symbol_for_color(a_, chain);
    } else {
      // Depth has no registration lookup: each use makes a new output symbol with a single chain
      // element.
      ArbParamElement* e = element();
      if (!e) return nomem();
      e->form = 1;
      e->chain = chain;
      *out = anonymous("OUTPUT", kArbSymOutput, Elements{e, e, 1});
    }
    // One test covers both branches, which leave *out null when memory runs out.
    return *out != nullptr || nomem();
  }

  bool signedNumber(float* v) {
    bool minus = false;
    if (!optSign(&minus)) return false;
    if (s_.is(t::FLOAT)) *v = s_.cur().value.number;
    else if (s_.is(t::INTEGER)) *v = float(s_.cur().value.integer);
    else return s_.syntaxError();
    if (minus) *v = -*v;
    return s_.advance();
  }

  bool constant(Elements* out, bool) {
    float v[4] = {0, 0, 0, 0};
    if (s_.is('{')) {
      if (!s_.advance() || !signedNumber(&v[0])) return false;
      // Reads up to three more numbers after the first. A fifth one is not consumed, so its comma
      // fails the test for the closing brace.
      for (uint32_t n = 1; n < 4 && s_.is(','); ++n)
        if (!s_.advance() || !signedNumber(&v[n])) return false;
      if (!s_.expect('}')) return false;
    } else {
      if (!signedNumber(&v[0])) return false;
      // A number without braces fills the four components: 2 is read as 2, 2, 2, 2.
      v[1] = v[2] = v[3] = v[0];
    }
    return literalElements(v, out);
  }

  bool matrixName(Chain* c) {
    int32_t index = 0;
    switch (s_.cur().code) {
      case t::MODELVIEW:
        if (!s_.advance()) return false;
        // The index is optional and defaults to 0. Its limit of 254 fits the eight bits that
        // single() keeps.
        if (s_.is('[') && (!s_.advance() || !bounded(&index, 254) || !s_.expect(']'))) return false;
        c->add(arbkey::kModelview, single(uint32_t(index)));
        return true;
      case t::PROJECTION: c->add(arbkey::kProjection); return s_.advance();
      case t::MVP: c->add(arbkey::kMvp); return s_.advance();
      case t::TEXTURE:
        if (!s_.advance()) return false;
        if (s_.is('[') && (!s_.advance() || !bounded(&index, 7) || !s_.expect(']'))) return false;
        c->add(arbkey::kTexture, single(uint32_t(index)));
        return true;
      case t::PALETTE:
        // Unlike modelview and texture, the palette has no default, so the brackets are required.
        if (!s_.advance() || !s_.expect('[') || !bounded(&index, 7) || !s_.expect(']')) return false;
        c->add(arbkey::kPalette, single(uint32_t(index)));
        return true;
      case t::PROGRAM:
        // There are 32 program matrices: 0 to 31.
        if (!s_.advance() || !s_.expect('[') || !bounded(&index, 31) || !s_.expect(']')) return false;
        c->add(arbkey::kProgramMatrix, single(uint32_t(index)));
        return true;
      default: return s_.syntaxError();
    }
  }

  // After "state.matrix.name": rows as for the vertex grammar.
  bool matrixRows(Chain* c, bool multiple) {
    // A modifier level is added even when the text names none, so a matrix chain has the same five
    // levels in each case.
    uint32_t modifier = arbkey::kPlain;
    // A whole matrix stands for its rows 0 to 3, and the later expansion turns that range into
    // four elements. This is allowed just where several elements fit, as in the initialiser of a
    // parameter array.
    auto finishAll = [&]() {
      c->add(modifier);
      c->add(arbkey::kRow, range(0, 3));
      return true;
    };
    if (!s_.is('.')) return multiple ? finishAll() : s_.syntaxError();
    if (!s_.advance()) return false;
    if (s_.is(t::INVERSE) || s_.is(t::TRANSPOSE) || s_.is(t::INVTRANS)) {
      modifier = s_.is(t::INVERSE) ? arbkey::kInverse : s_.is(t::TRANSPOSE) ? arbkey::kTranspose : arbkey::kInvTrans;
      if (!s_.advance()) return false;
      // A modifier may also end the item, so "state.matrix.mvp.inverse" gives the four rows of the
      // inverse in an array.
      if (!s_.is('.')) return multiple ? finishAll() : s_.syntaxError();
      if (!s_.advance()) return false;
    }
    if (!s_.expect(t::ROW) || !s_.expect('[')) return false;
    // Saved now so that a reversed range is reported at its first number, after both have been
    // read.
    const Where at = s_.cur().at;
    int32_t lo = 0, hi = 0;
    if (!bounded(&lo, 3)) return false;
    hi = lo;
    // "row[1..3]" gives lo = 1 and hi = 3, hence three elements. Without multiple the dots are
    // left unread and fail the test for the closing bracket.
    if (multiple && s_.is(t::DOT_DOT)) {
      if (!s_.advance() || !bounded(&hi, 3)) return false;
      if (hi < lo) return fail(kArbErrRangeOrder, at);
    }
    if (!s_.expect(']')) return false;
    c->add(modifier);
    c->add(arbkey::kRow, range(uint32_t(lo), uint32_t(hi)));
    return true;
  }

  // Parses what follows "state" into one chain and expands it. The lambdas add their levels to the
  // shared chain, so the order of the calls is the order of the levels: face() has to run before
  // property().
  bool stateItem(Elements* out, bool multiple) {
    if (!s_.expect(t::STATE) || !s_.expect('.')) return false;
    Chain c;
    c.add(arbkey::kState);
    // Emission and shininess are accepted for materials only; light products pass false and get a
    // syntax error for them.
    auto property = [&](bool material) {
      uint32_t p = 0;
      switch (s_.cur().code) {
        case t::AMBIENT: p = arbkey::kAmbient; break;
        case t::DIFFUSE: p = arbkey::kDiffuse; break;
        case t::SPECULAR: p = arbkey::kSpecular; break;
        case t::EMISSION: if (!material) return s_.syntaxError(); p = arbkey::kEmission; break;
        case t::SHININESS: if (!material) return s_.syntaxError(); p = arbkey::kShininess; break;
        default: return s_.syntaxError();
      }
      c.add(p);
      return s_.advance();
    };
    // The face is optional and defaults to front. The level is added in either case, so a chain
    // without a written face equals the one for "front".
    auto face = [&]() {
      uint32_t f = arbkey::kFront;
      if (s_.is(t::FRONT) || s_.is(t::BACK)) {
        f = s_.is(t::BACK) ? arbkey::kBack : arbkey::kFront;
        if (!s_.advance() || !s_.expect('.')) return false;
      }
      c.add(f);
      return true;
    };
    // Stays 0 when an optional index is left out, as in "state.texenv.color".
    int32_t n = 0;
    switch (s_.cur().code) {
      case t::MATERIAL:
        c.add(arbkey::kMaterial);
        if (!s_.advance() || !s_.expect('.') || !face() || !property(true)) return false;
        break;
      case t::LIGHT: {
        if (!s_.advance() || !s_.expect('[') || !bounded(&n, 7) || !s_.expect(']') || !s_.expect('.')) return false;
        c.add(arbkey::kLight, single(uint32_t(n)));
        uint32_t p = 0;
        switch (s_.cur().code) {
          case t::AMBIENT: p = arbkey::kAmbient; break;
          case t::DIFFUSE: p = arbkey::kDiffuse; break;
          case t::SPECULAR: p = arbkey::kSpecular; break;
          case t::POSITION: p = arbkey::kPosition; break;
          case t::ATTENUATION: p = arbkey::kAttenuation; break;
          case t::HALF: p = arbkey::kHalf; break;
          // Spot is a level of its own with direction below it. DIRECTION is left as the current
          // token so that the shared advance after the switch consumes it, as for the one-word
          // properties.
          case t::SPOT:
            if (!s_.advance() || !s_.expect('.')) return false;
            if (!s_.is(t::DIRECTION)) return s_.syntaxError();
            c.add(arbkey::kSpot);
            p = arbkey::kDirection;
            break;
          default: return s_.syntaxError();
        }
        c.add(p);
        if (!s_.advance()) return false;
        break;
      }
      case t::LIGHTMODEL:
        c.add(arbkey::kLightModel);
        if (!s_.advance() || !s_.expect('.')) return false;
        if (s_.is(t::AMBIENT)) {
          c.add(arbkey::kAmbient);
        } else if (s_.is(t::SCENECOLOR)) {
          c.add(arbkey::kFront);
          c.add(arbkey::kSceneColor);
        } else if (s_.is(t::FRONT) || s_.is(t::BACK)) {
          c.add(s_.is(t::BACK) ? arbkey::kBack : arbkey::kFront);
          if (!s_.advance() || !s_.expect('.')) return false;
          if (!s_.is(t::SCENECOLOR)) return s_.syntaxError();
          c.add(arbkey::kSceneColor);
        } else {
          return s_.syntaxError();
        }
        if (!s_.advance()) return false;
        break;
      case t::LIGHTPROD:
        if (!s_.advance() || !s_.expect('[') || !bounded(&n, 7) || !s_.expect(']') || !s_.expect('.')) return false;
        c.add(arbkey::kLightProd, single(uint32_t(n)));
        if (!face() || !property(false)) return false;
        break;
      case t::TEXENV:
        if (!s_.advance()) return false;
        // The index is optional and reaches 15, while lights and light products stop at 7 and
        // require theirs.
        if (s_.is('[') && (!s_.advance() || !bounded(&n, 15) || !s_.expect(']'))) return false;
        c.add(arbkey::kTexEnv, single(uint32_t(n)));
        if (!s_.expect('.') || !s_.expect(t::COLOR)) return false;
        c.add(arbkey::kColor);
        break;
      case t::FOG:
        c.add(arbkey::kFog);
        if (!s_.advance() || !s_.expect('.')) return false;
        if (s_.is(t::COLOR)) c.add(arbkey::kColor);
        else if (s_.is(t::PARAMS)) c.add(arbkey::kParams);
        else return s_.syntaxError();
        if (!s_.advance()) return false;
        break;
      case t::DEPTH:
        c.add(arbkey::kDepth);
        if (!s_.advance() || !s_.expect('.') || !s_.expect(t::RANGE)) return false;
        c.add(arbkey::kRange);
        break;
      case t::MATRIX:
        c.add(arbkey::kMatrix);
        // matrixName() adds the third level and matrixRows() the last two, so they must run in
        // this order.
        if (!s_.advance() || !s_.expect('.') || !matrixName(&c) || !matrixRows(&c, multiple)) return false;
        break;
      default: return s_.syntaxError();
    }
    return chainElements(c, out);
  }

  bool programItem(Elements* out, bool multiple) {
    if (!s_.expect(t::PROGRAM) || !s_.expect('.')) return false;
    Chain c;
    c.add(arbkey::kProgram);
    uint32_t l2 = 0;
    if (s_.is(t::ENV)) l2 = arbkey::kEnv;
    else if (s_.is(t::LOCAL)) l2 = arbkey::kLocal;
    else return s_.syntaxError();
    if (!s_.advance() || !s_.expect('[')) return false;
    const Where at = s_.cur().at;
    int32_t lo = 0, hi = 0;
    // 255 is the largest index that the eight-bit fields of single() and range() can hold.
    if (!bounded(&lo, 255)) return false;
    hi = lo;
    // "program.env[2..5]" gives four elements, one for each index. Outside an array initialiser
    // the dots are refused at the closing bracket.
    if (multiple && s_.is(t::DOT_DOT)) {
      if (!s_.advance() || !bounded(&hi, 255)) return false;
      if (hi < lo) return fail(kArbErrRangeOrder, at);
    }
    if (!s_.expect(']')) return false;
    c.add(l2, range(uint32_t(lo), uint32_t(hi)));
    return chainElements(c, out);
  }

  // Chooses the parser from the first token without consuming it, as each of the three methods
  // checks its own start.
  bool paramItem(Elements* out, bool multiple) {
    switch (s_.cur().code) {
      case t::STATE: return stateItem(out, multiple);
      case t::PROGRAM: return programItem(out, multiple);
      case '{': case '-': case '+': case t::INTEGER: case t::FLOAT: return constant(out, true);
      default: return s_.syntaxError();
    }
  }

  // ---- declarations -------------------------------------------------------------------------------
  bool attribStatement() {
    ArbSymbol* s = nullptr;
    Elements e;
    if (!s_.advance() || !newIdentifier(&s) || !s_.expect('=') || !fragmentAttrib(&e)) return false;
    s->kind = kArbSymAttribute;
    // The new name gets the binding's elements directly, so it needs no INPUT symbol as an
    // attribute written in place does.
    return arb_symbol_set_elements(a_, s, e.first) || nomem();
  }

  bool paramStatement() {
    ArbSymbol* s = nullptr;
    if (!s_.advance() || !newIdentifier(&s)) return false;
    Elements e;
    // Without brackets the parameter has one element, so ranges and whole matrices are refused.
    if (!s_.is('[')) {
      if (!s_.expect('=') || !paramItem(&e, false)) return false;
    } else {
      if (!s_.advance()) return false;
      // 0 means that no size was written. It cannot clash with a written size, because those below
      // 1 are rejected.
      int32_t size = 0;
      // Kept for the comparison with the element count, which can be made only after the whole
      // list has been read.
      const Where sizeAt = s_.cur().at;
      if (s_.is(t::INTEGER)) {
        if (!integer(&size)) return false;
        if (size < 1 || size > 320) return fail(kArbErrIndexRange, sizeAt);
      }
      if (!s_.expect(']') || !s_.expect('=') || !s_.expect('{')) return false;
      do {
        if (s_.is(',') && !s_.advance()) return false;
        Elements more;
        if (!paramItem(&more, true)) return false;
        // One item may bring several elements, and they are placed in the order of the text, so
        // their indexes continue from the items before.
        join(&e, more);
      } while (s_.is(','));
      if (!s_.expect('}')) return false;
      // A written size must match the count exactly; too many elements are refused as well as too
      // few. A size of 4 fits one whole matrix, since that expands to four rows.
      if (size && uint32_t(size) != e.count) return fail(kArbErrArrayTooSmall, sizeAt);
    }
    s->kind = kArbSymParameter;
    return arb_symbol_set_elements(a_, s, e.first) || nomem();
  }

  bool tempStatement() {
    // SHORT is accepted in front of TEMP and has no further effect on the declaration.
    if (s_.is(t::SHORT) && !s_.advance()) return false;
    if (!s_.expect(t::TEMP)) return false;
    // Takes a list of names separated by commas. The comma is consumed at the top of the next
    // round, and each name becomes its own temporary.
    do {
      if (s_.is(',') && !s_.advance()) return false;
      ArbSymbol* s = nullptr;
      if (!newIdentifier(&s)) return false;
      if (!arb_symbol_set(a_, s, kArbSymKind, kArbSymTemporary)) return nomem();
    } while (s_.is(','));
    return true;
  }

  bool outputStatement() {
    ArbSymbol* s = nullptr;
    Chain c;
    int32_t color = -1;
    if (!s_.advance() || !newIdentifier(&s) || !s_.expect('=') || !resultBinding(&c, &color)) return false;
    ArbBindingElement* chain = build(c);
    if (!chain) return nomem();
    if (color >= 0) {
      // A colour output becomes an alias of the symbol for that colour, so writes through this
      // name and through "result.color" reach the same symbol and are seen together by the colour
      // notes in maskedDst().
      ArbSymbol* target = arb_registered_color_output(a_, uint32_t(color));
      if (!target && !(target = arb_output_symbol_for_color(a_, chain))) return nomem();
      s->kind = kArbSymAlias;
      s->alias = target;
      return true;
    }
    // A depth output holds its binding itself and is no alias. Form 1 says that the element
    // carries a chain.
    ArbParamElement* e = element();
    if (!e) return nomem();
    e->form = 1;
    e->chain = chain;
    s->kind = kArbSymOutput;
    return arb_symbol_set_elements(a_, s, e) || nomem();
  }

  bool aliasStatement() {
    ArbSymbol* s = nullptr;
    ArbSymbol* target = nullptr;
    Token name;
    if (!s_.advance() || !newIdentifier(&s) || !s_.expect('=') || !identifier(&target, &name)) return false;
    s->kind = kArbSymAlias;
    // The target is stored as found, so it may be an alias too; arb_symbol_resolve() is called
    // where the name is used.
    s->alias = target;
    return true;
  }

  // Borrowed from the caller. What the parser builds is kept in the assembler and outlives this
  // object.
  ArbAssembler* a_;
  arbparse::Stream s_;
};

}  // namespace

// Entry point for fragment programs: 0 on success, 1 after an error. The parser lives for this one
// call.
int32_t fp_parse(ArbAssembler* a) { return FragmentParser(a).run(); }
