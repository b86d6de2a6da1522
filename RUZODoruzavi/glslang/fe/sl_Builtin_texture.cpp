// The texture built-ins as RTL: every lookup, fetch, gather and size query
// becomes one texture instruction, after the few instructions that prepare
// its operands (the projective division, the clamped bias, the depth
// reference packed with a lod, bias or gradient).
#include <iterator>

#include "fe/builtin_expand.h"
#include "fe/emit_rtl.h"
#include "fe/expand.h"
#include "fe/expmed.h"
#include "fe/expr_reference.h"
#include "fe/front_end.h"
#include "fe/infrastructure.h"
#include "fe/real.h"
#include "fe/rtl_core.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"

namespace {

// Maps a texture code to one emitted instruction in two stages. glsl_texture_route finds the
// routine and its variant bits in a sorted table, and expand_builtin_texture_route calls the
// matching thin wrapper, which passes a flag word to a shared lookup routine. The lookup routines
// pass a texture_call through begin, expandArgs and finish, the last of which emits through
// DoSampler. Changes to the collected trees belong between begin and expandArgs; changes to the
// operands belong after expandArgs, which resets them.
constexpr const char* kTextureFile = "RUZODoruzavi/glslang/fe/sl_Builtin_texture";

void textureFailure(const char* routine) { report_internal_failure(kTextureFile, 0, routine); }

// An absent argument stays null, so the later steps can test the expanded value to learn whether
// the call had that argument.
rtx expandTree(tree t) { return t ? expand_expr_real_1(t, nullptr, VOIDmode, EXPAND_NORMAL, nullptr) : nullptr; }

int32_t shaderStage() { return current_compiler_proper_state()->language.glsl_shader_stage; }

// A call without a sampler gives kind 0, which is also a value that the switch in
// DoSamplerProjection accepts.
uint32_t samplerKind(const sampler_call_args& a) {
  return a.sampler ? glsl_sampler_kind(tree_type_of(a.sampler)) : 0;
}

bool isMultisampleKind(uint32_t kind) { return kind >= 30 && kind <= 35; }

// Stands in for a level or sample index that the call does not give. All its bits are zero, so it
// reads as zero both as an integer and as a float.
rtx siZero() { return immed_double_const(0, 0, SImode); }

// Names one 32-bit component of a wider register by its byte offset: 0 is x, 4 is y and 12 is w of
// a V4SF register.
rtx sfPiece(rtx reg, int32_t byte) { return gen_rtx_SUBREG(SFmode, reg, byte); }

// The element mode of a vector type, or the scalar type's own mode.
machine_mode elementMode(tree type) {
  if (!type) return SFmode;
  if (tree_code_of(type) == tree_code::vector_type) {
    tree e = tree_type_of(type);
    return e ? type_mode(e) : SFmode;
  }
  return type_mode(type);
}

// For a vector type the precision field holds the number of components. A scalar or missing type
// counts as one.
uint32_t componentCount(tree type) {
  if (!type) return 1;
  return tree_code_of(type) == tree_code::vector_type ? uint32_t(tree_as<tree_type>(type)->precision) : 1;
}

// An offset that the offset packing takes: an integer constant, or a
// signed two- or three-component integer vector given by a constructor, a
// vector constant or a variable holding one.
bool offsetUsable(tree exp) {
  tree type = tree_type_of(exp);
  if (!type) return false;
  if (tree_code_of(exp) == tree_code::integer_cst) return type_mode(type) == SImode;
  const machine_mode m = type_mode(type);
  tree element = tree_code_of(type) == tree_code::vector_type ? tree_type_of(type) : nullptr;
  // Unsigned vectors are refused here even though their mode is the same, so the sign has to be
  // read from the element type.
  if ((m != V2SImode && m != V3SImode) || !element || tcommon(element)->unsigned_flag) return false;
  tree value = exp;
  // For a variable it is the initializer that is examined; a variable without one is refused
  // below.
  if (tree_code_of(exp) == tree_code::var_decl) value = tree_as<tree_decl_common>(exp)->initial;
  else if (tree_code_of(exp) != tree_code::constructor) return false;
  if (!value) return false;
  const tree_code vc = tree_code_of(value);
  if (vc == tree_code::vector_cst) {
    // One missing or non-constant element refuses the whole offset, since the packing needs the
    // components as compile-time numbers.
    for (tree l = tree_as<tree_vector>(value)->elements; l; l = tcommon(l)->chain)
      if (!tree_as<tree_list>(l)->value || tree_code_of(tree_as<tree_list>(l)->value) != tree_code::integer_cst)
        return false;
    return true;
  }
  if (vc != tree_code::constructor) return false;
  const uint32_t n = constructor_element_count(value);
  constructor_elt* e = constructor_elements(value);
  for (uint32_t i = 0; i < n; ++i)
    if (!e[i].value || tree_code_of(e[i].value) != tree_code::integer_cst) return false;
  return true;
}

}  // namespace

// ---- The shared steps.

int32_t ExpandSamplerArgs(const sampler_call_args* args, sampler_expanded_args* out) {
  *out = {};
  // Starts from a cleared record, so arguments that the call lacks come out as null. The function
  // has no failing path and returns 1.
  out->sampler = expandTree(args->sampler);
  out->coordinate = expandTree(args->coordinate);
  out->lod = expandTree(args->lod);
  if (args->offset) {
    // An offset that cannot be packed is the shader's error, not the
    // compiler's: the call still expands, without an offset.
    if (offsetUsable(args->offset)) out->offset = expand_uvw_offset(args->offset);
    else report_compile_error("texture offset must be a constant integer expression of a signed integer type");
  }
  if (args->bias) {
    tree biasType = tree_type_of(args->bias);
    const machine_mode mb = biasType ? type_mode(biasType) : SFmode;
    // The clamped bias gets a fresh register, so the limits are never written back into whatever
    // the argument expanded to.
    rtx r = gen_reg_rtx(mb);
    rtx b = expandTree(args->bias);
    // The bias is held to the range -n to n, n being the limit in the language state. With a limit
    // of 15, a bias of 20 becomes 15 and one of -40 becomes -15.
    const int64_t n = int32_t(current_compiler_proper_state()->language.lodBiasLimit);
    real_number hiValue{}, loValue{};
    // The integer is passed as a low and a high word. A negative value needs -1 in the high word,
    // or it would be read as a huge positive number; for n = 15 that applies to the lower bound.
    real_value_from_integer(&hiValue, DFmode, uint64_t(n), n < 0 ? -1 : 0, false);
    real_value_from_integer(&loValue, DFmode, uint64_t(-n), -n < 0 ? -1 : 0, false);
    rtx hi = make_const_double_real(DFmode, &hiValue), lo = make_const_double_real(DFmode, &loValue);
    emit_builtin_set(mb, r, new_rtx_ee(SMIN, mb, b, hi));
    emit_builtin_set(mb, r, new_rtx_ee(SMAX, mb, r, lo));
    out->bias = r;
  }
  out->dPdx = expandTree(args->dPdx);
  out->dPdy = expandTree(args->dPdy);
  out->component = expandTree(args->component);
  // An explicit reference argument takes precedence over one stored in the coordinate.
  if (args->reference) {
    out->reference = expandTree(args->reference);
    return 1;
  }
  // refIndex 0 means that the coordinate holds no reference, so component 0 can never be named as
  // one. Otherwise the index becomes a bit position: index 2 with 32-bit elements starts at bit
  // 64.
  if (args->refIndex != 0 && out->coordinate && args->coordinate) {
    const machine_mode e = elementMode(tree_type_of(args->coordinate));
    out->reference = extract_bit_field_value(out->coordinate, 32, uint32_t(args->refIndex) * GET_MODE_BITSIZE(e), 0,
                                             nullptr, e, e);
  }
  return 1;
}

// Divides the coordinate by its last component and replaces it in expanded. A result of 0 means
// that an error was reported and the coordinate was left undivided; the caller must then not emit
// the lookup.
int32_t DoSamplerProjection(const sampler_call_args* args, sampler_expanded_args* expanded, rtx* reference) {
  tree type = args->coordinate ? tree_type_of(args->coordinate) : nullptr;
  const machine_mode e = elementMode(type);
  const uint32_t b = GET_MODE_BITSIZE(e);
  const uint32_t n = componentCount(type);
  const uint32_t kind = samplerKind(*args);
  // The groups fix how many components the coordinate may have, divisor included: four only, three
  // or four, or two or four. An accepted count also guarantees that the last component is the
  // divisor.
  switch (kind) {
    case 2: case 3: case 9: case 11: case 12: case 15: case 16: case 19: case 22: case 23: case 26: case 31:
    case 33: case 35:
      if (n != 4) return textureFailure("DoSamplerProjection"), 0;
      break;
    // An external sampler projects as a two-dimensional one.
    case 1: case 5: case 6: case 7: case 8: case 10: case 14: case 17: case 18: case 21: case 24: case 25:
    case 30: case 32: case 34: case 42:
      if (n != 3 && n != 4) return textureFailure("DoSamplerProjection"), 0;
      break;
    case 0: case 4: case 13: case 20:
      if (n != 2 && n != 4) return textureFailure("DoSamplerProjection"), 0;
      break;
    default:
      report_compile_error("no projective texture lookup exists for this sampler type");
      return 0;
  }
  if (!expanded->coordinate) return textureFailure("DoSamplerProjection"), 0;
  // With n = 4 and 32-bit elements the divisor is component 3, at bit 96.
  const uint32_t index = n - 1;
  rtx q = extract_bit_field_value(expanded->coordinate, 32, index * b, 0, nullptr, e, e);
  // The quotient goes to a new register, so the source of the coordinate keeps its value. For (2,
  // 4, 8, 2) the result is (1, 2, 4, 1).
  rtx r = gen_reg_rtx(V4SFmode);
  emit_builtin_set(e, r, new_rtx_ee(DIV, e, expanded->coordinate, q));
  expanded->coordinate = r;
  // The reference must be divided too, so it is read again from the quotient and replaces the one
  // that ExpandSamplerArgs took from the undivided coordinate. With index 2 in the example above
  // it is 4, not 8.
  if (args->refIndex != 0) *reference = extract_bit_field_value(r, 32, uint32_t(args->refIndex) * b, 0, nullptr, e, e);
  return 1;
}

// Builds the single instruction for code and returns the register it writes. The caller must have
// filled the operands that code uses, as they are placed in the pattern without a test for null.
rtx DoSampler(tree resultType, rtx target, rtx_code code, const sampler_call_args* args,
              const sampler_operands* o) {
  const machine_mode m = !resultType                                       ? VOIDmode
                         : tree_code_of(resultType) == tree_code::vector_type ? vector_type_mode(resultType)
                                                                            : type_mode(resultType);
  rtx t = builtin_result_register(target, m, "DoSampler");
  rtx p = nullptr;
  // The groups differ in how many operands the pattern carries. Where there is an offset operand
  // it comes first, then the result t, then o0 onwards; the RESINFO_UINT group has no offset slot.
  switch (code) {
    case LD: case SAMPLE: case GATHER4: case SAMPLE_LOD: p = new_rtx_eeee(code, m, o->o4, t, o->o0, o->o1); break;
    case RESINFO_UINT: case SAMPLE_LEVELS: p = new_rtx_eee(code, m, t, o->o0, o->o1); break;
    case SAMPLE_C: case SAMPLE_C_LZ: case SAMPLE_B: case SAMPLE_L: case SAMPLE_B_SECOND: case SAMPLE_C_L:
    case GATHER4_C: case GATHER4_WIDE:
      p = new_rtx_eeeee(code, m, o->o4, t, o->o0, o->o1, o->o2);
      break;
    case SAMPLE_D: case SAMPLE_C_D: case GATHER4_C_WIDE:
      p = new_rtx_eeeeee(code, m, o->o4, t, o->o0, o->o1, o->o2, o->o3);
      break;
    // An unknown code is reported and returns the register with no instruction to set it.
    default: textureFailure("DoSampler"); return t;
  }
  emit_insn_at_end(p);
  // The sampler's kind in bits 3 to 8 of its operand's auxiliary word, for
  // the unit dump (never on a shared constant).
  if (o->o1 && o->o1->code != CONST_INT && o->o1->code != CONST_DOUBLE && o->o1->code != CONST_VECTOR) {
    const uint32_t kind = samplerKind(*args);
    // The mask 0xFE07 clears exactly bits 3 to 8 and keeps the other flags. Kind 34 is stored as
    // 34 << 3 = 0x110. The word belongs to the sampler operand itself, so another lookup through
    // the same rtx overwrites the kind.
    rtx_set_flag_halfword(o->o1, uint16_t((rtx_flag_halfword(o->o1) & 0xFE07) | ((kind & 0x3F) << 3)));
  }
  return t;
}

// ---- The routines.

namespace {

// The shared frame of the routines: the collected and expanded arguments.
struct texture_call {
  tree call;
  rtx target;
  sampler_call_args args;
  sampler_expanded_args x;
  sampler_operands o;
  // Turned off only when the projection is refused, and read only by finish.
  bool ok = true;
};

void begin(texture_call& c, tree call, rtx target, uint32_t flags) {
  c.call = call;
  c.target = target;
  GetSamplerArgs(call, &c.args, flags);
}

// Expands the trees, applies the projection and only then copies the results into the operand
// slots, so o0 receives the divided coordinate.
void expandArgs(texture_call& c, bool projective) {
  ExpandSamplerArgs(&c.args, &c.x);
  // The reference is passed by address, so a projected one replaces the undivided value in place.
  if (projective && !DoSamplerProjection(&c.args, &c.x, &c.x.reference)) c.ok = false;
  // Clears o2 and o3 as well; a lookup routine sets those after this call, or they would be lost.
  c.o = {};
  c.o.o0 = c.x.coordinate;
  c.o.o1 = c.x.sampler;
  c.o.o4 = c.x.offset;
  c.o.lookup = 1;
}

rtx finish(texture_call& c, rtx_code code) {
  if (!c.ok) {
    // The error is reported; the value stays a register of its mode.
    const machine_mode m = builtin_result_mode(c.call);
    // Gives the surrounding expression something to use after an error: the target if there is
    // one, otherwise a register of the result mode, with V4SF standing in where the call has no
    // mode.
    return c.target ? c.target : gen_reg_rtx(m == VOIDmode ? V4SFmode : m);
  }
  return DoSampler(tree_type_of(c.call), c.target, code, &c.args, &c.o);
}

// A new V4SF register with lo in x and hi in y.
rtx packPair(rtx lo, rtx hi, bool hiFirst) {
  // hiFirst changes only the order of the two stores, not where they go. The z and w components
  // are left unset.
  rtx p = gen_reg_rtx(V4SFmode);
  if (hiFirst) emit_builtin_set(SFmode, sfPiece(p, 4), hi);
  emit_builtin_set(SFmode, sfPiece(p, 0), lo);
  if (!hiFirst) emit_builtin_set(SFmode, sfPiece(p, 4), hi);
  return p;
}

// A shadow form without a reference inside its coordinate (the cube-array
// shadow sampler) takes the comparison value from its trailing argument.
void trailingReference(texture_call& c) {
  // Has to run between begin and expandArgs. Left in the bias field, the comparison value would be
  // clamped to the bias limit and used as a bias.
  if (!c.args.reference && c.args.refIndex == 0 && c.args.bias) {
    c.args.reference = c.args.bias;
    c.args.bias = nullptr;
  }
}

rtx plainLookup(tree call, rtx target, uint32_t flags, bool projective) {
  texture_call c;
  begin(c, call, target, flags);
  expandArgs(c, projective);
  // Stage 0 gets no implicit level: the lookup becomes SAMPLE_L at level zero and a bias is not
  // passed on. Other stages use SAMPLE, or SAMPLE_B when a bias was given.
  const int32_t stage = shaderStage();
  if (stage != 0 && c.x.bias) {
    c.o.o2 = c.x.bias;
    return finish(c, SAMPLE_B);
  }
  if (stage != 0) return finish(c, SAMPLE);
  c.o.o2 = siZero();
  return finish(c, SAMPLE_L);
}

rtx lodLookup(tree call, rtx target, uint32_t flags, bool projective) {
  texture_call c;
  begin(c, call, target, flags);
  expandArgs(c, projective);
  c.o.o2 = c.x.lod;
  return finish(c, SAMPLE_L);
}

rtx gradLookup(tree call, rtx target, uint32_t flags, bool projective) {
  texture_call c;
  begin(c, call, target, flags);
  expandArgs(c, projective);
  // The two gradients need operand slots of their own, which is why SAMPLE_D takes one operand
  // more than the level and bias forms.
  c.o.o2 = c.x.dPdx;
  c.o.o3 = c.x.dPdy;
  return finish(c, SAMPLE_D);
}

rtx shadowLookup(tree call, rtx target, uint32_t flags, bool projective) {
  texture_call c;
  begin(c, call, target, flags);
  trailingReference(c);
  expandArgs(c, projective);
  const int32_t stage = shaderStage();
  // In stages 0 and 3 the comparison uses SAMPLE_C_LZ, and a bias is not passed on.
  const bool implicitLod = stage != 0 && stage != 3;
  if (implicitLod && c.x.bias) {
    // The instruction has one slot for both values, so the bias goes to x and the reference to y
    // of one register.
    c.o.o2 = packPair(c.x.bias, c.x.reference, false);
    return finish(c, SAMPLE_B_SECOND);
  }
  c.o.o2 = c.x.reference;
  return finish(c, implicitLod ? SAMPLE_C : SAMPLE_C_LZ);
}

rtx shadowLodLookup(tree call, rtx target, uint32_t flags, bool projective) {
  texture_call c;
  begin(c, call, target, flags);
  expandArgs(c, projective);
  // The projective form stores the reference first.
  c.o.o2 = packPair(c.x.lod, c.x.reference, projective);
  return finish(c, SAMPLE_C_L);
}

rtx shadowGradLookup(tree call, rtx target, uint32_t flags, bool projective) {
  texture_call c;
  begin(c, call, target, flags);
  expandArgs(c, projective);
  c.o.o2 = c.x.dPdx;
  rtx p = gen_reg_rtx(V4SFmode);
  // The order matters: this move writes the whole register, so the reference must be stored in w
  // after it. Working on the copy p also leaves the register of dPdy itself unchanged.
  emit_builtin_set(V4SFmode, p, c.x.dPdy);
  emit_builtin_set(SFmode, sfPiece(p, 12), c.x.reference);
  c.o.o3 = p;
  return finish(c, SAMPLE_C_D);
}

}  // namespace

// The wrappers differ only in their flag word: 0x1 appears in the forms with a coordinate, 0x2 is
// added for the projective ones, 0x4 for an explicit level, 0x8 for gradients and 0x20 for an
// offset. A projective lookup with gradients and an offset therefore passes 0x2B. The 0x2 flag and
// the projective argument must agree.
rtx expand_builtin_texture(tree call, rtx target, bool offset) {
  return plainLookup(call, target, 0x1 | (offset ? 0x20 : 0), false);
}
rtx expand_builtin_textureProj(tree call, rtx target, bool offset) {
  return plainLookup(call, target, 0x3 | (offset ? 0x20 : 0), true);
}
rtx expand_builtin_textureLod(tree call, rtx target, bool offset) {
  return lodLookup(call, target, 0x5 | (offset ? 0x20 : 0), false);
}
rtx expand_builtin_textureProjLod(tree call, rtx target, bool offset) {
  return lodLookup(call, target, 0x7 | (offset ? 0x20 : 0), true);
}
rtx expand_builtin_textureGrad(tree call, rtx target, bool offset) {
  return gradLookup(call, target, 0x9 | (offset ? 0x20 : 0), false);
}
rtx expand_builtin_textureProjGrad(tree call, rtx target, bool offset) {
  return gradLookup(call, target, 0xB | (offset ? 0x20 : 0), true);
}
rtx expand_builtin_shadow(tree call, rtx target, bool offset) {
  return shadowLookup(call, target, 0x1 | (offset ? 0x20 : 0), false);
}
rtx expand_builtin_shadowProj(tree call, rtx target, bool offset) {
  return shadowLookup(call, target, 0x3 | (offset ? 0x20 : 0), true);
}
rtx expand_builtin_shadowLod(tree call, rtx target, bool offset) {
  return shadowLodLookup(call, target, 0x5 | (offset ? 0x20 : 0), false);
}
rtx expand_builtin_shadowProjLod(tree call, rtx target, bool offset) {
  return shadowLodLookup(call, target, 0x7 | (offset ? 0x20 : 0), true);
}
rtx expand_builtin_shadowGrad(tree call, rtx target, bool offset) {
  return shadowGradLookup(call, target, 0x9 | (offset ? 0x20 : 0), false);
}
rtx expand_builtin_shadowProjGrad(tree call, rtx target, bool offset) {
  return shadowGradLookup(call, target, 0xB | (offset ? 0x20 : 0), true);
}

rtx expand_builtin_texelFetch(tree call, rtx target, bool offset, bool lod) {
  texture_call c;
  begin(c, call, target, 0x1 | (lod ? 0x4 : 0) | (offset ? 0x20 : 0));
  // The sample index of a multisample fetch is its trailing argument; it
  // reaches the instruction in w, where the other forms put their level.
  if (isMultisampleKind(samplerKind(c.args)) && !c.args.lod) {
    // Moving the trailing argument before expansion keeps the sample index away from the bias
    // clamp, which would change it.
    c.args.lod = c.args.bias;
    c.args.bias = nullptr;
  }
  expandArgs(c, false);
  rtx p = gen_reg_rtx(V4SFmode);
  // The coordinate is copied first and w overwritten afterwards, so the register of the caller's
  // coordinate is not touched and the level is not lost under the copy.
  emit_builtin_set(V4SFmode, p, c.x.coordinate);
  // The level is moved as raw bits without a conversion, so an integer level keeps its integer
  // pattern in the float register. Forms without a level get zero.
  emit_builtin_set(SFmode, sfPiece(p, 12), c.x.lod ? c.x.lod : siZero());
  c.o.o0 = p;
  return finish(c, LD);
}

// A size query has no coordinate, so its flags omit 0x1 and the level takes the o0 slot instead.
// lookup is reset to 0 because expandArgs sets it to 1 for ordinary lookups.
rtx expand_builtin_textureSize(tree call, rtx target, bool lod) {
  texture_call c;
  begin(c, call, target, lod ? 0x4 : 0);
  expandArgs(c, false);
  c.o.o0 = c.x.lod ? c.x.lod : siZero();
  c.o.o4 = nullptr;
  c.o.lookup = 0;
  return finish(c, RESINFO_UINT);
}

rtx expand_builtin_textureSizeBuffer(tree call, rtx target) {
  texture_call c;
  begin(c, call, target, 0);
  c.args.bias = nullptr;  // only the sampler is collected
  expandArgs(c, false);
  // A buffer query has no level argument, so the level slot holds a constant zero.
  c.o.o0 = siZero();
  c.o.o4 = nullptr;
  c.o.lookup = 0;
  return finish(c, RESINFO_UINT);
}

namespace {

// The operand order depends on which extras are present: the reference comes before the component
// when both are given, and a lone extra takes o2. The chosen code must match, because it decides
// how many operands DoSampler reads.
rtx gatherLookup(tree call, rtx target, bool component, bool reference, bool offset) {
  texture_call c;
  begin(c, call, target, 0x1 | (component ? 0x80 : 0) | (reference ? 0x100 : 0) | (offset ? 0x20 : 0));
  expandArgs(c, false);
  // Without the offset form the slot is cleared whatever was collected.
  if (!offset) c.o.o4 = nullptr;
  if (component && reference) {
    c.o.o2 = c.x.reference;
    c.o.o3 = c.x.component;
    return finish(c, GATHER4_C_WIDE);
  }
  if (reference) {
    c.o.o2 = c.x.reference;
    return finish(c, GATHER4_C);
  }
  if (component) {
    c.o.o2 = c.x.component;
    return finish(c, GATHER4_WIDE);
  }
  return finish(c, GATHER4);
}

}  // namespace

rtx expand_builtin_textureGather(tree call, rtx target, bool component, bool reference) {
  return gatherLookup(call, target, component, reference, false);
}
rtx expand_builtin_textureGatherOffset(tree call, rtx target, bool component, bool reference) {
  return gatherLookup(call, target, component, reference, true);
}

// ---- The routing of the texture codes.

namespace {

using TR = texture_routine;
// Both ends of a range are inclusive, and one entry stands for all codes between them.
struct texture_route_range {
  int16_t first;
  int16_t last;
  texture_routine routine;
  uint8_t variant;  // kTextureVariant* bits
};

// Short names for the variant bits keep the table readable; they can be ORed, as in L | O for a
// fetch with both a level and an offset.
constexpr uint8_t O = kTextureVariantOffset, L = kTextureVariantLod, C = kTextureVariantComponent,
                  F = kTextureVariantReference;

// Every code in a range except the bare entries. Sorted by first code.
constexpr texture_route_range kTextureRoutes[] = {
    {554, 570, TR::texture, 0},          {572, 591, TR::textureProj, 0},     {593, 597, TR::shadow, 0},
    {599, 603, TR::shadowProj, 0},       {605, 619, TR::textureLod, 0},      {621, 637, TR::textureProjLod, 0},
    {639, 639, TR::shadowLod, 0},        {641, 641, TR::shadowLod, 0},       {643, 643, TR::shadowProjLod, 0},
    {645, 645, TR::shadowProjLod, 0},    {646, 657, TR::texture, 0},         {658, 672, TR::textureProj, 0},
    {673, 674, TR::shadow, 0},           {675, 676, TR::shadowProj, 0},      {678, 688, TR::texelFetch, L},
    {690, 692, TR::texelFetch, 0},       {693, 700, TR::texelFetch, L},      {702, 704, TR::texelFetch, 0},
    {706, 708, TR::textureSizeBuffer, 0}, {710, 736, TR::textureSize, L},    {738, 744, TR::texture, 0},
    {746, 752, TR::textureLod, 0},       {754, 758, TR::shadow, 0},          {760, 760, TR::shadowLod, 0},
    {762, 788, TR::textureGrad, 0},      {790, 813, TR::textureProjGrad, 0}, {815, 825, TR::shadowGrad, 0},
    {827, 831, TR::shadowProjGrad, 0},   {833, 851, TR::texture, O},         {853, 876, TR::textureProj, O},
    {878, 896, TR::textureLod, O},       {898, 914, TR::textureProjLod, O},  {916, 924, TR::shadow, O},
    {926, 930, TR::shadowProj, O},       {932, 936, TR::shadowLod, O},       {938, 938, TR::shadowProjLod, O},
    {940, 940, TR::shadowProjLod, O},    {942, 952, TR::texelFetch, L | O},  {954, 956, TR::texelFetch, O},
    {958, 964, TR::texelFetch, L | O},   {966, 988, TR::textureGrad, O},     {990, 998, TR::shadowGrad, O},
    {1000, 1023, TR::textureProjGrad, O}, {1025, 1029, TR::shadowProjGrad, O}, {1030, 1035, TR::texture, 0},
    {1036, 1041, TR::texture, O},        {1042, 1042, TR::shadow, 0},        {1043, 1057, TR::textureProj, O},
    {1058, 1066, TR::texture, O},        {1067, 1070, TR::shadow, O},        {1071, 1072, TR::shadowProj, O},
    {1074, 1094, TR::texture, 0},        {1095, 1101, TR::shadow, 0},        {1103, 1117, TR::textureProj, 0},
    {1118, 1119, TR::shadowProj, 0},     {1121, 1135, TR::texture, O},       {1136, 1138, TR::shadow, O},
    {1140, 1154, TR::textureProj, O},    {1155, 1156, TR::shadowProj, O},
    // The size queries of the shadow samplers take a level like the others.
    {1158, 1182, TR::textureSize, L},    {1183, 1200, TR::texture, 0},       {1201, 1205, TR::shadow, 0},
    {1206, 1220, TR::textureProj, 0},    {1221, 1222, TR::shadowProj, 0},    {1224, 1244, TR::textureLod, 0},
    {1245, 1247, TR::shadowLod, 0},      {1248, 1262, TR::texture, O},       {1263, 1266, TR::shadow, O},
    {1268, 1282, TR::texelFetch, L},     {1284, 1298, TR::texelFetch, L | O}, {1299, 1313, TR::textureProj, O},
    {1314, 1315, TR::shadowProj, O},     {1317, 1331, TR::textureLod, O},    {1332, 1334, TR::shadowLod, O},
    {1336, 1350, TR::textureProjLod, 0}, {1351, 1352, TR::shadowProjLod, 0}, {1354, 1368, TR::textureProjLod, O},
    {1369, 1370, TR::shadowProjLod, O},  {1372, 1392, TR::textureGrad, 0},   {1393, 1397, TR::shadowGrad, 0},
    {1399, 1413, TR::textureGrad, O},    {1414, 1415, TR::shadowGrad, O},    {1417, 1418, TR::shadowGrad, O},
    {1420, 1434, TR::textureProjGrad, 0}, {1435, 1436, TR::shadowProjGrad, 0}, {1438, 1452, TR::textureProjGrad, O},
    {1453, 1455, TR::shadowProjGrad, O}, {1456, 1462, TR::textureSize, 0},   {1463, 1465, TR::texture, 0},
    {1466, 1466, TR::shadow, 0},         {1467, 1472, TR::textureProj, 0},   {1473, 1473, TR::shadowProj, 0},
    {1474, 1476, TR::texture, O},        {1477, 1477, TR::shadow, O},        {1478, 1483, TR::texelFetch, 0},
    {1484, 1486, TR::texelFetch, O},     {1487, 1492, TR::textureProj, O},   {1493, 1493, TR::shadowProj, O},
    {1494, 1496, TR::textureGrad, 0},    {1497, 1497, TR::shadowGrad, 0},    {1498, 1500, TR::textureGrad, O},
    {1501, 1501, TR::shadowGrad, O},     {1502, 1507, TR::textureProjGrad, 0}, {1508, 1508, TR::shadowProjGrad, 0},
    {1509, 1514, TR::textureProjGrad, O}, {1515, 1515, TR::shadowProjGrad, O}, {1517, 1525, TR::textureGather, 0},
    {1526, 1534, TR::textureGather, C},  {1535, 1537, TR::textureGather, F}, {1538, 1543, TR::textureGather, 0},
    {1544, 1549, TR::textureGather, C},  {1550, 1551, TR::textureGather, F}, {1553, 1558, TR::textureGatherOffset, 0},
    {1559, 1564, TR::textureGatherOffset, C}, {1565, 1566, TR::textureGatherOffset, F},
    {1567, 1569, TR::textureGatherOffset, 0}, {1570, 1572, TR::textureGatherOffset, C},
    {1573, 1573, TR::textureGatherOffset, F}, {1574, 1579, TR::textureSize, 0}, {1580, 1585, TR::texelFetch, 0},
    {1586, 1586, TR::texture, 0},        {1587, 1588, TR::textureProj, 0},   {1589, 1589, TR::shadowProj, 0},
};

// Checks at compile time what the binary search relies on: ranges ascend, do not overlap and are
// not reversed. Gaps are allowed, such as 571 between the first two entries. Codes must lie in 553
// to 1589, so a table extended past 1589 needs this bound raised too.
constexpr bool textureRoutesSorted() {
  int prev = 552;
  for (const texture_route_range& r : kTextureRoutes) {
    if (r.first <= prev || r.last < r.first || r.last > 1589) return false;
    prev = r.last;
  }
  return true;
}
static_assert(textureRoutesSorted());

}  // namespace

texture_route glsl_texture_route(int32_t code) {
  // Bare entries may lie inside a range, so they must be filtered out before the search, which
  // would otherwise return the routine of that range.
  if (glsl_builtin_is_bare_entry(code)) return {TR::none, 0};
  int lo = 0, hi = int(std::size(kTextureRoutes)) - 1;
  // A code in a gap ends the loop with lo above hi and gives TR::none. Code 960 falls in 958 to
  // 964 and returns texelFetch with L | O.
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (code < kTextureRoutes[mid].first) hi = mid - 1;
    else if (code > kTextureRoutes[mid].last) lo = mid + 1;
    else return {kTextureRoutes[mid].routine, kTextureRoutes[mid].variant};
  }
  return {TR::none, 0};
}

// Unpacks the variant bits into the booleans of the chosen expander. For code 960 both offset and
// level are true, so expand_builtin_texelFetch collects its arguments with flags 0x25.
rtx expand_builtin_texture_route(int32_t code, tree call, rtx target) {
  const texture_route r = glsl_texture_route(code);
  const bool offset = r.variant & O;
  switch (r.routine) {
    case TR::texture: return expand_builtin_texture(call, target, offset);
    case TR::textureProj: return expand_builtin_textureProj(call, target, offset);
    case TR::textureLod: return expand_builtin_textureLod(call, target, offset);
    case TR::textureProjLod: return expand_builtin_textureProjLod(call, target, offset);
    case TR::textureGrad: return expand_builtin_textureGrad(call, target, offset);
    case TR::textureProjGrad: return expand_builtin_textureProjGrad(call, target, offset);
    case TR::shadow: return expand_builtin_shadow(call, target, offset);
    case TR::shadowProj: return expand_builtin_shadowProj(call, target, offset);
    case TR::shadowLod: return expand_builtin_shadowLod(call, target, offset);
    case TR::shadowProjLod: return expand_builtin_shadowProjLod(call, target, offset);
    case TR::shadowGrad: return expand_builtin_shadowGrad(call, target, offset);
    case TR::shadowProjGrad: return expand_builtin_shadowProjGrad(call, target, offset);
    // The level bit is read only for the fetch and the size query; the other level forms have a
    // routine of their own.
    case TR::texelFetch: return expand_builtin_texelFetch(call, target, offset, r.variant & L);
    case TR::textureSize: return expand_builtin_textureSize(call, target, r.variant & L);
    case TR::textureSizeBuffer: return expand_builtin_textureSizeBuffer(call, target);
    case TR::textureGather: return expand_builtin_textureGather(call, target, r.variant & C, r.variant & F);
    case TR::textureGatherOffset:
      return expand_builtin_textureGatherOffset(call, target, r.variant & C, r.variant & F);
    case TR::none: break;
  }
  return nullptr;  // not a texture code: an ordinary call
}
