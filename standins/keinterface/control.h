/* Test controls of the kernel-interface stand-in: its answers, failure
 * injection, the calls it recorded and the submissions it checked. */
#ifndef QM_KEINTERFACE_CONTROL_H
#define QM_KEINTERFACE_CONTROL_H

#include <stdint.h>

#include "platform/keinterface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Returns the stand-in to its initial state: no objects, default answers,
 * no pending failures, no recorded calls. */
void qmStandinReset(void);

/* ---- answers ---- */

/* The answer of qmQueryInfo for a kind (vendor id 24, device id 25, engine
 * count 49, ...). Defaults: engine count 1, every other kind 0. */
void qmStandinSetQueryAnswer(uint32_t kind, uint32_t value);
/* The block that query kind 47 copies out (at most QM_ADAPTER_INFO_SIZE
 * bytes; the rest of the block is zero). */
void qmStandinSetAdapterInfo(const void* data, uint32_t size);
/* Bytes that a 32-byte escape with this function code writes into its
 * output buffer (at most the output size). */
void qmStandinSetEscapeAnswer(uint32_t function, const void* data, uint32_t size);
/* By default (and after a reset) the blit adapter escape answers its 33
 * words and the copy adapter escape its 10, word k being 0xB1700000 | k << 8
 * and 0xC0900000 | k << 8. */
#define QM_ESCAPE_BLIT_ADAPTER 36
#define QM_ESCAPE_COPY_ADAPTER 40
#define QM_BLIT_ADAPTER_WORDS 33
#define QM_COPY_ADAPTER_WORDS 10
/* The state-rule escapes answer, by default, the rows of the project's table
 * standins/keinterface/data/state_rules.tsv: 30 and 32 a u32 row count, 31
 * and 33 that many 24-byte rows, 34 three u32 values. */
#define QM_ESCAPE_RULE_COUNT_A 30
#define QM_ESCAPE_RULES_A 31
#define QM_ESCAPE_RULE_COUNT_B 32
#define QM_ESCAPE_RULES_B 33
#define QM_ESCAPE_STATE_VALUES_C 34
#define QM_STATE_RULE_BYTES 24
/* The pair that qmGetPerfStatus answers. */
void qmStandinSetPerfStatus(uint64_t status);
/* The fence handle that the next qmCreateFenceSyncObject gives (one call);
 * 0 makes a fence without a GPU side. */
void qmStandinSetNextFenceHandle(uint32_t handle);
/* Puts a new handle behind the object: later maps report it, and the old
 * handle keeps finding the object. Returns the new handle, 0 when none. */
uint32_t qmStandinReplaceHandle(uint32_t handle);

/* ---- failure injection ---- */

/* The next count calls of the named function fail (negative result, or a
 * null object). */
void qmStandinFailNext(const char* function, int count);
/* The same after the next skip calls of the function have succeeded. */
void qmStandinFailAfter(const char* function, int skip, int count);

/* ---- recorded calls ---- */

#define QM_STANDIN_RECORD_BYTES 2560

typedef struct QmStandinCall {
  char function[40];
  uint64_t args[8];                        /* scalar arguments, in order */
  uint32_t recordSize;                     /* bytes of record[] */
  uint8_t record[QM_STANDIN_RECORD_BYTES]; /* the record argument as passed in */
  int32_t result;
} QmStandinCall;

/* The log keeps the last QM_STANDIN_CALL_RING calls; the counts cover every
 * call since the reset. A call's index is its place among all calls since
 * the reset, so it stays the same while the call is kept. */
#define QM_STANDIN_CALL_RING 4096

int qmStandinCallTotal(void);
int qmStandinCallCount(const char* function);
/* Index of the oldest call still kept (the total when none is). */
int qmStandinFirstCall(void);
/* 1 and the call when index is that of a kept call, else 0. */
int qmStandinGetCall(int index, QmStandinCall* out);
/* Index of the last kept call of the function (filled into out), -1 when
 * none. */
int qmStandinLastCall(const char* function, QmStandinCall* out);

/* ---- submissions ---- */

enum {
  QM_STANDIN_ACCEPTED = 0,
  QM_STANDIN_REFUSED_INJECTED,
  QM_STANDIN_REFUSED_CONTEXT,
  QM_STANDIN_REFUSED_SIZE,
  QM_STANDIN_REFUSED_HEADER,
  QM_STANDIN_REFUSED_END_MARKER,
  QM_STANDIN_REFUSED_ALLOCATION,
  QM_STANDIN_REFUSED_PATCH,
  /* While the copy engines run (below): */
  QM_STANDIN_REFUSED_ENGINE_PACKET,    /* an unknown or malformed engine packet */
  QM_STANDIN_REFUSED_ENGINE_RECTANGLE, /* a rectangle outside its surface */
  QM_STANDIN_REFUSED_ENGINE_ADDRESS    /* an address outside its buffer object */
};

typedef struct QmStandinSubmission {
  uint32_t contextId;
  uint32_t reason; /* QM_STANDIN_ACCEPTED or why it was refused */
  uint32_t commandBytes;
  uint32_t dwordCount; /* dwords[]: the commands and, when read, the end marker */
  const uint32_t* dwords;
  uint32_t allocationCount;
  const CmAllocationEntry* allocations;
  uint32_t patchCount;
  const PatchLocation* patches;
  uint32_t fenceWrites; /* sync records performed */
  uint64_t sequence;    /* 1 for the first submission after a reset */
} QmStandinSubmission;

/* For an accepted submission the stand-in GPU performs the memory writes it
 * asks for: each packet 0x6C040001 whose address dword carries a patch
 * stores its 64-bit value (the two dwords behind the address) into the
 * patched buffer object at the patch's offset. With on = 0 the GPU never
 * writes (waits on those words never end); a reset turns the writes on. The
 * copy engines' work (qmStandinSetCopyExecution) has its own switch. */
void qmStandinSetGpuWrites(int on);
/* The register image the stand-in GPU leaves, while its writes are on, at
 * the patched address behind each dump packet 0xE14011E0: word i of
 * QM_STANDIN_DUMP_IMAGE_BYTES / 4 is QM_STANDIN_DUMP_WORD(i). */
#define QM_STANDIN_DUMP_IMAGE_BYTES 4576u
#define QM_STANDIN_DUMP_WORD(i) (0x52470000u + (uint32_t)(i))
/* While its writes are on, the stand-in GPU also performs, in command
 * order, the writes of the query packets whose address dword carries a
 * patch: the sequence write {0x6C041C01, address, low, high} stores its
 * value; the timestamp write {0x6C141C01, address, 0, 0} stores the clock,
 * which starts at QM_STANDIN_CLOCK_START and grows by QM_STANDIN_CLOCK_STEP
 * before each write; a counter sample {0x84..., address} stores the next
 * sample value and the marker 1 ({value, marker}, or {value, value, marker,
 * 0} when header bits 16-23 are 3). Sample values start at first and grow
 * by step (0 and 1 after a reset). */
#define QM_STANDIN_CLOCK_START 0x100000000ull
#define QM_STANDIN_CLOCK_STEP 0x1000ull
void qmStandinSetQuerySamples(uint64_t first, uint64_t step);
/* The counter blocks the stand-in GPU leaves, while its writes are on, at
 * the patched address behind each counter snapshot packet: the global block
 * (0x841F0170 and 0x841F0188, 32 dwords), the per-slice block (0x84137400,
 * 20 dwords) and the unit blocks (0x84000001 with the unit and register in
 * bits 2-15 and the dword count - 1 in bits 16-23). Dword i of the n-th
 * snapshot of a header (n counted from 0 since the reset or since the
 * header's values were last set) is first + n * step + i. By default first
 * is QM_STANDIN_COUNTER_FIRST(header) and step 0. */
#define QM_STANDIN_COUNTER_FIRST(header) (((uint32_t)(header)&0xFFFFu) << 16)
void qmStandinSetCounterValues(uint32_t header, uint32_t first, uint32_t step);
/* While its writes are on, the stand-in GPU also plays the stream-out unit
 * for capture draws: walking the commands in order, it follows the
 * register writes of stream-out buffer 0 (15.1, the address with its
 * relocation; 15.5, the last byte; 15.9, the start offset), and a
 * non-indexed GL_POINTS draw (header 0x54000000, optionally instanced)
 * while 15.1 holds a relocated buffer writes the first min(draw count,
 * count) vertices set here into that buffer object: vertex i at the
 * relocation's offset + the start offset + i * floatsPerVertex * 4,
 * nothing past the last byte or the object's end. It shades nothing. No
 * vertices (the default, and after a reset) write nothing; count or
 * floatsPerVertex 0 clears them. The register state starts empty with
 * every submission. */
void qmStandinSetCaptureVertices(const float* data, uint32_t count, uint32_t floatsPerVertex);
/* The stand-in GPU also carries out, for every accepted submission and in
 * command order (among the memory writes above), the packets of the
 * two-dimensional engine on the buffer objects their address patches name
 * (at the patch's offset): the fill 0x8C010015, the copy 0x8C020018 and the
 * inline write 0x8C030011 of rectangles, the inline buffer write 0x8C040011
 * and the buffer copy 0x8C050018. The copy engine's descriptors reach the
 * GPU as these packets. A packet is found by its engine relocation (types 1
 * and 2) on dword 1 or 6. Surfaces are linear (pitch in bytes) or tiled as
 * the driver lays them out (16 KiB tiles, tiles per row and column in the
 * pitch code, or log2 width and height for power-of-two tiles); elements
 * have 1, 2, 4, 8 or 16 bytes by their format code. Masks apply per byte
 * lane of the destination address; a fill stores the value's low bytes, or
 * the value in every dword of a larger element; a copy reads its whole
 * source before writing. A submission holding an engine packet that is
 * unknown or malformed, a rectangle outside its surface or an address
 * outside its buffer object (past the size it was made with, whatever the
 * pages behind it) is refused before anything of it runs (reasons
 * below). It executes no shader and no draw. With on = 0 the engines do
 * nothing and check nothing; a reset turns them on. */
void qmStandinSetCopyExecution(int on);
/* The byte offset at which the stand-in's engine finds element (x, y) of a
 * tiled surface given by a packet's surface dword (pitch code, flag byte
 * and format code); 0xFFFFFFFF when the dword names no tiled surface or
 * the element lies outside it. */
uint32_t qmStandinTiledOffset(uint32_t surfaceWord, uint32_t x, uint32_t y);
/* Copies size bytes at offset of the buffer object's memory into out: 1, or
 * 0 for an unknown handle or a range outside the object. */
int qmStandinReadObject(uint32_t handle, uint64_t offset, void* out, uint32_t size);

/* While maxBytes is not 0, each accepted submission keeps copies of the
 * memory of every buffer object it names made at most maxBytes long, as
 * the memory is before each of its engine packets runs and after the last:
 * what a command of the submission reads; 0, the default after a reset,
 * keeps none. qmStandinReadSubmittedObject copies size bytes at offset of
 * the object as the command at dword pos of the submission finds it into
 * out: 1, or 0 when the submission is not kept, kept no copy of the object
 * or the range lies outside it. */
void qmStandinWatchObjects(uint32_t maxBytes);
int qmStandinReadSubmittedObject(int submission, uint32_t pos, uint32_t handle, uint64_t offset,
                                 void* out, uint32_t size);

int qmStandinSubmissionCount(void);
/* 1 and the submission when index is in range and the submission is still
 * kept; its arrays stay valid until the next reset (or until it is dropped,
 * below). */
int qmStandinGetSubmission(int index, QmStandinSubmission* out);
/* Keeps only the last count submissions' contents (0, the default after a
 * reset: all of them; a negative count: none, each is dropped once it ran,
 * as a kernel keeps no copy). Indices and the count go on as before; a
 * dropped submission is no longer given out. Long runs (benchmarks) use it
 * so the record does not grow without bound. */
void qmStandinKeepSubmissions(int count);
/* Nanoseconds spent inside qmRender (recording, checking, copying and
 * executing submissions, and reading the clock that times them) since the
 * reset: the stand-in's own work, which a benchmark subtracts from the
 * driver's. */
uint64_t qmStandinRenderNanoseconds(void);

/* ---- objects ---- */

int qmStandinObjectCount(void); /* buffer objects alive */
int qmStandinObjectLive(uint32_t handle);
int qmStandinContextCount(void);  /* kernel contexts alive */
int qmStandinHwCtxBufCount(void); /* hardware context buffers registered */
/* Marks the buffer object as still in use by the GPU (busy non-zero) or idle:
 * while it is busy every map of it fails, as the kernel refuses to map an
 * object without waiting for the GPU. 1, or 0 for an unknown handle. */
int qmStandinSetObjectBusy(uint32_t handle, int busy);
/* 1 and the value a fence sync object reached, 0 for an unknown fence. */
int qmStandinFenceValue(uint32_t fenceId, uint64_t* value);

#ifdef __cplusplus
}
#endif

#endif
