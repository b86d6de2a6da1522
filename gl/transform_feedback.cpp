// Transform feedback on the GL side: starting and stopping capture, the
// program's list of captured varying names and the query of what the last
// link made of them. There is no transform-feedback object: the context
// holds the active flag and the primitive mode, the program its list, and
// the indexed GL_TRANSFORM_FEEDBACK_BUFFER slots the buffers written. The
// ES 2/3 entries of feedback objects, barriers, debug output and object
// labels have no effect here.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "buffer_objects_internal.h"
#include "gl/command.h"
#include "gl/context.h"
#include "gl/imports.h"
#include "gl/shader_objects.h"
#include "gl/uniform_types.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"

namespace {

// The program a feedback command names: absent names and shaders alike
// record GL_INVALID_VALUE.
GLProgramObject* lookupProgram(GLContext* gc, GLuint name) {
  GLShaderProgramHeader* h = __glLookupShaderProgram(gc, name);
  if (!h || h->kind != kGLProgramKind) {
    __glSetError(GL_INVALID_VALUE);
    return nullptr;
  }
  return reinterpret_cast<GLProgramObject*>(h);
}

// The buffer at indexed slot `i` of the transform-feedback point, or null.
GLBufferObject* boundBuffer(GLContext* gc, uint32_t i) {
  const GLObjectState& o = gc->objects;
  if (i >= o.bufferIndexedCount[glbuf::kPointFeedback] || !o.bufferIndexed[glbuf::kPointFeedback]) return nullptr;
  const GLIndexedBufferBinding& b = o.bufferIndexed[glbuf::kPointFeedback][i];
  return b.name ? b.buffer : nullptr;
}

void freeNames(GLContext* gc, GLProgramObject* p) {
  GLImports* imports = __glContextImports(gc);
  if (p->feedbackVaryings) {
    for (uint32_t i = 0; i < p->feedbackVaryingCount; ++i) imports->free(gc, p->feedbackVaryings[i]);
    imports->free(gc, p->feedbackVaryings);
  }
  p->feedbackVaryings = nullptr;
  p->feedbackVaryingCount = 0;
  p->feedbackVaryingMaxLength = 0;
}

// The output-varying row that captured varying `index` was matched to at
// the last link, or null when there is none to read: no vertex-processing
// stage, no match built or found for the name, or a row index past the
// stage's rows.
const ProgramVaryingRow* linkedRow(const GLProgramObject* p, uint32_t index) {
  const ProgramBindingTables& t = p->bindingTables;
  const ProgramVaryingRow* rows = nullptr;
  uint32_t count = 0;
  if (p->hasStage[kGLStageGeometry]) {
    rows = t.geometryOutputs;
    count = t.geometryOutputCount;
  } else if (p->hasStage[kGLStageVertex]) {
    rows = t.vertexOutputs;
    count = t.vertexOutputCount;
  }
  if (!rows || !p->feedbackVaryingRows || !p->feedbackVaryingFound ||
      index >= p->feedbackLinkedCount || index >= p->feedbackVaryingListCount ||
      !p->feedbackVaryingFound[index])
    return nullptr;
  const uint32_t r = p->feedbackVaryingRows[index];
  return r < count ? &rows[r] : nullptr;
}

void answerEmpty(GLsizei bufSize, GLsizei* length, GLchar* name) {
  if (length) *length = 0;
  if (name && bufSize > 0) name[0] = 0;
}

}  // namespace

void __glim_BeginTransformFeedback(GLenum primitiveMode) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (primitiveMode != GL_POINTS && primitiveMode != GL_LINES && primitiveMode != GL_TRIANGLES) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (gc->draw.transformFeedbackActive) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  const GLShadingState& shading = gc->state.shading;
  const GLProgramObject* p = shading.currentProgram;
  if (!p || (!shading.currentStages[kGLStageVertex] && !shading.currentStages[kGLStageGeometry]) ||
      p->feedbackVaryingCount == 0) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // Interleaved capture writes binding point 0 only; separate capture one
  // point per varying. The shadows of the buffers written go stale.
  const uint32_t points = p->feedbackBufferMode == GL_INTERLEAVED_ATTRIBS ? 1 : p->feedbackVaryingCount;
  for (uint32_t i = 0; i < points; ++i) {
    GLBufferObject* b = boundBuffer(gc, i);
    if (!b) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
    b->shadowCurrent = 0;
  }
  __glFlushHeldGeometry(gc);
  gc->draw.transformFeedbackMode = primitiveMode;
  gc->draw.transformFeedbackActive = 1;
  __glDeviceCall<kDevBeginTransformFeedback>(gc);
}

void __glim_EndTransformFeedback() {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!gc->draw.transformFeedbackActive) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  __glFlushHeldGeometry(gc);
  gc->draw.transformFeedbackActive = 0;
  __glDeviceCall<kDevEndTransformFeedback>(gc);
}

void __glim_TransformFeedbackVaryings(GLuint program, GLsizei count, const GLchar* const* varyings,
                                      GLenum bufferMode) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (count < 0 ||
      (bufferMode == GL_SEPARATE_ATTRIBS && count > gc->limits.maxTransformFeedbackSeparateAttribs)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (bufferMode != GL_INTERLEAVED_ATTRIBS && bufferMode != GL_SEPARATE_ATTRIBS) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  GLProgramObject* p = lookupProgram(gc, program);
  if (!p) return;
  __glFlushHeldGeometry(gc);
  freeNames(gc, p);
  p->feedbackBufferMode = bufferMode;
  if (count == 0) return;

  // The new list is built whole or not at all: a copy that cannot be made
  // leaves the program with no names.
  GLImports* imports = __glContextImports(gc);
  auto** names = static_cast<char**>(imports->calloc(gc, size_t(count), sizeof(char*)));
  if (!names) {
    __glSetError(GL_OUT_OF_MEMORY);
    return;
  }
  uint32_t maxLength = 0;
  for (GLsizei i = 0; i < count; ++i) {
    const size_t size = strlen(varyings[i]) + 1;
    names[i] = static_cast<char*>(imports->malloc(gc, size));
    if (!names[i]) {
      for (GLsizei k = 0; k < i; ++k) imports->free(gc, names[k]);
      imports->free(gc, names);
      __glSetError(GL_OUT_OF_MEMORY);
      return;
    }
    memcpy(names[i], varyings[i], size);
    if (size > maxLength) maxLength = uint32_t(size);
  }
  p->feedbackVaryings = names;
  p->feedbackVaryingCount = uint32_t(count);
  p->feedbackVaryingMaxLength = maxLength;
}

void __glim_GetTransformFeedbackVarying(GLuint program, GLuint index, GLsizei bufSize,
                                        GLsizei* length, GLsizei* size, GLenum* type, GLchar* name) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const GLProgramObject* p = lookupProgram(gc, program);
  if (!p) return;
  // A linked program answers from its list as last linked; a list given
  // since then has no rows yet.
  const uint32_t count = p->linked ? p->feedbackLinkedCount : p->feedbackVaryingCount;
  if (index >= count) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  const ProgramVaryingRow* row = p->linked ? linkedRow(p, index) : nullptr;
  if (!row) {
    answerEmpty(bufSize, length, name);
    return;
  }
  const char* rowName = row->name ? row->name : "";
  const size_t n = strlen(rowName);
  if (length) *length = GLsizei(n);
  if (size) *size = GLsizei(row->elementEnd - row->firstElement);
  if (type) *type = __glDataTypeGLType(row->dataType);
  if (name && bufSize > 0) {
    const size_t room = size_t(bufSize) - 1;
    const size_t copied = n < room ? n : room;
    memcpy(name, rowName, copied);
    memset(name + copied, 0, room - copied + 1);
  }
}

// ES 2/3 entries without effect: no transform-feedback objects, barriers,
// debug output or object labels. None records an error or writes its
// output arguments.
void __glimES2_BindTransformFeedback(GLenum, GLuint) {}
void __glimES2_DeleteTransformFeedbacks(GLsizei, const GLuint*) {}
void __glimES2_GenTransformFeedbacks(GLsizei, GLuint*) {}
GLboolean __glimES2_IsTransformFeedback(GLuint) { return GL_FALSE; }
void __glimES2_PauseTransformFeedback() {}
void __glimES2_ResumeTransformFeedback() {}
void __glimES2_DrawTransformFeedback(GLenum, GLuint) {}
void __glimES2_MemoryBarrier(GLbitfield) {}
void __glimES2_MemoryBarrierByRegion(GLbitfield) {}
void __glimES2_BlendBarrier() {}
void __glimES2_DebugMessageControl(GLenum, GLenum, GLenum, GLsizei, const GLuint*, GLboolean) {}
void __glimES2_DebugMessageInsert(GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar*) {}
void __glimES2_DebugMessageCallback(GLDEBUGPROC, const void*) {}
void __glimES2_PushDebugGroup(GLenum, GLuint, GLsizei, const GLchar*) {}
void __glimES2_PopDebugGroup() {}
void __glimES2_ObjectLabel(GLenum, GLuint, GLsizei, const GLchar*) {}
void __glimES2_ObjectPtrLabel(const void*, GLsizei, const GLchar*) {}
void __glimES2_GetObjectLabel(GLenum, GLuint, GLsizei, GLsizei*, GLchar*) {}
void __glimES2_GetObjectPtrLabel(const void*, GLsizei, GLsizei*, GLchar*) {}
GLuint __glimES2_GetDebugMessageLog(GLuint, GLsizei, GLenum*, GLenum*, GLuint*, GLenum*, GLsizei*,
                                    GLchar*) {
  return 0;
}
