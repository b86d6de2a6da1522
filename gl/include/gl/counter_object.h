// Performance-counter objects: the record the GL counter API keeps per
// object and the rows of the counter list the device offers.
#pragma once

#include <cstddef>
#include <cstdint>

struct HwCounter;

struct GLCounterObject {
  uint32_t counterId;    // the counter list id this object measures
  uint32_t group;        // bits 2-6: the counter group of a busy counter
  uint8_t defer;         // 1: the begin snapshot is taken by the next state emission
  uint8_t available;     // 1 once the device stored the value
  uint8_t kind;          // 0 a hardware query, 1 counter snapshots
  uint64_t* result;      // where the value goes
  uint32_t resultWords;  // how many 64-bit words result holds
  HwCounter* hw;         // the device's record; null before the first begin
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
