// Performance-counter objects: the record the GL counter API keeps per
// object and the rows of the counter list the device offers.
#pragma once

#include <cstddef>
#include <cstdint>

struct HwCounter;

// The active-counter slots of a context: a counter kind names its slot,
// and the kind 0x3000 names slot 34.
inline constexpr uint32_t kGLCounterSlots = 39;
inline constexpr uint32_t kGLCounterKind3000 = 0x3000;
inline constexpr uint32_t kGLCounterSlot3000 = 34;
// Slots above this one hold the busy and memory counters (class 1).
inline constexpr uint32_t kGLCounterLastQuerySlot = 15;

// States of a counter object.
inline constexpr uint32_t kGLCounterRunning = 1;
inline constexpr uint32_t kGLCounterEnded = 2;

struct GLCounterObject {
  uint32_t counterId;    // the slot: the counter list id this object measures
  uint32_t group;        // the selector; bits 2-6: the counter group of a busy counter
  uint8_t defer;         // 1: the begin snapshot is taken by the next state emission
  uint8_t available;     // 1 once the device stored the value
  uint8_t kind;          // class: 0 a hardware query (slots 0-15), 1 counter snapshots
  uint64_t* result;      // where the value goes
  uint32_t resultWords;  // how many 64-bit words result holds
  HwCounter* hw;         // the device's record; null before the first begin
  uint32_t name = 0;     // the object's name
  uint32_t mode = 0;     // glBeginCounter's mode; nonzero defers the begin snapshot
  uint32_t state = 0;    // kGLCounterRunning or kGLCounterEnded; 0 before the first begin
};

// Value types of the counter list.
enum GLCounterValueType : uint32_t {
  kGLCounterPercentage = 0,
  kGLCounterBoolean = 1,
  kGLCounterCount = 2,
  kGLCounterTicks = 3,
};

// One row of the counter list.
struct GLCounterInfo {
  uint32_t id;
  uint32_t pad0;
  const char* name;
  const char* description;
  uint64_t reserved;
  uint64_t maximum;  // ~0 unbounded, 100 percentages, 1 booleans
  float scale;       // -1.0, or 1.0 for booleans and percentages
  uint32_t pad1;
  uint32_t valueType;  // GLCounterValueType
  uint32_t pad2;
};
static_assert(offsetof(GLCounterInfo, name) == 8);
static_assert(offsetof(GLCounterInfo, maximum) == 32);
static_assert(offsetof(GLCounterInfo, scale) == 40);
static_assert(offsetof(GLCounterInfo, valueType) == 48);
static_assert(sizeof(GLCounterInfo) == 56);

// What glGetCounter(0, pname) hands the device for pnames 42 and 43: the
// current fixed-function vertex or fragment program's identifier, its code
// size and a copy of its code in the application's buffer. The application
// stores the buffer and how many bytes it holds; no more than that is copied.
// Pname 41 writes only the first word: the last draw's vertex count.
inline constexpr int32_t kGLCounterLocationDrawVertices = 41;
inline constexpr int32_t kGLCounterLocationVertexProgram = 42;
inline constexpr int32_t kGLCounterLocationFragmentProgram = 43;
struct GLCounterLocation {
  uint32_t identifier;
  uint32_t capacity;  // bytes `code` holds, set by the application
  void* code;
  uint32_t codeBytes;  // the whole program's size, even when more than `capacity`
  uint32_t pad;
};
static_assert(offsetof(GLCounterLocation, capacity) == 4);
static_assert(offsetof(GLCounterLocation, code) == 8);
static_assert(offsetof(GLCounterLocation, codeBytes) == 16);
static_assert(sizeof(GLCounterLocation) == 24);
