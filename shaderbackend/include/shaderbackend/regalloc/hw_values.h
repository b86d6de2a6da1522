// Hardware-register values: one record per destination component of every
// long-latency instruction (samples, input loads, memory and shared-memory
// loads, value-returning reductions), keyed by the hardware register that
// allocation gave it, and the bit-set operations over the records that the
// wait-move pass uses. A set over the records is (count + 31) / 32 words.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

struct ScHwValue {
  uint32_t componentId;     // internal id of the written component
  uint32_t key;             // class-0 hardware number, 4 x register + component
  ScInstruction* producer;  // the long-latency instruction that writes it
  uint32_t bucketNext;      // next record of bucket key & 0xFF, kScNone at the end
  uint32_t producerNext;    // next record of the same producer (created later)
  uint32_t producerPrev;    // previous record of the same producer
};

inline constexpr uint32_t kScHwValueBuckets = 256;

// The table. Its records live in the program body's hardware-value storage
// (contiguous, with the free slot at index count); the heads and the count
// belong to the table, which the pass that builds it keeps.
struct ScHwValueTable {
  uint32_t heads[kScHwValueBuckets];  // kScNone: empty bucket
  uint8_t* records;                   // the storage's data
  uint32_t stride;                    // the storage's element size
  uint32_t count;
  ScChunkedArray* storage;
};

inline ScHwValue* scHwValueAt(const ScHwValueTable* t, uint32_t i) {
  return reinterpret_cast<ScHwValue*>(t->records + size_t(i) * t->stride);
}

// Whether an instruction writes long-latency results that get records.
bool scProducesHwValues(const ScInstruction* instr);

// Rebuilds the table from the allocated program (class 0 selected): 0, or
// kScOutOfMemory when the storage cannot grow.
uint32_t scBuildHwRegisterValues(ScCompileState* state, ScHwValueTable* table);
// Commits the record written at the free slot: links it at the end of its
// bucket and after *producerCursor in its producer chain, and stores its
// index there. 0, or kScOutOfMemory (nothing committed).
uint32_t scAppendHwValueRecord(ScCompileState* state, ScHwValueTable* table,
                               uint32_t* producerCursor);

// Every record of `key` is read: set in touched, cleared in pending, and
// *wasPending set to 1 when one of them was pending (left alone otherwise).
// producerWide: their whole producer chains too.
void scApplyHwRegisterRead(const ScHwValueTable* table, uint32_t key, uint32_t* wasPending,
                           uint32_t* touched, uint32_t* pending, uint32_t producerWide);
// Every record of `key` is overwritten by `writer`: set in touched; set in
// pending when writer is its producer, cleared otherwise. producerWide: the
// producer chains too (set in touched, cleared in pending unless writer
// produced them).
void scApplyHwRegisterWrite(const ScHwValueTable* table, uint32_t key, const ScInstruction* writer,
                            uint32_t* touched, uint32_t* pending, uint32_t producerWide);
// The first pending record of `key` in bucket order, or kScNone; *second is
// set to 1 when a later record of the same key is pending too.
uint32_t scFindPendingHwValue(const ScHwValueTable* table, uint32_t key, const uint32_t* pending,
                              uint32_t* second);
// Reading `key` completes its pending records and, because loads of one
// family complete in issue order, the records of the compatible loads of
// `loads` (the block's loads in program order) issued before the producer.
// 1 when it stopped at a predicated producer, else 0.
uint32_t scConsumeHwRegisterInOrder(ScCompileState* state, const ScHwValueTable* table,
                                    uint32_t key, uint32_t* pending, ScInstruction* const* loads,
                                    uint32_t loadCount);
