// What a linked GLSL program answers by name and index: attribute and
// fragment-output bindings and locations, the active attributes and
// uniforms, uniform locations; and the generic vertex-attribute queries,
// which read the vertex-array state and the current attribute values.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/nametable.h"
#include "gl/program_tables.h"
#include "gl/query.h"
#include "gl/shader_objects.h"
#include "gl/uniform_types.h"
#include "gl/vertex_array.h"
#include "gl_gen/entries.h"

namespace {

constexpr uint64_t kDeviceFlagAttribPrefixMatch = uint64_t{1} << 35;
constexpr uint64_t kDeviceFlagIgnoreWebGLNames = uint64_t{1} << 41;
constexpr uint32_t kFragDataColours = 8;
constexpr uint32_t kGenericAttribs = 16;  // the current values kept

const OGL_CompilerInterface& compiler() { return __glCompilerInterface; }

GLNameTable* table(GLContext* gc) { return gc->objects.shaderProgramNames; }

ProgramObject* compilerProgram(const GLProgramObject* p) {
  return static_cast<ProgramObject*>(p->header.compilerObject);
}

// A linked program, GL_INVALID_OPERATION for an unlinked one.
GLProgramObject* lookupLinkedProgram(GLContext* gc, GLuint name) {
  GLProgramObject* p = __glLookupProgramOfCommand(gc, name);
  if (p && !p->linked) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  return p;
}

bool startsWith(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}
bool reservedName(const char* name) { return startsWith(name, "gl_"); }

// Whether a row name is the given name followed by "[0]".
bool isFirstElementOf(const char* rowName, const char* name) {
  const size_t n = std::strlen(name);
  return std::strncmp(rowName, name, n) == 0 && std::strcmp(rowName + n, "[0]") == 0;
}

uint64_t deviceFlags(GLContext* gc) {
  uint64_t flags = 0;
  __glQueryDeviceFlags(gc, &flags);
  return flags;
}

// Copies at most bufSize - 1 characters of text + suffix into name with its
// terminator; the count copied. Nothing is written for a null name or a
// bufSize below 1.
GLsizei copyName(GLchar* name, GLsizei bufSize, const char* text, const char* suffix = "") {
  if (!name || bufSize <= 0) return 0;
  const size_t room = size_t(bufSize) - 1;
  const size_t textLength = std::strlen(text);
  const size_t fromText = textLength < room ? textLength : room;
  std::memcpy(name, text, fromText);
  const size_t suffixLength = std::strlen(suffix);
  const size_t fromSuffix = suffixLength < room - fromText ? suffixLength : room - fromText;
  std::memcpy(name + fromText, suffix, fromSuffix);
  name[fromText + fromSuffix] = 0;
  return GLsizei(fromText + fromSuffix);
}

// The answer of an unlinked program to the active-variable queries: empty
// when shaders are attached, else GL_INVALID_VALUE.
void answerUnlinked(const GLProgramObject* p, GLsizei bufSize, GLsizei* length, GLchar* name) {
  if (p->attachedCount == 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (length) *length = 0;
  if (name && bufSize > 0) name[0] = 0;
}

// The name a query with a possible "[0]" suffix finds among rows: first
// the name itself, then (when it has no subscript) its first element.
template <typename Row, typename Name>
const Row* findRow(const Row* rows, uint32_t count, const char* name, Name nameOf) {
  for (uint32_t i = 0; rows && i < count; ++i)
    if (nameOf(rows[i]) && std::strcmp(nameOf(rows[i]), name) == 0) return &rows[i];
  if (std::strchr(name, '[')) return nullptr;
  for (uint32_t i = 0; rows && i < count; ++i)
    if (nameOf(rows[i]) && isFirstElementOf(nameOf(rows[i]), name)) return &rows[i];
  return nullptr;
}

// ---- the generic vertex-attribute queries ----

const GLVertexArrayState& arrayState(const GLContext* gc) {
  const GLVertexArrayContext& va = gc->vertexArrays;
  return va.currentArrayState ? *va.currentArrayState : va.defaultArrayState;
}

bool attribIndexValid(const GLContext* gc, GLuint index) {
  const uint32_t limit = gc->limits.maxVertexAttribs > 0 ? uint32_t(gc->limits.maxVertexAttribs) : 0;
  return index < limit && index < kGenericAttribs;
}

uint32_t reportedType(uint32_t type) {
  switch (type) {
    case kGLTypeBGRAUnsignedByte: return GL_UNSIGNED_BYTE;
    case kGLTypeBGRAUIntRev: return GL_UNSIGNED_INT_2_10_10_10_REV;
    case kGLTypeBGRAIntRev: return GL_INT_2_10_10_10_REV;
    default: return type;
  }
}
bool isBGRAType(uint32_t type) { return reportedType(type) != type; }

// The integer answer of an array pname; false (GL_INVALID_ENUM recorded)
// for a pname that names no array field.
bool arrayParameter(const GLContext* gc, GLuint index, GLenum pname, int64_t* value) {
  const GLVertexArrayState& s = arrayState(gc);
  const GLVertexArrayRecord& r = s.arrays[kGLArrayGeneric0 + index];
  switch (pname) {
    case GL_VERTEX_ATTRIB_ARRAY_ENABLED:
      *value = (s.enabledMask >> (kGLArrayGeneric0 + index)) & 1;
      return true;
    case GL_VERTEX_ATTRIB_ARRAY_SIZE: *value = isBGRAType(r.type) ? GL_BGRA : r.size; return true;
    case GL_VERTEX_ATTRIB_ARRAY_STRIDE: *value = r.stride; return true;
    case GL_VERTEX_ATTRIB_ARRAY_TYPE: *value = reportedType(r.type); return true;
    case GL_VERTEX_ATTRIB_ARRAY_NORMALIZED: *value = r.normalized; return true;
    case GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING: *value = r.bufferName; return true;
    case GL_VERTEX_ATTRIB_ARRAY_INTEGER: *value = r.integer; return true;
    case GL_VERTEX_ATTRIB_ARRAY_DIVISOR: *value = r.divisor; return true;
    default: __glSetError(GL_INVALID_ENUM); return false;
  }
}

// The shared body of glGetVertexAttrib*v: the current value goes through
// `current` (the four words), an array field through `put` (one integer).
template <typename T, typename Current, typename Put>
void vertexAttribQuery(GLuint index, GLenum pname, T* params, Current current, Put put) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!attribIndexValid(gc, index) || !params) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (pname == GL_CURRENT_VERTEX_ATTRIB) {
    current(gc->state.current.genericAttribs[index], params);
    return;
  }
  int64_t value = 0;
  if (arrayParameter(gc, index, pname, &value)) put(value, params);
}

}  // namespace

void __glim_BindAttribLocation(GLuint program, GLuint index, const GLchar* name) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (program == 0 || !name || gc->limits.maxVertexAttribs <= 0 ||
      index >= uint32_t(gc->limits.maxVertexAttribs)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (reservedName(name)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if ((deviceFlags(gc) & kDeviceFlagIgnoreWebGLNames) &&
      (startsWith(name, "webgl_") || startsWith(name, "_webgl_")))
    return;
  if (!table(gc)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTableGuard guard(table(gc));
  GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p) return;
  // The binding takes effect at the next link.
  if (!compiler().BindAttribLocation(compilerProgram(p), index, name))
    __glSetError(GL_INVALID_VALUE);
}

GLint __glim_GetAttribLocation(GLuint program, const GLchar* name) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return -1;
  if (program == 0 || !name) {
    __glSetError(GL_INVALID_VALUE);
    return -1;
  }
  if (reservedName(name)) {
    __glSetError(GL_INVALID_OPERATION);
    return -1;
  }
  if (!table(gc)) {
    __glSetError(GL_INVALID_VALUE);
    return -1;
  }
  GLNameTableGuard guard(table(gc));
  const GLProgramObject* p = lookupLinkedProgram(gc, program);
  if (!p) return -1;
  const ProgramBindingTables& t = p->bindingTables;
  const bool prefix = (deviceFlags(gc) & kDeviceFlagAttribPrefixMatch) != 0;
  for (uint32_t i = 0; t.attributes && i < t.attributeRowCount; ++i) {
    const char* rowName = t.attributes[i].name;
    if (rowName && (std::strcmp(rowName, name) == 0 || (prefix && startsWith(rowName, name))))
      return GLint(t.attributes[i].location);
  }
  // An attribute array's row carries the name of its first element.
  if (std::strchr(name, '[')) return -1;
  for (uint32_t i = 0; t.attributes && i < t.attributeRowCount; ++i) {
    const char* rowName = t.attributes[i].name;
    if (rowName && isFirstElementOf(rowName, name)) return GLint(t.attributes[i].location);
  }
  return -1;
}

void __glim_GetActiveAttrib(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length,
                            GLint* size, GLenum* type, GLchar* name) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (program == 0 || !size || !type || !name || bufSize < 0 || !table(gc)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTableGuard guard(table(gc));
  const GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p) return;
  if (!p->linked) {
    answerUnlinked(p, bufSize, length, name);
    return;
  }
  const ProgramBindingTables& t = p->bindingTables;
  if (!t.attributes || index >= t.attributeRowCount) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  const ProgramAttributeRow& row = t.attributes[index];
  *type = __glDataTypeGLType(row.dataType);
  *size = row.arraySize > 0 ? row.arraySize : 1;
  const GLsizei n = copyName(name, bufSize, row.name ? row.name : "");
  if (length) *length = n;
}

void __glim_GetActiveUniform(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length,
                             GLint* size, GLenum* type, GLchar* name) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // A negative size would place the terminator before the buffer.
  if (program == 0 || bufSize < 0 || !table(gc)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTableGuard guard(table(gc));
  const GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p) return;
  if (!p->linked) {
    answerUnlinked(p, bufSize, length, name);
    return;
  }
  // Active uniforms: the user rows, the built-in rows after the
  // bindable-buffer rows, then the sampler rows.
  const ProgramBindingTables& t = p->bindingTables;
  const uint32_t rows = t.uniforms ? t.uniformRowCount : 0;
  const uint32_t users = t.userRowCount < rows ? t.userRowCount : rows;
  const uint32_t buffers = t.locatableRowCount - t.userRowCount;
  const uint32_t uniformCount = buffers <= rows - users ? rows - buffers : users;
  const uint32_t samplers = t.samplers ? t.samplerRowCount : 0;
  if (index >= uniformCount + uint64_t(samplers)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLsizei copied = 0;
  if (index < uniformCount) {
    const ProgramUniformRow& row = t.uniforms[index < users ? index : index + buffers];
    if (size) *size = GLint(row.elementEnd);
    if (type) *type = __glDataTypeGLType(row.dataType);
    copied = copyName(name, bufSize, row.name ? row.name : "", row.arrayed ? "[0]" : "");
  } else {
    const ProgramSamplerRow& row = t.samplers[index - uniformCount];
    if (size) *size = GLint(row.elementCount);
    if (type) *type = __glDataTypeGLType(row.dataType);
    copied = copyName(name, bufSize, row.name ? row.name : "");
  }
  if (length) *length = copied;
}

GLint __glim_GetUniformLocation(GLuint program, const GLchar* name) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return -1;
  if (program == 0 || !name) {
    __glSetError(GL_INVALID_VALUE);
    return -1;
  }
  if (reservedName(name)) return -1;
  if (!table(gc)) {
    __glSetError(GL_INVALID_VALUE);
    return -1;
  }
  GLNameTableGuard guard(table(gc));
  const GLProgramObject* p = lookupLinkedProgram(gc, program);
  if (!p) return -1;
  size_t baseLength = 0;
  uint32_t element = 0, subscript = 0;
  if (!__glParseUniformSubscript(gc, name, &baseLength, &element, &subscript)) return -1;
  int32_t location = -1;
  if (__glFindUniformLocation(gc, p, name, baseLength, element, subscript, &location))
    return location;
  __glFindSamplerLocation(gc, p, name, baseLength, element, subscript, &location);
  return location;
}

void __glim_BindFragDataLocation(GLuint program, GLuint colorNumber, const GLchar* name) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!name || colorNumber >= kFragDataColours || program == 0 || !table(gc)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (reservedName(name)) {
    __glSetError(GL_INVALID_OPERATION);  // "gl_" names are GL's own
    return;
  }
  GLNameTableGuard guard(table(gc));
  GLProgramObject* p = __glLookupProgramOfCommand(gc, program);
  if (!p) return;
  // The compiler keeps the binding for the next link, which applies it to
  // the output of that name. Every binding is kept, also one made before the
  // first link or of a name the last link has no output for (applications
  // bind before they link), and one naming the colour the output has now
  // (a later binding replaces an earlier one of the same name).
  if (!compiler().BindFragDataLocation(compilerProgram(p), colorNumber, name))
    __glSetError(GL_INVALID_VALUE);
}

GLint __glim_GetFragDataLocation(GLuint program, const GLchar* name) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return -1;
  if (program == 0 || !name) {
    __glSetError(GL_INVALID_VALUE);
    return -1;
  }
  if (reservedName(name)) {
    __glSetError(GL_INVALID_OPERATION);
    return -1;
  }
  if (!table(gc)) {
    __glSetError(GL_INVALID_VALUE);
    return -1;
  }
  GLNameTableGuard guard(table(gc));
  const GLProgramObject* p = lookupLinkedProgram(gc, program);
  if (!p) return -1;
  const ProgramBindingTables& t = p->bindingTables;
  const ProgramFragmentOutputRow* row =
      findRow(t.fragmentOutputs, t.fragmentOutputCount, name,
              [](const ProgramFragmentOutputRow& r) { return r.name; });
  return row ? GLint(row->location) : -1;
}

// The location queries answer -1 in an ES 1 context, which has no programs.
GLint __glexec_GetAttribLocation(GLuint program, const GLchar* name) {
  GLContext* gc = __glCurrentContext();
  if (!gc || (gc->apiKind != kGLApiDesktop && gc->apiKind != kGLApiES2)) return -1;
  return __glim_GetAttribLocation(program, name);
}
GLint __glexec_GetUniformLocation(GLuint program, const GLchar* name) {
  GLContext* gc = __glCurrentContext();
  if (!gc || (gc->apiKind != kGLApiDesktop && gc->apiKind != kGLApiES2)) return -1;
  return __glim_GetUniformLocation(program, name);
}
GLint __glexec_GetFragDataLocation(GLuint program, const GLchar* name) {
  GLContext* gc = __glCurrentContext();
  if (!gc || (gc->apiKind != kGLApiDesktop && gc->apiKind != kGLApiES2)) return -1;
  return __glim_GetFragDataLocation(program, name);
}

// ---- generic vertex attributes ----

void __glim_GetVertexAttribdv(GLuint index, GLenum pname, GLdouble* params) {
  vertexAttribQuery(
      index, pname, params,
      [](const float* v, GLdouble* out) {
        for (int i = 0; i < 4; ++i) out[i] = double(v[i]);
      },
      [](int64_t v, GLdouble* out) { *out = double(v); });
}

void __glim_GetVertexAttribfv(GLuint index, GLenum pname, GLfloat* params) {
  vertexAttribQuery(
      index, pname, params, [](const float* v, GLfloat* out) { std::memcpy(out, v, 16); },
      [](int64_t v, GLfloat* out) { *out = float(v); });
}

void __glim_GetVertexAttribiv(GLuint index, GLenum pname, GLint* params) {
  vertexAttribQuery(
      index, pname, params,
      [](const float* v, GLint* out) {
        for (int i = 0; i < 4; ++i) out[i] = __glRoundFloatToInt(v[i]);
      },
      [](int64_t v, GLint* out) { *out = GLint(v); });
}

void __glim_GetVertexAttribIiv(GLuint index, GLenum pname, GLint* params) {
  vertexAttribQuery(
      index, pname, params, [](const float* v, GLint* out) { std::memcpy(out, v, 16); },
      [](int64_t v, GLint* out) { *out = GLint(v); });
}

void __glim_GetVertexAttribIuiv(GLuint index, GLenum pname, GLuint* params) {
  vertexAttribQuery(
      index, pname, params, [](const float* v, GLuint* out) { std::memcpy(out, v, 16); },
      [](int64_t v, GLuint* out) { *out = GLuint(v); });
}

void __glim_GetVertexAttribPointerv(GLuint index, GLenum pname, void** pointer) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!attribIndexValid(gc, index) || !pointer) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // Desktop GL reports the query without a bound vertex array object, and
  // answers it all the same.
  if (gc->apiKind == kGLApiDesktop && gc->vertexArrays.boundVertexArrayName == 0)
    __glSetError(GL_INVALID_OPERATION);
  if (pname != GL_VERTEX_ATTRIB_ARRAY_POINTER) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  *pointer = const_cast<void*>(arrayState(gc).arrays[kGLArrayGeneric0 + index].pointer);
}
