// The IL instruction lister: one decoded IL instruction as one line of
// assembly-like text, in the Direct3D 9 dialect (major version 3 or less) or
// the Direct3D 10/11 dialect. Names outside their lists print as numbers.

#include <cstring>

#include "platform/os.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/isa/listers.h"

namespace {

// Indexed by the low four bits of a dcl token, so the order of the names is the encoding. Usages
// 14 and 15 fall past the end and print as numbers through appendName.
constexpr const char* kUsages[14] = {"position", "blendweight", "blendindices", "normal",
                                     "psize",    "texcoord",    "tangent",      "binormal",
                                     "tessfactor", "positiont", "color",        "fog",
                                     "depth",    "sample"};
constexpr const char* kDimensions[10] = {"unknown",     "Buffer",      "Texture1D",
                                         "Texture2D",   "Texture2DMS", "Texture3D",
                                         "TextureCube", "Texture1DArray", "Texture2DArray",
                                         "Texture2DArrayMS"};
// The index is masked to three bits before the lookup, so with eight entries the numeric fallback
// is not reached. Shortening the table would bring it into play.
constexpr const char* kReturnTypes[8] = {"Float", "Float", "Snorm",   "Unorm",
                                         "Sint",  "Uint",  "Uscaled", "Unorm_srgb"};
constexpr const char* kAccess[2] = {"immediateIndexed", "dynamicIndexed"};
// Mode 0 has an empty name, so its declaration ends in a comma and a space with nothing after
// them.
constexpr const char* kSamplerModes[3] = {"", "comparison", "mono"};
// The "?" entries keep the later names at their encoded positions. Values above 7 do not come
// here: they are patch sizes, spelled out in the 0xdd case.
constexpr const char* kInputPrimitives[8] = {"?", "point", "line", "triangle",
                                             "?", "?",     "line_adj", "triangle_adj"};
// The "?" entries hold unnamed values so that the adjacency names start at index 10. Removing one
// would shift the names after it.
constexpr const char* kTopologies[14] = {"?", "pointlist", "linelist", "linestrip", "trianglelist",
                                         "trianglestrip", "?", "?", "?", "?", "linelist_adj",
                                         "linestrip_adj", "trianglelist_adj", "trianglestrip_adj"};
// Values 0 and 1 both list as "constant", so the text does not tell them apart.
constexpr const char* kInterpolations[8] = {"constant",
                                            "constant",
                                            "linear",
                                            "linear_centroid",
                                            "linear_noperspective",
                                            "linear_noperspective_centroid",
                                            "linear_sample",
                                            "linear_noperspective_sample"};
// The length is repeated as the literal 23 in appendSystemValue. Change both together.
constexpr const char* kSystemValues[23] = {
    "undefined", "position", "clip_distance", "cull_distance", "rt_array_index", "vp_array_index",
    "vertex_id", "primitive_id", "instance_id", "is_front_face", "sampleIndex",
    "finalQuadUeq0EdgeTessFactor", "finalQuadVeq0EdgeTessFactor", "finalQuadUeq1EdgeTessFactor",
    "finalQuadVeq1EdgeTessFactor", "finalQuadUInsideTessFactor", "finalQuadVInsideTessFactor",
    "finalTriUeq0EdgeTessFactor", "finalTriVeq0EdgeTessFactor", "finalTriWeq0EdgeTessFactor",
    "finalTriInsideTessFactor", "finalLineDetailTessFactor", "finalLineDensityTessFactor"};
// Names for the values 256 to 262, stored from index 0. appendSystemValue subtracts the 256 and
// holds the same bounds as literals.
constexpr const char* kPrivateSystemValues[7] = {"pointsize", "clipvertex", "frontcolor",
                                                 "frontcolor2", "backcolor", "backcolor2",
                                                 "pointCoord"};
constexpr const char* kDomains[4] = {"undefined", "domain_isoline", "domain_tri", "domain_quad"};
constexpr const char* kPartitionings[5] = {"undefined", "partitioning_integer", "partitioning_pow2",
                                           "partitioning_fractional_odd",
                                           "partitioning_fractional_even"};
constexpr const char* kOutputPrimitives[5] = {"undefined", "output_point", "output_line",
                                              "output_tri_cw", "output_tri_ccw"};
// The suffixes are indexed by the comparison code 1 to 6. Entry 0 just fills the gap, since the
// caller checks the range before indexing.
constexpr const char* kCompares[7] = {"", "_gt", "_eq", "_ge", "_lt", "_ne", "_le"};
constexpr char kXyzw[4] = {'x', 'y', 'z', 'w'};
constexpr char kRgba[4] = {'r', 'g', 'b', 'a'};

// Room for the text of one operand, including the address operand nested inside it. Each level of
// nesting puts another buffer of this size on the stack.
constexpr uint32_t kOperandSize = 192;
// The operand type that carries four literal words. Both dialects print them in hex and give them
// no swizzle.
constexpr uint32_t kTypeImmediate = 37;

template <uint32_t N>
void appendName(char* out, uint32_t size, const char* const (&names)[N], uint32_t i) {
  // N is deduced from the table, so the bound follows when a name is added. The fallback prints
  // the value as signed, so 0xffffffff comes out as -1.
  if (i < N) scListAppend(out, size, names[i]);
  else scListAppendFormat(out, size, "%d", int32_t(i));
}

// Two name ranges with a gap between them: 2 gives "clip_distance", 258 gives entry 2 of the
// private table, "frontcolor", and 23 to 255 or anything above 262 prints as a number.
void appendSystemValue(char* out, uint32_t size, uint32_t v) {
  if (v < 23) scListAppend(out, size, kSystemValues[v]);
  else if (v >= 256 && v <= 262) scListAppend(out, size, kPrivateSystemValues[v - 256]);
  else scListAppendFormat(out, size, "%d", int32_t(v));
}

// The high half of the version word tells the kind of program and the low half holds the version:
// 0xfffe0300 gives 0xfffe, a vertex program, with major version 3 in bits 8 to 15.
uint32_t programType(uint32_t versionWord) { return versionWord >> 16; }
bool vertexProgram(uint32_t v) { return programType(v) == 0xfffe; }
bool pixelProgram(uint32_t v) { return programType(v) == 0xffff; }
// The three program types 0xfffb to 0xfffd. Their inputs can be listed with two bracketed indices,
// which is what scListSm4Operand asks this for.
bool staged(uint32_t v) { return programType(v) >= 0xfffb && programType(v) <= 0xfffd; }

// The mnemonic of an opcode, or null when it has none.
const char* mnemonicOf(uint32_t opcode) {
  const ScIlOpcodeRow* row = scIlOpcodeRow(opcode);
  if (!row || row->kind == ScIlOpKind::Hole || !row->mnemonic || row->mnemonic[0] == '(')
    return nullptr;
  return row->mnemonic;
}

// Counts the set presence bits from 3 up to and including lastBit: presence 0x38 has bits 3, 4 and
// 5 set and gives 3. listSources then walks slots 0 to count - 1, so it relies on the bits being
// filled from 3 upwards without gaps.
uint32_t sourceCount(const ScIlInstruction* il, uint32_t lastBit) {
  uint32_t count = 0;
  for (uint32_t b = 3; b <= lastBit; ++b) count += il->presence >> b & 1;
  return count;
}

// The components a predicate swizzle reads.
void appendPredicate(char* line, uint32_t size, const ScIlInstruction* il, bool xyzw) {
  // An unpredicated instruction adds nothing, so the callers need no test of their own.
  if (!il->predicated()) return;
  scListAppend(line, size, "(");
  if (il->predFlags & kScPredicateNegated) scListAppend(line, size, "!");
  // Predicate registers are numbered from 4096, so 4096 lists as p0. Operand type 19 in
  // scListSm3Operand uses the same bias.
  scListAppendFormat(line, size, "p%d", int32_t(il->predReg - 4096));
  // The swizzle is first reduced to a mask, so the text shows which components are read but not
  // their order. The last argument asks for rgba letters, hence the inversion.
  scListAppend(line, size, scListMaskName(scPackedSwizzleMask(il->predSwizzle), !xyzw));
  scListAppend(line, size, ")");
}

// The flags are independent and can combine. The order here fixes the order of the text, as in
// "_sat_pp".
void appendResultFlags(char* line, uint32_t size, uint32_t flags) {
  if (flags & kScResultSaturate) scListAppend(line, size, "_sat");
  if (flags & kScResultPartial) scListAppend(line, size, "_pp");
  if (flags & kScResultCentroid) scListAppend(line, size, "_centroid");
}

// A swizzle: nothing for the identity, one letter when all four agree,
// else four letters (with "-" on negated components when `negates`).
void appendSwizzle(char* out, uint32_t size, const uint32_t sel[4], bool colour, bool negates) {
  const char* letters = colour ? kRgba : kXyzw;
  bool identity = true, same = true, negated = false;
  for (uint32_t c = 0; c < 4; ++c) {
    // In the Direct3D 9 dialect bit 0x80 of a selector negates that component, and the low seven
    // bits choose it. The bit has to be masked off before any comparison, or a negated x would not
    // be recognised as x.
    if (negates && (sel[c] & 0x80)) negated = true;
    const uint32_t s = negates ? sel[c] & 0x7f : sel[c];
    if (s != c) identity = false;
    if (s != (negates ? sel[0] & 0x7f : sel[0])) same = false;
  }
  // A negated component forces the four-letter form, because neither short form can show which
  // component has the sign: {0x80, 1, 2, 3} lists as ".-xyzw", although its letters alone are the
  // identity.
  if (negated) identity = same = false;
  if (identity) return;
  // The longest text is the dot, four letters each with a "-", and the terminator: 10 bytes of the
  // 12.
  char text[12] = {'.'};
  uint32_t p = 1;
  // When all four selectors agree one letter is enough: {1, 1, 1, 1} lists as ".y", or ".g" with
  // colour letters.
  for (uint32_t c = 0; c < (same ? 1u : 4u); ++c) {
    if (negates && (sel[c] & 0x80)) text[p++] = '-';
    const uint32_t s = negates ? sel[c] & 0x7f : sel[c];
    // A selector above 3 would index past the four letters, so it prints as "?".
    text[p++] = s < 4 ? letters[s] : '?';
  }
  text[p] = '\0';
  scListAppend(out, size, text);
}

// Lists address operand `slot` into `out` (its own text, appended).
void appendAddress(char* out, uint32_t size, const ScIlInstruction* il, uint32_t slot,
                   uint32_t versionWord, bool sm4) {
  // The operand listers empty their output before writing, so they cannot be given the line itself
  // without erasing what it already holds. They write here and the result is appended.
  char text[kOperandSize];
  // The slot may be a wrapped negative number. The cast turns uint32_t(-1) back into -1, which the
  // operand listers read as the destination. They call this function again for relative addresses,
  // and that recursion ends at slots from kScIlSources up, which take no address of their own.
  if (sm4) scListSm4Operand(text, sizeof text, il, int32_t(slot), versionWord);
  else scListSm3Operand(text, sizeof text, il, int32_t(slot), versionWord);
  scListAppend(out, size, text);
}

// Closes a bracket that the caller has opened and leaves out a zero offset: after "c[" and the
// address text r0.x, n = 3 completes "c[r0.x+3]" and n = 0 completes "c[r0.x]".
void appendIndexTail(char* out, uint32_t size, uint32_t n) {
  if (n != 0) scListAppendFormat(out, size, "+%d]", int32_t(n));
  else scListAppend(out, size, "]");
}

// The operand classes of either dialect.
enum class Operands { None, Sources, Dest, Both };

// The class only permits operands. A destination must also pass hasDest() and sources must have
// presence bits, so an opcode not listed here falls to Both and shows what it carries. 0x1f, 0x2f,
// 0x30 and 0x51 are Dest because their slot 0 holds literal data, which scListSm3Instruction
// prints itself.
Operands sm3Class(uint32_t op) {
  switch (op) {
    case 0x00: case 0x1c: case 0x1d: case 0x2a: case 0x2b: case 0x2c: case 0x70: case 0xfffd:
      return Operands::None;
    case 0x19: case 0x1a: case 0x1b: case 0x1e: case 0x26: case 0x28: case 0x29: case 0x2d:
    case 0x60:
      return Operands::Sources;
    case 0x1f: case 0x2f: case 0x30: case 0x51: case 0x41:
      return Operands::Dest;
    default:
      return Operands::Both;
  }
}

// Works as sm3Class does. Many declarations are None or Dest because their slots hold plain
// numbers, which the switch in scListSm4Instruction prints. Moving one of those to Both could list
// the same slots a second time as operands.
Operands sm4Class(uint32_t op) {
  switch (op) {
    case 0x82: case 0x87: case 0x89: case 0x8a: case 0x92: case 0x93: case 0x94: case 0x95:
    case 0x96: case 0x97: case 0xb0: case 0xba: case 0xbe: case 0x13e: case 0xf1: case 0xf2:
    case 0xf3: case 0xf4: case 0xdc: case 0xdd: case 0xde: case 0xe8: case 0xea: case 0x113:
    case 0x114: case 0x115: case 0x116: case 0x117: case 0x118: case 0x119: case 0x11a:
    case 0x11b:
      return Operands::None;
    case 0x83: case 0x84: case 0x85: case 0x86: case 0x88: case 0x8d: case 0x9f: case 0xac:
    case 0xbf: case 0xcc: case 0xf5: case 0x10f:
      return Operands::Sources;
    case 0xd8: case 0xd9: case 0xda: case 0xdb: case 0xdf: case 0xe0: case 0xe1: case 0xe2:
    case 0xe3: case 0xe4: case 0xe5: case 0xe6: case 0xe7: case 0xe9: case 0x11c: case 0x11d:
    case 0x11e: case 0x11f: case 0x120: case 0x121: case 0x122:
      return Operands::Dest;
    default:
      return Operands::Both;
  }
}

void listSources(char* line, uint32_t size, const ScIlInstruction* il, uint32_t versionWord,
                 bool hadDest, uint32_t count, bool sm4) {
  // Returning before the separator keeps a sourceless instruction from ending in a stray space or
  // comma.
  if (count == 0) return;
  // After a destination the list continues with a comma. Otherwise the first source follows the
  // mnemonic directly, so hadDest must say whether a destination was really printed, not whether
  // the opcode may have one.
  scListAppend(line, size, hadDest ? ", " : " ");
  for (uint32_t i = 0; i < count; ++i) {
    if (i) scListAppend(line, size, ", ");
    appendAddress(line, size, il, i, versionWord, sm4);
  }
}

}  // namespace

void scListIlInstruction(const ScIlInstruction* il, char* line, uint32_t lineSize,
                         uint32_t versionWord) {
  // Bits 8 to 15 are the major version: 0xffff0300 gives 3 and takes the Direct3D 9 lister,
  // 0xffff0400 gives 4 and takes the other.
  if ((versionWord >> 8 & 0xff) > 3) scListSm4Instruction(il, line, lineSize, versionWord);
  else scListSm3Instruction(il, line, lineSize, versionWord);
}

// ---- Direct3D 9 dialect -------------------------------------------------------------------

void scListSm3Instruction(const ScIlInstruction* il, char* line, uint32_t size,
                          uint32_t versionWord) {
  if (!line || size == 0) return;
  // The text is built by appending, so the line must start as an empty string. This also leaves a
  // valid empty line when the instruction is null.
  line[0] = '\0';
  if (!il) return;
  const bool vertex = vertexProgram(versionWord);
  appendPredicate(line, size, il, vertex);
  // The co-issue mark goes after the predicate and directly before the mnemonic.
  if (il->modeBits & kScModeCoIssue) scListAppend(line, size, "+");

  const uint32_t op = il->opcode;
  // Bits 3 to 6, so this dialect lists at most four sources. The Direct3D 10/11 lister goes up to
  // bit 7.
  const uint32_t sources = sourceCount(il, 6);
  // The texture opcodes 0x40, 0x42 and 0x71 have two spellings, and the operand count, destination
  // included, chooses between them.
  const uint32_t operands = (il->hasDest() ? 1 : 0) + sources;
  bool listSourcesAtAll = true;
  // Suffix for the two-operand texture forms: control 1 turns "texld" into "texldp" and 0x20000
  // turns it into "texldb". Other values add nothing.
  const char* texForm = il->control == 1 ? "p" : il->control == 0x20000 ? "b" : "";
  if (op == 0x40) {
    scListAppend(line, size, operands < 2 ? "texcoord" : "texcrd");
    // With fewer than two operands the short form shows at most the destination. Without this flag
    // a lone source would still be listed, as class Both allows it.
    listSourcesAtAll = operands >= 2;
  } else if (op == 0x42) {
    scListAppend(line, size, operands < 2 ? "tex" : "texld");
    if (operands >= 2) scListAppend(line, size, texForm);
    listSourcesAtAll = operands >= 2;
  } else if (op == 0x71) {
    scListAppend(line, size, operands < 2 ? "tex_c" : "tex_c_");
    if (operands >= 2) scListAppend(line, size, texForm);
    listSourcesAtAll = operands >= 2;
  } else if (op == 0x29 || op == 0x2d || op == 0x5e) {
    scListAppend(line, size, op == 0x29 ? "if" : op == 0x2d ? "break" : "setp");
    // The range check protects the lookup in kCompares. Control 3 on opcode 0x29 gives "if_ge",
    // while 0 or a value above 6 leaves the bare name.
    if (il->control >= 1 && il->control <= 6) scListAppend(line, size, kCompares[il->control]);
  } else if (op == 0x1f) {
    scListAppend(line, size, "dcl");
    // The declaration token is the first literal word of slot 0, with the usage in bits 0 to 3 and
    // its index in bits 16 to 19: 0x00020005 in a vertex program gives "dcl_texcoord2". The index
    // is printed even when it is 0.
    const uint32_t token = il->slot[0].imm[0];
    const uint32_t usage = token & 15, usageIndex = token >> 16 & 15;
    // Outside vertex programs a usage is shown just for register type 3, and not when it is 0,
    // where it would otherwise read as "position".
    if (vertex || (il->dst[0].type == 3 && usage != 0)) {
      scListAppend(line, size, "_");
      appendName(line, size, kUsages, usage);
      scListAppendFormat(line, size, "%d", int32_t(usageIndex));
    } else if (il->dst[0].type == 10) {
      // The sampler's texture kind is in bits 27 to 30. The mask drops bit 31: 0x98000000 shifts
      // to 19, which masks to 3, "_cube".
      switch (token >> 27 & 15) {
        case 2: scListAppend(line, size, "_2d"); break;
        case 3: scListAppend(line, size, "_cube"); break;
        case 4: scListAppend(line, size, "_volume"); break;
        case 5: scListAppend(line, size, "_rect"); break;
        default: break;
      }
    }
  } else if (op == 0xfffd) {
    scListAppend(line, size, "phase");
  } else if (const char* m = mnemonicOf(op)) {
    scListAppend(line, size, m);
  } else {
    scListAppend(line, size, "???");
  }

  const Operands cls = sm3Class(op);
  // Computed once because it also picks the separator that listSources writes.
  const bool dest = (cls == Operands::Dest || cls == Operands::Both) && il->hasDest();
  if (dest) {
    // The shift is a signed four-bit number: 1 to 3 multiply by 2, 4 and 8, while 13 to 15 stand
    // for -3 to -1 and divide by 8, 4 and 2. The values between have no suffix.
    static constexpr const char* kShifts[16] = {"", "_x2", "_x4", "_x8", "", "", "", "", "",
                                                "", "", "", "", "_d8", "_d4", "_d2"};
    scListAppend(line, size, kShifts[il->dst[0].shift & 15]);
    appendResultFlags(line, size, il->dst[0].resultFlags);
    scListAppend(line, size, " ");
    // The wrapped -1 selects the destination. Slots from 0 up are sources.
    appendAddress(line, size, il, uint32_t(-1), versionWord, false);
  }
  const uint32_t* k = il->slot[0].imm;
  if (op == 0x30) {
    for (uint32_t c = 0; c < 4; ++c) scListAppendFormat(line, size, ", %d", int32_t(k[c]));
  } else if (op == 0x51) {
    for (uint32_t c = 0; c < 4; ++c) {
      float v;
      // The words are raw float bits, so they are copied rather than converted: 0x3f800000 must
      // list as one, not as 1065353216.
      memcpy(&v, &k[c], sizeof v);
      char text[32];
      osFormatFixed(text, v);
      scListAppend(line, size, ", ");
      scListAppend(line, size, text);
    }
  } else if (op == 0x2f) {
    scListAppend(line, size, k[0] ? ", true" : ", false");
  }
  if ((cls == Operands::Sources || cls == Operands::Both) && listSourcesAtAll)
    listSources(line, size, il, versionWord, dest, sources, false);
}

void scListSm3Operand(char* out, uint32_t size, const ScIlInstruction* il, int32_t operand,
                      uint32_t versionWord) {
  if (!out || size == 0) return;
  out[0] = '\0';
  // This dialect has one destination, so -1 is the lowest operand accepted. The Direct3D 10/11
  // version also takes -2.
  if (!il || operand < -1 || operand >= int32_t(kScIlSlots)) return;
  const bool vertex = vertexProgram(versionWord);
  const bool isDest = operand == -1;
  const ScIlOperand* src = isDest ? nullptr : &il->slot[operand];
  const uint32_t type = isDest ? il->dst[0].type : src->type;
  const uint32_t n = isDest ? il->dst[0].index : src->index;
  // Only the destination and sources 0-4 have address operands.
  const bool relative = isDest ? il->dst[0].relative != 0
                               : operand < int32_t(kScIlSources) && (src->flags & kScIlOperandRelative);
  // Read by the relative branches alone. For an operand without a relative address the value has
  // no use.
  const uint32_t addressSlot = isDest ? kScIlDestAddressSlot : scIlIndexAddressSlot(uint32_t(operand));

  // A modifier can have a part before the register and a part after it, so the same number is
  // tested twice: 12 writes "-" here and "_abs" at the end, giving "-c5_abs". A destination has
  // none.
  const uint32_t modifier = isDest ? 0 : src->modifier;
  if (!isDest) {
    if (modifier == 1 || modifier == 3 || modifier == 5 || modifier == 8 || modifier == 12)
      scListAppend(out, size, "-");
    else if (modifier == 13) scListAppend(out, size, "!");
    else if (modifier == 6) scListAppend(out, size, "1-");
  }

  const bool constant = type == 2 || type == 11 || type == 12 || type == 13;
  // Four register types form one run of constants in blocks of 2048: type 11 with index 5 is
  // c2053, and type 13 starts at c6144.
  const uint32_t cn = n + (type == 11 ? 2048 : type == 12 ? 4096 : type == 13 ? 6144 : 0);
  if (relative && (type == 1 || type == 39)) {
    scListAppend(out, size, "v[");
    appendAddress(out, size, il, addressSlot, versionWord, false);
    appendIndexTail(out, size, n);
  } else if (relative && constant) {
    // Vertex programs below version 2.0 have the fixed address a0.x, so it is written out and the
    // address slot is not consulted. As the program is known to be a vertex one, comparing whole
    // words compares versions.
    if (vertex && versionWord <= 0xfffe01ff) {
      if (cn == 0) scListAppend(out, size, "c[a0.x]");
      else scListAppendFormat(out, size, "c[a0.x+%d]", int32_t(cn));
    } else {
      scListAppend(out, size, "c[");
      appendAddress(out, size, il, addressSlot, versionWord, false);
      appendIndexTail(out, size, cn);
    }
  } else if (relative && type == 6) {
    // Vertex outputs are called oT before version 3.0 and o from there on. Pixel version words
    // start with 0xffff, compare higher and also take "o".
    scListAppend(out, size, versionWord < 0xfffe0300 ? "oT[" : "o[");
    appendAddress(out, size, il, addressSlot, versionWord, false);
    appendIndexTail(out, size, n);
  } else {
    const int32_t v = int32_t(n);
    switch (type) {
      case 0: case 16: scListAppendFormat(out, size, "r%d", v); break;
      case 1: case 39: scListAppendFormat(out, size, "v%d", v); break;
      case 2: case 11: case 12: case 13: scListAppendFormat(out, size, "c%d", int32_t(cn)); break;
      case 3:
        // Register type 3 has two meanings: the address register in vertex programs and a texture
        // coordinate elsewhere.
        if (vertex) scListAppend(out, size, "a0");
        else scListAppendFormat(out, size, "t%d", v);
        break;
      case 4:
        // The three names cover indices 0 to 2. Another index adds no register name, and the mask
        // or swizzle below still follows.
        if (n == 0) scListAppend(out, size, "oPos");
        else if (n == 1) scListAppend(out, size, "oFog");
        else if (n == 2) scListAppend(out, size, "oPts");
        break;
      case 5: scListAppendFormat(out, size, "oD%d", v); break;
      case 6: scListAppendFormat(out, size, versionWord < 0xfffe0300 ? "oT%d" : "o%d", v); break;
      case 7: scListAppendFormat(out, size, "i%d", v); break;
      case 8: scListAppendFormat(out, size, "oC%d", v); break;
      case 9: scListAppend(out, size, "oDepth"); break;
      case 10: scListAppendFormat(out, size, "s%d", v); break;
      case 14: scListAppendFormat(out, size, "b%d", v); break;
      case 15: scListAppend(out, size, "aL"); break;
      case 17:
        if (n == 0) scListAppend(out, size, "vPos");
        else if (n == 1) scListAppend(out, size, "vFace");
        break;
      case 18: scListAppendFormat(out, size, "l%d", v); break;
      case 19: scListAppendFormat(out, size, "p%d", int32_t(n - 4096)); break;
      case 20: scListAppendFormat(out, size, "oG%d", v); break;
      case 21: scListAppendFormat(out, size, "vG%d", v); break;
      case kTypeImmediate:
        // src is null for a destination, so an immediate type there must not reach the literal
        // words.
        if (src)
          scListAppendFormat(out, size, "vec4(0x%x, 0x%x, 0x%x, 0x%x)", src->imm[0], src->imm[1],
                             src->imm[2], src->imm[3]);
        break;
      default: break;
    }
  }

  if (isDest) {
    // A full mask is the normal case and is left off. Any other value, zero included, goes to
    // scListMaskName.
    if (il->dst[0].writeMask != 15)
      scListAppend(out, size, scListMaskName(il->dst[0].writeMask, !vertex));
    return;
  }
  // The second half of the modifier: 5 wrote "-" before the register and adds "_bx2" here. These
  // suffixes come before the swizzle.
  switch (modifier) {
    case 2: case 3: scListAppend(out, size, "_bias"); break;
    case 4: case 5: scListAppend(out, size, "_bx2"); break;
    case 7: case 8: scListAppend(out, size, "_x2"); break;
    case 9: scListAppend(out, size, "_dz"); break;
    case 10: scListAppend(out, size, "_dw"); break;
    case 11: case 12: scListAppend(out, size, "_abs"); break;
    default: break;
  }
  if (type != kTypeImmediate) appendSwizzle(out, size, src->swizzle, !vertex, true);
}

// ---- Direct3D 10/11 dialect -----------------------------------------------------------------

void scListSm4Instruction(const ScIlInstruction* il, char* line, uint32_t size,
                          uint32_t versionWord) {
  if (!line || size == 0) return;
  line[0] = '\0';
  if (!il) return;
  appendPredicate(line, size, il, vertexProgram(versionWord));
  const uint32_t op = il->opcode;
  // Opcode 0xb5 covers several classes of custom data, and class 3 alone has its contents listed.
  const bool icb = op == 0xb5 && il->customClass == 3;
  if (op == 0xb5) {
    scListAppend(line, size, icb ? "dcl_immediateConstantBuffer" : "customData");
  } else if (const char* m = mnemonicOf(op)) {
    scListAppend(line, size, m);
  } else {
    scListAppend(line, size, "???");
  }
  if (op == 0x83 || op == 0x85 || op == 0x88 || op == 0x8d || op == 0x9f || op == 0xbf) {
    // The test is in bits 7 to 9 of the control word: 0 gives "_z", 0x80 shifts to 1 and gives
    // "_nz", and anything else gives "_na".
    const uint32_t test = il->control >> 7 & 7;
    scListAppend(line, size, test == 0 ? "_z" : test == 1 ? "_nz" : "_na");
  }
  if (op == 0xbd) {
    if (il->returnType() == 1) scListAppend(line, size, "_rcpFloat");
    else if (il->returnType() == 2) scListAppend(line, size, "_uint");
  } else if (op == 0xef && il->returnType() == 1) {
    scListAppend(line, size, "_uint");
  }
  // The x, y and z offsets sit in successive four-bit fields, lowest first: 0x321 lists as
  // (1,2,3). A zero word prints no suffix.
  if (const uint32_t o = il->texelOffsets())
    scListAppendFormat(line, size, "_aoffimmi(%d,%d,%d)", int32_t(o & 15), int32_t(o >> 4 & 15),
                       int32_t(o >> 8 & 15));

  // sm4Class gives 0xb5 the default Both, so the constant buffer has to be overridden here. Its
  // data is printed in braces below instead of as operands.
  const Operands cls = icb ? Operands::None : sm4Class(op);
  const bool dest = (cls == Operands::Dest || cls == Operands::Both) && il->hasDest();
  if (dest) {
    appendResultFlags(line, size, il->dst[0].resultFlags);
    scListAppend(line, size, " ");
    appendAddress(line, size, il, uint32_t(-1), versionWord, true);
    // A nonzero write mask is what marks the second destination as present. It is looked at only
    // after a first one was printed, which is why its separator can be a plain comma.
    if (il->dst[1].writeMask != 0) {
      appendResultFlags(line, size, il->dst[1].resultFlags);
      scListAppend(line, size, ", ");
      appendAddress(line, size, il, uint32_t(-2), versionWord, true);
    }
  }

  // Declarations keep their values in the literal words of the first slots. They are read for
  // every opcode, but they mean something only in the cases below that use them.
  const uint32_t k0 = il->slot[0].imm[0], k1 = il->slot[1].imm[0], k2 = il->slot[2].imm[0];
  const uint32_t w = il->slot[0].imm[1];
  switch (op) {
    case 0xd8:
      scListAppend(line, size, ", ");
      appendName(line, size, kDimensions, k0);
      // One return type per component, four bits apart with three bits used: w = 0x5555 lists
      // "Uint" four times.
      for (uint32_t s = 0; s < 16; s += 4) {
        scListAppend(line, size, ", ");
        appendName(line, size, kReturnTypes, w >> s & 7);
      }
      break;
    case 0xd9: scListAppend(line, size, ", "); appendName(line, size, kAccess, k0); break;
    case 0xda: scListAppend(line, size, ", "); appendName(line, size, kSamplerModes, k0); break;
    case 0xdb: case 0x11e: case 0x11f: case 0x122:
      scListAppendFormat(line, size, ", %d", int32_t(k0));
      break;
    case 0xde: case 0xe8: case 0x113: case 0x114: case 0x119:
      scListAppendFormat(line, size, " %d", int32_t(k0));
      break;
    case 0xdc: scListAppend(line, size, ", "); appendName(line, size, kTopologies, k0); break;
    case 0xdd:
      // Values up to 7 are named primitives. Above that the value is a patch size plus 7, so 10
      // lists as "3_control_point_patch".
      if (k0 <= 7) {
        scListAppend(line, size, ", ");
        scListAppend(line, size, kInputPrimitives[k0]);
      } else {
        scListAppendFormat(line, size, ", %d", int32_t(k0 - 7));
        scListAppend(line, size, "_control_point_patch");
      }
      break;
    case 0xe0: case 0xe1: case 0xe6: case 0xe7:
      scListAppend(line, size, ", ");
      // The system value is in the second word of slot 0. In the 0xe3 and 0xe4 cases the first
      // word holds the interpolation mode, so both are listed.
      appendSystemValue(line, size, w);
      break;
    case 0xe2: scListAppend(line, size, ", "); appendName(line, size, kInterpolations, k0); break;
    case 0xe3: case 0xe4:
      scListAppend(line, size, ", ");
      appendName(line, size, kInterpolations, k0);
      scListAppend(line, size, ", ");
      appendSystemValue(line, size, w);
      break;
    case 0x115: scListAppend(line, size, " "); appendName(line, size, kDomains, k0); break;
    case 0x116: scListAppend(line, size, " "); appendName(line, size, kPartitionings, k0); break;
    case 0x117: scListAppend(line, size, " "); appendName(line, size, kOutputPrimitives, k0); break;
    case 0x118: {
      float v;
      // The word holds float bits, copied for the same reason as in the constant definition of the
      // other dialect.
      memcpy(&v, &k0, sizeof v);
      char text[32];
      osFormatFixed(text, v);
      scListAppend(line, size, " ");
      scListAppend(line, size, text);
      break;
    }
    case 0x11b:
      // The three numbers come from the first word of three separate slots, not from three words
      // of one slot.
      scListAppendFormat(line, size, " %d, %d, %d", int32_t(k0), int32_t(k1), int32_t(k2));
      break;
    case 0x120: scListAppendFormat(line, size, " %d, %d", int32_t(k0), int32_t(k1)); break;
    default: break;
  }

  if (icb) {
    scListAppend(line, size, " {");
    // The length counts words and each group takes four, so a length of 10 gives two groups and
    // the last two words are not listed. Null data gives none, and the braces stay empty.
    const uint32_t groups = il->customData ? il->customLength / 4 : 0;
    for (uint32_t g = 0; g < groups; ++g) {
      const uint32_t* d = il->customData + 4 * g;
      scListAppend(line, size, g ? ", {" : "{");
      scListAppendFormat(line, size, "0x%x, 0x%x, 0x%x, 0x%x", d[0], d[1], d[2], d[3]);
      scListAppend(line, size, "}");
      // Stops once the text fills the line up to its terminator, so a large buffer does not go on
      // formatting groups that have no room.
      if (strnlen(line, size) + 1 >= size) break;  // the rest would be cut anyway
    }
    scListAppend(line, size, "}");
  }

  // Counting up to bit 7 allows five sources, one more than the Direct3D 9 dialect.
  if (cls == Operands::Sources || cls == Operands::Both)
    listSources(line, size, il, versionWord, dest, sourceCount(il, 7), true);
}

void scListSm4Operand(char* out, uint32_t size, const ScIlInstruction* il, int32_t operand,
                      uint32_t versionWord) {
  if (!out || size == 0) return;
  out[0] = '\0';
  // -1 is the first destination, -2 the second, and 0 upwards are the source slots.
  if (!il || operand < -2 || operand >= int32_t(kScIlSlots)) return;
  const bool isDest = operand < 0;
  const ScIlDestOperand* d = isDest ? &il->dst[operand == -1 ? 0 : 1] : nullptr;
  const ScIlOperand* src = isDest ? nullptr : &il->slot[operand];
  const uint32_t type = isDest ? d->type : src->type;
  const uint32_t n = isDest ? d->index : src->index;
  // Operands with two indices, such as cb[2][5], keep the first in index0 and the second in index.
  // Those with one use index alone.
  const uint32_t o = isDest ? d->index0 : src->index0;
  // Address operands exist only for the destinations and sources 0-4.
  const bool addressable = isDest || operand < int32_t(kScIlSources);
  const bool rel = addressable && (isDest ? d->relative != 0 : (src->flags & kScIlOperandRelative));
  // A source needs the general relative flag as well as the flag for the index concerned, so
  // either of its indices can be relative by itself. A destination has one flag, which applies to
  // its last index.
  const bool indexRel = rel && (isDest || (src->flags & kScIlOperandIndexRelative));
  const bool firstRel = rel && !isDest && (src->flags & kScIlOperandIndex0Relative);
  // Both destinations use the same address slot, whereas each source has its own slots, one for
  // either index.
  const uint32_t indexSlot = isDest ? kScIlDestAddressSlot : scIlIndexAddressSlot(uint32_t(operand));
  const uint32_t firstSlot = isDest ? kScIlDestAddressSlot : scIlIndex0AddressSlot(uint32_t(operand));
  const bool colour = pixelProgram(versionWord);
  const uint32_t modifier = isDest ? 0 : src->modifier;

  // This dialect shows modifiers 1, 11, 12 and 13. Modifier 12 is a negated absolute value: the
  // bracket opened here is closed before the swizzle, so r1 with all selectors 0 outside a pixel
  // program lists as "-abs(r1).x".
  if (modifier == 1 || modifier == 12) scListAppend(out, size, "-");
  else if (modifier == 13) scListAppend(out, size, "!");
  if (modifier == 11 || modifier == 12) scListAppend(out, size, "abs(");

  // Writes the address and the closing bracket. The caller must already have written the opening
  // one.
  auto relTail = [&](uint32_t slot, uint32_t number) {
    appendAddress(out, size, il, slot, versionWord, true);
    appendIndexTail(out, size, number);
  };
  const int32_t v = int32_t(n);
  // A relatively addressed index as "[address + n]", else `plain` with the number.
  auto index = [&](bool relative, uint32_t slot, uint32_t number, const char* plain) {
    if (relative) {
      scListAppend(out, size, "[");
      relTail(slot, number);
    } else {
      // plain is used as the format string, so it must hold exactly one %d. Callers pass "%d" or
      // "[%d]" to choose whether a fixed index has brackets.
      scListAppendFormat(out, size, plain, int32_t(number));
    }
  };
  switch (type) {
    case 0: scListAppendFormat(out, size, "r%d", v); break;
    case 18: scListAppendFormat(out, size, "l%d", v); break;
    case 77: scListAppendFormat(out, size, "u%d", v); break;
    case 78: scListAppendFormat(out, size, "g%d", v); break;
    case 9: scListAppend(out, size, "oDepth"); break;
    case 3: case 10:
      if (indexRel) {
        scListAppend(out, size, type == 3 ? "t[" : "s[");
        relTail(indexSlot, n);
      } else {
        scListAppendFormat(out, size, type == 3 ? "t%d" : "s%d", v);
      }
      break;
    case 1: case 39: case 72: case 73:
      scListAppend(out, size, type == 72 ? "vcp" : type == 73 ? "vocp" : "v");
      // Outside the staged programs an input has one index, printed as "v3", or as "v[r0.x+3]"
      // when relative.
      if (!staged(versionWord)) {
        index(indexRel, indexSlot, n, "%d");
      } else {
        // In staged programs the first index is shown for opcodes up to 0xe1: with o = 2 and n = 3
        // they give "v[2][3]", while opcode 0xe2 gives "v[3]".
        if (il->opcode <= 0xe1) {
          index(firstRel, firstSlot, o, "[%d]");
        }
        index(indexRel, indexSlot, n, "[%d]");
      }
      break;
    case 41:
      scListAppend(out, size, "o");
      index(rel, indexSlot, n, "%d");
      break;
    case 42: case 43:
      // The first index is left open so that a relative address can follow the number: "cb[2 +
      // r0.x][5]". The second index uses the other order, with the address first and the offset
      // after it.
      scListAppendFormat(out, size, type == 42 ? "x[%d" : "cb[%d", int32_t(o));
      if (firstRel) {
        scListAppend(out, size, " + ");
        appendAddress(out, size, il, firstSlot, versionWord, true);
      }
      scListAppend(out, size, "]");
      // An x operand takes its second index as relative on the general flag alone, while cb also
      // needs the index flag when it is a source.
      index(type == 42 ? rel : indexRel, indexSlot, n, "[%d]");
      break;
    case 44:
      scListAppend(out, size, "imm_cb");
      index(indexRel, indexSlot, n, "[%d]");
      break;
    case 74:
      scListAppend(out, size, "vpc");
      if (rel) {
        scListAppend(out, size, "[");
        if (!isDest) appendAddress(out, size, il, indexSlot, versionWord, true);
        appendIndexTail(out, size, n);
      } else {
        scListAppendFormat(out, size, "%d", v);
      }
      break;
    case kTypeImmediate:
      // As in the other dialect, src is null for a destination and the literal words exist for
      // sources only.
      if (src)
        scListAppendFormat(out, size, "vec4(0x%x, 0x%x, 0x%x, 0x%x)", src->imm[0], src->imm[1],
                           src->imm[2], src->imm[3]);
      break;
    case 45: scListAppend(out, size, "vPrim"); break;
    case 46: scListAppend(out, size, "NULL"); break;
    case 47: scListAppend(out, size, "oMask"); break;
    case 48: scListAppend(out, size, "rasterizer"); break;
    case 64: scListAppend(out, size, "functionBody"); break;
    case 65: scListAppend(out, size, "functionTable"); break;
    case 66: scListAppend(out, size, "Interface"); break;
    case 67: scListAppend(out, size, "functionInput"); break;
    case 68: scListAppend(out, size, "functionOutput"); break;
    case 69: scListAppend(out, size, "vOutputControlPointID"); break;
    case 70: scListAppend(out, size, "vForkInstanceID"); break;
    case 71: scListAppend(out, size, "vJoinInstanceID"); break;
    case 75: scListAppend(out, size, "vDomain"); break;
    case 76: scListAppend(out, size, "this"); break;
    case 79: scListAppend(out, size, "threadID"); break;
    case 80: scListAppend(out, size, "threadGrpID"); break;
    case 81: scListAppend(out, size, "threadIDinGrp"); break;
    case 82: scListAppend(out, size, "vMask"); break;
    case 83: scListAppend(out, size, "threadIDinGrp_flat"); break;
    case 84: scListAppend(out, size, "vGSInstanceID"); break;
    case 85: scListAppend(out, size, "oDepth_Greater_Equal"); break;
    case 86: scListAppend(out, size, "oDepth_Less_Equal"); break;
    default: scListAppend(out, size, "???"); break;
  }

  if (isDest) {
    // Both an empty and a full mask are left off, so the text does not tell them apart. The
    // Direct3D 9 lister drops just the full one.
    if (d->writeMask != 0 && d->writeMask != 15)
      scListAppend(out, size, scListMaskName(d->writeMask, colour));
    return;
  }
  if (modifier == 11 || modifier == 12) scListAppend(out, size, ")");
  // Selectors here carry no sign bit, so they are compared whole, and the negation comes from the
  // modifier alone. An immediate has its four words written out and takes no swizzle.
  if (type != kTypeImmediate) appendSwizzle(out, size, src->swizzle, colour, false);
}
