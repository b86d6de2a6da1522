// The list commands: glNewList and glEndList switch the context into list
// compilation and back, glGenLists, glDeleteLists and glIsList manage list
// names, glListBase, glCallList and glCallLists run lists (and are compiled
// into lists), and the walk that executes a compiled body.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/error.h"
#include "gl/lists.h"
#include "gl/nametable.h"
#include "gl/vertex_state.h"
#include "gl_gen/list_tables.h"

namespace {

GLContext* current() { return __glCurrentContext(); }

uint32_t nestingLimit(const GLContext* gc) { return uint32_t(std::max(gc->limits.maxListNesting, 0)); }

// Ends an open vertex-cache batch and turns the cache's use off while lists
// run; the second half turns it back on as far as the context allows.
void suspendVertexCache(GLContext* gc) {
  if (gc->vertexCacheActive) __glResetVertexBatch(gc, 0);
  gc->vertexCacheActive = 0;
  gc->vertexCacheDraw = 0;
}
void resumeVertexCache(GLContext* gc) {
  const uint8_t usable = __glVertexCacheUsable(gc) ? 1 : 0;
  gc->vertexCacheActive = usable;
  gc->vertexCacheDraw = usable;
}

// The names of the lists in [first, end) that have a record, found from the
// table's entries rather than name by name, so a huge range costs no more
// than the lists that exist.
std::vector<uint32_t> recordedNames(GLContext* gc, uint32_t first, uint64_t end) {
  std::vector<uint32_t> names;
  GLNameTable* t = gc->objects.listNames;
  GLNameTableGuard guard(t);
  if (t->objects) {
    const uint64_t stop = std::min<uint64_t>(end, t->arraySize);
    for (uint64_t n = first; n < stop; ++n)
      if (t->objects[n]) names.push_back(uint32_t(n));
  } else if (t->buckets) {
    for (uint32_t b = 0; b < t->bucketCount; ++b)
      for (GLNameEntry* e = t->buckets[b]; e; e = e->next)
        if (e->name >= first && e->name < end && e->object) names.push_back(e->name);
    std::sort(names.begin(), names.end());
  }
  return names;
}

}  // namespace

// ---- deferred errors ----

namespace {
void deferred(GLContext* gc, uint16_t opcode) {
  if (uint8_t* p = __glListNewNode(gc, opcode, 0)) __glListAppendNode(gc, p);
}
}  // namespace

void __glListErrorInvalidValue(GLContext* gc) { deferred(gc, 1); }
void __glListErrorInvalidEnum(GLContext* gc) { deferred(gc, 2); }
void __glListErrorInvalidOperation(GLContext* gc) { deferred(gc, 3); }
void __glListErrorTableTooLarge(GLContext* gc) { deferred(gc, 4); }

void __glRecordDeferredError(GLContext* gc, uint32_t code) {
  switch (code) {
    case GL_INVALID_ENUM: __glListErrorInvalidEnum(gc); break;
    case GL_INVALID_VALUE: __glListErrorInvalidValue(gc); break;
    case GL_INVALID_OPERATION: __glListErrorInvalidOperation(gc); break;
    case GL_TABLE_TOO_LARGE: __glListErrorTableTooLarge(gc); break;
    default: break;
  }
}

// ---- names of glCallLists ----

uint32_t __glListNameTypeBytes(uint32_t type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_2_BYTES: return 2;
    case GL_3_BYTES: return 3;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
    case GL_4_BYTES: return 4;
    default: return 0;
  }
}

bool __glListNameOfType(uint32_t type, const void* lists, uint32_t i, uint32_t* name) {
  const uint32_t size = __glListNameTypeBytes(type);
  if (!size) return false;
  const auto* b = static_cast<const uint8_t*>(lists) + size_t(i) * size;
  switch (type) {
    case GL_BYTE: *name = uint32_t(int32_t(int8_t(b[0]))); break;
    case GL_UNSIGNED_BYTE: *name = b[0]; break;
    case GL_SHORT: *name = uint32_t(int32_t(__glListRead<int16_t>(b))); break;
    case GL_UNSIGNED_SHORT: *name = __glListRead<uint16_t>(b); break;
    case GL_INT:
    case GL_UNSIGNED_INT: *name = __glListRead<uint32_t>(b); break;
    case GL_FLOAT: {
      // Truncated toward zero to 64 bits, the low word kept; a value no
      // 64-bit integer holds gives the integer-indefinite value's low word, 0.
      const float f = __glListRead<float>(b);
      const bool fits = std::isfinite(f) && std::fabs(f) < 9.2233720368547758e18f;
      *name = fits ? uint32_t(uint64_t(int64_t(f))) : 0u;
      break;
    }
    case GL_2_BYTES: *name = uint32_t(b[0]) << 8 | b[1]; break;
    case GL_3_BYTES: *name = uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2]; break;
    case GL_4_BYTES:
      *name = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
      break;
  }
  return true;
}

// ---- the body walk ----

void __glExecuteList(GLContext* gc, DisplayListRecord* r) {
  if (gc->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(gc);
  GLListCompileState& l = gc->list;
  const uint32_t saved = l.listCullMode;
  uint32_t mode = 0;
  if (gc->renderMode == GL_RENDER && r->executed && l.listCullEnabled &&
      uint32_t(std::max(r->vertexCount, 0)) > l.listCullThreshold)
    mode = r->transformFlag ? 2 : saved;
  l.listCullMode = mode;
  const uint8_t* entry = r->body;
  for (;;) {
    GLListExecFn fn;
    memcpy(&fn, entry, sizeof fn);
    if (fn == &__glListExec_EndOfList) break;
    entry = fn(entry + sizeof fn);
  }
  l.listCullMode = saved;
  r->executed = 1;
}

void __glCallListNamed(GLContext* gc, uint32_t name) {
  GLListCompileState& l = gc->list;
  if (l.listNestingDepth >= nestingLimit(gc)) return;
  DisplayListRecord* r = __glLookupList(gc, name);
  if (!r || !r->body) return;
  if (r->singleGeometry && l.listCacheEnabled) return __glExecuteCachedListGeometry(gc, r);
  ++l.listNestingDepth;
  const void* saved = l.listExecuting;
  l.listExecuting = r;
  __glExecuteList(gc, r);
  l.listExecuting = saved;
  --l.listNestingDepth;
}

const uint8_t* __glListExec_EndOfList(const uint8_t* args) { return args; }
const uint8_t* __glListExec_Nop(const uint8_t* args) { return args; }

const uint8_t* __glListExec_InvalidValue(const uint8_t* p) {
  __glSetError(GL_INVALID_VALUE);
  return p;
}
const uint8_t* __glListExec_InvalidEnum(const uint8_t* p) {
  __glSetError(GL_INVALID_ENUM);
  return p;
}
const uint8_t* __glListExec_InvalidOperation(const uint8_t* p) {
  __glSetError(GL_INVALID_OPERATION);
  return p;
}
const uint8_t* __glListExec_TableTooLarge(const uint8_t* p) {
  __glSetError(GL_TABLE_TOO_LARGE);
  return p;
}

const uint8_t* __glListExec_CallList(const uint8_t* p) {
  GLContext* gc = current();
  gc->list.listCacheEnabled = 0;
  __glCallListNamed(gc, __glListRead<uint32_t>(p));
  gc->list.listCacheEnabled = gc->list.listCacheAllowed;
  return p + 4;
}

const uint8_t* __glListExec_CallLists(const uint8_t* p) {
  GLContext* gc = current();
  const uint32_t n = __glListRead<uint32_t>(p);
  gc->list.listCacheEnabled = 0;
  const uint32_t base = gc->list.listBase;
  if (gc->list.listNestingDepth < nestingLimit(gc))
    for (uint32_t i = 0; i < n; ++i) __glCallListNamed(gc, base + __glListRead<uint32_t>(p + 4 + 4 * size_t(i)));
  gc->list.listCacheEnabled = gc->list.listCacheAllowed;
  return p + 4 + 4 * size_t(n);
}

// ---- the commands ----

void __glim_NewList(GLuint list, GLenum mode) {
  GLContext* gc = current();
  if (gc->beginEndState == kGLInsideBeginEnd) return (void)__glSetError(GL_INVALID_OPERATION);
  if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE) return (void)__glSetError(GL_INVALID_ENUM);
  if (gc->list.listName != 0) return (void)__glSetError(GL_INVALID_OPERATION);
  if (list == 0) return (void)__glSetError(GL_INVALID_VALUE);
  if (gc->beginEndState == kGLVerticesPending) __glFlushPendingVertices(gc);
  // Pending list geometry is drawn before the list it may come from changes.
  if (gc->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(gc);
  suspendVertexCache(gc);
  gc->list.listCacheEnabled = 0;
  // No list opens when the name or the store cannot be had.
  auto refuse = [gc] {
    resumeVertexCache(gc);
    gc->list.listCacheEnabled = gc->list.listCacheAllowed;
  };
  if (!__glMarkNameUsed(gc, gc->objects.listNames, list)) return refuse();
  if (!gc->list.listBlockStore) {
    gc->list.listBlockStore = __glCreateListBlockStore(gc);
    if (!gc->list.listBlockStore) {
      refuse();
      return (void)__glSetError(GL_OUT_OF_MEMORY);
    }
  }
  gc->savedDispatchOffset = gc->dispatchOffset;
  gc->dispatchOffset = GL_BLOCK_OFFSET(listCompileBlock);
  gc->list.listMode = mode;
  gc->list.listName = list;
  gc->list.compileHead = gc->list.compileTail = gc->list.lastGeometryNode = nullptr;
}

void __glim_EndList() {
  GLContext* gc = current();
  GLListCompileState& l = gc->list;
  if (gc->beginEndState == kGLInsideBeginEnd || l.listName == 0)
    return (void)__glSetError(GL_INVALID_OPERATION);
  const uint32_t name = l.listName;
  if (gc->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(gc);
  __glOptimizeList(gc);
  DisplayListRecord* r = __glFinalizeList(gc);
  __glResetListBlocks(l.listBlockStore);
  l.compileHead = l.compileTail = l.lastGeometryNode = nullptr;
  if (r) {
    if (!__glStoreObject(gc, gc->objects.listNames, name, r)) {
      __glDeleteListRecord(gc, r);  // the list stays undefined
    } else {
      memcpy(r->propagatedBounds, r->ownBounds, sizeof r->ownBounds);
      __glMergeCalledListBounds(gc, name);
      __glPropagateListBounds(gc, name);
    }
  }
  l.listName = 0;
  l.listMode = 0;
  gc->dispatchOffset = gc->savedDispatchOffset;
  resumeVertexCache(gc);
  l.listCacheEnabled = l.listCacheAllowed;
}

GLuint __glim_GenLists(GLsizei range) {
  GLContext* gc = current();
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return 0;
  }
  if (range < 0) {
    __glSetError(GL_INVALID_VALUE);
    return 0;
  }
  if (range == 0) return 0;
  GLNameTable* t = gc->objects.listNames;
  GLNameTableGuard guard(t);
  const uint32_t first = __glReserveNames(gc, t, uint32_t(range));
  if (first && t->objects) {
    const uint64_t end = uint64_t(first) + uint32_t(range);
    __glNameTableGrow(gc, t, uint32_t(std::min<uint64_t>(end, 0xFFFFFFFFu)));
  }
  return first;
}

void __glim_DeleteLists(GLuint list, GLsizei range) {
  GLContext* gc = current();
  if (gc->beginEndState == kGLInsideBeginEnd) return (void)__glSetError(GL_INVALID_OPERATION);
  if (range < 0) return (void)__glSetError(GL_INVALID_VALUE);
  if (range == 0) return;
  if (gc->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(gc);
  GLNameTable* t = gc->objects.listNames;
  GLNameTableGuard guard(t);
  if (!__glReleaseNames(gc, t, list, range)) return;
  // A range that runs past the last name ends there: the lists whose names
  // were released go with them.
  const uint64_t end = std::min<uint64_t>(uint64_t(list) + uint32_t(range), uint64_t(1) << 32);
  for (uint32_t n : recordedNames(gc, list, end)) __glDeleteNamedObject(gc, t, n);
}

GLboolean __glim_IsList(GLuint list) {
  GLContext* gc = current();
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return GL_FALSE;
  }
  // glGenLists makes empty lists: a reserved name is a list.
  return list != 0 && __glIsNameUsed(gc, gc->objects.listNames, list) ? GL_TRUE : GL_FALSE;
}

void __glim_ListBase(GLuint base) {
  GLContext* gc = current();
  if (gc->beginEndState == kGLInsideBeginEnd) return (void)__glSetError(GL_INVALID_OPERATION);
  gc->list.listBase = base;
}

void __glim_CallList(GLuint list) {
  GLContext* gc = current();
  if (list == 0) return (void)__glSetError(GL_INVALID_VALUE);
  if (gc->beginEndState == kGLVerticesPending) __glFlushPendingVertices(gc);
  suspendVertexCache(gc);
  __glCallListNamed(gc, list);
  resumeVertexCache(gc);
}

void __glim_CallLists(GLsizei n, GLenum type, const void* lists) {
  GLContext* gc = current();
  if (n < 0) return (void)__glSetError(GL_INVALID_VALUE);
  if (n == 0) return;
  if (gc->beginEndState == kGLVerticesPending) __glFlushPendingVertices(gc);
  suspendVertexCache(gc);
  if (gc->list.listNestingDepth < nestingLimit(gc)) {
    if (!__glListNameTypeBytes(type)) {
      __glSetError(GL_INVALID_ENUM);
    } else if (lists) {
      const uint32_t base = gc->list.listBase;
      for (uint32_t i = 0; i < uint32_t(n); ++i) {
        uint32_t name = 0;
        __glListNameOfType(type, lists, i, &name);
        __glCallListNamed(gc, base + name);
      }
    }
  }
  resumeVertexCache(gc);
}

// ---- compiled list calls ----

void __glsave_CallList(GLuint list) {
  GLContext* gc = current();
  if (gc->list.listMode == GL_COMPILE_AND_EXECUTE) __glim_CallList(list);
  if (list == 0) return __glListErrorInvalidValue(gc);
  uint8_t* p = __glListNewNode(gc, 6, 4);
  if (!p) return;
  __glListWrite<uint32_t>(p, list);
  __glListAppendNode(gc, p);
  __glLinkCalledList(gc, gc->objects.listNames, gc->list.listName, list);
}

void __glsave_CallLists(GLsizei n, GLenum type, const void* lists) {
  GLContext* gc = current();
  if (gc->list.listMode == GL_COMPILE_AND_EXECUTE) __glim_CallLists(n, type, lists);
  if (n < 0) return __glListErrorInvalidValue(gc);
  if (!__glListNameTypeBytes(type)) return __glListErrorInvalidEnum(gc);
  // The payload's size must fit the node's 32-bit count with its header.
  const uint64_t bytes = 4 + 4 * uint64_t(n);
  if (bytes > 0xFFFFFFFFu - sizeof(DisplayListNode) - 8) return (void)__glSetError(GL_OUT_OF_MEMORY);
  uint8_t* p = __glListNewNode(gc, 7, uint32_t(bytes));
  if (!p) return;
  __glListWrite<uint32_t>(p, uint32_t(n));
  for (uint32_t i = 0; i < uint32_t(n); ++i) {
    uint32_t name = 0;
    if (lists) __glListNameOfType(type, lists, i, &name);
    __glListWrite<uint32_t>(p + 4 + 4 * size_t(i), name);
  }
  __glListAppendNode(gc, p);
}
