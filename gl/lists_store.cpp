// Display-list memory: the list name table, the blocks nodes are carved
// from, list records, call links between lists and the bounds that travel
// along them, and the release hooks of list geometry.
#include <GL/gl.h>

#include <algorithm>
#include <vector>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl/imports.h"
#include "gl/lists.h"
#include "gl/nametable.h"

namespace {

// Manages the memory and the relations of display lists. Nodes under construction are carved from
// a chain of blocks that is reset or freed as a whole, while a list is kept as a record in a name
// table that contexts can share. Records refer to one another by name, with a link at each end of
// a call, so following a link means a table lookup that may find nothing. Bounds and transform
// flags pass from called lists to callers along these links. Deleting a record settles its links,
// runs its destroy hooks and removes its cached sequences before its memory goes.
constexpr float kBig = 3.4028235e38f;

// Memory comes from the context's imported allocator and must go back through release, not through
// free or delete. It is not cleared; allocateZeroed is for structures that rely on zero fields.
void* allocate(GLContext* gc, size_t bytes) { return __glContextImports(gc)->malloc(gc, bytes); }
void* allocateZeroed(GLContext* gc, size_t count, size_t bytes) {
  return __glContextImports(gc)->calloc(gc, count, bytes);
}
void release(GLContext* gc, void* p) {
  if (p) __glContextImports(gc)->free(gc, p);
}

GLNameTable* table(GLContext* gc) { return gc->objects.listNames; }

// Bounds hold a minimum and a maximum for each axis in turn. The empty box is inverted, so the
// first widen replaces both ends: widening by 2 to 5 gives min(kBig, 2) = 2 and max(-kBig, 5) = 5.
void resetBounds(float* b) {
  for (int axis = 0; axis < 3; ++axis) {
    b[2 * axis] = kBig;
    b[2 * axis + 1] = -kBig;
  }
}

// Widening by an empty, inverted box changes nothing, so callers need no test for it.
void widen(float* to, const float* by) {
  for (int axis = 0; axis < 3; ++axis) {
    to[2 * axis] = std::min(to[2 * axis], by[2 * axis]);
    to[2 * axis + 1] = std::max(to[2 * axis + 1], by[2 * axis + 1]);
  }
}

// The head moves on before each link is freed, and is null at the end, so a second call is
// harmless.
void freeLinks(GLContext* gc, ListCallLink** head) {
  while (ListCallLink* l = *head) {
    *head = l->next;
    release(gc, l);
  }
}

// Drops the record bound to name from the table without releasing the name.
void dropEntry(GLContext* gc, GLNameTable* t, uint32_t name) {
  GLNameTableGuard guard(t);
  // The table stores its objects either in an array indexed by name or in hashed entries. In the
  // array form clearing the slot is enough, and a name past the end has nothing to drop.
  if (t->objects) {
    if (name < t->arraySize) t->objects[name] = nullptr;
    return;
  }
  // The lookup returns the pointer that leads to the entry, so the entry can be unhooked without a
  // search for its predecessor. The record it held is not freed here.
  if (GLNameEntry** link = __glLookupObjectLink(gc, t, name)) {
    GLNameEntry* e = *link;
    *link = e->next;
    release(gc, e);
  }
}

// The record of name, made empty and stored when there is none.
DisplayListRecord* linkRecord(GLContext* gc, GLNameTable* t, uint32_t name) {
  // A list may call a name that is not defined yet, so a record without a body is made to carry
  // the links until the definition comes.
  if (DisplayListRecord* r = static_cast<DisplayListRecord*>(__glLookupObject(gc, t, name))) return r;
  DisplayListRecord* r = __glNewListRecord(gc, 0, 0, name);
  if (!r) return nullptr;
  if (!__glStoreObject(gc, t, name, r)) {
    // A plain release is enough, because a record just made with no body and no hooks owns nothing
    // else.
    release(gc, r);
    return nullptr;
  }
  return r;
}

bool contains(const std::vector<uint32_t>& v, uint32_t name) {
  return std::find(v.begin(), v.end(), name) != v.end();
}

}  // namespace

// Name 0 is never a list, and a context without a table has none, so both give null like an
// unknown name.
DisplayListRecord* __glLookupList(GLContext* gc, uint32_t name) {
  if (!table(gc) || name == 0) return nullptr;
  return static_cast<DisplayListRecord*>(__glLookupObject(gc, table(gc), name));
}

bool __glListOpcodeSetsTransform(uint16_t op) {
  // The ranges are closed and leave gaps: 117 and 122 are not included. A change in opcode
  // numbering must be carried over here.
  return op == 7 || (op >= 113 && op <= 116) || (op >= 118 && op <= 121) || (op >= 123 && op <= 128) ||
         (op >= 165 && op <= 168);
}

// ---- the list state of a context ----

void __glInitListState(GLContext* gc) {
  gc->list.listCacheMaxBucket = -1;
  gc->list.listCullEnabled = 0;
  gc->list.listCullThreshold = 100;
  // An existing table is kept. The table is given __glDeleteListRecord to dispose of its records.
  if (!gc->objects.listNames)
    gc->objects.listNames = __glNewNameTable(gc, 1024, 120000, 16384, &__glDeleteListRecord);
}

void __glShareListState(GLContext* gc, GLContext* share) {
  GLNameTable* theirs = share->objects.listNames;
  // Contexts that already share a table must stop here, or the code below would give up the very
  // table it is about to reference.
  if (!theirs || gc->objects.listNames == theirs) return;
  // The old table is freed while listNames still points to it, because __glDeleteListRecord reads
  // that field to decide whether links are to be followed. With the new table already in place it
  // would look up old names among the other context's lists.
  __glFreeNameTable(gc, gc->objects.listNames);
  gc->objects.listNames = __glReferenceNameTable(gc, theirs);
}

void __glFreeListState(GLContext* gc) {
  __glFreeListBatchState(gc);
  if (ListBlockStore* s = gc->list.listBlockStore) {
    // The reset frees every block but the first, which is why a single __glFreeListBlock then
    // completes the chain.
    __glResetListBlocks(s);
    __glFreeListBlock(gc, s->first);
    release(gc, s);
    gc->list.listBlockStore = nullptr;
  }
  // These pointers lead into the blocks just freed; nodes have no storage of their own.
  gc->list.compileHead = gc->list.compileTail = gc->list.lastGeometryNode = nullptr;
  __glFreeNameTable(gc, gc->objects.listNames);
  gc->objects.listNames = nullptr;
}

// ---- blocks ----

ListBlock* __glNewListBlock(GLContext* gc, uint32_t bytes) {
  // The header and its data are two allocations, and a failure of the second gives back the first.
  // No GL error is raised here; __glAllocListNode does that for a node that gets no memory.
  auto* b = static_cast<ListBlock*>(allocate(gc, sizeof(ListBlock)));
  if (!b) return nullptr;
  b->data = static_cast<uint8_t*>(allocate(gc, bytes));
  if (!b->data) {
    release(gc, b);
    return nullptr;
  }
  b->capacity = bytes;
  b->used = 0;
  b->next = nullptr;
  return b;
}

// Frees one block and does not follow next, so a caller that drops a chain must walk it, as
// __glResetListBlocks does.
void __glFreeListBlock(GLContext* gc, ListBlock* block) {
  if (!block) return;
  release(gc, block->data);
  release(gc, block);
}

ListBlockStore* __glCreateListBlockStore(GLContext* gc) {
  auto* s = static_cast<ListBlockStore*>(allocate(gc, sizeof(ListBlockStore)));
  if (!s) return nullptr;
  s->owner = gc;
  // A store exists only with a first block, so __glListBlockAlloc can use current without a null
  // test.
  s->first = s->current = __glNewListBlock(gc, kGLListBlockBytes);
  if (!s->first) {
    release(gc, s);
    return nullptr;
  }
  return s;
}

void* __glListBlockAlloc(ListBlockStore* store, uint32_t n) {
  // Rounds to a multiple of eight above n, so offsets in a block stay multiples of eight: 20
  // becomes 24, and 16 also becomes 24. From n = 0xFFFFFFF8 the result needs more than 32 bits and
  // is refused.
  const uint64_t size = (uint64_t(n) & ~uint64_t(7)) + 8;
  if (size > 0xFFFFFFFFu) return nullptr;
  ListBlock* b = store->current;
  if (b->capacity - b->used >= size) {
    void* p = b->data + b->used;
    b->used += uint32_t(size);
    return p;
  }
  // A request larger than the standard block gets a block of its own size. What was left in the
  // old block stays unused until the reset, and earlier nodes do not move, so pointers to them
  // remain valid.
  ListBlock* added = __glNewListBlock(store->owner, std::max<uint32_t>(uint32_t(size), kGLListBlockBytes));
  if (!added) return nullptr;
  b->next = added;
  store->current = added;
  added->used = uint32_t(size);
  return added->data;
}

// Every node carved from the store becomes invalid. The first block is kept for the next list, and
// the compile pointers in the context are not touched here.
void __glResetListBlocks(ListBlockStore* store) {
  ListBlock* b = store->first->next;
  while (b) {
    ListBlock* next = b->next;
    __glFreeListBlock(store->owner, b);
    b = next;
  }
  store->first->next = nullptr;
  store->first->used = 0;
  store->current = store->first;
}

// ---- nodes ----

DisplayListNode* __glAllocListNode(GLContext* gc, uint32_t argBytes) {
  ListBlockStore* s = gc->list.listBlockStore;
  void* p = nullptr;
  // The test keeps the sum of header and arguments from wrapping in 32 bits. A refused size, a
  // missing store and a failed allocation all end in the same GL_OUT_OF_MEMORY below.
  if (s && argBytes <= 0xFFFFFFFFu - sizeof(DisplayListNode))
    p = __glListBlockAlloc(s, argBytes + uint32_t(sizeof(DisplayListNode)));
  if (!p) {
    __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  // Only the header is cleared. The argument bytes may hold data from an earlier list, so whoever
  // fills the node must write or zero all of them.
  auto* n = static_cast<DisplayListNode*>(p);
  *n = DisplayListNode{};
  n->argBytes = argBytes;
  return n;
}

void __glAppendListNode(GLContext* gc, DisplayListNode* node) {
  GLListCompileState& l = gc->list;
  if (l.compileTail)
    l.compileTail->next = node;
  else
    l.compileHead = node;
  l.compileTail = node;
  // lastGeometryNode is the latest node of opcode 5 as long as nothing but opcodes 0 and 279
  // follows it. The sequence 5, 0, 279 keeps it; 5, 7 clears it.
  if (node->opcode == 5)
    l.lastGeometryNode = node;
  else if (node->opcode != 0 && node->opcode != 279)
    l.lastGeometryNode = nullptr;
}

uint8_t* __glListNewNode(GLContext* gc, uint16_t opcode, uint32_t bytes) {
  // The node is not in the list until __glAppendListNode runs. One that is given up before that
  // merely takes block space until the reset.
  DisplayListNode* n = __glAllocListNode(gc, bytes);
  if (!n) return nullptr;
  n->opcode = opcode;
  return __glListNodeArgs(n);
}

// ---- records ----

DisplayListRecord* __glNewListRecord(GLContext* gc, uint32_t bodyBytes, uint32_t hookCount, uint32_t name) {
  GLNameTable* t = table(gc);
  auto* r = t ? static_cast<DisplayListRecord*>(__glLookupObject(gc, t, name)) : nullptr;
  // A list with content that is defined again goes, but its call links stay
  // with the name: the callers still call it, and the calls recorded while
  // the new definition was compiled were added to them.
  ListCallLink* calledBy = nullptr;
  ListCallLink* calls = nullptr;
  // A record with neither body nor hooks was made only to hold links, and is filled in place below
  // instead of being replaced.
  if (r && (r->body || r->hookArray)) {
    calledBy = r->calledBy;
    calls = r->calls;
    // The links are detached before the delete, so __glUnlinkListRecord finds none to follow and
    // the partners keep their ends.
    r->calledBy = r->calls = nullptr;
    __glDeleteListRecord(gc, r);
    dropEntry(gc, t, name);
    r = nullptr;
  }
  // A reused record is already in the table, so a later failure must also take its entry out; a
  // fresh one is known only to this function.
  const bool reused = r != nullptr;
  if (!r) {
    r = static_cast<DisplayListRecord*>(allocateZeroed(gc, 1, sizeof(DisplayListRecord)));
    if (!r) {
      freeLinks(gc, &calledBy);
      freeLinks(gc, &calls);
      __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
      return nullptr;
    }
    r->calledBy = calledBy;
    r->calls = calls;
  }
  auto fail = [&] {
    release(gc, r->hookArray);
    r->hookArray = nullptr;
    if (reused) {
      dropEntry(gc, t, name);
      __glDeleteListRecord(gc, r);
    } else {
      freeLinks(gc, &r->calledBy);
      freeLinks(gc, &r->calls);
      release(gc, r);
    }
    __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
    return nullptr;
  };
  if (hookCount > 0) {
    // Keeps the byte size of the hook array within 32 bits.
    if (hookCount > (0xFFFFFFFFu - kGLListHooksAt) / sizeof(ListReleaseHook)) return fail();
    // The array starts with the hook count, and the hooks begin at kGLListHooksAt. Zeroed memory
    // makes an unfilled hook null, which the release and delete loops skip.
    r->hookArray = static_cast<uint8_t*>(
        allocateZeroed(gc, 1, size_t(hookCount) * sizeof(ListReleaseHook) + kGLListHooksAt));
    if (!r->hookArray) return fail();
    memcpy(r->hookArray, &hookCount, 4);
  }
  r->name = name;
  resetBounds(r->ownBounds);
  r->singleGeometry = 1;
  if (bodyBytes > 0) {
    r->body = static_cast<uint8_t*>(allocate(gc, bodyBytes));
    if (!r->body) return fail();
  }
  // A fresh record is not in the table yet; the caller has to store it, as linkRecord does.
  return r;
}

bool __glDeleteListRecord(GLContext* gc, void* object) {
  auto* r = static_cast<DisplayListRecord*>(object);
  // A null object counts as deleted, and the result is true on every path.
  if (!r) return true;
  // While the table itself goes, its partners' entries may already be freed:
  // their links are dropped without visiting them.
  GLNameTable* t = table(gc);
  if (t && t->refCount > 0) {
    __glUnlinkListRecord(gc, r);
  } else {
    freeLinks(gc, &r->calledBy);
    freeLinks(gc, &r->calls);
  }
  if (r->hookArray) {
    const uint32_t n = __glListHookCount(r);
    for (uint32_t i = 0; i < n; ++i) {
      ListReleaseHook h = __glListHookAt(r, i);
      // The destroy hooks run while the record's body and hook array still exist.
      if (h.destroy) h.destroy(gc, h.argument);
      h.argument = nullptr;
      __glListSetHook(r, i, h);
    }
    release(gc, r->hookArray);
  }
  // The cached sequences the list belongs to go with it.
  if (r->cacheKeyKind == 1) __glRemoveListGeometryCacheEntry(gc, r->cacheKey);
  // This chain reuses the link type, and the name field holds a cache key rather than a list name.
  for (ListCallLink* k = r->cacheKeys; k; k = k->next) __glRemoveListGeometryCacheEntry(gc, k->name);
  release(gc, r->body);
  freeLinks(gc, &r->cacheKeys);
  release(gc, r);
  return true;
}

// ---- call links ----

ListCallLink* __glAddListLink(GLContext* gc, ListCallLink** head, uint32_t name) {
  // A name is linked once however often the list is called, which is why __glRemoveListLink can
  // stop at its first match.
  for (ListCallLink* l = *head; l; l = l->next)
    if (l->name == name) return l;
  auto* l = static_cast<ListCallLink*>(allocate(gc, sizeof(ListCallLink)));
  if (!l) {
    __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  l->name = name;
  l->next = *head;
  *head = l;
  return l;
}

void __glRemoveListLink(GLContext* gc, ListCallLink** head, uint32_t name) {
  for (ListCallLink** link = head; *link; link = &(*link)->next) {
    if ((*link)->name == name) {
      ListCallLink* l = *link;
      *link = l->next;
      release(gc, l);
      return;
    }
  }
}

void __glLinkCalledList(GLContext* gc, GLNameTable* t, uint32_t caller, uint32_t called) {
  if (!t || caller == 0 || called == 0) return;
  GLNameTableGuard guard(t);
  // If list 5 calls list 9, then 9 enters the calls of 5 and 5 enters the calledBy of 9. Either
  // record is made if needed.
  DisplayListRecord* a = linkRecord(gc, t, caller);
  if (!a || !__glAddListLink(gc, &a->calls, called)) return;
  DisplayListRecord* b = linkRecord(gc, t, called);
  // If the second end cannot be made, the first is taken back, so that no call is known at one end
  // only.
  if (!b || !__glAddListLink(gc, &b->calledBy, caller)) __glRemoveListLink(gc, &a->calls, called);
}

void __glUnlinkListRecord(GLContext* gc, DisplayListRecord* r) {
  while (ListCallLink* l = r->calledBy) {
    r->calledBy = l->next;
    // A list that calls itself is its own partner; its other end is freed by the loop below, so no
    // lookup is needed.
    if (l->name != r->name)
      if (DisplayListRecord* p = __glLookupList(gc, l->name)) __glRemoveListLink(gc, &p->calls, r->name);
    release(gc, l);
  }
  while (ListCallLink* l = r->calls) {
    r->calls = l->next;
    if (l->name != r->name)
      if (DisplayListRecord* p = __glLookupList(gc, l->name)) __glRemoveListLink(gc, &p->calledBy, r->name);
    release(gc, l);
  }
}

// ---- bounds ----

void __glMergeCalledListBounds(GLContext* gc, uint32_t name) {
  DisplayListRecord* r = __glLookupList(gc, name);
  if (!r) return;
  // Only direct calls are read, since a called list's propagated bounds already hold what it
  // gathered from its own. A called name without a record is skipped.
  for (ListCallLink* l = r->calls; l; l = l->next) {
    const DisplayListRecord* c = __glLookupList(gc, l->name);
    if (!c) continue;
    r->transformFlag |= c->transformFlag;
    widen(r->propagatedBounds, c->propagatedBounds);
  }
}

// Every list that calls the named one, directly or through others, within
// the levels the nesting limit leaves, is widened once: a caller reached
// again (lists that call one another) is not walked a second time.
void __glPropagateListBounds(GLContext* gc, uint32_t name) {
  const DisplayListRecord* from = __glLookupList(gc, name);
  if (!from) return;
  // A negative limit becomes 0 before the conversion, where it would otherwise turn into a huge
  // unsigned value.
  const uint32_t limit = uint32_t(std::max(gc->limits.maxListNesting, 0));
  const uint32_t depth = gc->list.listNestingDepth;
  std::vector<uint32_t> visited{name};
  std::vector<uint32_t> level{name};
  // A level of callers is reached at depth + k; the walk stops where the
  // nesting limit would.
  for (uint32_t k = 1; !level.empty() && depth + k < limit; ++k) {
    std::vector<uint32_t> next;
    for (uint32_t n : level) {
      const DisplayListRecord* r = __glLookupList(gc, n);
      if (!r) continue;
      for (const ListCallLink* l = r->calledBy; l; l = l->next) {
        if (contains(visited, l->name)) continue;
        visited.push_back(l->name);
        next.push_back(l->name);
        if (DisplayListRecord* p = __glLookupList(gc, l->name)) {
          // Each caller takes the values of the list it was reached from, which was itself widened
          // one level earlier; that is how bounds travel beyond direct callers.
          p->transformFlag |= r->transformFlag;
          widen(p->propagatedBounds, r->propagatedBounds);
        }
      }
    }
    level.swap(next);
  }
}

// ---- release hooks ----

void __glReleaseListBuffers(GLContext* gc) {
  GLNameTable* t = table(gc);
  if (!t) return;
  GLNameTableGuard guard(t);
  auto visit = [&](void* object) {
    auto* r = static_cast<DisplayListRecord*>(object);
    if (!r || !r->hookArray) return;
    const uint32_t n = __glListHookCount(r);
    for (uint32_t i = 0; i < n; ++i) {
      const ListReleaseHook h = __glListHookAt(r, i);
      // This calls release, not destroy: the records, their hooks and the hook arguments all stay
      // in place, so the lists still exist afterwards.
      if (h.release) h.release(gc, h.argument);
    }
  };
  // Both storage forms of the table have to be walked. Array slots may be null, which visit allows
  // for.
  if (t->objects) {
    for (uint32_t i = 0; i < t->arraySize; ++i) visit(t->objects[i]);
  } else if (t->buckets) {
    for (uint32_t b = 0; b < t->bucketCount; ++b)
      for (GLNameEntry* e = t->buckets[b]; e; e = e->next) visit(e->object);
  }
}
