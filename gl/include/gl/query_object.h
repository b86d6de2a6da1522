// Query objects: the record a query name is bound to in the context's query
// name table, and the context's current query of each kind.
#pragma once

#include <cstddef>
#include <cstdint>

struct CilQuery;

// What a query object is doing.
enum GLQueryObjectState : uint32_t {
  kGLQueryIdle = 0,
  kGLQueryActive = 1,         // between its begin and end
  kGLQueryEnded = 2,          // ended; the device delivers the result
  kGLQueryResultPending = 3,  // a timestamp recorded; the device writes the result
};

struct GLQueryObject {
  uint32_t target;    // the target of the last begin (GL_SAMPLES_PASSED, GL_TIMESTAMP, ...)
  uint32_t name;
  uint64_t result;    // written by the device
  uint32_t state;     // GLQueryObjectState
  uint8_t available;  // 1 once the device delivered the result
  CilQuery* hw;       // the hardware query; null before the first begin
};
static_assert(offsetof(GLQueryObject, result) == 8);
static_assert(offsetof(GLQueryObject, state) == 16);
static_assert(offsetof(GLQueryObject, available) == 20);
static_assert(offsetof(GLQueryObject, hw) == 24);
static_assert(sizeof(GLQueryObject) == 32);

// The context keeps one active query per slot: 0 samples passed (and any
// samples passed), 1 time elapsed, 2 the timestamp query, 3 primitives
// generated, 4 transform-feedback primitives written.
inline constexpr int kGLQueryKindCount = 5;
inline constexpr int kGLTimestampQuerySlot = 2;

// The 64-bit result of a query object.
inline uint64_t __glQueryResult64(const GLQueryObject& q) { return q.result; }

struct GLContext;

// The query object bound to name in the context's query name table, or null
// (also for name 0 and while the context has no table).
GLQueryObject* __glLookupQueryObject(GLContext* gc, uint32_t name);

// The delete callback of the query name table: gives the hardware query
// back, clears every context reference to the object and frees it.
bool __glDeleteQueryObject(GLContext* gc, void* object);

// The common body of the query-object result queries: writes the result or
// the availability to params, nothing on an error.
void __glGetQueryObject(uint32_t id, uint32_t pname, uint64_t* params);
