// Lighting code of the fixed-function vertex programs: per lit face, the
// colour and specular accumulators start from the scene colour, then every
// light class adds its lights (unrolled, or as one loop over relatively
// addressed constants for a class of more than four), and the face's
// colours are written. The light slots are laid out in class order, so one
// program serves every light set with the same class counts.
#include "device/ffx_programs.h"
#include "device/hwcontext.h"
#include "ffx_vertex_tokens.h"

using namespace ffvs;
using sm3::Op;

// Starts out null. Being atomic, it can be set on one thread while another loads it without a data
// race.
std::atomic<FfLightingEmitterFn> __glQ7FfLightingEmitter{nullptr};

namespace {

// Slots of the face-dependent values.
constexpr uint32_t kSlotZeroHalfOneMinus = 18;
constexpr uint32_t kSlotLightModelAmbient = 33;
// The per-light bases lie eight apart, one slot for each of eight lights; positions, for example,
// take 34 to 41 and attenuation begins at 42.
constexpr uint32_t kSlotPosition = 34, kSlotAttenuation = 42, kSlotSpot = 50, kSlotHalf = 58;
constexpr uint32_t kSlotLightAmbient = 114, kSlotLightDiffuse = 122, kSlotLightSpecular = 130;

// Constant slots that differ between front and back. The three product fields are bases of
// per-light ranges, while primary and secondary are output register numbers for colourOut, not
// constant slots.
struct FaceSlots {
  uint32_t scene, modelAmbient, emission, diffuse, shininess;
  uint32_t ambientProduct, diffuseProduct, specularProduct;
  uint32_t primary, secondary;
};
constexpr FaceSlots kFront{25, 24, 21, 19, 23, 66, 74, 82, 0, 1};
constexpr FaceSlots kBack{32, 31, 28, 26, 30, 90, 98, 106, 2, 3};

const FaceSlots& slotsOf(const LightFace& f) { return f.back ? kBack : kFront; }

// The code below relies on x holding 0 and z holding 1: "xxzx" then reads as (0, 0, 1, 0) and
// "xxxz" as (0, 0, 0, 1).
Src c18(const char* swz) { return c(kSlotZeroHalfOneMinus, sw(swz)); }

uint32_t colourOut(uint32_t n, bool saturate) {
  const uint32_t d = sm3::dst(sm3::Reg::AttrOut, n);
  return saturate ? sat(d) : d;
}

// Tells whether r0.w holds a factor for this light. It must agree with lightCode, where the local
// vector and the spot factor are the two steps that write r0.w; otherwise the terms would scale by
// a stale value.
bool attenuated(uint32_t lightClass) { return (lightClass & (kFfLightLocal | kFfLightSpot)) != 0; }

// The light code of one light (or of a loop body).
void lightCode(Stream& s, const LightFace& face, const LightSlots& light, uint32_t lightClass,
               bool localViewer) {
  // The order is fixed by shared registers. The light vector goes to r2 first, because the later
  // steps read it; the spot factor uses r5 as scratch, so it has to precede the half vector, which
  // leaves its result in r5.xyz for the light terms.
  const bool local = lightClass & kFfLightLocal;
  if (local)
    __glQ7ExcEmitFfLocalLightVector(s, light);
  else
    __glQ7ExcEmitFfDirectionalLightVector(s, light);
  if (lightClass & kFfLightSpot) __glQ7ExcEmitFfSpotFactor(s, light, local);
  if (lightClass & kFfLightSpecular) __glQ7ExcEmitFfHalfVector(s, light, local, localViewer);
  __glQ7ExcEmitFfLightTerms(s, face, light, lightClass);
}

void emitFace(Stream& s, const FfVertexState& vs, const LightFace& face) {
  const FfVertexKey& key = vs.key;
  const FaceSlots& f = slotsOf(face);
  const bool specular = vs.specularMask != 0;
  __glQ7ExcEmitFfSceneColour(s, face);
  // r4 gathers specular. With a single colour it is later added to r3, so its w starts at 0 to
  // keep the alpha; as a separate colour it starts with w at 1. The light terms write only r4.xyz,
  // so this w survives.
  if (specular) s.op(Op::Mov, rd(4), {key.singleColor ? c18("x") : c18("xxxz")});

  // Running index of the first light of the class. With class counts 2, 0, 6 the first class uses
  // lights 0 and 1, the second emits nothing, and the third loops from light 2.
  uint32_t first = 0;
  for (uint32_t cls = 0; cls < kFfLightClasses; ++cls) {
    const uint32_t n = __glQ7ExcKeyLightCount(key, cls);
    if (n > 4) {
      // The body is emitted once and addresses its slots relative to the loop register. The
      // integer constant named here carries the loop control, so each class that loops needs its
      // own entry in classLoopConstant.
      s.op(Op::Loop, {{sm3::src(sm3::Reg::Loop, 0), 0},
                      {sm3::src(sm3::Reg::ConstInt, vs.gen.classLoopConstant[cls]), 0}});
      lightCode(s, face, LightSlots{first, true}, cls, key.localViewer);
      s.op(Op::EndLoop, {});
    } else {
      for (uint32_t k = first; k < first + n; ++k)
        lightCode(s, face, LightSlots{k, false}, cls, key.localViewer);
    }
    first += n;
  }

  // This has to follow the lights, because their sums are added to all four components of r3 and
  // would disturb an alpha set earlier.
  __glQ7ExcEmitFfColourAlpha(s, face);

  const uint32_t primary = colourOut(f.primary, true);
  if (specular) {
    if (key.singleColor) {
      // The sum is formed before saturation, so r3 and r4 are not clamped one by one. r4.w is 0
      // here, leaving the alpha from r3.
      s.op(Op::Add, primary, {r(3), r(4)});
    } else {
      s.op(Op::Mov, colourOut(f.secondary, true), {r(4)});
      s.op(Op::Mov, primary, {r(3)});
    }
  } else {
    // The secondary output is still written when no light has specular, since it would otherwise
    // be undefined. The constant (0, 0, 0, 1) needs no saturation.
    if (!key.singleColor) s.op(Op::Mov, colourOut(f.secondary, false), {c18("xxxz")});
    s.op(Op::Mov, primary, {r(3)});
  }
}

}  // namespace

void __glQ7ExcEmitFfSceneColour(Stream& s, const LightFace& face) {
  const FaceSlots& f = slotsOf(face);
  switch (face.material) {
    case kFfColorMaterialAmbient:
    case kFfColorMaterialAmbientDiffuse:
      // The colour that tracks ambient varies per vertex, so its product with the light-model
      // ambient cannot be a constant and is computed here before emission is added.
      s.op(Op::Mul, rd(3), {face.colour, c(kSlotLightModelAmbient)});
      s.op(Op::Add, rd(3), {c(f.emission), r(3)});
      break;
    case kFfColorMaterialEmission:
      // The tracked colour replaces emission. The face's ambient slot is added without a multiply,
      // so it has to hold the finished product of material and light-model ambient.
      s.op(Op::Add, rd(3), {face.colour, c(f.modelAmbient)});
      break;
    default:
      // Neither diffuse nor specular enters the scene colour, so tracking them, or tracking
      // nothing, can use the ready-made sum.
      s.op(Op::Mov, rd(3), {c(f.scene)});
      break;
  }
}

void __glQ7ExcEmitFfDirectionalLightVector(Stream& s, const LightSlots& light) {
  s.op(Op::Mov, rd(2, mk("xyz")), {light.slot(kSlotPosition)});
  // r2.w serves as scratch for the squared length and then its reciprocal root, so r2.xyz ends up
  // as a unit vector.
  s.op(Op::Dp3, rd(2, mk("w")), {r(2), r(2)});
  s.op(Op::Rsq, rd(2, mk("w")), {r(2, sw("w"))});
  s.op(Op::Mul, rd(2, mk("xyz")), {r(2), r(2, sw("w"))});
}

void __glQ7ExcEmitFfLocalLightVector(Stream& s, const LightSlots& light) {
  s.op(Op::Add, rd(2), {light.slot(kSlotPosition), neg(r(1))});
  // With a distance of 2, r5.yz becomes 4 and r6.yw becomes 0.5; Dst then multiplies the y parts
  // and yields (1, 2, 4, 0.5).
  s.op(Op::Dp3, rd(5, mk("yz")), {r(2), r(2)});
  s.op(Op::Rsq, rd(6, mk("yw")), {r(5, sw("y"))});
  s.op(Op::Dst, rd(5), {r(5), r(6)});  // (1, d, d^2, 1/d)
  // Dp3 leaves out w, where the attenuation slot keeps the spot exponent. For a distance of 2 the
  // result is constant + 2 * linear + 4 * quadratic, and its reciprocal goes to r0.w. The normal
  // in r0.xyz is untouched.
  s.op(Op::Dp3, rd(6, mk("w")), {r(5), light.slot(kSlotAttenuation)});
  s.op(Op::Mul, rd(2, mk("xyz")), {r(2), r(5, sw("w"))});
  s.op(Op::Rcp, rd(0, mk("w")), {r(6, sw("w"))});
}

void __glQ7ExcEmitFfSpotFactor(Stream& s, const LightSlots& light, bool local) {
  // r2 points from the vertex to the light, so it is negated to compare with the spot direction.
  // With a cosine of 0.9 and a cut-off cosine of 0.8, x is 0.1; outside the cone x is negative.
  s.op(Op::Dp3, rd(5, mk("y")), {neg(r(2)), light.slot(kSlotSpot)});
  s.op(Op::Add, rd(5, mk("x")), {r(5, sw("y")), neg(light.slot(kSlotSpot, sw("w")))});
  s.op(Op::Mov, rd(5, mk("w")), {light.slot(kSlotAttenuation, sw("w"))});
  // (cos - cos cut-off, cos, -, exponent): z is the spot factor.
  s.op(Op::Lit2, rd(5, mk("z")), {r(5)});
  // A local light already has its attenuation in r0.w, so the spot factor multiplies it. A
  // directional one has written nothing there for this light, so the factor is moved in.
  if (local)
    s.op(Op::Mul, rd(0, mk("w")), {r(0, sw("w")), r(5, sw("z"))});
  else
    s.op(Op::Mov, rd(0, mk("w")), {r(5, sw("z"))});
}

void __glQ7ExcEmitFfHalfVector(Stream& s, const LightSlots& light, bool local, bool localViewer) {
  if (localViewer) {
    // The same Dst pattern as for a local light, applied to the eye-space position r1; only the
    // reciprocal length in r5.w is used afterwards, to scale -r1 to a unit vector towards the
    // viewer.
    s.op(Op::Dp3, rd(6, mk("yz")), {r(1), r(1)});
    s.op(Op::Rsq, rd(5, mk("yw")), {r(6, sw("y"))});
    s.op(Op::Dst, rd(5), {r(6), r(5)});
    s.op(Op::Mad, rd(6, mk("xyz")), {neg(r(1)), r(5, sw("w")), r(2)});
  } else if (local) {
    // A viewer at infinity looks from (0, 0, 1), so the direction to it needs no normalising.
    s.op(Op::Add, rd(6, mk("xyz")), {r(2), c18("xxzx")});
  } else {
    // Light and viewer directions are both constant here, so the stored half vector is used as it
    // is. The early return skips normalising, so the slot must already hold a unit vector.
    s.op(Op::Mov, rd(5, mk("xyz")), {light.slot(kSlotHalf)});
    return;
  }
  s.op(Op::Dp3, rd(5, mk("w")), {r(6), r(6)});
  s.op(Op::Rsq, rd(5, mk("w")), {r(5, sw("w"))});
  s.op(Op::Mul, rd(5, mk("xyz")), {r(6), r(5, sw("w"))});
}

void __glQ7ExcEmitFfLightTerms(Stream& s, const LightFace& face, const LightSlots& light,
                               uint32_t lightClass) {
  const FaceSlots& f = slotsOf(face);
  const bool specular = lightClass & kFfLightSpecular;
  if (specular) {
    // r2.x and r2.y take N.L and N.H, overwriting the light vector, which is no longer needed. Lit
    // yields max(N.L, 0) in y and, only if N.L is positive, the power of N.H in z: at N.L = -0.2
    // both factors are 0.
    s.op(Op::Dp3, rd(2, mk("x")), {r(2), face.normal});
    s.op(Op::Dp3, rd(2, mk("y")), {r(5), face.normal});
    s.op(Op::Mov, rd(2, mk("w")), {c(f.shininess, sw("x"))});
    s.op(Op::Lit, rd(2), {r(2)});  // y diffuse factor, z specular factor
  } else {
    s.op(Op::Dp3, rd(2, mk("x")), {r(2), face.normal});
    s.op(Op::Max, rd(2, mk("y")), {r(2, sw("x")), c18("x")});
  }

  // The product slots hold light times material. When the material term tracks the vertex colour
  // they cannot be used for it, and the cases below multiply the vertex colour with the light's
  // own colour instead.
  const Src ambient = light.slot(f.ambientProduct), diffuse = light.slot(f.diffuseProduct);
  const Src diffuseFactor = r(2, sw("y"));
  switch (face.material) {
    case kFfColorMaterialSpecular:
      s.op(Op::Mov, rd(5), {ambient});
      s.op(Op::Mad, rd(5), {diffuse, diffuseFactor, r(5)});
      break;
    case kFfColorMaterialAmbient:
      s.op(Op::Mul, rd(5), {face.colour, light.slot(kSlotLightAmbient)});
      s.op(Op::Mad, rd(5), {diffuse, diffuseFactor, r(5)});
      break;
    case kFfColorMaterialDiffuse:
      s.op(Op::Mov, rd(5), {ambient});
      s.op(Op::Mul, rd(6), {face.colour, light.slot(kSlotLightDiffuse)});
      s.op(Op::Mad, rd(5), {r(6), diffuseFactor, r(5)});
      break;
    case kFfColorMaterialAmbientDiffuse:
      s.op(Op::Mul, rd(5), {face.colour, light.slot(kSlotLightAmbient)});
      s.op(Op::Mul, rd(6), {face.colour, light.slot(kSlotLightDiffuse)});
      s.op(Op::Mad, rd(5), {r(6), diffuseFactor, r(5)});
      break;
    default:  // none, emission
      s.op(Op::Mul, rd(5), {diffuseFactor, diffuse});
      s.op(Op::Add, rd(5), {r(5), ambient});
      break;
  }
  // The factor scales ambient, diffuse and specular alike; a light that is neither local nor a
  // spot skips the multiply.
  const bool att = attenuated(lightClass);
  if (att)
    s.op(Op::Mad, rd(3), {r(5), r(0, sw("w")), r(3)});
  else
    s.op(Op::Add, rd(3), {r(5), r(3)});

  if (!specular) return;
  if (face.material == kFfColorMaterialSpecular) {
    s.op(Op::Mul, rd(6), {face.colour, light.slot(kSlotLightSpecular)});
    s.op(Op::Mul, rd(6), {r(6), r(2, sw("z"))});
  } else {
    s.op(Op::Mul, rd(6), {light.slot(f.specularProduct), r(2, sw("z"))});
  }
  if (att)
    s.op(Op::Mad, rd(4, mk("xyz")), {r(6), r(0, sw("w")), r(4)});
  else
    s.op(Op::Add, rd(4, mk("xyz")), {r(6), r(4)});
}

void __glQ7ExcEmitFfColourAlpha(Stream& s, const LightFace& face) {
  // The lit alpha is that of the diffuse material, so it comes from the vertex colour exactly when
  // diffuse tracks it.
  if (face.material == kFfColorMaterialDiffuse || face.material == kFfColorMaterialAmbientDiffuse)
    s.op(Op::Mov, rd(3, mk("w")), {swizzled(face.colour, sw("w"))});
  else
    s.op(Op::Mov, rd(3, mk("w")), {c(slotsOf(face).diffuse, sw("w"))});
}

uint32_t __glQ7ExcEmitFfLighting(HwContext* hwc, uint32_t** write) {
  FfVertexState& vs = hwc->ffVertex;
  Stream s = streamAt(vs.workBuffer, *write);
  const FfVertexKey& key = vs.key;
  const Src colour = source(vs.gen.colorSource);
  // Both bits may be set; the faces then share the stream but restart r3 and r4, and the back face
  // uses the negated normal.
  if (key.litFaces & 1)
    emitFace(s, vs, LightFace{false, key.frontColorMaterial, r(0), colour});
  if (key.litFaces & 2)
    emitFace(s, vs, LightFace{true, key.backColorMaterial, neg(r(0)), colour});
  // The caller's write position moves only on success, so after a failure it still marks where the
  // lighting code began.
  if (s.failed) return 0;
  *write = s.cur;
  return 1;
}
