// Texture parameters: the set commands with the parameter names and targets
// of each API kind, the store that writes the bound object and every unit
// copy of it in this context (one dirty bit per unit), the parameter and
// per-level image queries, and their fixed conversions between floats,
// normalised integers and 16.16 fixed point.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/query.h"
#include "gl/texture_params.h"
#include "gl/textures.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/dirty_bits.h"
#include "gl_gen/entries.h"
#include "pixel/tex_format.h"

namespace {

// Truncation toward zero, saturating at the int32 ends; NaN gives 0.
int32_t truncInt(double v) {
  // NaN is the one value unequal to itself. It has to be caught before the cast at the end, where
  // converting it is undefined behaviour in C++.
  if (!(v == v)) return 0;
  // A double holds both int32 ends exactly, so these tests are precise. 3e9 gives INT32_MAX and
  // -3e9 gives INT32_MIN, and the cast below sees just values whose truncation fits.
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// Nearest integer, halves away from zero, saturating.
int32_t roundInt(double v) { return truncInt(std::round(v)); }

// Enumerants travel through the set path as floats. A float holds integers up to 16777216 exactly,
// so GL_REPEAT (10497) survives the round trip. A negative value wraps, -1 to 0xFFFFFFFF, which
// the enum tests then refuse.
uint32_t enumOf(float v) { return uint32_t(truncInt(v)); }

// Brings a component into [0, 1]: 1.5 becomes 1 and -0.25 becomes 0.
float clampUnit(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// A normalised integer border component as a float.
float unitOfInt(int32_t c) { return float(double(c) * (1.0 / 2147483647.0)); }

// A float border component as a normalised integer.
int32_t intOfUnit(float c) {
  // The range is symmetric, so -1 maps to -2147483647 and not to INT32_MIN. Values outside [-1, 1]
  // are settled here, before the multiplication could leave the int32 range.
  if (c < -1.0f) return -2147483647;
  if (c > 1.0f) return 2147483647;
  // NaN fails both comparisons above and so arrives here. It must not reach the cast.
  if (!(c == c)) return 0;
  // Adding a half and flooring rounds to the nearest integer, halves upward: 0.5 scales to
  // 1073741823.5 and gives 1073741824. The arithmetic is in double because a float's 24-bit
  // mantissa cannot hold 2147483647.
  return int32_t(std::floor(double(c) * 2147483647.0 + 0.5));
}

// 1.5 gives 98304. From 32768.0 upward the product passes the int32 range and truncInt pins it to
// INT32_MAX. Fraction bits beyond the sixteenth are dropped toward zero.
int32_t fixedOf(float v) { return truncInt(double(v) * 65536.0); }

// Turns a target enum into the index used for the binding slots, the unit copies and the proxies.
// Cube-map faces and proxy targets give the invalid index here, so levelTarget has to handle them
// before it calls this.
uint32_t targetIndexOf(uint32_t target) {
  switch (target) {
    case GL_TEXTURE_1D: return kGLTexture1D;
    case GL_TEXTURE_2D: return kGLTexture2D;
    case GL_TEXTURE_3D: return kGLTexture3D;
    case GL_TEXTURE_CUBE_MAP: return kGLTextureCubeMap;
    case GL_TEXTURE_RECTANGLE: return kGLTextureRectangle;
    case GL_TEXTURE_1D_ARRAY: return kGLTexture1DArray;
    case GL_TEXTURE_2D_ARRAY: return kGLTexture2DArray;
    case GL_TEXTURE_BUFFER: return kGLTextureBuffer;
    case GL_TEXTURE_2D_MULTISAMPLE: return kGLTexture2DMultisample;
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY: return kGLTexture2DMultisampleArray;
    case GL_TEXTURE_CUBE_MAP_ARRAY: return kGLTextureCubeMapArray;
    case GL_TEXTURE_EXTERNAL_OES: return kGLTextureExternal;
    default: return kGLTextureTargetInvalid;
  }
}

// Whether a GL ES context's API has the target, as its glBindTexture takes
// them: GL ES 1 the 2D, rectangle, cube-map and external ones, GL ES 2 and 3
// every target but the rectangle and buffer ones.
bool esTarget(const GLContext* gc, uint32_t t) {
  if (gc->apiKind == kGLApiES1)
    return t == kGLTexture2D || t == kGLTextureRectangle || t == kGLTextureCubeMap ||
           t == kGLTextureExternal;
  // This rule is written as exclusions, so the invalid index must be excluded by name too. The GL
  // ES 1 rule above lists what it takes and needs no such test.
  return t != kGLTextureTargetInvalid && t != kGLTextureRectangle && t != kGLTextureBuffer;
}

// The seven targets every query and glTexParameterf take, less those a GL
// ES context's API does not have.
uint32_t commonTargetIndex(const GLContext* gc, uint32_t target) {
  const uint32_t t = targetIndexOf(target);
  // Relies on the order of the index enumerators: those accepted here must stay at or below
  // kGLTexture2DArray, and a target added to the enumeration must go above it unless these
  // commands should take it. No error is recorded here, so the callers do that.
  if (t > kGLTexture2DArray) return kGLTextureTargetInvalid;
  return gc->apiKind == kGLApiDesktop || esTarget(gc, t) ? t : kGLTextureTargetInvalid;
}

// Records the error and yields the invalid index, so a target lookup can do both in one return
// expression.
uint32_t refuseEnum() {
  __glSetError(GL_INVALID_ENUM);
  return kGLTextureTargetInvalid;
}

// Returns false so that a check can be written as "condition || refuse(error)": the error is
// recorded just when the condition fails, and the whole expression is then the verdict.
bool refuse(uint32_t error) {
  __glSetError(error);
  return false;
}

bool swizzleValue(uint32_t e) {
  switch (e) {
    case GL_ZERO: case GL_ONE: case GL_RED: case GL_GREEN: case GL_BLUE: case GL_ALPHA: return true;
    default: return false;
  }
}

// One bit for each source channel, all four bits for GL_ONE and none for GL_ZERO. An unknown value
// would also give 0 and pass for GL_ZERO, so values are tested with swizzleValue before they are
// stored.
uint32_t swizzleNibble(uint32_t e) {
  switch (e) {
    case GL_RED: return 1;
    case GL_GREEN: return 2;
    case GL_BLUE: return 4;
    case GL_ALPHA: return 8;
    case GL_ONE: return 15;
    default: return 0;
  }
}

// Judges a wrap mode for a target and records the error itself, so the caller has just to return
// on false. The GL ES mode limits are not repeated here; wrapRefusedByEs applies them earlier, on
// the way in.
bool wrapAccepted(GLContext* gc, uint32_t targetIndex, uint32_t e) {
  switch (e) {
    case GL_CLAMP_TO_EDGE:
    case GL_MIRROR_CLAMP_EXT:
    case GL_MIRROR_CLAMP_TO_EDGE_EXT: return true;
    case GL_REPEAT:
    // Rectangle textures cannot repeat, so both repeating modes are an unknown value for them.
    case GL_MIRRORED_REPEAT: return targetIndex != kGLTextureRectangle || refuse(GL_INVALID_ENUM);
    case GL_CLAMP:
    // These two modes depend on the context rather than on the target, and their refusal is
    // GL_INVALID_OPERATION, not GL_INVALID_ENUM.
    case GL_CLAMP_TO_BORDER: return !__glTextureLegacyRefused(gc) || refuse(GL_INVALID_OPERATION);
    default: return refuse(GL_INVALID_ENUM);
  }
}

bool minFilterAccepted(uint32_t targetIndex, uint32_t e) {
  if (e == GL_NEAREST || e == GL_LINEAR) return true;
  // The four mipmap filters are consecutive enumerants, 0x2700 to 0x2703, so a range test covers
  // them. A rectangle texture has no mipmaps and takes just the two filters above.
  if (e >= GL_NEAREST_MIPMAP_NEAREST && e <= GL_LINEAR_MIPMAP_LINEAR && targetIndex != kGLTextureRectangle)
    return true;
  return refuse(GL_INVALID_ENUM);
}

// One accepted value reached the object and the unit copy.
void noteChange(GLContext* gc, GLTextureObject* obj, uint32_t unit, uint64_t bit) {
  // The stamp moves once per unit copy written, not once per command: a set on an object bound at
  // three units of this context raises it by three. Its size therefore does not count commands.
  __glMarkUnitDirty(gc, int(unit), bit);
  ++obj->changeStamp;
}

void clearCompleteness(GLTextureObject* obj) {
  // Both flags are cleared together, so neither an old verdict nor the mark that it is cached is
  // left behind after a parameter it depends on has changed.
  obj->flags &= ~(kGLTextureCompleteCached | kGLTextureComplete);
}

// The swizzle store: object and copy are compared apart, so the copy's
// dirty bit is set only when the copy changes.
void storeSwizzle(GLContext* gc, GLTextureObject* obj, GLTextureParams& copy, uint32_t unit,
                  int first, int count, const uint32_t* values, uint64_t bit) {
  bool objectChanged = false, unitChanged = false;
  // c is the component in the parameter block, while values starts at 0: setting blue alone comes
  // in as first 2, count 1, and reads values[0].
  for (int c = first; c < first + count; ++c) {
    const uint32_t v = values[c - first];
    // With the object bound at several units, the first unit's call changes the object, and the
    // later calls find it already equal while their own copies are still old. Testing the object
    // alone would leave those copies stale.
    if (obj->params.swizzle[c] != v) {
      obj->params.swizzle[c] = v;
      objectChanged = true;
    }
    if (copy.swizzle[c] != v) {
      copy.swizzle[c] = v;
      unitChanged = true;
    }
  }
  // Repacks from the object's four components, so it has to follow the loop and precede the copy
  // below, which takes the packed value over.
  if (objectChanged) obj->params.packedSwizzle = __glPackTextureSwizzle(obj);
  if (unitChanged) {
    copy.packedSwizzle = obj->params.packedSwizzle;
    __glMarkUnitDirty(gc, int(unit), bit);
  }
  // Moves even when neither the object nor the copy changed.
  ++obj->changeStamp;
}

// Runs the store for every unit of this context whose slot holds the
// object bound at the active unit.
void applyToUnits(GLContext* gc, uint32_t targetIndex, uint32_t pname, const float* values,
                  bool clampBorder) {
  // Geometry still held back belongs to the old parameters, so it is flushed before the first
  // write. This happens before the value is checked, so a set that is refused later flushes too.
  __glFlushHeldGeometry(gc);
  // Limits the index to the last slot so that the binding array is not read past its end.
  const uint32_t active = std::min<uint32_t>(gc->activeTextureUnit, kGLMaxTextureUnits - 1);
  GLTextureObject* obj = gc->textures.bindings[active].textures[targetIndex];
  // With no object in the slot the command ends silently: the value is not checked and no error is
  // recorded for it.
  if (!obj) return;
  for (const GLTextureObjectNode* n = obj->boundUnits; n; n = n->next) {
    // The datum is compared at its full 64 bits before it is narrowed. After narrowing, a large
    // value could look like a valid unit number.
    if (n->datum >= uint64_t(kGLMaxTextureUnits)) continue;
    const uint32_t u = uint32_t(n->datum);
    // A listed unit number alone is not enough: this context's slot for that unit and target must
    // hold the very same object. Otherwise the parameter would be written to whatever else is
    // bound there.
    if (gc->textures.bindings[u].textures[targetIndex] == obj)
      __glSetTexParameter(gc, u, targetIndex, pname, values, clampBorder);
  }
}

// For names that exist but that the context may refuse as legacy: the error is then
// GL_INVALID_OPERATION, where an unknown name gets GL_INVALID_ENUM.
bool legacyName(GLContext* gc) {
  return !__glTextureLegacyRefused(gc) || refuse(GL_INVALID_OPERATION);
}

// glTexParameterf's own name list.
bool checkScalarName(GLContext* gc, uint32_t pname) {
  // The two four-valued names, the border colour and GL_TEXTURE_SWIZZLE_RGBA, are not in this
  // list, so the single-value commands that use it record GL_INVALID_ENUM for them.
  switch (pname) {
    case GL_TEXTURE_MAG_FILTER: case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_WRAP_S: case GL_TEXTURE_WRAP_T: case GL_TEXTURE_WRAP_R:
    case GL_TEXTURE_COMPARE_FAIL_VALUE_ARB: case GL_TEXTURE_MIN_LOD: case GL_TEXTURE_MAX_LOD:
    case GL_TEXTURE_BASE_LEVEL: case GL_TEXTURE_MAX_LEVEL: case GL_TEXTURE_MAX_ANISOTROPY_EXT:
    case GL_TEXTURE_LOD_BIAS: case GL_DEPTH_TEXTURE_MODE: case GL_TEXTURE_COMPARE_MODE:
    case GL_TEXTURE_COMPARE_FUNC: case GL_TEXTURE_SWIZZLE_R: case GL_TEXTURE_SWIZZLE_G:
    case GL_TEXTURE_SWIZZLE_B: case GL_TEXTURE_SWIZZLE_A: return true;
    case GL_TEXTURE_PRIORITY: case GL_GENERATE_MIPMAP: return legacyName(gc);
    default: return refuse(GL_INVALID_ENUM);
  }
}

// The parameters GL ES 1 defines: the filters, the S and T wraps and mipmap
// generation. GL ES 2 and 3 have no mipmap generation but the R wrap, the
// levels and LOD range, depth comparison, the one-component swizzles and,
// by extensions their tables advertise, the border colour and the
// anisotropy limit; the immutable-format flag is a query name there.
// Priority, residency, LOD bias, depth-texture mode, the compare-fail value
// and the four-component swizzle are desktop GL's.
bool esParameterName(const GLContext* gc, uint32_t pname, bool query) {
  switch (pname) {
    case GL_TEXTURE_MAG_FILTER: case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_WRAP_S: case GL_TEXTURE_WRAP_T:
      return true;
    case GL_GENERATE_MIPMAP:
      return gc->apiKind == kGLApiES1;
    case GL_TEXTURE_WRAP_R: case GL_TEXTURE_MIN_LOD: case GL_TEXTURE_MAX_LOD:
    case GL_TEXTURE_BASE_LEVEL: case GL_TEXTURE_MAX_LEVEL:
    case GL_TEXTURE_COMPARE_MODE: case GL_TEXTURE_COMPARE_FUNC:
    case GL_TEXTURE_SWIZZLE_R: case GL_TEXTURE_SWIZZLE_G:
    case GL_TEXTURE_SWIZZLE_B: case GL_TEXTURE_SWIZZLE_A:
    case GL_TEXTURE_BORDER_COLOR: case GL_TEXTURE_MAX_ANISOTROPY_EXT:
      return gc->apiKind == kGLApiES2;
    case GL_TEXTURE_IMMUTABLE_FORMAT:
      // The set commands pass query as false and so refuse this name, while the queries may read
      // it.
      return query && gc->apiKind == kGLApiES2;
    default:
      return false;
  }
}

// A name the GL ES context's API does not define is an unknown one there:
// true after recording GL_INVALID_ENUM.
bool refusedByEs(const GLContext* gc, uint32_t pname, bool query) {
  // Desktop contexts pass straight through, as their names are judged by the later checks.
  if (gc->apiKind == kGLApiDesktop || esParameterName(gc, pname, query)) return false;
  __glSetError(GL_INVALID_ENUM);
  return true;
}

// The wrap modes of GL ES: repeat and edge clamping, and in GL ES 2 and 3
// mirrored repeat and the border clamping their tables advertise. Plain
// clamping and the mirror-clamp modes are desktop GL's: a set naming one
// records GL_INVALID_ENUM there (true).
bool wrapRefusedByEs(const GLContext* gc, uint32_t pname, float value) {
  if (gc->apiKind == kGLApiDesktop ||
      (pname != GL_TEXTURE_WRAP_S && pname != GL_TEXTURE_WRAP_T && pname != GL_TEXTURE_WRAP_R))
    return false;
  // The value is decoded the same way as in __glSetTexParameter, so both judge the same mode:
  // 33071.0 is GL_CLAMP_TO_EDGE in both places.
  const uint32_t mode = enumOf(value);
  if (mode == GL_REPEAT || mode == GL_CLAMP_TO_EDGE) return false;
  if (gc->apiKind == kGLApiES2 && (mode == GL_MIRRORED_REPEAT || mode == GL_CLAMP_TO_BORDER))
    return false;
  __glSetError(GL_INVALID_ENUM);
  return true;
}

// The common opening of the set commands taking the full name check.
uint32_t openSet(GLContext* gc, uint32_t target, uint32_t pname, float first) {
  // The order decides which error a doubly wrong call reports: name first, then GL ES wrap mode,
  // then the target. Each step records its own error and the chain stops there, so the caller adds
  // none.
  if (refusedByEs(gc, pname, false) || wrapRefusedByEs(gc, pname, first))
    return kGLTextureTargetInvalid;
  if (!__glCheckTexParameterName(gc, target, pname, first)) return kGLTextureTargetInvalid;
  return __glTexParameterTargetIndex(gc, target);
}

// The single-value counterpart of openSet, with a shorter name list and the common targets.
// commonTargetIndex is silent, so the target error is recorded here.
uint32_t openScalarSet(GLContext* gc, uint32_t target, uint32_t pname, float value) {
  if (refusedByEs(gc, pname, false) || wrapRefusedByEs(gc, pname, value) ||
      !checkScalarName(gc, pname))
    return kGLTextureTargetInvalid;
  const uint32_t t = commonTargetIndex(gc, target);
  return t == kGLTextureTargetInvalid ? refuseEnum() : t;
}

// Tells which names read four elements. For the others the caller's array may hold a single one,
// so the callers ask this before reading further.
bool fourValued(uint32_t pname) {
  return pname == GL_TEXTURE_BORDER_COLOR || pname == GL_TEXTURE_SWIZZLE_RGBA;
}

// A value of glTexParameterx(v) as a float: an enumerated one is taken as
// the enum (or its 16.16 form), any other one as 16.16.
float fixedParameter(uint32_t pname, GLfixed v) {
  // The two groups must be kept apart: scaling GL_LINEAR (9729) as 16.16 would give about 0.148,
  // which truncates to 0. A LOD of 0x00018000, on the other hand, has to become 1.5.
  switch (pname) {
    case GL_TEXTURE_MAG_FILTER: case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_WRAP_S: case GL_TEXTURE_WRAP_T: case GL_TEXTURE_WRAP_R:
    case GL_DEPTH_TEXTURE_MODE: case GL_TEXTURE_COMPARE_MODE: case GL_TEXTURE_COMPARE_FUNC:
    case GL_TEXTURE_SWIZZLE_R: case GL_TEXTURE_SWIZZLE_G: case GL_TEXTURE_SWIZZLE_B:
    case GL_TEXTURE_SWIZZLE_A: case GL_TEXTURE_SWIZZLE_RGBA: return __glFixedEnumToFloat(v);
    default: return __glFixedToFloat(v);
  }
}

// ---- queries ----

enum class Form { Float, Int, IntegerPreserving };

// Carries up to four results as raw 32-bit words, float patterns or integers depending on the Form
// asked for. count is both the next write position and the success mark, so a path that refuses
// must leave it at 0.
struct Answer {
  int count = 0;  // 0 after an error
  uint32_t words[4] = {};
};

void putFloat(Answer& a, float v) {
  // Copies the bit pattern rather than converting, so the reader gets the float back with memcpy.
  std::memcpy(&a.words[a.count], &v, 4);
  ++a.count;
}
void putInt(Answer& a, int32_t v) { a.words[a.count++] = uint32_t(v); }

// An enum or level: a float for the float query, the integer otherwise.
void putWhole(Answer& a, Form f, int32_t v) {
  if (f == Form::Float)
    putFloat(a, float(v));
  else
    putInt(a, v);
}
// A float parameter: itself, rounded for the integer query, truncated for
// the integer-preserving ones.
void putReal(Answer& a, Form f, float v) {
  // A LOD of 2.7 comes back as 2.7 from the float query, 3 from the integer one and 2 from the
  // integer-preserving ones. A LOD of -2.5 gives -3 and -2 for the last two.
  if (f == Form::Float)
    putFloat(a, v);
  else if (f == Form::Int)
    putInt(a, roundInt(v));
  else
    putInt(a, truncInt(v));
}

// The shared body of the parameter queries. It reads the object bound at the active unit, not the
// unit's copy, and hands back an Answer, which leaves writing to the caller's memory, and what to
// do after an error, to the entry points.
Answer getTexParameter(GLContext* gc, uint32_t target, uint32_t pname, Form f) {
  Answer a;
  if (__glRefuseInsideBeginEnd(gc) || refusedByEs(gc, pname, true)) return a;
  const uint32_t t = commonTargetIndex(gc, target);
  if (t == kGLTextureTargetInvalid) {
    refuseEnum();
    return a;
  }
  const uint32_t active = std::min<uint32_t>(gc->activeTextureUnit, kGLMaxTextureUnits - 1);
  GLTextureObject* obj = gc->textures.bindings[active].textures[t];
  const bool clampRead = __glGetClampReadColor(gc) != 0;
  // With nothing bound, the query answers from a default-constructed object, so the caller gets
  // the initial values and no error.
  static const GLTextureObject kNone{};
  const GLTextureParams& p = (obj ? *obj : kNone).params;
  switch (pname) {
    case GL_TEXTURE_BORDER_COLOR:
      for (int i = 0; i < 4; ++i) {
        float c = p.borderColor[i];
        // Hands back the stored bits untouched, neither clamped nor converted. This matches
        // setIntegerPreserving, so integers stored that way read back exactly.
        if (f == Form::IntegerPreserving) {
          std::memcpy(&a.words[a.count++], &c, 4);
          continue;
        }
        // The clamp comes before the integer conversion, so with read clamping on, a stored -0.5
        // is reported as 0 in both forms.
        if (clampRead) c = clampUnit(c);
        if (f == Form::Float)
          putFloat(a, c);
        else
          putInt(a, intOfUnit(c));
      }
      return a;
    case GL_TEXTURE_MAG_FILTER: putWhole(a, f, int32_t(p.magFilter)); return a;
    case GL_TEXTURE_MIN_FILTER: putWhole(a, f, int32_t(p.minFilter)); return a;
    case GL_TEXTURE_WRAP_S: putWhole(a, f, int32_t(p.wrapS)); return a;
    case GL_TEXTURE_WRAP_T: putWhole(a, f, int32_t(p.wrapT)); return a;
    case GL_TEXTURE_WRAP_R: putWhole(a, f, int32_t(p.wrapR)); return a;
    case GL_DEPTH_TEXTURE_MODE: putWhole(a, f, int32_t(p.depthTextureMode)); return a;
    case GL_TEXTURE_COMPARE_MODE: putWhole(a, f, int32_t(p.compareMode)); return a;
    case GL_TEXTURE_COMPARE_FUNC: putWhole(a, f, int32_t(p.compareFunc)); return a;
    case GL_TEXTURE_SWIZZLE_R: case GL_TEXTURE_SWIZZLE_G:
    case GL_TEXTURE_SWIZZLE_B: case GL_TEXTURE_SWIZZLE_A:
      // The four swizzle names are consecutive enumerants in R, G, B, A order, so the difference
      // is the component's index.
      putWhole(a, f, int32_t(p.swizzle[pname - GL_TEXTURE_SWIZZLE_R]));
      return a;
    case GL_TEXTURE_SWIZZLE_RGBA:
      for (uint32_t s : p.swizzle) putWhole(a, f, int32_t(s));
      return a;
    case GL_TEXTURE_MIN_LOD: putReal(a, f, p.minLod); return a;
    case GL_TEXTURE_MAX_LOD: putReal(a, f, p.maxLod); return a;
    case GL_TEXTURE_MAX_ANISOTROPY_EXT: putReal(a, f, p.maxAnisotropy); return a;
    case GL_TEXTURE_LOD_BIAS: putReal(a, f, p.lodBias); return a;
    case GL_TEXTURE_BASE_LEVEL: putWhole(a, f, p.baseLevel); return a;
    case GL_TEXTURE_MAX_LEVEL: putWhole(a, f, p.maxLevel); return a;
    case GL_TEXTURE_PRIORITY:
      // When the name is refused nothing is put into the answer, so its count stays 0 and marks
      // the error.
      if (legacyName(gc)) putReal(a, f, p.priority);
      return a;
    case GL_GENERATE_MIPMAP:
      if (legacyName(gc)) putWhole(a, f, p.generateMipmap ? 1 : 0);
      return a;
    case GL_TEXTURE_RESIDENT:
      // The device is asked just when an object is bound; with none the answer is 0.
      putWhole(a, f, obj && __glDeviceCall<kDevIsTextureResident>(gc, obj) ? 1 : 0);
      return a;
    case GL_TEXTURE_IMMUTABLE_FORMAT:
      putWhole(a, f, obj && obj->samplerBlock.immutableFormat ? 1 : 0);
      return a;
    default: refuseEnum(); return a;
  }
}

// Copies word by word without conversion, so T must be a 4-byte type that matches the Form used
// for the query. After an error count is 0 and the caller's memory stays as it was.
template <typename T>
void writeAnswer(const Answer& a, T* params) {
  if (!params) return;
  for (int i = 0; i < a.count; ++i) std::memcpy(&params[i], &a.words[i], 4);
}

void getIntegerPreserving(uint32_t target, uint32_t pname, uint32_t* params) {
  GLContext* gc = __glCurrentContext();
  const Answer a = getTexParameter(gc, target, pname, Form::IntegerPreserving);
  // Unlike the float and integer queries, these forms store a 0 in the first element after an
  // error.
  if (a.count == 0) {
    if (params) params[0] = 0;
    return;
  }
  writeAnswer(a, params);
}

void setIntegerPreserving(uint32_t target, uint32_t pname, const uint32_t* params, bool isSigned) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc) || refusedByEs(gc, pname, false)) return;
  const uint32_t t = commonTargetIndex(gc, target);
  if (t == kGLTextureTargetInvalid || t == kGLTexture1DArray || t == kGLTexture2DArray) {
    refuseEnum();
    return;
  }
  // Comes after the name and target checks, so a call with a null pointer still records those
  // errors.
  if (!params) return;
  // The border colour is carried as raw bits inside floats. The other names are converted by
  // signedness: 0xFFFFFFFF is -1 from the signed command, but 4294967296.0 from the unsigned one,
  // which truncInt later pins to INT32_MAX.
  float values[4] = {};
  if (pname == GL_TEXTURE_BORDER_COLOR)
    std::memcpy(values, params, sizeof values);
  else if (pname == GL_TEXTURE_SWIZZLE_RGBA)
    for (int i = 0; i < 4; ++i)
      values[i] = isSigned ? float(int32_t(params[i])) : float(params[i]);
  else
    values[0] = isSigned ? float(int32_t(params[0])) : float(params[0]);
  // Has to wait until here because it needs the converted value. For names other than the wraps it
  // passes at once, so the raw border bits are not read as a mode.
  if (wrapRefusedByEs(gc, pname, values[0])) return;
  // The false keeps the border bits from being clamped to [0, 1], which would destroy integer
  // colours. The name and value checks still to come are those of __glSetTexParameter.
  applyToUnits(gc, t, pname, values, false);
}

// The object and face a level query reads; false after recording
// GL_INVALID_ENUM.
bool levelTarget(GLContext* gc, uint32_t target, GLTextureObject** obj, uint32_t* face, bool* proxy) {
  *face = 0;
  *proxy = false;
  const uint32_t active = std::min<uint32_t>(gc->activeTextureUnit, kGLMaxTextureUnits - 1);
  // The six faces are consecutive enumerants, so the difference is the face index:
  // GL_TEXTURE_CUBE_MAP_NEGATIVE_Y gives 3. The result is true even when no cube map is bound, and
  // the object is then null.
  if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) {
    *obj = gc->textures.bindings[active].textures[kGLTextureCubeMap];
    *face = target - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
    return true;
  }
  uint32_t proxyIndex = kGLTextureTargetInvalid;
  switch (target) {
    case GL_PROXY_TEXTURE_1D: proxyIndex = kGLTexture1D; break;
    case GL_PROXY_TEXTURE_2D: proxyIndex = kGLTexture2D; break;
    case GL_PROXY_TEXTURE_3D: proxyIndex = kGLTexture3D; break;
    case GL_PROXY_TEXTURE_CUBE_MAP: proxyIndex = kGLTextureCubeMap; break;
    case GL_PROXY_TEXTURE_RECTANGLE: proxyIndex = kGLTextureRectangle; break;
    case GL_PROXY_TEXTURE_1D_ARRAY: proxyIndex = kGLTexture1DArray; break;
    case GL_PROXY_TEXTURE_2D_ARRAY: proxyIndex = kGLTexture2DArray; break;
    case GL_PROXY_TEXTURE_2D_MULTISAMPLE: proxyIndex = kGLTexture2DMultisample; break;
    case GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY: proxyIndex = kGLTexture2DMultisampleArray; break;
    case GL_PROXY_TEXTURE_CUBE_MAP_ARRAY: proxyIndex = kGLTextureCubeMapArray; break;
    default: break;
  }
  // Proxies belong to the context, not to a unit, so the active unit plays no part here and the
  // object pointer cannot be null.
  if (proxyIndex != kGLTextureTargetInvalid) {
    *obj = &gc->textures.proxies[proxyIndex];
    *proxy = true;
    return true;
  }
  const uint32_t t = targetIndexOf(target);
  // The plain cube-map target is refused because a level query has to name one face. The face
  // targets were already handled above.
  if (t == kGLTextureTargetInvalid || t == kGLTextureCubeMap || t == kGLTextureBuffer ||
      t == kGLTextureExternal) {
    __glSetError(GL_INVALID_ENUM);
    return false;
  }
  *obj = gc->textures.bindings[active].textures[t];
  return true;
}

const GLTextureImage* levelImage(const GLTextureObject* obj, uint32_t face, int32_t level) {
  // The tests run from the outside in: object, face table, face range, level range, then that
  // face's array, each needed before the next access. The cast turns a negative level into a huge
  // number, so one comparison covers both ends.
  if (!obj || !obj->images || face >= obj->allocatedFaces || uint32_t(level) >= obj->allocatedLevels ||
      !obj->images[face])
    return nullptr;
  return &obj->images[face][level];
}

}  // namespace

// Packs the object's swizzle into 16 bits, red in the lowest nibble. The identity R, G, B, A gives
// 0x8421, and R, R, R, ONE gives 0xF111. It reads the components as stored, so they must be
// written first.
uint32_t __glPackTextureSwizzle(const GLTextureObject* texture) {
  uint32_t packed = 0;
  for (int c = 0; c < 4; ++c) packed |= swizzleNibble(texture->params.swizzle[c]) << (4 * c);
  return packed;
}

// Judges the name by API kind and records the error itself. The value matters for one case, the
// base level of a multisample target; other values are judged when they are stored.
bool __glCheckTexParameterName(GLContext* gc, uint32_t target, uint32_t pname, float value) {
  // No name test is made for GL ES 1 here; on the set path refusedByEs has already limited the
  // names before this is called.
  if (gc->apiKind == kGLApiES1) return true;
  const bool es2 = gc->apiKind == kGLApiES2;
  switch (pname) {
    case GL_TEXTURE_MAG_FILTER: case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_WRAP_S: case GL_TEXTURE_WRAP_T: case GL_TEXTURE_WRAP_R:
    case GL_TEXTURE_MIN_LOD: case GL_TEXTURE_MAX_LOD:
    case GL_TEXTURE_COMPARE_MODE: case GL_TEXTURE_COMPARE_FUNC:
      // These are sampler settings, and a multisample texture is fetched without filtering or
      // wrapping, so GL ES refuses the names for those two targets.
      if (es2 && (target == GL_TEXTURE_2D_MULTISAMPLE || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY))
        return refuse(GL_INVALID_ENUM);
      return true;
    case GL_TEXTURE_BASE_LEVEL:
      // A multisample texture has one level, so a base level of 0 is allowed. The value is
      // truncated first, so 0.5 passes as 0 while 1 is refused.
      if (es2 && (target == GL_TEXTURE_2D_MULTISAMPLE || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY) &&
          truncInt(value) != 0)
        return refuse(GL_INVALID_OPERATION);
      return true;
    case GL_TEXTURE_BORDER_COLOR: case GL_TEXTURE_COMPARE_FAIL_VALUE_ARB:
    case GL_TEXTURE_MAX_LEVEL: case GL_TEXTURE_MAX_ANISOTROPY_EXT:
    case GL_TEXTURE_SWIZZLE_R: case GL_TEXTURE_SWIZZLE_G: case GL_TEXTURE_SWIZZLE_B:
    case GL_TEXTURE_SWIZZLE_A: case GL_TEXTURE_SWIZZLE_RGBA: return true;
    case GL_TEXTURE_LOD_BIAS: return !es2 || refuse(GL_INVALID_ENUM);
    case GL_TEXTURE_PRIORITY: case GL_GENERATE_MIPMAP: case GL_DEPTH_TEXTURE_MODE:
      // In GL ES 2 and 3 these names are unknown, hence GL_INVALID_ENUM. Elsewhere they are known
      // but may be refused as legacy, which is GL_INVALID_OPERATION.
      return es2 ? refuse(GL_INVALID_ENUM) : legacyName(gc);
    default: return refuse(GL_INVALID_ENUM);
  }
}

uint32_t __glTexParameterTargetIndex(GLContext* gc, uint32_t target) {
  const uint32_t t = targetIndexOf(target);
  bool accepted;
  switch (gc->apiKind) {
    case kGLApiES1:
    case kGLApiES2: accepted = esTarget(gc, t); break;
    // Depends on the same enumerator order as commonTargetIndex. The invalid index must also stay
    // above kGLTexture2DArray, or an unknown target would be returned without its error.
    default: accepted = t <= kGLTexture2DArray; break;
  }
  return accepted ? t : refuseEnum();
}

// Checks one value, then writes it to the bound object and to this unit's copy. On a bad value it
// records the error and returns before either is touched. applyToUnits calls it once per unit, so
// the object's write repeats with the same value. The values array needs four elements for the
// border colour and GL_TEXTURE_SWIZZLE_RGBA, one otherwise.
void __glSetTexParameter(GLContext* gc, uint32_t unit, uint32_t targetIndex, uint32_t pname,
                         const float* values, bool clampBorder) {
  GLTextureObject* obj = gc->textures.bindings[unit].textures[targetIndex];
  if (!obj) return;
  GLTextureParams& op = obj->params;
  GLTextureParams& up = gc->textures.units[unit].target[targetIndex].params;
  const float v = values[0];
  const uint32_t e = enumOf(v);
  // Writes the object and the copy in one step, because letting them differ would make queries,
  // which read the object, disagree with the unit's state. The value must have been checked before
  // this is called.
  auto setEnum = [&](uint32_t GLTextureParams::*field, uint64_t bit) {
    op.*field = e;
    up.*field = e;
    noteChange(gc, obj, unit, bit);
  };
  auto setFloat = [&](float GLTextureParams::*field, float value, uint64_t bit) {
    op.*field = value;
    up.*field = value;
    noteChange(gc, obj, unit, bit);
  };
  switch (pname) {
    case GL_TEXTURE_WRAP_S:
      if (wrapAccepted(gc, targetIndex, e)) setEnum(&GLTextureParams::wrapS, kGLUnitWrapS);
      return;
    case GL_TEXTURE_WRAP_T:
      if (wrapAccepted(gc, targetIndex, e)) setEnum(&GLTextureParams::wrapT, kGLUnitWrapT);
      return;
    case GL_TEXTURE_WRAP_R:
      if (wrapAccepted(gc, targetIndex, e)) setEnum(&GLTextureParams::wrapR, kGLUnitWrapR);
      return;
    case GL_TEXTURE_MIN_FILTER: {
      if (!minFilterAccepted(targetIndex, e)) return;
      // Taken before setEnum, which overwrites the copy this compares against. An unchanged filter
      // skips the recomputation below.
      const bool changed = up.minFilter != e;
      setEnum(&GLTextureParams::minFilter, kGLUnitMinFilter);
      if (changed) {
        __glUpdateTextureLastLevel(obj);
        clearCompleteness(obj);
      }
      return;
    }
    case GL_TEXTURE_MAG_FILTER:
      if (e != GL_NEAREST && e != GL_LINEAR) {
        __glSetError(GL_INVALID_ENUM);
        return;
      }
      setEnum(&GLTextureParams::magFilter, kGLUnitMagFilter);
      clearCompleteness(obj);
      return;
    case GL_TEXTURE_BORDER_COLOR:
      for (int i = 0; i < 4; ++i) {
        if (clampBorder) {
          op.borderColor[i] = up.borderColor[i] = clampUnit(values[i]);
        } else {
          // Copied as bytes because the float may really be an integer pattern. Clamping would
          // ruin it, and on some targets even a plain float assignment can alter a signalling NaN
          // pattern.
          std::memcpy(&op.borderColor[i], &values[i], 4);
          std::memcpy(&up.borderColor[i], &values[i], 4);
        }
      }
      noteChange(gc, obj, unit, kGLUnitBorderColor);
      return;
    case GL_TEXTURE_PRIORITY: setFloat(&GLTextureParams::priority, clampUnit(v), kGLUnitPriority); return;
    case GL_TEXTURE_MIN_LOD: setFloat(&GLTextureParams::minLod, v, kGLUnitMinLod); return;
    case GL_TEXTURE_MAX_LOD: setFloat(&GLTextureParams::maxLod, v, kGLUnitMaxLod); return;
    case GL_TEXTURE_BASE_LEVEL:
    case GL_TEXTURE_MAX_LEVEL: {
      // Truncated before the sign test, so -0.5 counts as level 0 and is accepted, while -1 is
      // refused.
      const int32_t level = truncInt(v);
      const bool base = pname == GL_TEXTURE_BASE_LEVEL;
      // A rectangle texture has its one level only.
      if (level < 0 || (base && level != 0 && targetIndex == kGLTextureRectangle)) {
        __glSetError(GL_INVALID_VALUE);
        return;
      }
      // Both levels share this path through a member pointer, so the bookkeeping below is the same
      // for either.
      int32_t GLTextureParams::*field = base ? &GLTextureParams::baseLevel : &GLTextureParams::maxLevel;
      op.*field = level;
      up.*field = level;
      noteChange(gc, obj, unit, base ? kGLUnitBaseLevel : kGLUnitMaxLevel);
      // Receives the object alone, so the new level has to be stored in it first.
      __glUpdateTextureLastLevel(obj);
      clearCompleteness(obj);
      return;
    }
    case GL_TEXTURE_LOD_BIAS: setFloat(&GLTextureParams::lodBias, v, kGLUnitTextureLodBias); return;
    case GL_DEPTH_TEXTURE_MODE:
      if (e != GL_RED && e != GL_ALPHA && e != GL_LUMINANCE && e != GL_INTENSITY) {
        __glSetError(GL_INVALID_ENUM);
        return;
      }
      setEnum(&GLTextureParams::depthTextureMode, kGLUnitDepthTextureMode);
      return;
    case GL_TEXTURE_COMPARE_MODE:
      if (e != GL_NONE && e != GL_COMPARE_REF_TO_TEXTURE) {
        __glSetError(GL_INVALID_ENUM);
        return;
      }
      setEnum(&GLTextureParams::compareMode, kGLUnitCompareMode);
      return;
    case GL_TEXTURE_COMPARE_FUNC:
      // The eight comparison functions are consecutive, 0x0200 to 0x0207, so two comparisons are
      // enough.
      if (e < GL_NEVER || e > GL_ALWAYS) {
        __glSetError(GL_INVALID_ENUM);
        return;
      }
      setEnum(&GLTextureParams::compareFunc, kGLUnitCompareFunc);
      return;
    case GL_TEXTURE_COMPARE_FAIL_VALUE_ARB:
      setFloat(&GLTextureParams::compareFailValue, clampUnit(v), kGLUnitCompareFailValue);
      return;
    case GL_GENERATE_MIPMAP: {
      // Just the low byte of the truncated value counts: 1 switches generation on, 0 switches it
      // off, 2 is refused, and -1 becomes 255 and is refused.
      const uint8_t byte = uint8_t(uint32_t(truncInt(v)) & 0xFF);
      if (byte > 1) {
        __glSetError(GL_INVALID_ENUM);
        return;
      }
      op.generateMipmap = up.generateMipmap = byte;
      noteChange(gc, obj, unit, kGLUnitGenerateMipmap);
      return;
    }
    case GL_TEXTURE_MAX_ANISOTROPY_EXT: {
      if (v < 1.0f) {
        __glSetError(GL_INVALID_VALUE);
        return;
      }
      const float limit = float(gc->limits.maxTextureMaxAnisotropy);
      // A request above the limit is lowered without an error: with a limit of 16, asking for 64
      // stores 16, and a query then reports 16.
      setFloat(&GLTextureParams::maxAnisotropy, v > limit ? limit : v, kGLUnitMaxAnisotropy);
      return;
    }
    case GL_TEXTURE_SWIZZLE_R: case GL_TEXTURE_SWIZZLE_G:
    case GL_TEXTURE_SWIZZLE_B: case GL_TEXTURE_SWIZZLE_A: {
      if (!swizzleValue(e)) {
        __glSetError(GL_INVALID_ENUM);
        return;
      }
      const int c = int(pname - GL_TEXTURE_SWIZZLE_R);
      // The shift needs the four component dirty bits to be adjacent and in R, G, B, A order;
      // alpha uses kGLUnitSwizzleR << 3. Reordering them in the generated header would mark the
      // wrong component.
      storeSwizzle(gc, obj, up, unit, c, 1, &e, kGLUnitSwizzleR << c);
      return;
    }
    case GL_TEXTURE_SWIZZLE_RGBA: {
      uint32_t s[4];
      // All four values are checked before any is stored, so a bad one in the last place leaves
      // the swizzle wholly unchanged.
      for (int c = 0; c < 4; ++c) {
        s[c] = enumOf(values[c]);
        if (!swizzleValue(s[c])) {
          __glSetError(GL_INVALID_ENUM);
          return;
        }
      }
      storeSwizzle(gc, obj, up, unit, 0, 4, s, kGLUnitSwizzleRGBA);
      return;
    }
    default: __glSetError(GL_INVALID_ENUM); return;
  }
}

// ---- set commands ----

void __glim_TexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
  GLContext* gc = __glCurrentContext();
  // A null pointer ends the command without an error, and it must be tested before params[0] is
  // read below.
  if (__glRefuseInsideBeginEnd(gc) || !params) return;
  const uint32_t t = openSet(gc, target, pname, params[0]);
  if (t == kGLTextureTargetInvalid) return;
  float values[4] = {params[0], 0, 0, 0};
  // Four elements are read just for the names that have four; for the others the caller may have
  // passed a single float.
  if (fourValued(pname)) std::memcpy(values, params, sizeof values);
  applyToUnits(gc, t, pname, values, true);
}

void __glim_TexParameteriv(GLenum target, GLenum pname, const GLint* params) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc) || !params) return;
  // Converted before the checks, since openSet wants the first value as a float. A border
  // component is normalised, so 2147483647 becomes 1.0, while swizzle enums keep their numeric
  // value.
  float values[4] = {float(params[0]), 0, 0, 0};
  if (pname == GL_TEXTURE_BORDER_COLOR)
    for (int i = 0; i < 4; ++i) values[i] = unitOfInt(params[i]);
  else if (pname == GL_TEXTURE_SWIZZLE_RGBA)
    for (int i = 0; i < 4; ++i) values[i] = float(params[i]);
  const uint32_t t = openSet(gc, target, pname, values[0]);
  if (t == kGLTextureTargetInvalid) return;
  applyToUnits(gc, t, pname, values, true);
}

void __glim_TexParameteri(GLenum target, GLenum pname, GLint param) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const float v = float(param);
  const uint32_t t = openSet(gc, target, pname, v);
  if (t == kGLTextureTargetInvalid) return;
  float values[4] = {v, 0, 0, 0};
  // A single value given for the four-component swizzle goes to all four components: GL_RED makes
  // every channel read red.
  if (pname == GL_TEXTURE_SWIZZLE_RGBA) values[1] = values[2] = values[3] = v;
  applyToUnits(gc, t, pname, values, true);
}

void __glim_TexParameterf(GLenum target, GLenum pname, GLfloat param) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const uint32_t t = openScalarSet(gc, target, pname, param);
  if (t == kGLTextureTargetInvalid) return;
  const float values[4] = {param, 0, 0, 0};
  applyToUnits(gc, t, pname, values, true);
}

// The cast just lets both signednesses share one body; the true there makes negative numbers keep
// their sign.
void __glim_TexParameterIiv(GLenum target, GLenum pname, const GLint* params) {
  setIntegerPreserving(target, pname, reinterpret_cast<const uint32_t*>(params), true);
}

void __glim_TexParameterIuiv(GLenum target, GLenum pname, const GLuint* params) {
  setIntegerPreserving(target, pname, params, false);
}

void __glim_TexParameterx(GLenum target, GLenum pname, GLfixed param) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // Converted first because the GL ES wrap check in openScalarSet judges the float value.
  const float value = fixedParameter(pname, param);
  const uint32_t t = openScalarSet(gc, target, pname, value);
  if (t == kGLTextureTargetInvalid) return;
  const float values[4] = {value, 0, 0, 0};
  applyToUnits(gc, t, pname, values, true);
}

void __glim_TexParameterxv(GLenum target, GLenum pname, const GLfixed* params) {
  // Tested here already, because the conversion below reads the array before __glim_TexParameterfv
  // can make its own test.
  if (!params) return;
  GLfloat values[4] = {fixedParameter(pname, params[0]), 0, 0, 0};
  if (fourValued(pname))
    for (int i = 1; i < 4; ++i) values[i] = fixedParameter(pname, params[i]);
  // The begin/end, name and target checks all happen in the float command. The local array has
  // four elements, as that command reads four for the four-valued names.
  __glim_TexParameterfv(target, pname, values);
}

// The ES 2 image's EXT integer forms do nothing.
void __glimES2_TexParameterIivEXT(GLenum, GLenum, const GLint*) {}
void __glimES2_TexParameterIuivEXT(GLenum, GLenum, const GLuint*) {}

// ---- parameter queries ----

void __glim_GetTexParameterfv(GLenum target, GLenum pname, GLfloat* params) {
  // Form::Float makes every word a float pattern, which is what the GLfloat array receives.
  writeAnswer(getTexParameter(__glCurrentContext(), target, pname, Form::Float), params);
}

void __glim_GetTexParameteriv(GLenum target, GLenum pname, GLint* params) {
  writeAnswer(getTexParameter(__glCurrentContext(), target, pname, Form::Int), params);
}

void __glim_GetTexParameterIiv(GLenum target, GLenum pname, GLint* params) {
  getIntegerPreserving(target, pname, reinterpret_cast<uint32_t*>(params));
}

void __glim_GetTexParameterIuiv(GLenum target, GLenum pname, GLuint* params) {
  getIntegerPreserving(target, pname, params);
}

void __glim_GetTexParameterxv(GLenum target, GLenum pname, GLfixed* params) {
  // Asks for the float form and scales it afterwards, so a LOD of 0.5 is written as 32768. After
  // an error the loop does not run and the caller's memory is left alone.
  const Answer a = getTexParameter(__glCurrentContext(), target, pname, Form::Float);
  if (!params) return;
  for (int i = 0; i < a.count; ++i) {
    float v;
    std::memcpy(&v, &a.words[i], 4);
    params[i] = fixedOf(v);
  }
}

// ---- level queries ----

bool __glGetTexLevelParameter(GLContext* gc, uint32_t target, int32_t level, uint32_t pname,
                              uint32_t* out) {
  // The level is checked before the target, so a call wrong in both reports GL_INVALID_VALUE.
  // Being first, it also keeps negative levels from the code below. Multisample textures have
  // level 0 alone.
  if (level < 0 || level >= gc->limits.maxMipmapLevels ||
      (level != 0 && (target == GL_TEXTURE_2D_MULTISAMPLE || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY)))
    return refuse(GL_INVALID_VALUE);
  GLTextureObject* obj = nullptr;
  uint32_t face = 0;
  bool proxy = false;
  // levelTarget has recorded the error already. When it succeeds, obj may still be null, which
  // levelImage and the two sample queries below allow for.
  if (!levelTarget(gc, target, &obj, &face, &proxy)) return false;
  // Stands in for a level that has no image, so such a query answers with the defaults of an empty
  // image instead of failing.
  static const GLTextureImage kNoImage{};
  const GLTextureImage* found = levelImage(obj, face, level);
  const GLTextureImage& img = found ? *found : kNoImage;
  const GLTexFormat* row = img.format;
  const bool rgb = img.baseInternalFormat == GL_RGB;
  const bool layers1D = target == GL_TEXTURE_1D_ARRAY || target == GL_PROXY_TEXTURE_1D_ARRAY;
  const bool layers2D = target == GL_TEXTURE_2D_ARRAY || target == GL_PROXY_TEXTURE_2D_ARRAY ||
                        target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY ||
                        target == GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY;
  // An image without a format row reports 0 for the sizes and types read through these two
  // helpers.
  auto bits = [&](GLTexChannel c) { return row ? row->bits[c] : 0u; };
  auto type = [&](GLTexChannel c) { return row ? row->type[c] : 0u; };
  // Kept as a lambda so that the device is asked just when one of the signed RGTC formats is being
  // queried for its type.
  auto generation0 = [&] { return __glDeviceCall<kDevGetHwGeneration>(gc) == 0; };
  switch (pname) {
    case GL_TEXTURE_WIDTH: *out = uint32_t(img.storedWidth); return true;
    // An array texture's layers take the place of the next dimension: a 1D array reports its layer
    // count as the height, and a 2D array, in the case below, as the depth.
    case GL_TEXTURE_HEIGHT: *out = uint32_t(layers1D ? img.layerCount : img.storedHeight); return true;
    case GL_TEXTURE_DEPTH: *out = uint32_t(layers2D ? img.layerCount : img.storedDepth); return true;
    case GL_TEXTURE_INTERNAL_FORMAT: *out = img.requestedFormat; return true;
    case GL_TEXTURE_BORDER: *out = uint32_t(img.border); return true;
    case GL_TEXTURE_RED_SIZE: *out = bits(kGLTexRed); return true;
    case GL_TEXTURE_GREEN_SIZE: *out = bits(kGLTexGreen); return true;
    case GL_TEXTURE_BLUE_SIZE: *out = bits(kGLTexBlue); return true;
    // An image with base format GL_RGB reports no alpha bits even if its format row has some. The
    // alpha type below follows the same rule, so the two answers agree.
    case GL_TEXTURE_ALPHA_SIZE: *out = rgb ? 0 : bits(kGLTexAlpha); return true;
    case GL_TEXTURE_LUMINANCE_SIZE: *out = bits(kGLTexLuminance); return true;
    case GL_TEXTURE_INTENSITY_SIZE: *out = bits(kGLTexIntensity); return true;
    case GL_TEXTURE_DEPTH_SIZE: *out = bits(kGLTexDepth); return true;
    case GL_TEXTURE_STENCIL_SIZE: *out = bits(kGLTexStencil); return true;
    case GL_TEXTURE_SHARED_SIZE: *out = bits(kGLTexSharedExponent); return true;
    case GL_TEXTURE_RED_TYPE:
      *out = type(kGLTexRed);
      // On generation 0 the format row's type is replaced by GL_SIGNED_NORMALIZED for these
      // formats. Red exists in both the one- and two-channel format, green below just in the
      // two-channel one.
      if ((img.internalFormat == GL_COMPRESSED_SIGNED_RED_RGTC1 ||
           img.internalFormat == GL_COMPRESSED_SIGNED_RG_RGTC2) && generation0())
        *out = GL_SIGNED_NORMALIZED;
      return true;
    case GL_TEXTURE_GREEN_TYPE:
      *out = type(kGLTexGreen);
      if (img.internalFormat == GL_COMPRESSED_SIGNED_RG_RGTC2 && generation0()) *out = GL_SIGNED_NORMALIZED;
      return true;
    case GL_TEXTURE_BLUE_TYPE: *out = type(kGLTexBlue); return true;
    case GL_TEXTURE_LUMINANCE_TYPE: *out = type(kGLTexLuminance); return true;
    case GL_TEXTURE_INTENSITY_TYPE: *out = type(kGLTexIntensity); return true;
    case GL_TEXTURE_DEPTH_TYPE: *out = type(kGLTexDepth); return true;
    case GL_TEXTURE_ALPHA_TYPE: *out = rgb ? 0 : type(kGLTexAlpha); return true;
    case GL_TEXTURE_COMPRESSED: *out = img.compressed; return true;
    case GL_TEXTURE_COMPRESSED_IMAGE_SIZE:
      // A proxy holds no image data and an uncompressed image has no compressed size, so both are
      // refused and *out is left unwritten.
      if (proxy || !img.compressed) return refuse(GL_INVALID_OPERATION);
      *out = uint32_t(img.compressedSize);
      return true;
    // Sample count and fixed locations are kept per object, not per level. With nothing bound the
    // answers are 0 samples and fixed locations on.
    case GL_TEXTURE_SAMPLES: *out = obj ? obj->sampleCount : 0; return true;
    case GL_TEXTURE_FIXED_SAMPLE_LOCATIONS: *out = obj ? obj->fixedSampleLocations : 1; return true;
    default: return refuse(GL_INVALID_ENUM);
  }
}

void __glim_GetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  uint32_t v = 0;
  // The query runs even when params is null, so its errors are still recorded. On failure nothing
  // is written to the caller.
  if (__glGetTexLevelParameter(gc, target, level, pname, &v) && params) *params = GLint(v);
}

void __glim_GetTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat* params) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  uint32_t v = 0;
  // Goes through GLint first, so the float query reports the same signed number as the integer
  // one.
  if (__glGetTexLevelParameter(gc, target, level, pname, &v) && params) *params = GLfloat(GLint(v));
}
