// The performance-counter commands: counter objects named per context, the
// 39 active-counter slots, the counter list the device offers, and the
// context values glGetCounter answers for name 0. The device layer measures;
// this side keeps names, slots and states and checks the arguments.
#include <GL/gl.h>
#include <GL/glext.h>

#include <mutex>

#include "api_gen/gl_types.h"
#include "gl/command.h"
#include "gl/context.h"
#include "gl/counter_object.h"
#include "gl/error.h"
#include "gl/nametable.h"
#include "gl/objects.h"
#include "gl_gen/entries.h"

namespace {

// The counter list as the device describes it, copied once per process (the
// first time a device answers) so that the row pointers handed to the
// application stay valid.
constexpr uint32_t kListCapacity = 64;
struct CounterList {
  uint32_t count = 0;
  GLCounterInfo rows[kListCapacity] = {};
};

const CounterList& counterList(GLContext* gc) {
  static std::mutex lock;
  static CounterList list;
  std::lock_guard<std::mutex> guard(lock);
  if (list.count) return list;
  uint32_t n = __glDeviceCall<kDevGetNumOfCounters>(gc);
  if (n > kListCapacity) n = kListCapacity;
  uint32_t filled = 0;
  while (filled < n && __glDeviceCall<kDevGetCounterInfo>(gc, filled, &list.rows[filled])) ++filled;
  list.count = filled;
  return list;
}

// Whether the device measures kinds of this slot (a row of its list names
// it): only for those does glGetCounter wait for the value.
bool listedKind(GLContext* gc, uint32_t slot) {
  const CounterList& list = counterList(gc);
  for (uint32_t i = 0; i < list.count; ++i)
    if (list.rows[i].id == slot) return true;
  return false;
}

// The slot a kind names: 0x3000 is slot 34; kGLCounterSlots for a kind
// that names none.
uint32_t slotOf(uint32_t kind) {
  if (kind == kGLCounterKind3000) return kGLCounterSlot3000;
  return kind < kGLCounterSlots ? kind : kGLCounterSlots;
}

bool runsAnywhere(const GLContext* gc, const GLCounterObject* c) {
  for (const GLCounterObject* a : gc->objects.activeCounters)
    if (a == c) return true;
  return false;
}

GLCounterObject* lookup(GLContext* gc, uint32_t id) {
  GLNameTable* table = gc->objects.counterNames;
  return table && id ? static_cast<GLCounterObject*>(__glLookupObject(gc, table, id)) : nullptr;
}

bool deleteCounterObject(GLContext* gc, void* object) {
  auto* c = static_cast<GLCounterObject*>(object);
  if (!c) return true;
  __glDeviceCall<kDevDeleteCounter>(gc, c);
  gc->imports.free(nullptr, c);
  return true;
}

// The texture the active unit draws with, null when it has none.
const GLTextureUnitState* drawingUnit(GLContext* gc) {
  if (gc->activeTextureUnit >= static_cast<uint32_t>(kGLTextureUnits)) return nullptr;
  const GLTextureUnitState& u = gc->state.textureUnits[gc->activeTextureUnit];
  return gc->textures.bindings[gc->activeTextureUnit].resolved ? &u : nullptr;
}

void contextValue(GLContext* gc, GLint pname, void* result) {
  __glFlushHeldGeometry(gc);
  if (!result) return;
  const GLTextureUnitState* unit = drawingUnit(gc);
  switch (pname) {
    case 40: *static_cast<uint32_t*>(result) = gc->draw.drawMode; return;
    case 44: *static_cast<uint32_t*>(result) = unit ? unit->effectiveParams.minFilter : 0; return;
    case 45: *static_cast<uint32_t*>(result) = unit ? unit->effectiveParams.magFilter : 0; return;
    case 46: *static_cast<float*>(result) = unit ? unit->effectiveParams.maxAnisotropy : 0.0f; return;
    case kGLCounterLocationDrawVertices:
    case kGLCounterLocationVertexProgram:
    case kGLCounterLocationFragmentProgram:
      __glDeviceCall<kDevQueryDebugInfo>(gc, uint32_t(pname), result);
      return;
    default: return;
  }
}

}  // namespace

void __glInitCounterState(GLContext* gc) {
  if (!gc->objects.counterNames)
    gc->objects.counterNames = __glNewNameTableOfKind(gc, kGLNamesPerfCounters, &deleteCounterObject);
}

void __glFreeCounterState(GLContext* gc) {
  for (GLCounterObject*& a : gc->objects.activeCounters) a = nullptr;
  if (!gc->objects.counterNames) return;
  __glFreeNameTable(gc, gc->objects.counterNames);
  gc->objects.counterNames = nullptr;
}

GLint __glim_GetNumOfCounters() {
  GLContext* gc = __glCurrentContext();
  if (!gc) return 0;
  if (__glRefuseInsideBeginEnd(gc)) return GLint(0xFFFFFFFF);
  return GLint(counterList(gc).count);
}

GLintptr __glim_GetCounterInfo(GLint index) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return 0;
  const CounterList& list = counterList(gc);
  if (index < 0 || uint32_t(index) >= list.count) {
    __glSetError(GL_INVALID_VALUE);
    return 0;
  }
  return reinterpret_cast<GLintptr>(&list.rows[index]);
}

void __glim_GenCounters(GLint n, GLintptr idsAddress) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  auto* ids = reinterpret_cast<GLuint*>(idsAddress);
  if (n < 0 || !ids) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTable* table = gc->objects.counterNames;
  if (n == 0 || !table) return;
  const uint32_t first = __glReserveNames(gc, table, uint32_t(n));
  if (!first) {
    __glSetError(GL_OUT_OF_MEMORY);
    return;
  }
  for (GLint i = 0; i < n; ++i) ids[i] = first + uint32_t(i);
}

void __glim_DeleteCounters(GLint n, GLintptr idsAddress) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  const auto* ids = reinterpret_cast<const GLuint*>(idsAddress);
  if (n < 0 || !ids) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // A running counter stays: its slot would keep a freed object.
  for (GLint i = 0; i < n; ++i) {
    const GLCounterObject* c = lookup(gc, ids[i]);
    if (c && runsAnywhere(gc, c)) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
  }
  __glFlushHeldGeometry(gc);
  GLNameTable* table = gc->objects.counterNames;
  if (!table) return;
  for (GLint i = 0; i < n; ++i)
    if (ids[i]) __glDeleteNamedObject(gc, table, ids[i]);
}

void __glim_BeginCounter(GLint kind, GLint id, GLint mode) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  const uint32_t word = uint32_t(kind);
  const uint32_t slot = slotOf(word & 0xFFFF);
  const uint32_t name = uint32_t(id);
  // Name 0 asks glGetCounter for context values, so it can name no counter.
  if (slot >= kGLCounterSlots || name == 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLCounterObject** active = gc->objects.activeCounters;
  if (active[slot]) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  for (uint32_t s = 0; s < kGLCounterSlots; ++s) {
    if (active[s] && active[s]->name == name) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
  }
  const uint8_t counterClass = slot > kGLCounterLastQuerySlot ? 1 : 0;
  GLCounterObject* c = lookup(gc, name);
  // The class is fixed when the object is made, and the device keeps a
  // record of that class: another class's slot cannot take it.
  if (c && c->kind != counterClass) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  __glFlushHeldGeometry(gc);
  GLNameTable* table = gc->objects.counterNames;
  if (!table) return;
  if (!c) {
    c = static_cast<GLCounterObject*>(gc->imports.calloc(nullptr, 1, sizeof(GLCounterObject)));
    if (!c) {
      __glSetError(GL_OUT_OF_MEMORY);
      return;
    }
    c->name = name;
    c->kind = counterClass;
    if (!__glStoreObject(gc, table, name, c)) {
      gc->imports.free(nullptr, c);
      return;
    }
    if (!__glMarkNameUsed(gc, table, name)) {
      __glDeleteNamedObject(gc, table, name);
      return;
    }
  }
  c->counterId = slot;
  c->group = word >> 16;
  c->mode = uint32_t(mode);
  c->defer = mode != 0;
  c->resultWords = 1;
  c->state = kGLCounterRunning;
  active[slot] = c;
  __glDeviceCall<kDevBeginCounter>(gc, c);
}

void __glim_EndCounter(GLint kind) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  const uint32_t slot = slotOf(uint32_t(kind));
  if (slot >= kGLCounterSlots) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLCounterObject* c = gc->objects.activeCounters[slot];
  if (!c) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  __glFlushHeldGeometry(gc);
  __glDeviceCall<kDevEndCounter>(gc, c);
  c->state = kGLCounterEnded;
  c->available = 0;
  gc->objects.activeCounters[slot] = nullptr;
}

void __glim_GetCounter(GLint id, GLint pname, GLintptr resultAddress) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  void* result = reinterpret_cast<void*>(resultAddress);
  if (id == 0) {
    contextValue(gc, pname, result);
    return;
  }
  GLCounterObject* c = lookup(gc, uint32_t(id));
  if (!c || c->state == kGLCounterRunning) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (pname != GL_QUERY_RESULT) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  c->result = static_cast<uint64_t*>(result);
  if (c->available) return;
  // The device delivers once the GPU has written the value. Kinds it does
  // not list, and a counter the device holds no record for, deliver at once
  // or never, so they are asked once.
  const bool waits = c->hw && c->state == kGLCounterEnded && listedKind(gc, c->counterId);
  do {
    __glDeviceCall<kDevGetCounter>(gc, c);
  } while (!c->available && waits);
}

// The entries of this family that the ES blocks hold without an effect.
void __glimES2_GenPerfCountersQ7(GLint, GLintptr) {}
void __glimES2_DeletePerfCountersQ7(GLint, GLintptr) {}
void __glimES2_BeginPerfCounterQ7(GLint, GLint, GLint, GLintptr) {}
void __glimES2_EndPerfCounterQ7(GLint) {}
void __glimES2_GetPerfCounterQ7(GLint, GLint, GLintptr) {}
void __glimES1_PlayerCommandNewQ7(GLintptr) {}
void __glimES2_PlayerCommandNewQ7(GLintptr) {}
GLint __glimES1_PlayerCommandQ7(GLint, GLintptr) { return 0; }
GLint __glimES2_PlayerCommandQ7(GLint, GLintptr) { return 0; }
