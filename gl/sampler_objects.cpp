// Sampler objects: the per-context name table, the sampler slot of each
// texture unit, and the commands that generate, bind, set, query and delete
// samplers. A sampler bound to a unit stands in for the sampling parameters
// of the textures read through it; state validation and the device layer
// read the slot and the unit dirty bits, so nothing here calls the device.
#include "gl/sampler_objects.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/imports.h"
#include "gl/nametable.h"
#include "gl/objects.h"
#include "gl_gen/entries.h"

namespace {

constexpr uint32_t kNoValue = 0xFFFFFFFFu;  // a float that names no enum

GLNameTable* samplerTable(GLContext* gc) { return gc->textures.samplerNames; }

// Name 0 and every reserved name may name a sampler.
bool nameUsable(GLContext* gc, uint32_t name) {
  if (name == 0) return true;
  const GLNameTable* t = samplerTable(gc);
  return t && __glIsNameUsed(gc, t, name);
}

// Stores an object under a name, name 0 included (the generic store keeps
// slot 0 for "no name"); false with GL_OUT_OF_MEMORY recorded on failure.
bool storeObject(GLContext* gc, GLNameTable* t, uint32_t name, void* object) {
  if (name != 0) return __glStoreObject(gc, t, name, object);
  if (t->objects) {
    t->objects[0] = object;  // a direct array always has slot 0
    return true;
  }
  GLNameEntry* e = __glAddObjectEntry(gc, t, 0);
  if (!e) return false;
  e->object = object;
  return true;
}

// The sampler of a name that passed the check, made on its first use (the
// name's reserved ranges stay as they are); null after GL_OUT_OF_MEMORY.
GLSamplerObject* lookupOrCreate(GLContext* gc, uint32_t name) {
  GLNameTable* t = samplerTable(gc);
  if (!t) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  GLNameTableGuard guard(t);
  if (void* found = __glLookupObject(gc, t, name)) return static_cast<GLSamplerObject*>(found);
  GLImports* imports = __glContextImports(gc);
  auto* s = static_cast<GLSamplerObject*>(imports->calloc(gc, 1, sizeof(GLSamplerObject)));
  if (!s) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  __glInitSamplerObject(gc, s, name);
  if (!storeObject(gc, t, name, s)) {
    imports->free(gc, s);
    return nullptr;
  }
  return s;
}

// Adds the unit to the sampler's list unless it is there; false after
// GL_OUT_OF_MEMORY.
bool noteUnit(GLContext* gc, GLSamplerObject* s, uint32_t unit) {
  for (const GLTextureObjectNode* n = s->boundUnits; n; n = n->next)
    if (n->datum == unit) return true;
  auto* node = static_cast<GLTextureObjectNode*>(__glContextImports(gc)->malloc(gc, sizeof(GLTextureObjectNode)));
  if (!node) {
    __glSetError(GL_OUT_OF_MEMORY);
    return false;
  }
  node->datum = unit;
  node->release = nullptr;
  node->next = s->boundUnits;
  s->boundUnits = node;
  return true;
}

// Every unit of this context whose slot holds the sampler gets the bit.
void noteChanged(GLContext* gc, GLSamplerObject* s, uint32_t pname) {
  for (const GLTextureObjectNode* n = s->boundUnits; n; n = n->next)
    if (n->datum < uint64_t(kGLMaxTextureUnits) && gc->textures.bindings[n->datum].sampler == s)
      __glSamplerParameterChanged(gc, uint32_t(n->datum), pname);
}

uint64_t parameterBit(uint32_t pname) {
  switch (pname) {
    case GL_TEXTURE_WRAP_S: return kGLUnitWrapS;
    case GL_TEXTURE_WRAP_T: return kGLUnitWrapT;
    case GL_TEXTURE_WRAP_R: return kGLUnitWrapR;
    case GL_TEXTURE_MIN_FILTER: return kGLUnitMinFilter;
    case GL_TEXTURE_MAG_FILTER: return kGLUnitMagFilter;
    case GL_TEXTURE_BORDER_COLOR: return kGLUnitBorderColor;
    case GL_TEXTURE_MIN_LOD: return kGLUnitMinLod;
    case GL_TEXTURE_MAX_LOD: return kGLUnitMaxLod;
    case GL_TEXTURE_LOD_BIAS: return kGLUnitTextureLodBias;
    case GL_TEXTURE_COMPARE_MODE: return kGLUnitCompareMode;
    case GL_TEXTURE_COMPARE_FUNC: return kGLUnitCompareFunc;
    case GL_TEXTURE_MAX_ANISOTROPY_EXT: return kGLUnitMaxAnisotropy;
    default: return 0;
  }
}

bool scalarPname(GLenum pname) { return pname != GL_TEXTURE_BORDER_COLOR && parameterBit(pname) != 0; }
bool vectorPname(GLenum pname) { return parameterBit(pname) != 0; }
// The LOD bias of a sampler is desktop GL's: an unknown name in GL ES.
bool apiPname(const GLContext* gc, GLenum pname) {
  return gc->apiKind == kGLApiDesktop || pname != GL_TEXTURE_LOD_BIAS;
}

// The float argument truncated to an enum; a value no int32 holds (NaN
// included) names none.
uint32_t enumOf(float f) {
  if (!(f > -2147483648.0f && f < 2147483648.0f)) return kNoValue;
  return uint32_t(int32_t(f));
}

// Truncation toward zero, saturating at the int32 ends; NaN gives 0.
int32_t truncated(float f) {
  if (std::isnan(f)) return 0;
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return int32_t(f);
}

// A colour component in [0, 1]; NaN gives 0.
float unitClamped(float c) { return c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f; }

// A border component as an integer query answers it.
int32_t colorToInt(float c) {
  if (std::isnan(c)) return 0;
  if (c < -1.0f) return -2147483647;
  if (c > 1.0f) return 2147483647;
  return int32_t(std::floor(double(c) * 2147483647.0 + 0.5));
}

void setBorder(GLContext* gc, GLSamplerObject* s, const float c[4]) {
  std::memcpy(s->params.borderColor, c, sizeof s->params.borderColor);
  noteChanged(gc, s, GL_TEXTURE_BORDER_COLOR);
}

// The shared head of the parameter commands: the pname, then the name, then
// the object (made on first use). Null when the command ends.
GLSamplerObject* parameterTarget(GLContext* gc, GLuint sampler, GLenum pname, bool vector) {
  if (!(vector ? vectorPname(pname) : scalarPname(pname)) || !apiPname(gc, pname)) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  if (!nameUsable(gc, sampler)) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  return lookupOrCreate(gc, sampler);
}

void setScalar(GLContext* gc, GLuint sampler, GLenum pname, float value, bool vector) {
  GLSamplerObject* s = parameterTarget(gc, sampler, pname, vector);
  if (s && __glSetSamplerParameter(gc, s, pname, &value)) noteChanged(gc, s, pname);
}

// The value a query answers for a parameter other than the border colour:
// enums as integers, the LOD values and anisotropy as floats.
bool enumValued(GLenum pname) {
  return pname != GL_TEXTURE_MIN_LOD && pname != GL_TEXTURE_MAX_LOD && pname != GL_TEXTURE_LOD_BIAS &&
         pname != GL_TEXTURE_MAX_ANISOTROPY_EXT;
}
uint32_t enumParameter(const GLSamplerParams& p, GLenum pname) {
  switch (pname) {
    case GL_TEXTURE_WRAP_S: return p.wrapS;
    case GL_TEXTURE_WRAP_T: return p.wrapT;
    case GL_TEXTURE_WRAP_R: return p.wrapR;
    case GL_TEXTURE_MIN_FILTER: return p.minFilter;
    case GL_TEXTURE_MAG_FILTER: return p.magFilter;
    case GL_TEXTURE_COMPARE_MODE: return p.compareMode;
    default: return p.compareFunc;
  }
}
float floatParameter(const GLSamplerParams& p, GLenum pname) {
  switch (pname) {
    case GL_TEXTURE_MIN_LOD: return p.minLod;
    case GL_TEXTURE_MAX_LOD: return p.maxLod;
    case GL_TEXTURE_LOD_BIAS: return p.lodBias;
    default: return p.maxAnisotropy;
  }
}

// The shared head of the queries: the name, the object, then the pname.
// Null when the query ends with an error.
const GLSamplerObject* queryTarget(GLContext* gc, GLuint sampler, GLenum pname) {
  if (!nameUsable(gc, sampler)) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  const GLSamplerObject* s = lookupOrCreate(gc, sampler);
  if (!s) return nullptr;
  if (!vectorPname(pname) || !apiPname(gc, pname)) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  return s;
}

// The integer-preserving sets: the border colour's four words kept as
// they are, any other value converted to float.
template <typename T>
void setIntegerPreserving(GLuint sampler, GLenum pname, const T* params) {
  if (!params) return;  // nothing to read
  GLContext* gc = __glCurrentContext();
  if (pname != GL_TEXTURE_BORDER_COLOR) {
    setScalar(gc, sampler, pname, float(params[0]), true);
    return;
  }
  GLSamplerObject* s = parameterTarget(gc, sampler, pname, true);
  if (!s) return;
  float c[4];
  std::memcpy(c, params, sizeof c);
  setBorder(gc, s, c);
}

// The integer-preserving queries: the stored words unchanged for the
// border colour, the enums, the floats truncated; zeros after an error.
template <typename T>
void getIntegerPreserving(GLuint sampler, GLenum pname, T* params) {
  GLContext* gc = __glCurrentContext();
  const GLSamplerObject* s = queryTarget(gc, sampler, pname);
  const int n = pname == GL_TEXTURE_BORDER_COLOR ? 4 : 1;
  if (!s) {
    for (int i = 0; i < n; ++i) params[i] = 0;
    return;
  }
  if (pname == GL_TEXTURE_BORDER_COLOR)
    std::memcpy(params, s->params.borderColor, sizeof s->params.borderColor);
  else if (enumValued(pname))
    params[0] = T(enumParameter(s->params, pname));
  else
    params[0] = T(truncated(floatParameter(s->params, pname)));
}

}  // namespace

// ---- module hooks ----

void __glInitSamplerDefaults(GLContext* gc) {
  GLSamplerObject& t = gc->textures.samplerTemplate;
  t = GLSamplerObject{};
  GLSamplerParams& p = t.params;
  p.wrapS = p.wrapT = p.wrapR = GL_REPEAT;
  p.minFilter = GL_NEAREST_MIPMAP_LINEAR;
  p.magFilter = GL_LINEAR;
  p.compareMode = GL_NONE;
  p.compareFunc = GL_LEQUAL;
  p.minLod = -1000.0f;
  p.maxLod = 1000.0f;
  p.lodBias = 0.0f;
  p.maxAnisotropy = 1.0f;
}

void __glInitSamplerState(GLContext* gc) {
  if (!gc->textures.samplerNames)
    gc->textures.samplerNames = __glNewNameTableOfKind(gc, kGLNamesSamplers, &__glDeleteSamplerObject);
  for (GLUnitBindings& b : gc->textures.bindings) b.sampler = nullptr;
}

void __glFreeSamplerState(GLContext* gc) {
  // Every remaining sampler goes through the delete callback, which still
  // finds the table and the unit slots.
  __glFreeNameTable(gc, gc->textures.samplerNames);
  gc->textures.samplerNames = nullptr;
  for (GLUnitBindings& b : gc->textures.bindings) b.sampler = nullptr;
}

// ---- internal operations ----

void __glInitSamplerObject(GLContext* gc, GLSamplerObject* sampler, uint32_t name) {
  *sampler = gc->textures.samplerTemplate;
  sampler->name = name;
}

void __glBindSamplerObject(GLContext* gc, uint32_t unit, uint32_t name) {
  if (unit >= uint32_t(kGLMaxTextureUnits)) return;
  GLSamplerObject*& slot = gc->textures.bindings[unit].sampler;
  GLSamplerObject* previous = slot;
  if (previous ? previous->name == name : name == 0) return;
  GLSamplerObject* next = nullptr;
  if (name != 0) {
    next = lookupOrCreate(gc, name);
    if (!next || !noteUnit(gc, next, unit)) return;
  }
  slot = next;
  if (previous && previous->name != 0 && --previous->refCount == 0 &&
      (previous->flags & kGLObjectDeletePending)) {
    if (GLNameTable* t = samplerTable(gc)) __glDeleteNamedObject(gc, t, previous->name);
  }
  if (next) ++next->refCount;
  __glMarkUnitDirty(gc, int(unit), kGLUnitSamplerParameters);
}

bool __glDeleteSamplerObject(GLContext* gc, void* object) {
  if (!object) return true;  // a hash entry that never got a sampler
  auto* s = static_cast<GLSamplerObject*>(object);
  for (const GLTextureObjectNode* n = s->boundUnits; n; n = n->next) {
    if (n->datum >= uint64_t(kGLMaxTextureUnits) || gc->textures.bindings[n->datum].sampler != s) continue;
    s->flags &= ~kGLObjectDeletePending;
    __glBindSamplerObject(gc, uint32_t(n->datum), 0);
  }
  if (s->refCount != 0) {
    s->flags |= kGLObjectDeletePending;
    return false;
  }
  if (GLNameTable* t = samplerTable(gc)) __glReleaseNames(gc, t, s->name, 1);
  GLImports* imports = __glContextImports(gc);
  while (GLTextureObjectNode* n = s->boundUnits) {
    s->boundUnits = n->next;
    if (n->release) n->release(gc, n->datum);
    imports->free(gc, n);
  }
  imports->free(gc, s);
  return true;
}

bool __glSetSamplerParameter(GLContext* gc, GLSamplerObject* sampler, uint32_t pname,
                             const float* params) {
  GLSamplerParams& p = sampler->params;
  const float v = params[0];
  const uint32_t e = enumOf(v);
  auto refuse = [](GLenum error) {
    __glSetError(error);
    return false;
  };
  switch (pname) {
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
    case GL_TEXTURE_WRAP_R:
      if (e != GL_REPEAT && e != GL_CLAMP_TO_EDGE && e != GL_MIRRORED_REPEAT) return refuse(GL_INVALID_ENUM);
      (pname == GL_TEXTURE_WRAP_S ? p.wrapS : pname == GL_TEXTURE_WRAP_T ? p.wrapT : p.wrapR) = e;
      return true;
    case GL_TEXTURE_MIN_FILTER:
      if (e != GL_NEAREST && e != GL_LINEAR && (e < GL_NEAREST_MIPMAP_NEAREST || e > GL_LINEAR_MIPMAP_LINEAR))
        return refuse(GL_INVALID_ENUM);
      p.minFilter = e;
      return true;
    case GL_TEXTURE_MAG_FILTER:
      if (e != GL_NEAREST && e != GL_LINEAR) return refuse(GL_INVALID_ENUM);
      p.magFilter = e;
      return true;
    case GL_TEXTURE_MIN_LOD: p.minLod = v; return true;
    case GL_TEXTURE_MAX_LOD: p.maxLod = v; return true;
    case GL_TEXTURE_LOD_BIAS: p.lodBias = v; return true;
    case GL_TEXTURE_COMPARE_MODE:
      if (e != GL_NONE && e != GL_COMPARE_REF_TO_TEXTURE) return refuse(GL_INVALID_ENUM);
      p.compareMode = e;
      return true;
    case GL_TEXTURE_COMPARE_FUNC:
      if (e < GL_NEVER || e > GL_ALWAYS) return refuse(GL_INVALID_ENUM);
      p.compareFunc = e;
      return true;
    case GL_TEXTURE_MAX_ANISOTROPY_EXT: {
      if (!(v >= 1.0f)) return refuse(GL_INVALID_VALUE);  // NaN is refused too
      const float limit = float(gc->limits.maxTextureMaxAnisotropy);
      p.maxAnisotropy = v > limit ? limit : v;
      return true;
    }
    default: return refuse(GL_INVALID_ENUM);
  }
}

void __glSamplerParameterChanged(GLContext* gc, uint32_t unit, uint32_t pname) {
  __glMarkUnitDirty(gc, int(unit), parameterBit(pname));
}

// ---- commands ----

void __glim_GenSamplers(GLsizei count, GLuint* samplers) {
  GLContext* gc = __glCurrentContext();
  if (!samplers) return;
  if (count < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTable* t = samplerTable(gc);
  if (count == 0 || !t) return;
  if (!__glGenObjectNames(gc, t, uint32_t(count), samplers))
    __glSetError(GL_OUT_OF_MEMORY);  // no run of count free names
}

void __glim_DeleteSamplers(GLsizei count, const GLuint* samplers) {
  GLContext* gc = __glCurrentContext();
  GLNameTable* t = samplerTable(gc);
  if (count <= 0 || !samplers || !t) return;
  for (GLsizei i = 0; i < count; ++i)
    if (samplers[i] != 0) __glDeleteNamedObject(gc, t, samplers[i]);
}

GLboolean __glim_IsSampler(GLuint sampler) {
  GLContext* gc = __glCurrentContext();
  if (!nameUsable(gc, sampler)) return GL_FALSE;
  return lookupOrCreate(gc, sampler) ? GL_TRUE : GL_FALSE;
}

void __glim_BindSampler(GLuint unit, GLuint sampler) {
  GLContext* gc = __glCurrentContext();
  if (unit >= uint32_t(kGLMaxTextureUnits)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!nameUsable(gc, sampler)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  __glBindSamplerObject(gc, unit, sampler);
}

void __glim_SamplerParameteri(GLuint sampler, GLenum pname, GLint param) {
  setScalar(__glCurrentContext(), sampler, pname, float(param), false);
}

void __glim_SamplerParameterf(GLuint sampler, GLenum pname, GLfloat param) {
  setScalar(__glCurrentContext(), sampler, pname, param, false);
}

void __glim_SamplerParameteriv(GLuint sampler, GLenum pname, const GLint* params) {
  if (!params) return;  // nothing to read or write
  GLContext* gc = __glCurrentContext();
  if (pname != GL_TEXTURE_BORDER_COLOR) {
    setScalar(gc, sampler, pname, float(params[0]), true);
    return;
  }
  GLSamplerObject* s = parameterTarget(gc, sampler, pname, true);
  if (!s) return;
  float c[4];
  for (int i = 0; i < 4; ++i) c[i] = unitClamped(float(double(params[i]) * (1.0 / 2147483647.0)));
  setBorder(gc, s, c);
}

void __glim_SamplerParameterfv(GLuint sampler, GLenum pname, const GLfloat* params) {
  if (!params) return;  // nothing to read or write
  GLContext* gc = __glCurrentContext();
  if (pname != GL_TEXTURE_BORDER_COLOR) {
    setScalar(gc, sampler, pname, params[0], true);
    return;
  }
  GLSamplerObject* s = parameterTarget(gc, sampler, pname, true);
  if (!s) return;
  float c[4];
  for (int i = 0; i < 4; ++i) c[i] = unitClamped(params[i]);
  setBorder(gc, s, c);
}

void __glim_SamplerParameterIiv(GLuint sampler, GLenum pname, const GLint* params) {
  setIntegerPreserving(sampler, pname, params);
}

void __glim_SamplerParameterIuiv(GLuint sampler, GLenum pname, const GLuint* params) {
  setIntegerPreserving(sampler, pname, params);
}

void __glim_GetSamplerParameterfv(GLuint sampler, GLenum pname, GLfloat* params) {
  if (!params) return;  // nothing to read or write
  GLContext* gc = __glCurrentContext();
  const GLSamplerObject* s = queryTarget(gc, sampler, pname);
  if (!s) return;
  if (pname == GL_TEXTURE_BORDER_COLOR)
    std::memcpy(params, s->params.borderColor, sizeof s->params.borderColor);
  else if (enumValued(pname))
    params[0] = float(enumParameter(s->params, pname));
  else
    params[0] = floatParameter(s->params, pname);
}

void __glim_GetSamplerParameteriv(GLuint sampler, GLenum pname, GLint* params) {
  if (!params) return;  // nothing to read or write
  GLContext* gc = __glCurrentContext();
  const GLSamplerObject* s = queryTarget(gc, sampler, pname);
  if (!s) return;
  if (pname == GL_TEXTURE_BORDER_COLOR) {
    for (int i = 0; i < 4; ++i) params[i] = colorToInt(s->params.borderColor[i]);
  } else if (enumValued(pname)) {
    params[0] = GLint(enumParameter(s->params, pname));
  } else {
    params[0] = truncated(floatParameter(s->params, pname));
  }
}

void __glim_GetSamplerParameterIiv(GLuint sampler, GLenum pname, GLint* params) {
  if (!params) return;  // nothing to read or write
  getIntegerPreserving(sampler, pname, params);
}

void __glim_GetSamplerParameterIuiv(GLuint sampler, GLenum pname, GLuint* params) {
  if (!params) return;  // nothing to read or write
  getIntegerPreserving(sampler, pname, params);
}
