// Query objects: the record a query name is bound to in the context's query
// name table, and the context's current query of each kind.
#pragma once

#include <cstdint>

struct CilQuery;

// What a query object is doing.
enum GLQueryObjectState : uint32_t {
  kGLQueryIdle = 0,
  kGLQueryActive = 1,         // between its begin and end
  kGLQueryResultPending = 3,  // recorded; the device writes the result words
};

struct GLQueryObject {
  uint32_t target;     // GL_TIMESTAMP, GL_SAMPLES_PASSED, ...
  uint32_t name;
  uint32_t state;      // GLQueryObjectState
  uint32_t result[2];  // the 64-bit result, low word first
  uint8_t available;   // 1 once the device stored the result
  CilQuery* hw;        // the hardware query; null before the first begin
};

// The context keeps one current query per kind; slot 2 is the timestamp query.
inline constexpr int kGLQueryKindCount = 5;
inline constexpr int kGLTimestampQuerySlot = 2;

// The 64-bit result of a query object.
inline uint64_t __glQueryResult64(const GLQueryObject& q) {
  return uint64_t{q.result[0]} | uint64_t{q.result[1]} << 32;
}

struct GLContext;

// The query object bound to name in the context's query name table, or null
// (also for name 0 and while the context has no table).
GLQueryObject* __glLookupQueryObject(GLContext* gc, uint32_t name);
