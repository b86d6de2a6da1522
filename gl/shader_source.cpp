// Shader source: joining the application's strings into one text that the
// compiler copies, and reading the stored copy back. The strings are
// measured and the total checked before anything changes, so a refused or
// failed call leaves the shader as it was.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/imports.h"
#include "gl/nametable.h"
#include "gl/shader_objects.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"

namespace {

constexpr uint64_t kDeviceFlagShaderSubstitution = uint64_t{1} << 39;
// The joined text with its NUL must fit the device hook's 32-bit size.
constexpr uint64_t kMaxSourceBytes = 0xFFFFFFFEu;

const OGL_CompilerInterface& compiler() { return __glCompilerInterface; }

// The bytes string i contributes, or -1 when it would be measured but is
// null.
int64_t pieceLength(const GLchar* const* strings, const GLint* lengths, GLsizei i) {
  if (lengths && lengths[i] >= 0) return strings[i] ? lengths[i] : 0;
  return strings[i] ? int64_t(strlen(strings[i])) : -1;
}

GLShaderObject* lookupShader(GLContext* gc, GLuint name) {
  return __glLookupShaderOfCommand(gc, name);
}

bool deviceSubstitutes(GLContext* gc) {
  uint64_t flags = 0;
  if (__glDeviceHas<kDevGetDeviceFlags>(gc)) __glQueryDeviceFlags(gc, &flags);
  return (flags & kDeviceFlagShaderSubstitution) != 0;
}

}  // namespace

void __glim_ShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings,
                         const GLint* lengths) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (count < 0 || !strings || shader == 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTable* t = gc->objects.shaderProgramNames;
  if (!t) return;
  GLNameTableGuard guard(t);
  GLShaderObject* s = lookupShader(gc, shader);
  if (!s) return;

  uint64_t total = 0;
  for (GLsizei i = 0; i < count; ++i) {
    const int64_t n = pieceLength(strings, lengths, i);
    total += uint64_t(n);
    if (n < 0 || total > kMaxSourceBytes) {
      __glSetError(GL_INVALID_VALUE);
      return;
    }
  }
  GLImports* imports = __glContextImports(gc);
  auto* text = static_cast<char*>(imports->malloc(gc, size_t(total) + 1));
  if (!text) {
    __glSetError(GL_OUT_OF_MEMORY);
    return;
  }
  // Each piece is appended up to its count or its first NUL.
  size_t used = 0;
  for (GLsizei i = 0; i < count; ++i) {
    if (!strings[i]) continue;
    const size_t n = strnlen(strings[i], size_t(pieceLength(strings, lengths, i)));
    memcpy(text + used, strings[i], n);
    used += n;
  }
  text[used] = 0;

  if (__glDeviceHas<kDevShaderSource>(gc))
    __glDeviceCall<kDevShaderSource>(gc, &text, uint32_t(total + 1));
  const int32_t profile = __glShaderProfileCode(gc);
  const char* given = text;
  if (text && deviceSubstitutes(gc) && strcmp(text, __glShaderMatchText) == 0)
    given = __glShaderReplacementText;

  // A compiled shader that no program lists starts afresh with a new
  // compiler object. The old one goes only once the new one holds the
  // source, so a failure leaves the shader as it was.
  GLShaderObject fresh = *s;
  const bool restart = s->compileState == kGLShaderCompiled && s->attachCount == 0;
  if (restart && !__glInitShaderObject(gc, &fresh, s->type, s->header.name)) {
    imports->free(gc, text);
    __glSetError(GL_OUT_OF_MEMORY);
    return;
  }
  if (!compiler().ShaderSource(static_cast<ShaderObject*>(fresh.header.compilerObject),
                               given ? given : "", profile)) {
    if (restart) compiler().ReleaseShader(static_cast<ShaderObject*>(fresh.header.compilerObject));
    __glSetError(GL_OUT_OF_MEMORY);
  } else if (restart) {
    compiler().ReleaseShader(static_cast<ShaderObject*>(s->header.compilerObject));
    *s = fresh;
  }
  imports->free(gc, text);
}

void __glim_GetShaderSource(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* source) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (shader == 0 || !source) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTable* t = gc->objects.shaderProgramNames;
  if (!t) return;
  GLNameTableGuard guard(t);
  const GLShaderObject* s = lookupShader(gc, shader);
  if (!s) return;
  if (bufSize < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  auto* object = static_cast<ShaderObject*>(s->header.compilerObject);
  const char* stored = compiler().GetSource(object);
  const int64_t storedLength = stored ? int64_t(compiler().GetSourceLength(object)) : 0;
  if (bufSize == 0 || storedLength == 0) {
    if (bufSize > 0) source[0] = 0;
    if (length) *length = 0;
    return;
  }
  // ES leaves out the newline the stored copy ends in; desktop GL keeps it.
  const bool es = gc->apiKind != kGLApiDesktop;
  const int64_t available = es ? storedLength - 1 : storedLength;
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(int64_t(bufSize) - 1, available));
  const size_t copied = strnlen(stored, size_t(n));
  memcpy(source, stored, copied);
  memset(source + copied, 0, size_t(n) - copied + 1);
  if (length) *length = GLsizei(n);
}

// ---- GL ES 2: no binaries, no compiler release, two fixed precisions ----

void __glim_ReleaseShaderCompiler() {
  GLContext* gc = __glCurrentContext();
  __glRefuseInsideBeginEnd(gc);
}

void __glim_ShaderBinary(GLsizei n, const GLuint* shaders, GLenum, const void* binary,
                         GLsizei length) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (n < 0 || length < 0 || !binary || !shaders) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (n == 0 || n > 3) return;
  GLNameTable* t = gc->objects.shaderProgramNames;
  if (!t) return;
  GLNameTableGuard guard(t);
  bool vertex = false, fragment = false;
  for (GLsizei i = 0; i < n; ++i) {
    const GLShaderObject* s = lookupShader(gc, shaders[i]);
    if (!s) return;
    bool* seen = s->type == GL_VERTEX_SHADER     ? &vertex
                 : s->type == GL_FRAGMENT_SHADER ? &fragment
                                                 : nullptr;
    if (seen && *seen) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
    if (seen) *seen = true;
    if (length == 0) break;
  }
  // No binary format is offered, so no binary is ever loaded.
  __glSetError(GL_INVALID_ENUM);
}

void __glim_GetShaderPrecisionFormat(GLenum shadertype, GLenum precisiontype, GLint* range,
                                     GLint* precision) {
  if (shadertype != GL_VERTEX_SHADER && shadertype != GL_FRAGMENT_SHADER) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  GLint r[2], p;
  if (precisiontype >= GL_LOW_FLOAT && precisiontype <= GL_HIGH_FLOAT) {
    r[0] = 127;
    r[1] = 127;
    p = 23;
  } else if (precisiontype >= GL_LOW_INT && precisiontype <= GL_HIGH_INT) {
    r[0] = 31;
    r[1] = 30;
    p = 0;
  } else {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (range) {
    range[0] = r[0];
    range[1] = r[1];
  }
  if (precision) *precision = p;
}
