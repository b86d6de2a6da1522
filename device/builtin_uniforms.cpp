// The GLSL built-in uniforms: the fixed-function state a shader reads by
// name ("gl_ModelViewMatrix", "gl_Fog.color" ...), written into the program's
// per-stage uniform buffers where its link placed them. The full writer runs
// after the program changes; the dirty-driven one before each draw rewrites
// the built-ins whose state group changed. A value goes to every stage that
// reads it, each at its own buffer and offset; the written vec4s are marked
// in the buffer's dirty map and the buffer's changed byte is set, so that the
// per-draw buffer synchronisation uploads it.
#include "device/builtin_uniforms.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <cmath>

#include "device/draw_steps.h"
#include "device/hw_texture.h"
#include "device_gen/builtin_uniform_table.h"
#include "gl/context.h"
#include "gl/matrix.h"
#include "gl/texture_image.h"

// The writers index the program's binding arrays with the enum numbers below, so each array must
// be as long as its group in the generated table. A length changed on one side alone stops the
// build here.
static_assert(kBuiltinUniformGroupSizes[kBuiltinMatrixGroup] == kGLBuiltinMatrixBindings);
static_assert(kBuiltinUniformGroupSizes[kBuiltinLightGroup] == kGLBuiltinLightBindings);
static_assert(kBuiltinUniformGroupSizes[kBuiltinUnitGroup] == kGLBuiltinUnitBindings);
static_assert(kBuiltinUniformGroupSizes[kBuiltinStateGroup] == kGLBuiltinStateBindings);
static_assert(kBuiltinUniformGroupSizes[kBuiltinMaterialGroup] == kGLBuiltinMaterialBindings);

namespace {

// Binding numbers (flag bit positions) of the groups.
enum MatrixBinding { kModelView = 0, kProjection = 4, kModelViewProjection = 8, kNormalMatrix = 12,
                     kNormalScale = 13 };
// Each number is both a bit position in a light's flags and an index into that light's bindings.
// The products take three numbers per face, one per colour: 12 to 14 for the front and 15 to 17
// for the back, so back diffuse is 15 + 1 = 16.
enum LightBinding { kLightAmbient, kLightDiffuse, kLightSpecular, kLightPosition, kLightHalfVector,
                    kLightSpotDirection, kLightSpotExponent, kLightSpotCutoff, kLightSpotCosCutoff,
                    kLightConstant, kLightLinear, kLightQuadratic, kFrontProduct = 12,
                    kBackProduct = 15 };
// The planes take one number for each of S, T, R and Q: eye planes 1 to 4, object planes 5 to 8.
// The texture matrix takes 9 to 12 for its four forms.
enum UnitBinding { kEnvColor, kEyePlane = 1, kObjectPlane = 5, kTextureMatrix = 9,
                   kRectConstant = 13 };
// The gaps are ranges indexed by adding to the first name: clip planes 3 to 8, and the three
// distance attenuations 13 to 15.
enum StateBinding { kDepthNear, kDepthFar, kDepthDiff, kClipPlane = 3, kPointSize = 9,
                    kPointSizeMin, kPointSizeMax, kPointFade, kPointAttenuation = 13,
                    kFogColor = 16, kFogDensity, kFogStart, kFogEnd, kFogScale };
// Each face takes five consecutive numbers in the order of MaterialColor, so back specular is 5 +
// 3 = 8.
enum MaterialBinding { kFrontMaterial = 0, kBackMaterial = 5, kLightModelAmbient = 10,
                       kFrontSceneColor = 11, kBackSceneColor = 12 };
// The order matters: these values are added to the face's first binding number, and they index the
// two material bit tables below. Ambient, diffuse and specular must also stay one above the light
// colours 0, 1 and 2, because the product code finds the material colour with c + 1.
enum MaterialColor { kEmission, kAmbient, kDiffuse, kSpecular, kShininess };

// Dirty bits the update reads.
constexpr uint32_t kUpdateSummaryBits = 0x27e;
// Indices into the pending dirty words. The words from 0 up are indexed by light number, one word
// per light.
constexpr uint32_t kWordDepthRange = 33, kWordRaster = 34, kWordTransform = 35,
                   kWordLighting = 36, kWordLights = 37, kWordClip = 38;
// Word 36 bits of the front and back emission, ambient, diffuse, specular
// and shininess.
constexpr uint32_t kFrontMaterialBits[5] = {0x80, 0x400, 0x800, 0x100, 0x200};
// Indexed by MaterialColor like the front table; the two faces have separate bits so that a change
// to one face leaves the other's uniforms alone.
constexpr uint32_t kBackMaterialBits[5] = {0x2000, 0x10000, 0x20000, 0x4000, 0x8000};
// One bit with three dependants: the model ambient uniform itself and the scene colour of both
// faces.
constexpr uint32_t kLightModelAmbientBit = 0x4;
// Light word bits of ambient, diffuse and specular.
constexpr uint32_t kLightColorBits[3] = {0x2, 0x4, 0x8};

// Carries the context the values are read from and the program whose buffers receive them through
// one pass. It owns neither. The helpers below differ only in the shape they pass to put, which
// holds the bounds checks and the dirty marking.
struct Writer {
  GLContext* gc;
  GLProgramObject* program;

  // Stores n floats at the binding's place in every stage that reads it:
  // `rows` vec4s of which each takes `perRow` floats from src at a stride of
  // 4. A place outside its buffer is not written.
  void put(const BuiltinUniformBinding& b, const float* src, uint32_t perRow, uint32_t rows) {
    // The same uniform can sit in a different buffer and at a different offset in each stage, so
    // each stage is checked alone and a skipped one does not stop the others.
    for (int s = 0; s < 3; ++s) {
      if (!b.used[s] || b.buffer[s] >= uint32_t(kGLUniformBlockSlots)) continue;
      GLProgramUniformBuffer& entry = program->uniformBufferTable[s][b.buffer[s]];
      GLUniformStorage* storage = entry.storage;
      if (!storage || !storage->data) continue;
      // The end is counted in floats, and the last row counts only the floats it really takes. At
      // offset 8 a 4x4 matrix ends at 8 + 12 + 4 = 24 floats, or 96 bytes; a normal matrix ends at
      // 8 + 8 + 3 = 19, or 76 bytes. The 64-bit sum keeps a large offset from wrapping past the
      // check.
      const uint64_t end = uint64_t(b.offset[s]) + 4ull * (rows - 1) + perRow;
      if (end * 4 > storage->size) continue;
      // The storage holds bytes; the uniforms are floats at dword offsets.
      uint8_t* dst = storage->data + 4 * size_t(b.offset[s]);
      // Rows are copied one at a time because only perRow floats belong to the uniform: with three
      // per row, the fourth float of each destination vec4 keeps its old contents.
      for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(dst + 16 * size_t(r), src + 4 * r, perRow * sizeof(float));
      // Set even when the storage has no dirty map, so the buffer is still seen as changed.
      entry.changed = 1;
      if (storage->dirty) {
        // The map has one entry per vec4, with a partial last one rounded up: 20 bytes give 2
        // entries. The offset is in floats, so a scalar at offset 5 marks entry 1, and a matrix at
        // offset 8 marks entries 2 to 5.
        const uint32_t vec4s = (storage->size + 15) / 16;
        for (uint32_t v = b.offset[s] / 4; v < b.offset[s] / 4 + rows && v < vec4s; ++v)
          storage->dirty[v] = 1;
      }
    }
  }
  void scalar(const BuiltinUniformBinding& b, float v) { put(b, &v, 1, 1); }
  void vector(const BuiltinUniformBinding& b, const float* v, uint32_t n) { put(b, v, n, 1); }
  // Four rows of four consecutive floats. The array goes out in the order it is stored in, so a
  // transposed form has to be transposed by the caller first.
  void matrix(const BuiltinUniformBinding& b, const float* m) { put(b, m, 4, 4); }
  // Takes a full 4x4 array and picks its upper 3x3: elements 0 to 2, 4 to 6 and 8 to 10.
  void normalMatrix(const BuiltinUniformBinding& b, const float* m) { put(b, m, 3, 3); }
};

// Anything but GL_FALSE counts as clamping, so GL_FIXED_ONLY clamps just as GL_TRUE does.
bool colorClamped(const GLContext* gc) { return gc->state.colorBuffer.clampFragmentColor != GL_FALSE; }

void clamped(const GLContext* gc, const float in[4], float out[4]) {
  const bool clamp = colorClamped(gc);
  for (int i = 0; i < 4; ++i) out[i] = clamp ? std::clamp(in[i], 0.0f, 1.0f) : in[i];
}

// The inverse-transpose of a record, recomputed first when it is stale.
const float* inverseTransposeOf(GLContext* gc, GLMatrix* rec) {
  // The result is cached in the record, so the modelview inverse and the normal matrix share one
  // inversion. Code that changes the matrix must set the stale flag, or the old inverse is
  // written.
  if (rec->inverseStale) {
    gc->matrices.ops.invert(&rec->inverseTranspose, &rec->matrix);
    rec->inverseStale = 0;
  }
  return rec->inverseTranspose.m;
}

// The four forms of a matrix whose bits start at `first` in `flags`: the
// matrix, its transpose, its inverse and its inverse-transpose.
void matrixForms(Writer& w, uint32_t flags, const BuiltinUniformBinding* b, const float* m,
                 const float* inverseTranspose) {
  // One scratch array serves both transposed forms, because put copies the floats out before the
  // array is filled again.
  float t[16];
  if (flags & 0x1) w.matrix(b[0], m);
  if (flags & 0x2) {
    __glTransposeMatrix(t, m);
    w.matrix(b[1], t);
  }
  // The inverse is obtained by transposing the inverse-transpose. That pointer may be null when
  // neither this bit nor 0x8 is set, so callers must supply it whenever flags & 0xC is nonzero.
  if (flags & 0x4) {
    __glTransposeMatrix(t, inverseTranspose);
    w.matrix(b[2], t);
  }
  if (flags & 0x8) w.matrix(b[3], inverseTranspose);
}

GLMatrix* modelviewOf(GLContext* gc) { return gc->matrices.modelviewStack.top; }
GLMatrix* projectionOf(GLContext* gc) { return gc->matrices.projectionStack.top; }

void writeModelView(Writer& w, uint32_t flags) {
  GLMatrix* mv = modelviewOf(w.gc);
  if (!mv || !(flags & 0xF)) return;
  // The inversion is skipped when the program reads only the matrix or its transpose.
  const float* it = (flags & 0xC) ? inverseTransposeOf(w.gc, mv) : nullptr;
  matrixForms(w, flags & 0xF, &w.program->builtins.matrix[kModelView], mv->matrix.m, it);
}

void writeProjection(Writer& w, uint32_t flags) {
  GLMatrix* p = projectionOf(w.gc);
  if (!p || !(flags & 0xF0)) return;
  const float* it = (flags & 0xC0) ? inverseTransposeOf(w.gc, p) : nullptr;
  // The shift brings the projection's bits down to the four that matrixForms tests. Flag 0x40
  // becomes 0x4, the inverse, and is written through b[2], which is binding 4 + 2 = 6.
  matrixForms(w, (flags >> 4) & 0xF, &w.program->builtins.matrix[kProjection], p->matrix.m, it);
}

// The product's inverse-transpose goes into a scratch record each time; the
// modelview record's stale flag is left as it is.
void writeModelViewProjection(Writer& w, uint32_t flags) {
  GLMatrix* mv = modelviewOf(w.gc);
  if (!mv || !(flags & 0xF00)) return;
  // The product is read from the modelview record's combined field and is not multiplied here, so
  // that field must be current before this call. Without an inverse bit, scratch stays a plain
  // copy that matrixForms does not read.
  GLMatrixValue scratch = mv->combined;
  if (flags & 0xC00) w.gc->matrices.ops.invert(&scratch, &mv->combined);
  matrixForms(w, (flags >> 8) & 0xF, &w.program->builtins.matrix[kModelViewProjection],
              mv->combined.m, scratch.m);
}

void writeNormal(Writer& w, uint32_t flags) {
  GLMatrix* mv = modelviewOf(w.gc);
  if (!mv || !(flags & 0x3000)) return;
  // Both uniforms come from the inverse-transpose. The normal scale is one over the length of its
  // third column: a modelview that scales uniformly by 2 has 0.5 there, which gives a scale of 2.
  const float* it = inverseTransposeOf(w.gc, mv);
  const BuiltinUniformBinding* b = w.program->builtins.matrix;
  if (flags & 0x1000) w.normalMatrix(b[kNormalMatrix], it);
  // The third row of the inverse is the third column of its transpose.
  if (flags & 0x2000)
    w.scalar(b[kNormalScale], 1.0f / std::sqrt(it[8] * it[8] + it[9] * it[9] + it[10] * it[10]));
}

// Index 0 is the front face and 1 the back face.
const GLMaterialFace& face(const GLContext* gc, int back) { return gc->state.lighting.material[back]; }

const float* materialColor(const GLMaterialFace& f, int color) {
  switch (color) {
    case kEmission: return f.emission;
    case kAmbient: return f.ambient;
    case kDiffuse: return f.diffuse;
    case kSpecular: return f.specular;
    // Shininess is a single float, not an array of four, so a caller must read just one value
    // through this pointer; writeMaterial passes a count of 1 for it.
    default: return &f.shininess;
  }
}

void writeMaterial(Writer& w, int back, int color) {
  // The one number selects both the flag to test and the binding to write through.
  const uint32_t bit = (back ? kBackMaterial : kFrontMaterial) + color;
  if (!(w.program->builtins.materialFlags >> bit & 1)) return;
  w.vector(w.program->builtins.material[bit], materialColor(face(w.gc, back), color),
           color == kShininess ? 1 : 4);
}

void writeSceneColor(Writer& w, int back) {
  const uint32_t bit = back ? kBackSceneColor : kFrontSceneColor;
  if (!(w.program->builtins.materialFlags >> bit & 1)) return;
  const GLMaterialFace& f = face(w.gc, back);
  const float* a = w.gc->state.lighting.modelAmbient;
  float v[4];
  // The light model's ambient scaled by the material's, plus emission: 0.5 * 0.2 + 0.1 gives 0.2.
  // Alpha goes through the same formula. A change to any of the three inputs therefore needs a
  // rewrite.
  for (int i = 0; i < 4; ++i) v[i] = f.ambient[i] * a[i] + f.emission[i];
  w.vector(w.program->builtins.material[bit], v, 4);
}

void writeLightModelAmbient(Writer& w) {
  if (w.program->builtins.materialFlags >> kLightModelAmbient & 1)
    w.vector(w.program->builtins.material[kLightModelAmbient], w.gc->state.lighting.modelAmbient, 4);
}

const float* lightColor(const GLLightSource& l, int c) {
  return c == 0 ? l.ambient : c == 1 ? l.diffuse : l.specular;
}

// Light i's colour c (0 ambient, 1 diffuse, 2 specular) and, when `products`,
// its front and back products of that colour.
void writeLightColor(Writer& w, uint32_t i, int c, bool source, bool products) {
  const uint32_t flags = w.program->builtins.lightFlags[i];
  const BuiltinUniformBinding* b = w.program->builtins.lights[i];
  const GLLightSource& l = w.gc->state.lights[i];
  // A light colour and its products have separate flags: a program may read only the product, so a
  // clear source flag must not end the function.
  if (source && (flags >> (kLightAmbient + c) & 1)) w.vector(b[kLightAmbient + c], lightColor(l, c), 4);
  if (!products) return;
  for (int back = 0; back < 2; ++back) {
    const uint32_t bit = (back ? kBackProduct : kFrontProduct) + c;
    if (!(flags >> bit & 1)) continue;
    // The + 1 steps over emission, which has no light counterpart: light colour 1, diffuse, pairs
    // with kDiffuse, which is 2.
    const float* m = materialColor(face(w.gc, back), c + 1);
    const float* lc = lightColor(l, c);
    float v[4];
    for (int k = 0; k < 4; ++k) v[k] = m[k] * lc[k];
    w.vector(b[bit], v, 4);
  }
}

// The light's products of colour c of one face only.
void writeLightProduct(Writer& w, uint32_t i, int c, int back) {
  // Used when a material colour changed but the light did not, so the light's own colour and the
  // other face's product need no rewrite.
  const uint32_t bit = (back ? kBackProduct : kFrontProduct) + c;
  if (!(w.program->builtins.lightFlags[i] >> bit & 1)) return;
  const float* m = materialColor(face(w.gc, back), c + 1);
  const float* lc = lightColor(w.gc->state.lights[i], c);
  float v[4];
  for (int k = 0; k < 4; ++k) v[k] = m[k] * lc[k];
  w.vector(w.program->builtins.lights[i][bit], v, 4);
}

void writeLightPosition(Writer& w, uint32_t i) {
  const uint32_t flags = w.program->builtins.lightFlags[i];
  const BuiltinUniformBinding* b = w.program->builtins.lights[i];
  const GLLightSource& l = w.gc->state.lights[i];
  if (flags >> kLightPosition & 1) w.vector(b[kLightPosition], l.positionEye, 4);
  if (flags >> kLightHalfVector & 1) {
    float n[3], scratch[3];
    __glNormalize3(l.positionEye, scratch, n);
    const float h[4] = {n[0], n[1], n[2], 1.0f};
    w.vector(b[kLightHalfVector], h, 4);
  }
}

void writeLightAttenuation(Writer& w, uint32_t i, uint32_t which) {
  const uint32_t flags = w.program->builtins.lightFlags[i];
  const BuiltinUniformBinding* b = w.program->builtins.lights[i];
  const GLLightSource& l = w.gc->state.lights[i];
  // The order must match the consecutive bindings from kLightConstant on, since k selects the
  // value, the bit in which and the binding. A which of 0x2 writes the linear term alone.
  const float values[3] = {l.constantAttenuation, l.linearAttenuation, l.quadraticAttenuation};
  for (uint32_t k = 0; k < 3; ++k)
    if ((which >> k & 1) && (flags >> (kLightConstant + k) & 1)) w.scalar(b[kLightConstant + k], values[k]);
}

// Spot bits: 0x1 direction, 0x2 exponent, 0x4 cutoff and its cosine.
void writeLightSpot(Writer& w, uint32_t i, uint32_t which) {
  const uint32_t flags = w.program->builtins.lightFlags[i];
  const BuiltinUniformBinding* b = w.program->builtins.lights[i];
  const GLLightSource& l = w.gc->state.lights[i];
  // Three floats are written, not four, so whatever shares the rest of that vec4 is preserved.
  if ((which & 1) && (flags >> kLightSpotDirection & 1)) w.vector(b[kLightSpotDirection], l.spotDirectionEye, 3);
  if ((which & 2) && (flags >> kLightSpotExponent & 1)) w.scalar(b[kLightSpotExponent], l.spotExponent);
  if (which & 4) {
    if (flags >> kLightSpotCutoff & 1) w.scalar(b[kLightSpotCutoff], l.spotCutoff);
    // The cutoff is held in degrees and the factor is pi / 180: a cutoff of 60 gives 0.5, and 180
    // gives -1.
    if (flags >> kLightSpotCosCutoff & 1)
      w.scalar(b[kLightSpotCosCutoff], std::cos(l.spotCutoff * 0.017453292f));
  }
}

void writeLight(Writer& w, uint32_t i) {
  for (int c = 0; c < 3; ++c) writeLightColor(w, i, c, true, true);
  writeLightPosition(w, i);
  writeLightSpot(w, i, 0x7);
  writeLightAttenuation(w, i, 0x7);
}

void writeDepthRange(Writer& w) {
  const uint32_t flags = w.program->builtins.stateFlags;
  const BuiltinUniformBinding* b = w.program->builtins.state;
  const float n = float(w.gc->state.depth.depthRange[0]);
  const float f = float(w.gc->state.depth.depthRange[1]);
  if (flags & 0x1) w.scalar(b[kDepthNear], n);
  if (flags & 0x2) w.scalar(b[kDepthFar], f);
  // The difference keeps its sign: a range of 0.25 to 0.75 gives 0.5, and a reversed range of 1 to
  // 0 gives -1.
  if (flags & 0x4) w.scalar(b[kDepthDiff], f - n);
}

// The index must stay below 6. Plane 5 uses binding 8, and binding 9 already belongs to the point
// size.
void writeClipPlane(Writer& w, uint32_t i) {
  if (w.program->builtins.stateFlags >> (kClipPlane + i) & 1)
    w.vector(w.program->builtins.state[kClipPlane + i], w.gc->state.clip.eyePlanes[i], 4);
}

// Point bits: 0x1 size, 0x2 minimum, 0x4 maximum, 0x8 fade threshold, 0x10
// the three distance attenuations.
void writePoint(Writer& w, uint32_t which) {
  const uint32_t flags = w.program->builtins.stateFlags;
  const BuiltinUniformBinding* b = w.program->builtins.state;
  const GLPointState& p = w.gc->state.point;
  // Listed in the order of the bindings from kPointSize to kPointFade, because k indexes both.
  const float values[4] = {p.pointSize, p.pointSizeMin, p.pointSizeMax, p.pointFadeThreshold};
  for (uint32_t k = 0; k < 4; ++k)
    if ((which >> k & 1) && (flags >> (kPointSize + k) & 1)) w.scalar(b[kPointSize + k], values[k]);
  // The three attenuations share one request bit but have a flag each, so only those the program
  // reads are written.
  if (which & 0x10)
    for (uint32_t k = 0; k < 3; ++k)
      if (flags >> (kPointAttenuation + k) & 1)
        w.scalar(b[kPointAttenuation + k], p.pointDistanceAttenuation[k]);
}

// Fog bits: 0x1 colour, 0x2 density, 0x4 start, 0x8 end, 0x10 scale. No
// guard for start equal to end: the scale is then infinite.
void writeFog(Writer& w, uint32_t which) {
  const uint32_t flags = w.program->builtins.stateFlags;
  const BuiltinUniformBinding* b = w.program->builtins.state;
  const GLFogState& f = w.gc->state.fog;
  if ((which & 0x1) && (flags >> kFogColor & 1)) {
    float c[4];
    clamped(w.gc, f.color, c);
    w.vector(b[kFogColor], c, 4);
  }
  if ((which & 0x2) && (flags >> kFogDensity & 1)) w.scalar(b[kFogDensity], f.density);
  if ((which & 0x4) && (flags >> kFogStart & 1)) w.scalar(b[kFogStart], f.start);
  if ((which & 0x8) && (flags >> kFogEnd & 1)) w.scalar(b[kFogEnd], f.end);
  // With start 10 and end 60 the scale is 1 / 50 = 0.02. It depends on both ends, so a change to
  // either must request it.
  if ((which & 0x10) && (flags >> kFogScale & 1)) w.scalar(b[kFogScale], 1.0f / (f.end - f.start));
}

void writeEnvColor(Writer& w, uint32_t u) {
  if (!(w.program->builtins.unitFlags[u] >> kEnvColor & 1)) return;
  float c[4];
  clamped(w.gc, w.gc->textures.units[u].env.color, c);
  w.vector(w.program->builtins.units[u][kEnvColor], c, 4);
}

// Coordinate k (S, T, R, Q): its eye and object plane.
void writePlanes(Writer& w, uint32_t u, uint32_t k) {
  // For R, k is 2, which makes the eye plane bit 3 and the object plane bit 7.
  const uint32_t flags = w.program->builtins.unitFlags[u];
  const GLTexGenCoord& gen = w.gc->textures.units[u].texGen[k];
  if (flags >> (kEyePlane + k) & 1) w.vector(w.program->builtins.units[u][kEyePlane + k], gen.eyePlane, 4);
  if (flags >> (kObjectPlane + k) & 1)
    w.vector(w.program->builtins.units[u][kObjectPlane + k], gen.objectPlane, 4);
}

void writeTextureMatrix(Writer& w, uint32_t u) {
  const uint32_t flags = (w.program->builtins.unitFlags[u] >> kTextureMatrix) & 0xF;
  // The shift turns bits 9 to 12 into the four forms matrixForms expects. The stack check comes
  // before the array is indexed, as a unit number may exceed the number of texture matrix stacks.
  if (!flags || u >= uint32_t(kGLMatrixTextureStacks)) return;
  GLMatrix* t = w.gc->matrices.textureStacks[u].top;
  if (!t) return;
  const float* it = (flags & 0xC) ? inverseTransposeOf(w.gc, t) : nullptr;
  matrixForms(w, flags, &w.program->builtins.units[u][kTextureMatrix], t->matrix.m, it);
}

// The size of the unit's rectangle texture, written only while the unit's
// target is the rectangle target.
void writeRectConstant(Writer& w, uint32_t u) {
  if (!(w.program->builtins.unitFlags[u] >> kRectConstant & 1)) return;
  const GLTextureUnitState& unit = w.gc->state.textureUnits[u];
  const GLTextureObject* t = w.gc->textures.bindings[u].resolved;
  // When the unit resolves to another target or to no texture, the buffer keeps the size written
  // last.
  if (unit.resolvedTarget != kGLTargetRectangle || !t) return;
  // The size is that of the texture's base level, with a negative base level read as 0.
  const GLTextureImage* image = __glQ7ExcTextureImage(t, 0, t->params.baseLevel < 0 ? 0 : uint32_t(t->params.baseLevel));
  if (!image) return;
  const float size[2] = {float(image->width), float(image->height)};
  w.vector(w.program->builtins.units[u][kRectConstant], size, 2);
}

void writeUnit(Writer& w, uint32_t u) {
  writeEnvColor(w, u);
  for (uint32_t k = 0; k < 4; ++k) writePlanes(w, u, k);
  writeTextureMatrix(w, u);
  writeRectConstant(w, u);
}

// Indices 0-7 while the rest of the mask has bits.
template <typename F>
void walk(uint32_t mask, F f) {
  // The function is also called for clear bits below the highest set one, so callers must test the
  // bit themselves. Mask 0x5 calls it with 0, 1 and 2, then stops because 0x5 >> 3 is zero.
  for (uint32_t i = 0; i < 8 && (mask >> i); ++i) f(i);
}

}  // namespace

// Ignores the dirty state: a newly current program's buffers may hold values from before any
// number of state changes. The group masks only save the work for groups the program does not
// read, and each writer still tests its own flags.
void __glQ7ExcWriteAllBuiltinUniforms(GLContext* gc, GLProgramObject* program) {
  if (!gc || !program) return;
  Writer w{gc, program};
  GLBuiltinUniforms& t = program->builtins;
  if (t.matrixFlags) {
    writeModelView(w, t.matrixFlags);
    writeProjection(w, t.matrixFlags);
    writeModelViewProjection(w, t.matrixFlags);
    writeNormal(w, t.matrixFlags);
  }
  if (t.lightMask) walk(t.lightMask, [&](uint32_t i) { if (t.lightMask >> i & 1) writeLight(w, i); });
  if (t.unitMask) walk(t.unitMask, [&](uint32_t u) { if (t.unitMask >> u & 1) writeUnit(w, u); });
  if (t.stateFlags) {
    writeDepthRange(w);
    for (uint32_t i = 0; i < 6; ++i) writeClipPlane(w, i);
    writePoint(w, 0x1F);
    writeFog(w, 0x1F);
  }
  if (t.materialFlags) {
    for (int back = 0; back < 2; ++back)
      for (int c = kEmission; c <= kShininess; ++c) writeMaterial(w, back, c);
    writeLightModelAmbient(w);
    writeSceneColor(w, 0);
    writeSceneColor(w, 1);
  }
}

// With no current program the pointer is null and the callee returns at once.
void __glQ7ExcUploadAllBuiltinUniforms(GLContext* gc) {
  if (gc) __glQ7ExcWriteAllBuiltinUniforms(gc, gc->state.shading.currentProgram);
}

void __glQ7ExcUpdateBuiltinUniforms(GLContext* gc, HwContext*, GLProgramObject* program) {
  if (!gc || !program) return;
  // The dirty state is only read here, so it must not be cleared until this has run for the draw.
  const GLDirtyState& d = gc->state.pendingDirty;
  // Two cheap exits: no relevant state group changed, or the program reads no built-ins at all.
  if (!(d.words[kGLDirtySummaryWord] & kUpdateSummaryBits) || !program->builtinPresence) return;
  Writer w{gc, program};
  const uint32_t matrixFlags = program->builtins.matrixFlags;

  if (d.words[kWordDepthRange] & 0x2) writeDepthRange(w);

  const uint32_t raster = d.words[kWordRaster];
  // Maps raster bits to the request bits of writeFog. The scale has no dirty bit of its own and is
  // added below when start or end changed: raster 0x8 becomes 0x4, and then 0x14.
  uint32_t fog = (raster & 0x1 ? 0x1 : 0) | (raster & 0x4 ? 0x2 : 0) | (raster & 0x8 ? 0x4 : 0) |
                 (raster & 0x10 ? 0x8 : 0);
  if (fog & 0xC) fog |= 0x10;
  if (fog) writeFog(w, fog);
  // The same mapping for writePoint: raster 0x2000000, for instance, becomes 0x2 and rewrites only
  // the minimum size.
  const uint32_t point = (raster & 0x800000 ? 0x1 : 0) | (raster & 0x2000000 ? 0x2 : 0) |
                         (raster & 0x4000000 ? 0x4 : 0) | (raster & 0x8000000 ? 0x8 : 0) |
                         (raster & 0x10000000 ? 0x10 : 0);
  if (point) writePoint(w, point);

  const uint32_t transform = d.words[kWordTransform];
  // The normal matrix and scale derive from the modelview, so they follow its bit. The
  // modelview-projection product depends on both matrices and is rewritten once if either changed.
  if (transform & 0x2) {
    writeModelView(w, matrixFlags);
    writeNormal(w, matrixFlags);
  }
  if (transform & 0x4) writeProjection(w, matrixFlags);
  if (transform & 0x6) writeModelViewProjection(w, matrixFlags);

  const uint32_t lighting = d.words[kWordLighting];
  for (int c = kEmission; c <= kShininess; ++c) {
    if (lighting & kFrontMaterialBits[c]) writeMaterial(w, 0, c);
    if (lighting & kBackMaterialBits[c]) writeMaterial(w, 1, c);
  }
  if (lighting & kLightModelAmbientBit) writeLightModelAmbient(w);
  // The scene colour is built from model ambient, emission and material ambient, so any of these
  // bits triggers it; diffuse, specular and shininess do not enter it.
  if (lighting & (kLightModelAmbientBit | kFrontMaterialBits[kEmission] | kFrontMaterialBits[kAmbient]))
    writeSceneColor(w, 0);
  if (lighting & (kLightModelAmbientBit | kBackMaterialBits[kEmission] | kBackMaterialBits[kAmbient]))
    writeSceneColor(w, 1);

  const uint32_t lights = program->builtins.lightMask;
  // Only lights that both changed and are read by the program are visited.
  walk(lights & d.words[kWordLights], [&](uint32_t i) {
    if (!((lights & d.words[kWordLights]) >> i & 1)) return;
    // Bits 1 to 3 are the colours, bit 4 the position, bits 5 to 7 the attenuations and bits 8 to
    // 10 the spot values. A word of 0x140 gives an attenuation request of 0x2, the linear term,
    // and a spot request of 0x1, the direction.
    const uint32_t lw = d.words[i];
    for (int c = 0; c < 3; ++c)
      if (lw & kLightColorBits[c]) writeLightColor(w, i, c, true, true);
    if (lw & 0x10) writeLightPosition(w, i);
    if (const uint32_t a = (lw >> 5) & 0x7) writeLightAttenuation(w, i, a);
    if (const uint32_t s = (lw >> 8) & 0x7) writeLightSpot(w, i, s);
  });
  // A material colour change reaches every light's product of that colour.
  const uint32_t limit = uint32_t(std::clamp(gc->limits.maxLights, 0, kGLBuiltinLights));
  // This pass is separate from the one above because a material change leaves the lights' own
  // dirty words clear. A light that changed as well may have a product written twice, with the
  // same value. Emission and shininess take no part in products.
  for (int c = 0; c < 3; ++c) {
    const bool front = lighting & kFrontMaterialBits[c + 1];
    const bool back = lighting & kBackMaterialBits[c + 1];
    if (!front && !back) continue;
    for (uint32_t i = 0; i < limit; ++i) {
      if (!(lights >> i & 1)) continue;
      if (front) writeLightProduct(w, i, c, 0);
      if (back) writeLightProduct(w, i, c, 1);
    }
  }

  // Bit i of the clip word stands for plane i.
  for (uint32_t i = 0; i < 6; ++i)
    if (d.words[kWordClip] >> i & 1) writeClipPlane(w, i);

  const uint32_t units = program->builtins.unitMask;
  // Units the program does not read drop out here, and the loop ends once no higher unit is left.
  const uint64_t unitMask = d.unitMask & units;
  for (uint32_t u = 0; u < uint32_t(kGLBuiltinUnits) && (unitMask >> u); ++u) {
    if (!(unitMask >> u & 1)) continue;
    // The unit's word has one bit for the rectangle size, one for the texture matrix, four for the
    // texgen coordinates and one for the environment colour.
    const uint64_t uw = d.unitWords[u];
    if (uw & 0x2) writeRectConstant(w, u);
    if (uw & 0x8) writeTextureMatrix(w, u);
    // Bits 0x200, 0x400, 0x800 and 0x1000 stand for S, T, R and Q. One bit covers both planes of
    // its coordinate, so both are rewritten if the program reads them.
    for (uint32_t k = 0; k < 4; ++k)
      if (uw & (0x200u << k)) writePlanes(w, u, k);
    if (uw & 0x4000) writeEnvColor(w, u);
  }
}
