// Display lists: the list name space, the node store of the list being
// compiled, list records with their compiled bodies, call links and bounds,
// the list commands' services, the compile helpers and the conversions the
// compile functions share.
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

struct GLContext;
struct GLNameTable;
struct HwBuffer;

// Draws deferred list geometry and returns to Begin/End state 0; every
// command that draws, changes or reads state calls it while state 2 holds.
void __glFlushDeferredListGeometry(GLContext* gc);
struct DisplayListRecord;

// ---- the node store ----

// One block of node memory.
struct ListBlock {
  uint32_t capacity;  // bytes
  uint32_t used;
  uint8_t* data;      // allocated separately with the context's malloc
  ListBlock* next;    // null for the last
};

// The blocks of one context, made by its first glNewList.
struct ListBlockStore {
  GLContext* owner;
  ListBlock* first;
  ListBlock* current;  // the last block; allocation takes place only here
};

inline constexpr uint32_t kGLListBlockBytes = 262144;

using GLListHookFn = void (*)(GLContext* gc, void* argument);

// A recorded command: a 40-byte header, then its arguments.
struct DisplayListNode {
  DisplayListNode* next;     // null at the end of the chain
  GLListHookFn destroyHook;  // set only on geometry nodes
  GLListHookFn releaseHook;
  uint32_t argBytes;         // the payload size asked for at allocation
  uint16_t opcode;           // 0-278; 279 marks a continuation
  uint16_t spare;
  uint32_t primitiveMode;    // geometry and continuation nodes only
  uint32_t spare2;
};
static_assert(sizeof(DisplayListNode) == 40);
static_assert(offsetof(DisplayListNode, argBytes) == 24);
static_assert(offsetof(DisplayListNode, opcode) == 28);
static_assert(offsetof(DisplayListNode, primitiveMode) == 32);

inline uint8_t* __glListNodeArgs(DisplayListNode* n) { return reinterpret_cast<uint8_t*>(n) + 40; }

// ---- list records ----

struct ListCallLink {
  ListCallLink* next;
  uint32_t name;
};

// What a list holds of one geometry node's hardware side: the geometry's own
// destroy and release functions and the address of its arguments in the body.
struct ListReleaseHook {
  GLListHookFn destroy;
  GLListHookFn release;
  void* argument;
};
static_assert(sizeof(ListReleaseHook) == 24);
static_assert(offsetof(ListReleaseHook, argument) == 16);

// The hook array: a u32 count, then the hooks packed 4 bytes into it.
inline constexpr size_t kGLListHooksAt = 4;

// One display list.
struct DisplayListRecord {
  uint32_t name;
  uint8_t* body;       // null for an empty list
  uint8_t* hookArray;  // null when the list holds no geometry node
  ListCallLink* calledBy;
  ListCallLink* calls;
  float ownBounds[6];         // min x, max x, min y, max y, min z, max z
  float propagatedBounds[6];  // widened by the bounds of called lists
  uint8_t transformFlag;      // glCallLists or a matrix command, here or in a called list
  uint8_t executed;           // the body has been walked once
  uint8_t singleGeometry;     // one geometry node of at most 4,095 vertices
  uint8_t cacheKeyKind;       // 0 none, 1 one key, 2 a chain
  ListCallLink* cacheKeys;    // kind 2
  uint32_t cacheKey;          // kind 1
  int32_t vertexCount;
  int32_t geometryCount;
};

inline uint32_t __glListHookCount(const DisplayListRecord* r) {
  uint32_t n = 0;
  if (r->hookArray) memcpy(&n, r->hookArray, 4);
  return n;
}
inline ListReleaseHook __glListHookAt(const DisplayListRecord* r, uint32_t i) {
  ListReleaseHook h;
  memcpy(&h, r->hookArray + kGLListHooksAt + size_t(i) * sizeof(ListReleaseHook), sizeof h);
  return h;
}
inline void __glListSetHook(DisplayListRecord* r, uint32_t i, const ListReleaseHook& h) {
  memcpy(r->hookArray + kGLListHooksAt + size_t(i) * sizeof(ListReleaseHook), &h, sizeof h);
}

// ---- store and records ----

void __glInitListState(GLContext* gc);
void __glFreeListState(GLContext* gc);
void __glShareListState(GLContext* gc, GLContext* share);
ListBlockStore* __glCreateListBlockStore(GLContext* gc);
ListBlock* __glNewListBlock(GLContext* gc, uint32_t bytes);
void __glFreeListBlock(GLContext* gc, ListBlock* block);
// (n AND NOT 7) + 8 bytes of the current block, or of a new one; null when
// no block can be had.
void* __glListBlockAlloc(ListBlockStore* store, uint32_t n);
void __glResetListBlocks(ListBlockStore* store);
// A node of 40 + argBytes bytes with a cleared header; null with
// GL_OUT_OF_MEMORY recorded.
DisplayListNode* __glAllocListNode(GLContext* gc, uint32_t argBytes);
void __glAppendListNode(GLContext* gc, DisplayListNode* node);
DisplayListRecord* __glNewListRecord(GLContext* gc, uint32_t bodyBytes, uint32_t hookCount, uint32_t name);
bool __glDeleteListRecord(GLContext* gc, void* record);
ListCallLink* __glAddListLink(GLContext* gc, ListCallLink** head, uint32_t name);
void __glRemoveListLink(GLContext* gc, ListCallLink** head, uint32_t name);
void __glLinkCalledList(GLContext* gc, GLNameTable* table, uint32_t caller, uint32_t called);
void __glUnlinkListRecord(GLContext* gc, DisplayListRecord* record);
void __glMergeCalledListBounds(GLContext* gc, uint32_t name);
void __glPropagateListBounds(GLContext* gc, uint32_t name);
void __glReleaseListBuffers(GLContext* gc);
// The record of a name, or null.
DisplayListRecord* __glLookupList(GLContext* gc, uint32_t name);
// glCallLists and the matrix commands, which set a record's transform flag
// (glMatrixMode and glPushMatrix do not).
bool __glListOpcodeSetsTransform(uint16_t opcode);

// ---- the list commands' services ----

void __glListErrorInvalidValue(GLContext* gc);
void __glListErrorInvalidEnum(GLContext* gc);
void __glListErrorInvalidOperation(GLContext* gc);
void __glListErrorTableTooLarge(GLContext* gc);
// The deferred-error node of GL_INVALID_ENUM, _VALUE, _OPERATION or
// GL_TABLE_TOO_LARGE; nothing for any other code.
void __glRecordDeferredError(GLContext* gc, uint32_t code);
void __glExecuteList(GLContext* gc, DisplayListRecord* record);
// glCallList's step 4 for one name: runs the list when it has a body and the
// nesting limit allows.
void __glCallListNamed(GLContext* gc, uint32_t name);
// Element i of a glCallLists array of the type, converted to a list name
// (without the list base); false for a type that is no list-name type.
bool __glListNameOfType(uint32_t type, const void* lists, uint32_t i, uint32_t* name);
// The bytes of one glCallLists element of the type; 0 for another type.
uint32_t __glListNameTypeBytes(uint32_t type);

// ---- what the end of a list does (optimiser and finaliser) ----

void __glOptimizeList(GLContext* gc);
// The record of the compiled chain, its body packed; null (GL_OUT_OF_MEMORY
// recorded, chain dropped) when it cannot be made.
DisplayListRecord* __glFinalizeList(GLContext* gc);

// ---- the pname value counts (-1: no entry) ----

int32_t __glFogParamCount(uint32_t pname);
int32_t __glLightParamCount(uint32_t pname);
int32_t __glLightModelParamCount(uint32_t pname);
int32_t __glMaterialParamCount(uint32_t pname);
int32_t __glTexParameterParamCount(uint32_t pname);
int32_t __glTexEnvParamCount(uint32_t pname);
int32_t __glTexGenParamCount(uint32_t pname);
int32_t __glConvolutionParamCount(uint32_t pname);
int32_t __glColorTableParamCount(uint32_t pname);
int32_t __glPointParamCount(uint32_t pname);
// 0, or the error glMaterial gives face, pname and first value.
uint32_t __glCheckMaterialArgs(uint32_t face, uint32_t pname, float first);

// ---- compile helpers ----

// The payload of a new node with the opcode (null when no memory: the
// command is not recorded), and its appending once the payload is written.
uint8_t* __glListNewNode(GLContext* gc, uint16_t opcode, uint32_t bytes);
inline void __glListAppendNode(GLContext* gc, uint8_t* args) {
  __glAppendListNode(gc, reinterpret_cast<DisplayListNode*>(args - sizeof(DisplayListNode)));
}

// Payload fields, read and written without an alignment assumption.
template <typename T>
inline T __glListRead(const uint8_t* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void __glListWrite(uint8_t* p, T v) {
  memcpy(p, &v, sizeof v);
}

// The format rule of list images for glTexImage3D and glTexSubImage3D: true
// with the format and type the image is copied under, false after recording
// the deferred error.
bool __glCheckListTexImageFormat(GLContext* gc, uint32_t format, uint32_t type, uint32_t* f, uint32_t* t);

// ---- list geometry ----

// The arguments of a geometry node (opcode 5): this header, then vertex
// count x stride floats. In a compiled body the header may sit on a 4-byte
// boundary only, so it is read and written there with memcpy.
struct ListGeometryRecord {
  const float** runPointers;  // one per run, or null
  uint32_t* runCounts;        // vertices per run, or null
  uint16_t* indices;          // room for 3 per vertex, or null
  HwBuffer* hwIndexBuffer;    // filled by the draw path, null at first
  uint8_t* edgeFlags;         // one byte per vertex (array-built geometry), or null
  HwBuffer* hwVertexBuffer;
  void* deviceMemory;         // freed through the device
  int32_t indexCount;
  uint32_t spare;
  uint64_t layoutSignature;
  uint64_t layoutMask;
  uint32_t slotFlags;
  uint32_t mode;
  uint32_t attribCount;
  uint32_t vertexCount;  // all runs
  uint32_t runCount;
  uint32_t stride;       // floats per vertex
  float bounds[6];       // min x, max x, min y, max y, min z, max z
  uint32_t offset[32];      // floats from the vertex start, per present slot
  uint32_t components[32];  // per present slot (1 for the packed colour)
};
static_assert(sizeof(ListGeometryRecord) == 384);
static_assert(offsetof(ListGeometryRecord, indexCount) == 56);
static_assert(offsetof(ListGeometryRecord, layoutSignature) == 64);
static_assert(offsetof(ListGeometryRecord, slotFlags) == 80);
static_assert(offsetof(ListGeometryRecord, vertexCount) == 92);
static_assert(offsetof(ListGeometryRecord, bounds) == 104);
static_assert(offsetof(ListGeometryRecord, offset) == 128);
static_assert(offsetof(ListGeometryRecord, components) == 256);

inline constexpr uint32_t kGLListGeometryHeaderBytes = 384;
// GL_TRIANGLES runs and draws are cut after this many vertices; merged
// geometry stays at or below the merge limit so 16-bit indices suffice.
inline constexpr uint32_t kGLListTriangleSplit = 65529;
inline constexpr uint32_t kGLListMergeLimit = 65528;
// The largest argument size a node may have (its count is 32 bits and the
// block allocator rounds the node up).
inline constexpr uint64_t kGLListMaxArgBytes = 0xFFFFFFFFull - sizeof(DisplayListNode) - 8;

inline ListGeometryRecord __glLoadListGeometry(const void* at) {
  ListGeometryRecord h;
  memcpy(&h, at, sizeof h);
  return h;
}
inline void __glStoreListGeometry(void* at, const ListGeometryRecord& h) { memcpy(at, &h, sizeof h); }
// The empty header: no slots, run count 1, bounds inverted.
void __glInitListGeometry(ListGeometryRecord* h);
// Widens the bounds by a position of 2, 3 or 4 components; a 4-component
// position with w <= 0 (or a bound already unlimited) leaves the geometry
// without bounds (each axis -inf..inf), so it is never culled.
void __glWidenListBounds(float* bounds, const float* position, uint32_t components);

// The hooks of a geometry node: the destroy hook frees what the header owns,
// the release hook gives back its hardware buffers.
void __glDestroyListGeometry(GLContext* gc, void* header);
void __glReleaseListGeometry(GLContext* gc, void* header);
// Registers run `run` of `count` vertices starting at vertex `first` (its
// data at `data`) with the header (an aligned copy the caller stores back).
void __glAddListGeometryRun(GLContext* gc, uint32_t run, uint32_t count, uint32_t first,
                            ListGeometryRecord* header, uint32_t mode, const float* data);
// Appends the indices that turn a run into independent lines or triangles.
void __glBuildListIndices(GLContext* gc, uint32_t count, uint32_t first, ListGeometryRecord* header,
                          uint32_t mode);

// Draws a geometry whose vertices are at data, and makes its last vertex's
// attributes current as the calls that gave them would.
void __glDrawListGeometry(GLContext* gc, const ListGeometryRecord& h, const float* data);
void __glTakeListGeometryCurrent(GLContext* gc, const ListGeometryRecord& h, const float* data);
// The view-volume tests of a box (six floats) under the current modelview
// and projection: 0 wholly inside, 1 wholly outside, 2 partly (the list
// test); 1 wholly outside, 2 otherwise (the geometry test). A box without
// bounds is never outside.
uint32_t __glCullListBox(GLContext* gc, const float* bounds);
uint32_t __glCullGeometryBox(GLContext* gc, const float* bounds);

// Fetches element `index` of every enabled array in the list layout order as
// floats at *data (advanced), the edge flag at *edgeFlag when given, widening `bounds` (six floats) when given, and appends the codes
// (1024-1073) of what it wrote to `codes` when given, ending them with 0.
// 0, or GL_INVALID_OPERATION when an array's buffer is mapped or the element
// lies past its buffer's end.
uint32_t __glFetchArrayVertices(GLContext* gc, int32_t index, void* bounds, float** data,
                                uint8_t* edgeFlag, uint32_t* codes);
// The layout of one chunk of an array draw in the header; false with
// GL_OUT_OF_MEMORY recorded when the edge-flag array cannot be had. Its
// result names the specialised fetch, or -1 for the general one.
int32_t __glBuildArrayLayout(GLContext* gc, uint32_t mode, uint32_t count, ListGeometryRecord* header,
                             bool* ok);
// Deferred list geometry and its cache.
void __glExecuteCachedListGeometry(GLContext* gc, DisplayListRecord* record);
void __glDeferredCallList(GLuint name);
void __glDeferredCallLists(GLsizei n, GLenum type, const void* lists);
void __glFreeListGeometryCache(GLContext* gc);
void __glRemoveListGeometryCacheEntry(GLContext* gc, uint32_t key);
// The cache and the gathering state, freed with the context's lists.
void __glFreeListBatchState(GLContext* gc);
