// A GLSL program from compile to use: glCompileShader, glLinkProgram with the
// tables the GL side rebuilds after a successful link, glUseProgram with the
// dirty state and device hooks it drives, and glValidateProgram.
//
// The program's binding tables are a shallow copy of rows the compiler owns;
// the compiler frees the rows of the previous link as a link starts, so a
// link that fails leaves the copy empty. linkSerial names the link the
// hardware shaders must be built from: the link count of the last
// successful link, 0 while the program is not linked.
#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/nametable.h"
#include "gl/program_tables.h"
#include "gl/shader_objects.h"
#include "gl/uniform_types.h"
#include "gl/vertex_array.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"

namespace {

// The attribute kind of gl_PointSize in the varying rows.
constexpr uint32_t kAttribKindPointSize = 3;

// What a program that stops being current marks, besides the program bit:
// every program-kind that validation re-selects when no GLSL program is in
// use.
constexpr uint32_t kProgramRemovedBits = kGLDirtyGLSLProgram | kGLDirtyFragmentShaderATI |
                                         kGLDirtyVertexShaderEXT | kGLDirtyProgramInUse2 |
                                         kGLDirtyProgramInUse;

const OGL_CompilerInterface& compiler() { return __glCompilerInterface; }

GLNameTable* table(GLContext* gc) { return gc->objects.shaderProgramNames; }

ProgramObject* compilerProgram(const GLProgramObject* p) {
  return static_cast<ProgramObject*>(p->header.compilerObject);
}

void markProgram(GLContext* gc, uint32_t bits) { __glMarkGroupDirty(gc, kGLDirtyProgram, bits); }

// The context's copies of what the current program links with.
void copyProgramStages(GLContext* gc, const GLProgramObject* p) {
  GLShadingState& s = gc->state.shading;
  for (int i = 0; i < 3; ++i) s.currentStages[i] = p->hasStage[i];
  s.currentOutputType = p->linkedOutputType;
}

void clearProgramStages(GLContext* gc) {
  GLShadingState& s = gc->state.shading;
  for (uint8_t& b : s.currentStages) b = 0;
  s.currentOutputType = GL_TRIANGLE_STRIP;
}

bool writesPointSize(const GLProgramObject* p) {
  const ProgramBindingTables& t = p->bindingTables;
  for (uint32_t i = 0; t.vertexOutputs && i < t.vertexOutputCount; ++i)
    if (t.vertexOutputs[i].kind == kAttribKindPointSize) return true;
  return false;
}

// The array-validation switch: the next draw recomputes the attributes the
// pipeline consumes.
void requestArrayValidation(GLContext* gc) { __glInvalidateArrayPaths(gc, kGLInvalidateAttribs); }

// The current program stops being current in this context: its use count
// falls, a shared table lets the device drop its mapped storage, and a
// program deleted while in use goes with its name.
void releaseCurrentProgram(GLContext* gc) {
  GLShadingState& s = gc->state.shading;
  GLProgramObject* old = s.currentProgram;
  s.currentProgram = nullptr;
  if (!old) return;
  if (old->header.useCount > 0) old->header.useCount--;
  GLNameTable* t = table(gc);
  if (t && t->refCount > 1) __glDeviceCall<kDevUseProgram>(gc, old);
  if (old->header.useCount == 0 && old->deletePending && t)
    __glDeleteObjectByName(gc, t, old->header.name, __glDeleteShaderProgramObject);
}

// Empties the GL copy of the binding tables: the rows it pointed at are
// gone with the compiler's previous link.
void dropLinkResults(GLProgramObject* p) {
  p->bindingTables = ProgramBindingTables{};
  p->linked = 0;
  p->linkSerial = 0;
  p->feedbackLinkedCount = 0;
}

// The bindable uniforms of the program each hold a buffer of their own that
// is large enough; GL_INVALID_OPERATION at the first that does not.
bool bindableBuffersValid(GLContext* gc, const GLProgramObject* p) {
  const ProgramBindingTables& t = p->bindingTables;
  const uint32_t rows = t.uniforms ? t.locatableRowCount : 0;
  GLNameTable* buffers = gc->objects.bufferNames;
  for (uint32_t r = 0; r < rows; ++r) {
    const ProgramUniformRow& row = t.uniforms[r];
    // The members of a bindable structure take their owner's buffer.
    if (!row.bindable || row.ownerRow != r) continue;
    bool valid = row.attachedBuffer != 0;
    for (uint32_t k = 0; valid && k < r; ++k) {
      const ProgramUniformRow& other = t.uniforms[k];
      if (other.bindable && other.ownerRow == k && other.attachedBuffer == row.attachedBuffer)
        valid = false;
    }
    if (valid) {
      const GLBufferObject* b = nullptr;
      if (buffers) {
        GLNameTableGuard guard(buffers);
        b = static_cast<const GLBufferObject*>(__glLookupObject(gc, buffers, row.attachedBuffer));
      }
      // A structure's synthesized row holds its whole size in components.
      const uint64_t needed = row.dataType == kGLDataTypeBindableStructure
                                  ? uint64_t(row.size) * 4
                                  : uint64_t(row.elementCount) * row.size * 4;
      valid = b && b->size >= needed;
    }
    if (!valid) {
      __glSetError(GL_INVALID_OPERATION);
      return false;
    }
  }
  return true;
}

// Whether two samplers of the program with different targets read one
// texture unit.
bool samplesUnitWithTwoTargets(const GLProgramObject* p) {
  const ProgramBindingTables& t = p->bindingTables;
  uint32_t unitTarget[kGLTextureUnits] = {};
  for (uint32_t r = 0; t.samplers && r < t.samplerRowCount; ++r) {
    const ProgramSamplerRow& row = t.samplers[r];
    const uint32_t target = __glSamplerTargetCode(row.dataType);
    for (uint32_t e = 0; row.elements && e < row.elementCount; ++e)
      for (int stage = 0; stage < 3; ++stage) {
        const uint32_t local = row.elements[e].registerInStage[stage];
        if (!row.elements[e].usedInStage[stage] || local >= 16) continue;
        const uint32_t unit = p->samplerBindings[kGLSamplerSlotBase[stage] + local];
        if (unit >= uint32_t(kGLTextureUnits)) continue;
        if (unitTarget[unit] && unitTarget[unit] != target) return true;
        unitTarget[unit] = target;
      }
  }
  return false;
}

}  // namespace

void __glim_CompileShader(GLuint shader) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (shader == 0 || !table(gc)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTableGuard guard(table(gc));
  GLShaderObject* s = __glLookupShaderOfCommand(gc, shader);
  if (!s) return;
  const bool compiled =
      compiler().CompileShader(static_cast<ShaderObject*>(s->header.compilerObject),
                               __glShaderProfileCode(gc), __glShaderESFlag(gc));
  s->compileState = compiled ? kGLShaderCompiled : kGLShaderCompileFailed;
}

void __glim_LinkProgram(GLuint program) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (program == 0 || !table(gc)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTableGuard guard(table(gc));
  GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p) return;
  GLShadingState& s = gc->state.shading;
  const bool current = s.currentProgram == p;
  if (current && gc->draw.transformFeedbackActive) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  p->linkCount++;

  uint8_t has[3] = {};
  for (uint32_t i = 0; i < p->attachCapacity; ++i) {
    const GLShaderObject* shader = p->attached[i];
    if (!shader) continue;
    if (shader->type == GL_VERTEX_SHADER) has[kGLStageVertex] = 1;
    if (shader->type == GL_GEOMETRY_SHADER) has[kGLStageGeometry] = 1;
    if (shader->type == GL_FRAGMENT_SHADER) has[kGLStageFragment] = 1;
  }
  for (int i = 0; i < 3; ++i) p->hasStage[i] = has[i];

  compiler().TransformFeedbackVaryings(compilerProgram(p), int32_t(p->feedbackVaryingCount),
                                       p->feedbackVaryings,
                                       p->feedbackBufferMode == GL_SEPARATE_ATTRIBS ? 1 : 0);
  const int32_t profile = __glShaderProfileCode(gc);
  if (!compiler().LinkProgram(compilerProgram(p), profile, __glShaderESFlag(gc),
                              &p->bindingTables)) {
    // Nothing else changes and no error is recorded: the status is read
    // with glGetProgramiv.
    dropLinkResults(p);
    return;
  }
  p->linked = 1;
  p->linkSerial = p->linkCount ? p->linkCount : 1;
  p->feedbackLinkedCount = 0;

  requestArrayValidation(gc);
  // A builder that fails (its error recorded) ends the command; the program
  // stays linked with the tables built so far.
  if (!__glBuildProgramTables(gc, p)) return;
  p->feedbackLinkedCount = p->feedbackVaryingCount;
  p->linkedOutputType = p->geometryOutputType;

  if (current) {
    // The program in use is re-sent to the device at once.
    __glFlushHeldGeometry(gc);
    __glDeviceCall<kDevLinkProgram>(gc, p, nullptr, nullptr);
    copyProgramStages(gc, p);
    s.programPointSize = writesPointSize(p) ? 1 : 0;
    markProgram(gc, kGLDirtyGLSLProgram);
  }
}

void __glim_UseProgram(GLuint program) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  GLShadingState& s = gc->state.shading;
  if (program == 0) {
    if (!s.currentProgram) {
      clearProgramStages(gc);
      return;
    }
    __glFlushHeldGeometry(gc);
    requestArrayValidation(gc);
    GLNameTable* t = table(gc);
    if (t) {
      GLNameTableGuard guard(t);
      releaseCurrentProgram(gc);
    } else {
      releaseCurrentProgram(gc);
    }
    clearProgramStages(gc);
    s.programPointSize = 0;
    markProgram(gc, kProgramRemovedBits);
    return;
  }

  if (!table(gc)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTableGuard guard(table(gc));
  GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p) return;
  if (!p->linked || gc->draw.transformFeedbackActive) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }

  const bool current = s.currentProgram == p;
  if (p->samplerSerial != s.lastSamplerSerial) {
    if (current) {
      markProgram(gc, kGLDirtySamplerBindings);
      s.pendingSamplerUnits |= kGLAllSamplerSlots;
    }
    s.lastSamplerSerial = p->samplerSerial;
  }

  if (current) {
    uint32_t changed = 0;
    __glDeviceCall<kDevLinkProgram>(gc, p, nullptr, &changed);
    copyProgramStages(gc, p);
    if (changed == 1) markProgram(gc, kGLDirtyGLSLProgram);
    return;
  }

  __glFlushHeldGeometry(gc);
  requestArrayValidation(gc);
  releaseCurrentProgram(gc);

  s.currentProgram = p;
  p->header.useCount++;
  copyProgramStages(gc, p);
  __glDeviceCall<kDevLinkProgram>(gc, p, nullptr, nullptr);
  markProgram(gc, kGLDirtyGLSLProgram);
  s.programPointSize = writesPointSize(p) ? 1 : 0;
}

void __glim_ValidateProgram(GLuint program) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc) || program == 0) return;
  if (!table(gc)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTableGuard guard(table(gc));
  GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p || !bindableBuffersValid(gc, p)) return;
  __glFlushHeldGeometry(gc);

  if (!compiler().IsLinked(compilerProgram(p))) {
    p->validateFlags |= kGLProgramNotLinked;
    return;
  }
  p->validateFlags &= ~kGLProgramNotLinked;

  // The current program's hardware shaders are kept up to date by its use;
  // any other program has them built first.
  if (gc->state.shading.currentProgram != p)
    __glDeviceCall<kDevLinkProgram>(gc, p, nullptr, nullptr);
  if (!__glDeviceCall<kDevIsProgramLinked>(gc, p)) {
    p->validateFlags |= kGLProgramStageInvalid;
    __glAppendProgramInfoLog(p, "Validation failed : can't creat proper hardware code!\n");
    return;
  }
  p->validateFlags &= ~kGLProgramStageInvalid;

  // A unit read with two targets fails as one whose fixed-function target
  // differs from its sampler's.
  if (__glCheckSamplerTargetConflict(gc, p) || samplesUnitWithTwoTargets(p)) {
    p->validateFlags |= kGLProgramSamplerConflict;
    __glAppendProgramInfoLog(p, "Validation failed : texture target conflict in one unit!\n");
    return;
  }
  p->validateFlags &= ~kGLProgramSamplerConflict;
  if (p->validateFlags == 0) __glAppendProgramInfoLog(p, "Validation successful.\n");
}
