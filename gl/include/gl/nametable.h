// Object name tables: the names of one GL object kind (reserved ranges for
// glGen* / glIs*), the object bound to each name (a direct array while names
// stay small, hash buckets for good once a name passes the array limit), and
// the number of contexts that share the table.
//
// Locking: every operation below takes the table's own lock, so a table
// shared by contexts current on different threads is never corrupted. A
// caller that looks an object up and then uses it, or that reads an entry
// through a link, holds the lock across both (`__glLockNameTable` /
// `__glUnlockNameTable`, or `GLNameTableGuard`); the lock is recursive, so
// the operations and the delete callbacks may be called while it is held.
// Never hold it around the `__glFreeNameTable` that drops the last reference.
//
// Allocation failures record GL_OUT_OF_MEMORY in the context and leave the
// table as it was.
#pragma once

#include <pthread.h>

#include "platform/mutex_guard.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct GLContext;

// Destroys an object when its name or its table goes; true when destroyed.
// Called with a null object for hash entries that never got one.
using GLDeleteObjectFn = bool (*)(GLContext* gc, void* object);

struct GLNameEntry {
  GLNameEntry* next;
  uint32_t name;
  void* object;  // null until an object is stored
};
static_assert(offsetof(GLNameEntry, name) == 8);
static_assert(offsetof(GLNameEntry, object) == 16);
static_assert(sizeof(GLNameEntry) == 24);

// Reserved names first .. first + count - 1.
struct GLNameRange {
  GLNameRange* next;
  uint32_t first;
  uint32_t count;
};
static_assert(offsetof(GLNameRange, first) == 8);
static_assert(offsetof(GLNameRange, count) == 12);
static_assert(sizeof(GLNameRange) == 16);

// The table's lock: recursive, valid when zero-filled.
using GLNameTableLock = OsRecursiveLock;

struct GLNameTable {
  void** objects;         // direct array indexed by name; null when hashed
  GLNameEntry** buckets;  // bucketCount heads, allocated on first use
  GLNameRange* ranges;    // sorted by first, non-overlapping, never adjacent
  int32_t refCount;       // contexts sharing the table
  uint32_t arraySize;     // entries in objects
  uint32_t arrayLimit;    // a name needing this many entries switches to hashing
  uint32_t bucketCount;   // a power of two
  uint32_t bucketMask;    // bucketCount - 1
  GLDeleteObjectFn deleteObject;
  mutable GLNameTableLock lock;  // taken by readers too
};
static_assert(offsetof(GLNameTable, buckets) == 8);
static_assert(offsetof(GLNameTable, ranges) == 16);
static_assert(offsetof(GLNameTable, refCount) == 24);
static_assert(offsetof(GLNameTable, arraySize) == 28);
static_assert(offsetof(GLNameTable, arrayLimit) == 32);
static_assert(offsetof(GLNameTable, bucketCount) == 36);
static_assert(offsetof(GLNameTable, bucketMask) == 40);
static_assert(offsetof(GLNameTable, deleteObject) == 48);

// The sizes each object kind creates its table with. A kind without a direct
// array (arraySize and arrayLimit 0) is hashed from the start.
enum GLNameKind : uint32_t {
  kGLNamesBuffers,
  kGLNamesTextures,
  kGLNamesSamplers,
  kGLNamesFramebuffers,
  kGLNamesRenderbuffers,
  kGLNamesQueries,
  kGLNamesVertexArrays,
  kGLNamesSyncs,
  kGLNamesDisplayLists,
  kGLNamesShaderPrograms,
  kGLNamesProgramsARB,
  kGLNamesATIFragmentShaders,
  kGLNamesEXTVertexShaders,
  kGLNamesPerfCounters,
  kGLNamesVdpauSurfaces,
  kGLNameKindCount
};

struct GLNameTableSizes {
  uint32_t arraySize;
  uint32_t arrayLimit;
  uint32_t bucketCount;
  bool shared;  // shared between the contexts of a share group
};

inline constexpr GLNameTableSizes __glNameTableSizes[kGLNameKindCount] = {
    {1024, 16000, 8192, true},    // buffers
    {1024, 8192, 8192, true},     // textures
    {1024, 8192, 8192, false},    // samplers
    {512, 4096, 4096, true},      // framebuffers
    {1024, 4096, 4096, true},     // renderbuffers
    {256, 1024, 512, false},      // queries
    {256, 1024, 512, false},      // vertex array objects
    {1024, 16000, 8192, true},    // sync objects
    {1024, 120000, 16384, true},  // display lists
    {256, 1024, 512, true},       // GLSL shaders and programs
    {256, 1024, 512, true},       // ARB programs
    {0, 0, 2048, true},           // ATI fragment shaders
    {0, 0, 2048, true},           // EXT vertex shaders
    {0, 0, 512, false},           // performance counters
    {512, 1024, 1024, false},     // VDPAU surfaces
};

// A table with refCount 1 and a zeroed direct array of arraySize entries
// (none when arrayLimit is 0). Null when an allocation fails (nothing is
// recorded: tables are made while the context is not yet current) and for
// sizes that make no table (bucketCount not a power of two, arraySize above
// arrayLimit, or 0 under a nonzero arrayLimit).
GLNameTable* __glNewNameTable(GLContext* gc, uint32_t arraySize, uint32_t arrayLimit,
                              uint32_t bucketCount, GLDeleteObjectFn deleteObject);
GLNameTable* __glNewNameTableOfKind(GLContext* gc, GLNameKind kind, GLDeleteObjectFn deleteObject);

// Takes one more reference for a context that shares the table; returns it.
GLNameTable* __glReferenceNameTable(GLContext* gc, GLNameTable* table);

// Drops one reference; the last one deletes every object and frees the table.
void __glFreeNameTable(GLContext* gc, GLNameTable* table);

void __glLockNameTable(const GLNameTable* table);
void __glUnlockNameTable(const GLNameTable* table);

class GLNameTableGuard {
 public:
  explicit GLNameTableGuard(const GLNameTable* table) : table_(table) { __glLockNameTable(table_); }
  ~GLNameTableGuard() { __glUnlockNameTable(table_); }
  GLNameTableGuard(const GLNameTableGuard&) = delete;
  GLNameTableGuard& operator=(const GLNameTableGuard&) = delete;

 private:
  const GLNameTable* table_;
};

// ---- reserved names --------------------------------------------------------
// Reserves n consecutive free names and returns the first; 0 when n is 0, when
// no such block lies below 2^32, or when the allocation fails.
uint32_t __glReserveNames(GLContext* gc, GLNameTable* table, uint32_t n);
// True for name 0 and for every reserved name.
bool __glIsNameUsed(GLContext* gc, const GLNameTable* table, uint32_t name);
// Reserves one name (a no-op for 0 and for a reserved name); false when the
// allocation fails.
bool __glMarkNameUsed(GLContext* gc, GLNameTable* table, uint32_t name);
// Unreserves first .. first + n - 1 (n <= 0 does nothing); false when a range
// that had to be split could not be, and then nothing is released.
bool __glReleaseNames(GLContext* gc, GLNameTable* table, uint32_t first, int32_t n);

// ---- objects ---------------------------------------------------------------
// Makes room in the direct array for `needed` entries (callers pass name + 1,
// saturated at 0xFFFFFFFF) or switches the table to hashing for good. Does
// nothing on a hashed table. False when an allocation failed: the table is
// unchanged and the name does not fit.
bool __glNameTableGrow(GLContext* gc, GLNameTable* table, uint32_t needed);
// The name's hash entry, created with a null object at the head of its
// bucket when absent; null when an allocation fails.
GLNameEntry* __glAddObjectEntry(GLContext* gc, GLNameTable* table, uint32_t name);
// The link (bucket head or previous entry's next) that points at the name's
// entry, or null. Valid only while the table's lock is held.
GLNameEntry** __glLookupObjectLink(GLContext* gc, GLNameTable* table, uint32_t name);
// The shared body of the glIs* commands: the name is nonzero, reserved and
// bound to an object.
bool __glIsObject(GLContext* gc, const GLNameTable* table, uint32_t name);

// The object bound to name, or null (direct array below its size, else the
// hash entry).
void* __glLookupObject(GLContext* gc, const GLNameTable* table, uint32_t name);
// Binds object to name: grows the direct array or makes the hash entry. The
// name is not reserved by this. False for name 0, and, with the table
// unchanged, when an allocation fails.
bool __glStoreObject(GLContext* gc, GLNameTable* table, uint32_t name, void* object);
// Deletes name: releases it, then calls the delete callback on its object and,
// when that returns true, drops the object from the table. Returns whether
// the name now has no object. A failed release leaves everything as it was.
bool __glDeleteNamedObject(GLContext* gc, GLNameTable* table, uint32_t name);
// Reserves n consecutive names, writes them to names and, while the table has
// a direct array, grows it to hold them. The first name, or 0 (nothing
// written) when no run of n free names exists.
uint32_t __glGenObjectNames(GLContext* gc, GLNameTable* table, uint32_t n, uint32_t* names);
// For the kinds whose objects keep their names while delete pending: runs
// destroy on the name's object (destroy releases the name once the object
// goes) and drops it from the table when destroyed; a name without an object
// is only released.
void __glDeleteObjectByName(GLContext* gc, GLNameTable* table, uint32_t name, GLDeleteObjectFn destroy);
