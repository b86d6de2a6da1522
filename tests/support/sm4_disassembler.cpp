/*
 * Decodes SM4-style token blocks into instruction records and gives each record its line of text.
 * Reader steps through a block by the length stored in each instruction, reading extended opcode
 * tokens first, then operands, then the words a declaration carries after them. The opcode table
 * supplies the name and a shape, and the shape steers both how the tokens are read and how the
 * line is put together. Operand text is made while the operand is read, and the line is joined
 * once the whole length is accounted for. Malformed layout stops the walk with a message, while an
 * unknown opcode is still listed under its number.
 */
#include "sm4_disassembler.h"

#include <cstdio>

namespace qmtest {
namespace {

constexpr char kComponents[] = "xyzw";

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

// How the tokens after an opcode token are read.
enum Shape : uint8_t {
  kPlain,         // operands only, their count within the row's bounds
  kTest,          // flow with a test: _z / _nz from control bit 7 (token bit 18)
  kResinfo,       // return type in control bits 0-1
  kDclResource,   // dimension control, one operand, a return-type token
  kDclCb,         // one operand, access pattern in control bit 0
  kDclSampler,    // one operand, sampler mode in control bits 0-3
  kDclRange,      // one operand and a count
  kDclTopology,   // topology in the controls, no operand
  kDclPrimitive,  // input primitive in the controls, no operand
  kDclCount,      // one count, no operand (dcl_temps, dcl_maxOutputVertexCount)
  kDclIndexable,  // array number, register count and perhaps a component count
  kDclInput,      // one operand
  kDclInputPs,    // one operand, interpolation mode in control bits 0-3
  kDclName,       // one operand and a system-value name
  kDclNamePs,     // the same with an interpolation mode
  kDclFlags,      // no operand, flags in the controls
};

// The operand bounds are enforced for kPlain, kTest and kResinfo, which read operands until the
// length is used up. For declaration shapes Reader::instruction sets the count itself, so a new
// shape has to be added to its switch and to the one in text().
struct OpRow {
  uint16_t opcode;
  const char* name;
  uint8_t minOperands;
  uint8_t maxOperands;
  Shape shape;
};

// Opcodes the system writes or that the format names, in opcode order.
constexpr OpRow kOps[] = {
    {0, "add", 3, 3, kPlain},
    {1, "and", 3, 3, kPlain},
    {2, "break", 0, 0, kPlain},
    {3, "breakc", 1, 1, kTest},
    {4, "call", 1, 1, kPlain},
    {5, "callc", 2, 2, kTest},
    {6, "case", 1, 1, kPlain},
    {7, "continue", 0, 0, kPlain},
    {8, "continuec", 1, 1, kTest},
    {9, "cut", 0, 0, kPlain},
    {10, "default", 0, 0, kPlain},
    {11, "deriv_rtx", 2, 2, kPlain},
    {12, "deriv_rty", 2, 2, kPlain},
    {13, "discard", 0, 1, kTest},
    {14, "div", 3, 3, kPlain},
    {15, "dp2", 3, 3, kPlain},
    {16, "dp3", 3, 3, kPlain},
    {17, "dp4", 3, 3, kPlain},
    {18, "else", 0, 0, kPlain},
    {19, "emit", 0, 0, kPlain},
    {20, "emitthencut", 0, 0, kPlain},
    {21, "endif", 0, 0, kPlain},
    {22, "endloop", 0, 0, kPlain},
    {23, "endswitch", 0, 0, kPlain},
    {24, "eq", 3, 3, kPlain},
    {25, "exp", 2, 2, kPlain},
    {26, "frc", 2, 2, kPlain},
    {27, "ftoi", 2, 2, kPlain},
    {28, "ftou", 2, 2, kPlain},
    {29, "ge", 3, 3, kPlain},
    {30, "iadd", 3, 3, kPlain},
    {31, "if", 1, 1, kTest},
    {32, "ieq", 3, 3, kPlain},
    {33, "ige", 3, 3, kPlain},
    {34, "ilt", 3, 3, kPlain},
    {35, "imad", 4, 4, kPlain},
    {36, "imax", 3, 3, kPlain},
    {37, "imin", 3, 3, kPlain},
    {38, "imul", 4, 4, kPlain},
    {39, "ine", 3, 3, kPlain},
    {40, "ineg", 2, 2, kPlain},
    {41, "ishl", 3, 3, kPlain},
    {42, "ishr", 3, 3, kPlain},
    {43, "itof", 2, 2, kPlain},
    {44, "label", 1, 1, kPlain},
    // ld and resinfo: the format's three operands, or four with the
    // resource operand written twice.
    {45, "ld", 3, 4, kPlain},
    {46, "ld_ms", 4, 4, kPlain},
    {47, "log", 2, 2, kPlain},
    {48, "loop", 0, 0, kPlain},
    {49, "lt", 3, 3, kPlain},
    {50, "mad", 4, 4, kPlain},
    {51, "min", 3, 3, kPlain},
    {52, "max", 3, 3, kPlain},
    {54, "mov", 2, 2, kPlain},
    {55, "movc", 4, 4, kPlain},
    {56, "mul", 3, 3, kPlain},
    {57, "ne", 3, 3, kPlain},
    {58, "nop", 0, 0, kPlain},
    {59, "not", 2, 2, kPlain},
    {60, "or", 3, 3, kPlain},
    {61, "resinfo", 3, 4, kResinfo},
    {62, "ret", 0, 0, kPlain},
    {63, "retc", 1, 1, kTest},
    {64, "round_ne", 2, 2, kPlain},
    {65, "round_ni", 2, 2, kPlain},
    {66, "round_pi", 2, 2, kPlain},
    {67, "round_z", 2, 2, kPlain},
    {68, "rsq", 2, 2, kPlain},
    {69, "sample", 4, 4, kPlain},
    {70, "sample_c", 5, 5, kPlain},
    {71, "sample_c_lz", 5, 5, kPlain},
    {72, "sample_l", 5, 5, kPlain},
    {73, "sample_d", 6, 6, kPlain},
    {74, "sample_b", 5, 5, kPlain},
    {75, "sqrt", 2, 2, kPlain},
    {76, "switch", 1, 1, kPlain},
    {77, "sincos", 3, 3, kPlain},
    {78, "udiv", 4, 4, kPlain},
    {79, "ult", 3, 3, kPlain},
    {80, "uge", 3, 3, kPlain},
    {81, "umul", 4, 4, kPlain},
    {82, "umad", 4, 4, kPlain},
    {83, "umax", 3, 3, kPlain},
    {84, "umin", 3, 3, kPlain},
    {85, "ushr", 3, 3, kPlain},
    {86, "utof", 2, 2, kPlain},
    {87, "xor", 3, 3, kPlain},
    {88, "dcl_resource", 1, 1, kDclResource},
    {89, "dcl_constantbuffer", 1, 1, kDclCb},
    {90, "dcl_sampler", 1, 1, kDclSampler},
    {91, "dcl_indexRange", 1, 1, kDclRange},
    {92, "dcl_outputTopology", 0, 0, kDclTopology},
    {93, "dcl_inputPrimitive", 0, 0, kDclPrimitive},
    {94, "dcl_maxOutputVertexCount", 0, 0, kDclCount},
    {95, "dcl_input", 1, 1, kDclInput},
    {96, "dcl_input_sgv", 1, 1, kDclName},
    {97, "dcl_input_siv", 1, 1, kDclName},
    {98, "dcl_input_ps", 1, 1, kDclInputPs},
    {99, "dcl_input_ps_sgv", 1, 1, kDclNamePs},
    {100, "dcl_input_ps_siv", 1, 1, kDclNamePs},
    {101, "dcl_output", 1, 1, kDclInput},
    {102, "dcl_output_sgv", 1, 1, kDclName},
    {103, "dcl_output_siv", 1, 1, kDclName},
    {104, "dcl_temps", 0, 0, kDclCount},
    {105, "dcl_indexableTemp", 0, 0, kDclIndexable},
    {106, "dcl_globalFlags", 0, 0, kDclFlags},
    {108, "lod", 4, 4, kPlain},
    {109, "gather4", 4, 4, kPlain},
    {110, "sample_pos", 3, 3, kPlain},
    {111, "sample_info", 2, 2, kPlain},
    {121, "bufinfo", 2, 2, kPlain},
    {122, "deriv_rtx_coarse", 2, 2, kPlain},
    {123, "deriv_rtx_fine", 2, 2, kPlain},
    {124, "deriv_rty_coarse", 2, 2, kPlain},
    {125, "deriv_rty_fine", 2, 2, kPlain},
    {126, "gather4_c", 5, 5, kPlain},
    {127, "gather4_po", 5, 5, kPlain},
    {128, "gather4_po_c", 6, 6, kPlain},
    {129, "rcp", 2, 2, kPlain},
    {130, "f32tof16", 2, 2, kPlain},
    {131, "f16tof32", 2, 2, kPlain},
    {132, "uaddc", 4, 4, kPlain},
    {133, "usubb", 4, 4, kPlain},
    {134, "countbits", 2, 2, kPlain},
    {135, "firstbit_hi", 2, 2, kPlain},
    {136, "firstbit_lo", 2, 2, kPlain},
    {137, "firstbit_shi", 2, 2, kPlain},
    {138, "ubfe", 4, 4, kPlain},
    {139, "ibfe", 4, 4, kPlain},
    {140, "bfi", 5, 5, kPlain},
    {141, "bfrev", 2, 2, kPlain},
    {142, "swapc", 5, 5, kPlain},
    {191, "dadd", 3, 3, kPlain},
    {192, "dmax", 3, 3, kPlain},
    {193, "dmin", 3, 3, kPlain},
    {194, "dmul", 3, 3, kPlain},
    {195, "deq", 3, 3, kPlain},
    {196, "dge", 3, 3, kPlain},
    {197, "dlt", 3, 3, kPlain},
    {198, "dne", 3, 3, kPlain},
    {199, "dmov", 2, 2, kPlain},
    {200, "dmovc", 4, 4, kPlain},
    {201, "dtof", 2, 2, kPlain},
    {202, "ftod", 2, 2, kPlain},
    {210, "ddiv", 3, 3, kPlain},
    {211, "dfma", 4, 4, kPlain},
    {212, "drcp", 2, 2, kPlain},
    {214, "dtoi", 2, 2, kPlain},
    {215, "dtou", 2, 2, kPlain},
    {216, "itod", 2, 2, kPlain},
    {217, "utod", 2, 2, kPlain},
};

// Has no row in kOps because its length is in the token after the opcode, not in the opcode token;
// Reader branches off before the table is searched.
constexpr uint32_t kCustomData = 53;
constexpr uint32_t kIcbClass = 3;

// A null result is not an error to the caller: the instruction is then read as kPlain with no
// operand bounds, and opcode 107 is listed as "op107".
const OpRow* findOp(uint32_t opcode) {
  for (const OpRow& row : kOps)
    if (row.opcode == opcode) return &row;
  return nullptr;
}

// Null for 0 as well as for codes past the table; dimensionText turns both into "dim" and the
// number.
const char* resourceDimension(uint32_t d) {
  static const char* const names[] = {
      nullptr,          "buffer",           "texture1d",       "texture2d",
      "texture2dms",    "texture3d",        "texturecube",     "texture1darray",
      "texture2darray", "texture2dmsarray", "texturecubearray"};
  return d < sizeof names / sizeof names[0] ? names[d] : nullptr;
}

std::string dimensionText(uint32_t d) {
  const char* n = resourceDimension(d);
  return n ? n : "dim" + std::to_string(d);
}

// Reads four 4-bit codes, the x component lowest, and ignores higher bits: 0x5555 gives
// "(float,float,float,float)". Codes 10-15 print as numbers.
std::string returnTypeText(uint32_t token) {
  static const char* const names[] = {"?",     "unorm", "snorm",  "sint",      "uint",
                                      "float", "mixed", "double", "continued", "unused"};
  std::string s = "(";
  for (int i = 0; i < 4; ++i) {
    const uint32_t t = token >> (4 * i) & 15;
    if (i) s += ',';
    s += t < 10 ? names[t] : std::to_string(t);
  }
  return s + ")";
}

// Names outside the table keep their number, so 11 becomes "sv11".
std::string nameText(uint32_t name) {
  static const char* const names[] = {"undefined",
                                      "position",
                                      "clip_distance",
                                      "cull_distance",
                                      "rendertarget_array_index",
                                      "viewport_array_index",
                                      "vertex_id",
                                      "primitive_id",
                                      "instance_id",
                                      "is_front_face",
                                      "sampleIndex"};
  if (name < sizeof names / sizeof names[0]) return names[name];
  return "sv" + std::to_string(name);
}

// Null for 0 and for 8-15. The caller then leaves the bits in the control remainder, where 8 shows
// up as "<c=0x8>" and 0 prints nothing.
const char* interpolationText(uint32_t mode) {
  static const char* const names[] = {nullptr,
                                      "constant",
                                      "linear",
                                      "linear centroid",
                                      "linear noperspective",
                                      "linear noperspective centroid",
                                      "linear sample",
                                      "linear noperspective sample"};
  return mode < 8 ? names[mode] : nullptr;
}

// Null for codes without a name; text() then keeps them in the control remainder, so topology 6
// prints "<c=0x6>".
const char* topologyText(uint32_t t) {
  switch (t) {
    case 1: return "pointlist";
    case 2: return "linelist";
    case 3: return "linestrip";
    case 4: return "trianglelist";
    case 5: return "trianglestrip";
    case 10: return "linelist_adj";
    case 11: return "linestrip_adj";
    case 12: return "trianglelist_adj";
    case 13: return "trianglestrip_adj";
    default: return nullptr;
  }
}

// Codes without a name here are handled like those of topologyText.
const char* primitiveText(uint32_t p) {
  switch (p) {
    case 1: return "point";
    case 2: return "line";
    case 3: return "triangle";
    case 6: return "lineadj";
    case 7: return "triangleadj";
    default: return nullptr;
  }
}

// Walks tokens it does not own, so the array and the error string must outlive it. Positions are
// word indexes from the start of that array, in messages as well as in offsets. The limits are
// passed down as end (of the block) and stop (of the instruction), and each read is checked
// against them first. The error pointer may be null.
class Reader {
 public:
  Reader(const uint32_t* tokens, std::string* error) : t_(tokens), error_(error) {}

  // Appends to *out, so after a failure the instructions read before the bad one are still there.
  // The loop advances because a length of 0 is refused for ordinary instructions and one below 2
  // for custom data.
  bool instructions(size_t begin, size_t end, std::vector<Sm4Instruction>* out) {
    size_t pos = begin;
    while (pos < end) {
      Sm4Instruction insn;
      if (!instruction(pos, end, &insn)) return false;
      pos += insn.length;
      out->push_back(std::move(insn));
    }
    return true;
  }

 private:
  // Returns false so that callers can report and leave in one statement.
  bool fail(size_t pos, const std::string& what) {
    if (error_) *error_ = "token " + std::to_string(pos) + ": " + what;
    return false;
  }

  bool instruction(size_t at, size_t end, Sm4Instruction* insn) {
    // Opcode token: bits 0-10 opcode, 11-23 control, 24-30 length in tokens including this one, 31
    // set when an extended token follows. 0x05000036 is opcode 54, mov, with length 5.
    const uint32_t op = t_[at];
    insn->offset = uint32_t(at);
    insn->opcode = op & 0x7FF;
    // Has to come before the length is taken from bits 24-30, since custom data uses all bits from
    // 11 up for its class.
    if (insn->opcode == kCustomData) return customData(at, end, insn);
    insn->control = op >> 11 & 0x1FFF;
    insn->length = op >> 24 & 0x7F;
    if (insn->length == 0) return fail(at, "instruction length 0");
    // Comparing with the remaining distance avoids adding the length to a position; at is below
    // end here, so the subtraction can't wrap.
    if (insn->length > end - at)
      return fail(at, "instruction of " + std::to_string(insn->length) +
                          " tokens runs past the end of the block");
    const size_t stop = at + insn->length;
    size_t pos = at + 1;
    // Bit 31 of each extended token tells whether another one follows. Types other than 1-3 are
    // refused, as text() has wording for those three alone.
    for (bool more = op >> 31; more; ++pos) {
      if (pos >= stop) return fail(pos, "extended opcode token past the instruction's length");
      insn->extended.push_back(t_[pos]);
      more = t_[pos] >> 31;
      const uint32_t type = t_[pos] & 0x3F;
      if (type < 1 || type > 3)
        return fail(pos, "unknown extended opcode token type " + std::to_string(type));
    }

    const OpRow* row = findOp(insn->opcode);
    const Shape shape = row ? row->shape : kPlain;
    // Operands first; then what the declaration carries after them.
    size_t operands = 0;
    size_t trailing = 0;
    switch (shape) {
      case kPlain:
      case kTest:
      // SIZE_MAX means "as many as the length holds"; the count is checked against the row
      // afterwards.
      case kResinfo: operands = SIZE_MAX; break;
      case kDclResource:
        operands = 1;
        trailing = 1;
        break;
      case kDclRange:
      case kDclName:
      case kDclNamePs:
        operands = 1;
        trailing = 1;
        break;
      case kDclCb:
      case kDclSampler:
      case kDclInput:
      case kDclInputPs: operands = 1; break;
      case kDclTopology:
      case kDclPrimitive:
      case kDclFlags: break;
      case kDclCount: trailing = 1; break;
      // Takes whatever is left, so the general leftover test below passes by construction and the
      // test for 2 or 3 words does the checking.
      case kDclIndexable: trailing = stop - pos; break;
    }
    // A successful operand() consumes at least one token and doesn't go past stop, so this ends
    // and stop - pos below can't wrap.
    while (insn->operands.size() < operands && pos < stop) {
      Sm4Operand o;
      if (!operand(&pos, stop, false, &o)) return false;
      insn->operands.push_back(std::move(o));
    }
    if (operands != SIZE_MAX && insn->operands.size() < operands)
      return fail(pos, "declaration ends before its operand");
    if (shape == kDclIndexable && trailing != 2 && trailing != 3)
      return fail(pos, "dcl_indexableTemp takes 2 or 3 words, not " + std::to_string(trailing));
    // The length must be used up exactly. For shapes that read operands to the end nothing
    // remains, so this catches declarations with too many or too few words.
    if (stop - pos != trailing)
      return fail(pos, std::to_string(stop - pos) +
                           " tokens left of the instruction's length where " +
                           std::to_string(trailing) + " belong");
    // text() indexes these words without a size test and relies on the checks above having fixed
    // their number for each shape.
    insn->trailing.assign(t_ + pos, t_ + stop);
    // Opcodes without a row skip this, as there are no bounds to hold them to. The bounds differ
    // for a few rows: ld passes with 3 or 4 operands, discard with 0 or 1.
    if (row && operands == SIZE_MAX &&
        (insn->operands.size() < row->minOperands || insn->operands.size() > row->maxOperands))
      return fail(at, std::string(row->name) + " with " + std::to_string(insn->operands.size()) +
                          " operands");
    return text(row, shape, insn);
  }

  bool customData(size_t at, size_t end, Sm4Instruction* insn) {
    insn->control = t_[at] >> 11;
    // Must precede the read of the next token, which holds the length.
    if (end - at < 2) return fail(at, "custom-data block without its length token");
    insn->length = t_[at + 1];
    // The length counts the two header tokens, so 2 is an empty block and the values number length
    // - 2.
    if (insn->length < 2) return fail(at, "custom-data length " + std::to_string(insn->length));
    if (insn->length > end - at)
      return fail(at, "custom-data block of " + std::to_string(insn->length) +
                          " tokens runs past the end of the block");
    insn->trailing.assign(t_ + at + 2, t_ + at + insn->length);
    // The tokens 0x1835, 6, 0x3f800000, 0, 0, 0 have class 3 and four values:
    // "dcl_immediateConstantBuffer {0x3f800000,0x0,0x0,0x0}". Other classes are shown by number.
    insn->text = insn->control == kIcbClass ? "dcl_immediateConstantBuffer"
                                            : "customdata<c=" + hex(insn->control) + ">";
    insn->text += " {";
    for (size_t i = 0; i < insn->trailing.size(); ++i)
      insn->text += (i ? "," : "") + hex(insn->trailing[i]);
    insn->text += "}";
    return true;
  }

  // Reads one operand at *pos (advancing it), never past stop.
  bool operand(size_t* pos, size_t stop, bool relative, Sm4Operand* o) {
    if (*pos >= stop) return fail(*pos, "operand past the instruction's length");
    const size_t at = *pos;
    // The token 0x00100e46 followed by 0 splits into component code 2, selection 1 (swizzle),
    // selector 0xE4, type 0 and one index, which reads as "r0.xyzw".
    const uint32_t tok = t_[(*pos)++];
    o->token = tok;
    o->components = tok & 3;
    o->selection = tok >> 2 & 3;
    o->selector = tok >> 4 & 0xFF;
    o->type = tok >> 12 & 0xFF;
    o->dimension = tok >> 20 & 3;
    o->representation[0] = tok >> 22 & 7;
    o->representation[1] = tok >> 25 & 7;
    if (o->components == 3) return fail(at, "component-count code 3");
    if (o->components == 2 && o->selection == 3) return fail(at, "selection mode 3");
    // Two dimensions are the most accepted; representation[], idx[] and immediate[] below are
    // filled for no more than that.
    if (o->dimension == 3) return fail(at, "index dimension 3");
    // Extended tokens sit between the operand token and its indexes or values, so the chain has to
    // be consumed first. Type 1 carries the modifier in bits 6-13, and type 0 is passed over.
    for (bool more = tok >> 31; more;) {
      if (*pos >= stop) return fail(*pos, "extended operand token past the instruction's length");
      const uint32_t ext = t_[(*pos)++];
      more = ext >> 31;
      const uint32_t type = ext & 0x3F;
      if (type == 1)
        o->modifier = ext >> 6 & 0xFF;
      else if (type != 0)
        return fail(*pos - 1, "unknown extended operand token type " + std::to_string(type));
    }

    std::string body;
    // Type 4 is a literal whose values follow in the stream: one word for component code 1, four
    // for code 2. They print in hex, which keeps their bits exact whether they are floats or
    // integers.
    if (o->type == 4) {
      if (relative) return fail(at, "an immediate as a relative index");
      if (o->dimension != 0) return fail(at, "an immediate with an index");
      const size_t n = o->components == 1 ? 1 : o->components == 2 ? 4 : 0;
      if (n == 0) return fail(at, "immediate without components");
      if (stop - *pos < n) return fail(*pos, "immediate values past the instruction's length");
      o->immediates.assign(t_ + *pos, t_ + *pos + n);
      *pos += n;
      body = "l(";
      for (size_t i = 0; i < n; ++i) body += (i ? "," : "") + hex(o->immediates[i]);
      body += ")";
    } else {
      std::string idx[2];
      bool immediate[2] = {true, true};
      for (uint32_t d = 0; d < o->dimension; ++d) {
        const uint32_t rep = o->representation[d];
        // Representations: 0 is a 32-bit number, 1 a 64-bit one, 2 a register, 3 and 4 a register
        // plus a 32-bit or 64-bit number.
        if (rep > 4) return fail(at, "index representation " + std::to_string(rep));
        std::string imm;
        if (rep != 2) {
          const size_t words = rep == 1 || rep == 4 ? 2 : 1;
          if (stop - *pos < words) return fail(*pos, "index past the instruction's length");
          // The low word comes first. For 64-bit numbers index[d] receives just that word, while
          // the text below carries both.
          o->index[d] = t_[*pos];
          if (words == 2)
            imm = std::to_string(uint64_t(t_[*pos + 1]) << 32 | t_[*pos]);
          else
            imm = std::to_string(t_[*pos]);
          *pos += words;
        }
        // The number's words stand before the register operand in the stream, so they are read
        // first although the text puts the register in front: "r0.x + 4".
        if (rep >= 2) {
          Sm4Operand rel;
          // Recurses, since the index register may itself be indexed. Each level consumes a token,
          // and the 7-bit instruction length therefore bounds the depth.
          if (!operand(pos, stop, true, &rel)) return false;
          idx[d] = rel.text + (rep == 2 ? "" : " + " + imm);
          o->relative[d].push_back(std::move(rel));
          // Tells registerText that this index must go in brackets, not straight after the
          // register name.
          immediate[d] = false;
        } else {
          idx[d] = imm;
        }
      }
      if (!registerText(o, idx, immediate, &body))
        return fail(at, "unknown operand type " + std::to_string(o->type));
      // Written for four-component operands alone; those with one component or none have no
      // selection to show.
      if (o->components == 2) body += selectionText(o->selection, o->selector);
    }
    // The modifier wraps the finished text, selection included, as in "-|r1.xxxx|".
    switch (o->modifier) {
      case 0: o->text = body; break;
      case 1: o->text = "-" + body; break;
      case 2: o->text = "|" + body + "|"; break;
      case 3: o->text = "-|" + body + "|"; break;
      default: return fail(at, "operand modifier " + std::to_string(o->modifier));
    }
    return true;
  }

  // Mode 0 reads the bits as a write mask, 1 as four 2-bit selectors, and the remaining mode 2 as
  // a single component; operand() has refused 3. A full swizzle is spelled out as ".xyzw", and an
  // empty mask gives no dot.
  static std::string selectionText(uint32_t mode, uint32_t bits) {
    std::string s;
    if (mode == 0) {
      for (int i = 0; i < 4; ++i)
        if (bits >> i & 1) s += kComponents[i];
    } else if (mode == 1) {
      for (int i = 0; i < 4; ++i) s += kComponents[bits >> (2 * i) & 3];
    } else {
      s = kComponents[bits & 3];
    }
    return s.empty() ? s : "." + s;
  }

  // Builds the register name with its indexes and returns false for a type without a name, which
  // the caller reports. The text in idx[] is ready made; immediate[] tells which entries are plain
  // numbers.
  static bool registerText(const Sm4Operand* o, const std::string idx[2], const bool immediate[2],
                           std::string* out) {
    const char* prefix = nullptr;
    const char* named = nullptr;
    switch (o->type) {
      case 0: prefix = "r"; break;
      case 1: prefix = "v"; break;
      case 2: prefix = "o"; break;
      case 3: prefix = "x"; break;
      case 6: prefix = "s"; break;
      case 7: prefix = "t"; break;
      case 8: prefix = "cb"; break;
      case 9: prefix = "icb"; break;
      case 10: prefix = "label"; break;
      case 11: named = "vPrim"; break;
      case 12: named = "oDepth"; break;
      case 13: named = "null"; break;
      case 14: prefix = "k"; break;
      case 15: named = "oMask"; break;
      default: return false;
    }
    std::string s = named ? named : prefix;
    // Counts the indexes already written, so the loop below brackets the rest: "2" and "r0.x + 4"
    // on type 8 give "cb2[r0.x + 4]", while type 9 gives "icb[r0.x + 4]".
    uint32_t d = 0;
    // One index written after the name: r3, cb2[..], x1[..]; icb and
    // two-dimensional inputs always bracket theirs.
    const bool first = o->dimension >= 1 && immediate[0] && o->type != 9 &&
                       !(o->type == 1 && o->dimension == 2) && !named;
    if (first) s += idx[d++];
    for (; d < o->dimension; ++d) s += "[" + idx[d] + "]";
    *out = s;
    return true;
  }

  bool text(const OpRow* row, Shape shape, Sm4Instruction* insn) {
    // A working copy: each case clears the bits it has put into words, and what remains is printed
    // at the end. A new case that prints a bit must clear it too, or the bit appears twice.
    // insn->control keeps the full value.
    uint32_t control = insn->control;
    std::string name = row ? row->name : "op" + std::to_string(insn->opcode);
    std::string pre;   // between the name and the operands
    std::string post;  // after the operands
    switch (shape) {
      case kPlain:
        // Saturate on the arithmetic instructions.
        if (row && insn->opcode != 44 && insn->operands.size() >= 2 && (control & 4)) {
          // Control bit 2 is token bit 13. On opcodes without a row, or with fewer than two
          // operands, it stays in the remainder instead.
          name += "_sat";
          control &= ~4u;
        }
        break;
      case kTest:
        // discard may come without an operand; there is no test to name then, and the bit is left
        // in the remainder.
        if (!insn->operands.empty()) {
          name += control & 0x80 ? "_nz" : "_z";
          control &= ~0x80u;
        }
        break;
      case kResinfo:
        // 0 is the plain form and adds nothing. 3 has no name, so it is not cleared and prints as
        // "<c=0x3>".
        if ((control & 3) == 1) name += "_rcpFloat";
        if ((control & 3) == 2) name += "_uint";
        if ((control & 3) != 3) control &= ~3u;
        break;
      case kDclResource:
        // The low five bits are the dimension; higher ones stay in the remainder. Dimension 3 with
        // return types 0x5555 on t0 gives "dcl_resource_texture2d (float,float,float,float) t0".
        if (control & 31) {
          name += "_" + dimensionText(control & 31);
          control &= ~31u;
        }
        pre = returnTypeText(insn->trailing[0]) + " ";
        break;
      case kDclCb:
        post = control & 1 ? ", dynamicIndexed" : ", immediateIndexed";
        control &= ~1u;
        break;
      case kDclSampler:
        // Modes 3-15 have no name and stay in the remainder.
        if ((control & 15) <= 2) {
          static const char* const modes[] = {", mode_default", ", mode_comparison", ", mode_mono"};
          post = modes[control & 15];
          control &= ~15u;
        }
        break;
      case kDclRange: post = ", " + std::to_string(insn->trailing[0]); break;
      case kDclTopology:
        if (const char* t = topologyText(control & 63)) {
          pre = t;
          control &= ~63u;
        }
        break;
      case kDclPrimitive:
        if (const char* p = primitiveText(control & 63)) {
          pre = p;
          control &= ~63u;
        }
        break;
      case kDclCount: pre = std::to_string(insn->trailing[0]); break;
      case kDclIndexable:
        // The words 0, 4, 4 give "x0[4], 4", and without the third word the text ends at the
        // bracket.
        pre =
            "x" + std::to_string(insn->trailing[0]) + "[" + std::to_string(insn->trailing[1]) + "]";
        if (insn->trailing.size() == 3) pre += ", " + std::to_string(insn->trailing[2]);
        break;
      case kDclInput:
      case kDclFlags: break;
      case kDclName: post = ", " + nameText(insn->trailing[0]); break;
      case kDclInputPs:
      case kDclNamePs:
        // The mode goes in front of the operand, as in "dcl_input_ps linear v1.xy".
        if (const char* m = interpolationText(control & 15)) {
          pre = std::string(m) + " ";
          control &= ~15u;
        }
        if (shape == kDclNamePs) post = ", " + nameText(insn->trailing[0]);
        break;
    }
    // Suffixes follow the order of the tokens, so a sample with all three can read
    // "sample_aoffimmi(1,0,0)_indexable(texture2d)(float,float,float,float)".
    for (uint32_t ext : insn->extended) {
      switch (ext & 0x3F) {
        case 1: {
          auto offset = [&](int shift) {
            // Each offset is a signed 4-bit field. The left shift moves it to the top of the word
            // and the signed right shift brings it back with its sign: 15 becomes -1.
            return std::to_string(int32_t(ext << (28 - shift)) >> 28);
          };
          name += "_aoffimmi(" + offset(9) + "," + offset(13) + "," + offset(17) + ")";
          break;
        }
        case 2: name += "_indexable(" + dimensionText(ext >> 6 & 31) + ")"; break;
        case 3: name += returnTypeText(ext >> 6 & 0xFFFF); break;
      }
    }
    // Keeps control bits without wording visible, so that programs differing in such a bit don't
    // compare as equal text.
    if (control) name += "<c=" + hex(control) + ">";
    std::string line = name;
    std::string ops = pre;
    for (size_t i = 0; i < insn->operands.size(); ++i) {
      if (i) ops += ", ";
      ops += insn->operands[i].text;
    }
    ops += post;
    // The space is added just when something follows, so "ret" has no trailing blank.
    if (!ops.empty()) line += " " + ops;
    insn->text = line;
    return true;
  }

  const uint32_t* t_;
  std::string* error_;
};

// Types from 6 on share the prefix "xs".
const char* programPrefix(uint32_t type) {
  static const char* const names[] = {"ps", "vs", "gs", "hs", "ds", "cs"};
  return type < 6 ? names[type] : "xs";
}

}  // namespace

// Reads a block that starts with a version token and a length token. *program is reset first, so
// it must not be null and old content is lost even on failure. When an instruction is bad, the
// version, the length and the instructions before it remain.
bool DisassembleSm4Program(const uint32_t* tokens, size_t count, Sm4Program* program,
                           std::string* error) {
  *program = Sm4Program{};
  if (!tokens || count < 2) {
    if (error) *error = "block ends before its version and length tokens";
    return false;
  }
  program->version = tokens[0];
  program->length = tokens[1];
  // The length counts the version and length tokens themselves, so 2 is a valid block with no
  // instructions.
  if (program->length < 2) {
    if (error) *error = "block length " + std::to_string(program->length);
    return false;
  }
  // A count beyond the length is accepted, and the words after the block are not read.
  if (program->length > count) {
    if (error)
      *error = "block of " + std::to_string(program->length) + " tokens ends early, after " +
               std::to_string(count);
    return false;
  }
  Reader reader(tokens, error);
  // Starts after the two header tokens, but Reader holds the whole block, so offsets and messages
  // count from the version token.
  return reader.instructions(2, program->length, &program->instructions);
}

bool DisassembleSm4Instructions(const uint32_t* tokens, size_t count,
                                std::vector<Sm4Instruction>* instructions, std::string* error) {
  instructions->clear();
  // Null tokens with a count of 0 are accepted and give an empty list. Unlike a program, this
  // input has no header: count alone sets the end, and offsets count from the first token passed.
  if (!tokens && count) {
    if (error) *error = "no tokens";
    return false;
  }
  Reader reader(tokens, error);
  return reader.instructions(0, count, instructions);
}

// One entry per instruction, in order and without line ends, where Sm4Listing ends each line with
// '\n' and begins with the version.
std::vector<std::string> Sm4Lines(const std::vector<Sm4Instruction>& instructions) {
  std::vector<std::string> lines;
  lines.reserve(instructions.size());
  for (const Sm4Instruction& i : instructions) lines.push_back(i.text);
  return lines;
}

std::string Sm4Listing(const Sm4Program& program) {
  // The program type is in the upper 16 bits, the major version in bits 4-7 and the minor in bits
  // 0-3: 0x00010040 gives "vs_4_0".
  std::string s = std::string(programPrefix(program.version >> 16)) + "_" +
                  std::to_string(program.version >> 4 & 15) + "_" +
                  std::to_string(program.version & 15) + "\n";
  for (const Sm4Instruction& i : program.instructions) s += i.text + "\n";
  return s;
}

}  // namespace qmtest
