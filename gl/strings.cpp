// glGetString and glGetStringi, the per-context extension string, and the
// row access the rest of the driver uses on the extension tables.
#include "gl/strings.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include <pthread.h>

#include "api/glapi.h"
#include "gl/command.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl/drawable.h"
#include "gl_gen/entries.h"

uint8_t __glShortExtensionString = 0;

namespace {

pthread_mutex_t gTablesLock = PTHREAD_MUTEX_INITIALIZER;

constexpr uint32_t kDeviceShortExtensions = 0x20;
// Characters 161 to 163 of a long string become "..." and the string ends there.
constexpr size_t kShortLength = 163;

GLExtensionInfo* tableOf(uint32_t table) {
  switch (table) {
    case kExtTableDesktop:
      return __glExtensionsGL;
    case kExtTableES2:
      return __glExtensionsES2;
    case kExtTableES1:
      return __glExtensionsES1;
    default:
      return nullptr;
  }
}

uint32_t tableOfContext(const GLContext* gc) {
  switch (gc->apiKind) {
    case 1:
      return kExtTableES1;
    case 2:
      return kExtTableES2;
    default:
      return kExtTableDesktop;
  }
}

// The bytes of a row are read and written by creations on other threads;
// they are loaded and stored whole, and a rewrite stores only the bytes that
// change (see __glBeginExtensionRewrite).
uint8_t loadByte(const uint8_t& b) { return __atomic_load_n(&b, __ATOMIC_RELAXED); }
void storeByte(uint8_t& b, uint8_t v) { __atomic_store_n(&b, v, __ATOMIC_RELAXED); }

bool offered(const GLExtensionInfo& row) {
  return loadByte(row.enabled) != 0 && loadByte(row.listed) != 0;
}

// The staged enabled bytes of a rewrite, one array per table; used only by
// the thread holding the tables' lock, while its rewrite runs.
uint8_t gStagedGL[kExtGL_RowCount];
uint8_t gStagedES2[kExtES2_RowCount];
uint8_t gStagedES1[kExtES1_RowCount];
// Initial-exec: the module's thread-locals live in the static TLS block that
// glibc keeps for loaded modules, so reading them never calls __tls_get_addr
// and never allocates a per-thread block.
__attribute__((tls_model("initial-exec"))) thread_local bool tRewriting = false;

uint8_t* stagedOf(uint32_t table) {
  switch (table) {
    case kExtTableDesktop:
      return gStagedGL;
    case kExtTableES2:
      return gStagedES2;
    case kExtTableES1:
      return gStagedES1;
    default:
      return nullptr;
  }
}

const GLubyte* answer(const char* s) { return reinterpret_cast<const GLubyte*>(s); }

const GLubyte* getString(GLContext* gc, GLenum name) {
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  switch (name) {
    case GL_VENDOR:
      return answer(gc->limits.vendor);
    case GL_RENDERER:
      return answer(gc->limits.renderer);
    case GL_VERSION:
      return answer(gc->limits.version);
    case GL_SHADING_LANGUAGE_VERSION:
      // GL ES 1 has no shading language: the name is unknown there.
      if (gc->apiKind == kGLApiES1) break;
      return answer(gc->limits.shadingLanguageVersion);
    case GL_EXTENSIONS: {
      if (__glLegacyNameRefused(gc)) {
        __glSetError(GL_INVALID_ENUM);
        return nullptr;
      }
      // A string that could not be allocated answers as empty.
      if (!gc->limits.extensions) return answer("");
      uint64_t flags = 0;
      __glQueryDeviceFlags(gc, &flags);
      char* s = gc->limits.extensions;
      if (((flags & kDeviceShortExtensions) || __glShortExtensionString) &&
          strlen(s) >= kShortLength) {
        memcpy(s + kShortLength - 3, "...", 3);
        s[kShortLength] = '\0';
      }
      return answer(s);
    }
    case GL_PROGRAM_ERROR_STRING_ARB:
      // The assembly programs are desktop GL's alone.
      if (gc->apiKind != kGLApiDesktop) break;
      return answer(gc->programErrorString);
    default:
      break;
  }
  __glSetError(GL_INVALID_ENUM);
  return nullptr;
}

const GLubyte* getStringi(GLContext* gc, GLenum name, GLuint index) {
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  if (name != GL_EXTENSIONS) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  if (gc->limits.extensionCount <= 0 || index >= uint32_t(gc->limits.extensionCount)) {
    __glSetError(GL_INVALID_VALUE);
    return nullptr;
  }
  const uint32_t table = tableOfContext(gc);
  return answer(tableOf(table)[__glExtensionRowForIndex(gc, index)].name);
}

}  // namespace

bool __glLegacyNameRefused(GLContext* gc) {
  if (__glIsCoreProfile(gc)) {
    // A device without the slot answers generation 0.
    if (!loadByte(__glExtensionsGL[kExtGL_GL_ARB_compatibility].enabled) ||
        __glDeviceCall<kDevGetHwGeneration>(gc) == 0)
      return true;
  }
  return __glIsForwardCompatible(gc) != 0;
}

void __glBuildExtensionString(GLContext* gc) {
  const uint32_t table = tableOfContext(gc);
  GLExtensionInfo* rows = tableOf(table);
  const uint32_t count = __glExtensionRowCount(table);
  __glLockExtensionTables();
  if (table == kExtTableES1 && loadByte(rows[kExtES1_GL_OES_query_matrix].listed) != 0)
    storeByte(rows[kExtES1_GL_OES_query_matrix].listed, 0);
  size_t size = 1;
  for (uint32_t i = 0; rows[i].index < count; ++i)
    if (offered(rows[i])) size += strlen(rows[i].name) + 1;
  char* s = static_cast<char*>(gc->imports.malloc(gc, size));
  int32_t n = 0;
  if (s) {
    char* end = s;
    for (uint32_t i = 0; rows[i].index < count; ++i) {
      if (!offered(rows[i])) continue;
      const size_t len = strlen(rows[i].name);
      memcpy(end, rows[i].name, len);
      end[len] = ' ';
      end += len + 1;
      ++n;
    }
    *end = '\0';
  }
  __glUnlockExtensionTables();
  gc->limits.extensions = s;
  gc->limits.extensionCount = n;
}

uint32_t __glExtensionRowForIndex(GLContext* gc, uint32_t index) {
  const uint32_t table = tableOfContext(gc);
  const GLExtensionInfo* rows = tableOf(table);
  const uint32_t count = __glExtensionRowCount(table);
  uint32_t seen = 0;
  for (uint32_t i = 0; rows[i].index < count; ++i) {
    if (!offered(rows[i])) continue;
    if (seen == index) return i;
    ++seen;
  }
  return count;
}

// ---- row access by table number, for the extension switching of the device ----

void __glLockExtensionTables() { pthread_mutex_lock(&gTablesLock); }
void __glUnlockExtensionTables() { pthread_mutex_unlock(&gTablesLock); }

uint32_t __glExtensionRowCount(uint32_t table) {
  switch (table) {
    case kExtTableDesktop:
      return kExtGL_RowCount;
    case kExtTableES2:
      return kExtES2_RowCount;
    case kExtTableES1:
      return kExtES1_RowCount;
    default:
      return 0;
  }
}

int32_t __glFindExtensionRow(uint32_t table, const char* name) {
  const GLExtensionInfo* rows = tableOf(table);
  if (!rows || !name) return -1;
  for (uint32_t i = 0; i < __glExtensionRowCount(table); ++i)
    if (strcmp(rows[i].name, name) == 0) return int32_t(i);
  return -1;
}

uint8_t __glExtensionEnabled(uint32_t table, uint32_t row) {
  if (row >= __glExtensionRowCount(table)) return 0;
  if (tRewriting) return stagedOf(table)[row];
  return loadByte(tableOf(table)[row].enabled);
}

void __glSetExtensionEnabled(uint32_t table, uint32_t row, uint8_t enabled) {
  if (row >= __glExtensionRowCount(table)) return;
  if (tRewriting) {
    stagedOf(table)[row] = enabled;
    return;
  }
  uint8_t& byte = tableOf(table)[row].enabled;
  if (loadByte(byte) != enabled) storeByte(byte, enabled);
}

void __glBeginExtensionRewrite() {
  for (uint32_t t = 0; t < kExtensionTableCount; ++t) {
    const GLExtensionInfo* rows = tableOf(t);
    uint8_t* staged = stagedOf(t);
    for (uint32_t i = 0; i < __glExtensionRowCount(t); ++i) staged[i] = loadByte(rows[i].enabled);
  }
  tRewriting = true;
}

void __glEndExtensionRewrite() {
  tRewriting = false;
  for (uint32_t t = 0; t < kExtensionTableCount; ++t) {
    GLExtensionInfo* rows = tableOf(t);
    const uint8_t* staged = stagedOf(t);
    for (uint32_t i = 0; i < __glExtensionRowCount(t); ++i)
      if (loadByte(rows[i].enabled) != staged[i]) storeByte(rows[i].enabled, staged[i]);
  }
}

void __glEnableDesktopExtension(unsigned row) { __glSetExtensionEnabled(kExtTableDesktop, row, 1); }

// ---- the entries ----

const GLubyte* __glexec_GetString(GLenum name) {
  GLContext* gc = __glCurrentContext();
  return gc ? getString(gc, name) : nullptr;
}
const GLubyte* __glimES1_GetString(GLenum name) { return __glexec_GetString(name); }
const GLubyte* __glimES2_GetString(GLenum name) { return __glexec_GetString(name); }

const GLubyte* __glexec_GetStringi(GLenum name, GLuint index) {
  GLContext* gc = __glCurrentContext();
  // An ES 1 context has no glGetStringi.
  return gc && gc->apiKind != 1 ? getStringi(gc, name, index) : nullptr;
}
const GLubyte* __glimES2_GetStringi(GLenum name, GLuint index) { return __glexec_GetStringi(name, index); }
