// Sync objects: the record a sync name is bound to in the (shared) sync
// name table. The handle an application holds is the name widened to
// pointer width.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/imports.h"

struct HwSync;

struct GLSyncObject {
  uint32_t name;
  uint32_t type;       // GL_SYNC_FENCE
  uint32_t condition;  // GL_SYNC_GPU_COMMANDS_COMPLETE
  uint32_t status;     // GL_UNSIGNALED until a wait (or the device at creation) finds it done
  uint32_t flags;      // 0
  uint32_t stateBits;  // kGLSyncDeleteRequested
  int32_t waiterCount; // waits inside the device wait on this object
  UseCountedMutex lock;  // guards status, stateBits and waiterCount
  HwSync* hw;          // the device's fence record
};
static_assert(offsetof(GLSyncObject, type) == 4);
static_assert(offsetof(GLSyncObject, status) == 12);
static_assert(offsetof(GLSyncObject, stateBits) == 20);
static_assert(offsetof(GLSyncObject, waiterCount) == 24);
static_assert(offsetof(GLSyncObject, lock) == 32);
static_assert(offsetof(GLSyncObject, hw) == 32 + sizeof(UseCountedMutex));

inline constexpr uint32_t kGLSyncDeleteRequested = 1;

struct GLContext;

// The delete callback of the sync name table: releases the name, destroys
// the device fence and the object's mutex, and frees the record.
bool __glDeleteSyncObject(GLContext* gc, void* object);
