// Object name tables: reserved-name ranges, the direct array and its switch
// to hash buckets, shared references, and the table's own recursive lock.
#include "gl/nametable.h"

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "gl/error.h"
#include "gl/context.h"
#include "gl/imports.h"

namespace {

// Spare entries left above the highest stored name when the array grows.
constexpr uint64_t kGrowSpare = 500;

// Every block of the table comes zero-filled from here. Other methods lean on that: a fresh table
// has no ranges or buckets, a fresh array slot means nothing stored, and a fresh entry has a null
// object.
void* allocZeroed(GLContext* gc, size_t count, size_t size) {
  return __glContextImports(gc)->calloc(gc, count, size);
}

void release(GLContext* gc, void* block) { __glContextImports(gc)->free(gc, block); }

void outOfMemory() { __glSetError(GL_OUT_OF_MEMORY); }

// Ends are computed in 64 bits: a range may reach name 0xFFFFFFFF.
uint64_t rangeEnd(const GLNameRange* r) { return uint64_t(r->first) + r->count; }

// The node is not linked into the table, and a failure raises no GL error. The caller does both,
// so it can still back out.
GLNameRange* newRange(GLContext* gc, uint32_t first, uint32_t count, GLNameRange* next) {
  auto* r = static_cast<GLNameRange*>(allocZeroed(gc, 1, sizeof(GLNameRange)));
  if (!r) return nullptr;
  r->first = first;
  r->count = count;
  r->next = next;
  return r;
}

bool isPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Without buckets this reports nothing found, so it may be called while the table still uses its
// direct array. The mask picks the bucket: with 256 buckets, name 0x103 falls in bucket 3.
GLNameEntry* findEntry(const GLNameTable* t, uint32_t name) {
  if (!t->buckets) return nullptr;
  for (GLNameEntry* e = t->buckets[name & t->bucketMask]; e; e = e->next)
    if (e->name == name) return e;
  return nullptr;
}

// Switches the table to hashing. All entries are allocated before anything is
// linked, so a failure leaves the direct array and the buckets untouched.
bool switchToHashing(GLContext* gc, GLNameTable* t) {
  // Buckets can exist before the switch, because __glAddObjectEntry creates them even while the
  // direct array is in use. This flag limits the undo on failure to buckets allocated here.
  bool newBuckets = false;
  if (!t->buckets) {
    t->buckets = static_cast<GLNameEntry**>(allocZeroed(gc, t->bucketCount, sizeof(GLNameEntry*)));
    if (!t->buckets) return false;
    newBuckets = true;
  }
  // Counts the filled slots that have no entry yet, by the same test the linking loop uses, so
  // that loop takes exactly as many nodes as are allocated.
  uint32_t needed = 0;
  for (uint32_t i = 0; i < t->arraySize; i++)
    if (t->objects[i] && !findEntry(t, i)) needed++;

  GLNameEntry* fresh = nullptr;  // chained through next until linked
  for (uint32_t k = 0; k < needed; k++) {
    auto* e = static_cast<GLNameEntry*>(allocZeroed(gc, 1, sizeof(GLNameEntry)));
    if (!e) {
      while (fresh) {
        GLNameEntry* n = fresh->next;
        release(gc, fresh);
        fresh = n;
      }
      if (newBuckets) {
        release(gc, t->buckets);
        t->buckets = nullptr;
      }
      return false;
    }
    e->next = fresh;
    fresh = e;
  }
  // Nothing from here on can fail. A name that already has an entry keeps it and takes over the
  // object from the array, so no name gets two entries.
  for (uint32_t i = 0; i < t->arraySize; i++) {
    if (!t->objects[i]) continue;
    GLNameEntry* e = findEntry(t, i);
    if (!e) {
      e = fresh;
      fresh = fresh->next;
      GLNameEntry** head = &t->buckets[i & t->bucketMask];
      e->name = i;
      e->next = *head;
      *head = e;
    }
    e->object = t->objects[i];
  }
  // Clearing objects is what puts the table in hashing mode, since lookup, store and delete test
  // that pointer first. It must come after the last slot has been copied.
  release(gc, t->objects);
  t->objects = nullptr;
  t->arraySize = 0;
  return true;
}

}  // namespace

// ---- lock ------------------------------------------------------------------

void __glLockNameTable(const GLNameTable* table) { osRecursiveLock(&table->lock); }

void __glUnlockNameTable(const GLNameTable* table) { osRecursiveUnlock(&table->lock); }

// ---- creation, sharing, freeing -----------------------------------------------

GLNameTable* __glNewNameTable(GLContext* gc, uint32_t arraySize, uint32_t arrayLimit,
                              uint32_t bucketCount, GLDeleteObjectFn deleteObject) {
  // Buckets are chosen with bucketCount - 1 as a mask, which reaches every bucket only for a power
  // of two.
  if (!isPowerOfTwo(bucketCount)) return nullptr;
  // An arrayLimit of 0 asks for a table that hashes from the start, and then arraySize must be 0
  // too. With a limit, the array needs at least one slot and at most arrayLimit.
  if (arraySize > arrayLimit || (arrayLimit != 0 && arraySize == 0)) return nullptr;
  auto* t = static_cast<GLNameTable*>(allocZeroed(gc, 1, sizeof(GLNameTable)));
  if (!t) return nullptr;
  if (arrayLimit != 0) {
    t->objects = static_cast<void**>(allocZeroed(gc, arraySize, sizeof(void*)));
    if (!t->objects) {
      release(gc, t);
      return nullptr;
    }
    t->arraySize = arraySize;
  }
  t->refCount = 1;
  t->arrayLimit = arrayLimit;
  t->bucketCount = bucketCount;
  t->bucketMask = bucketCount - 1;
  t->deleteObject = deleteObject;
  pthread_mutex_init(&t->lock.mutex, nullptr);
  return t;
}

GLNameTable* __glNewNameTableOfKind(GLContext* gc, GLNameKind kind, GLDeleteObjectFn deleteObject) {
  if (kind >= kGLNameKindCount) return nullptr;
  const GLNameTableSizes& s = __glNameTableSizes[kind];
  return __glNewNameTable(gc, s.arraySize, s.arrayLimit, s.bucketCount, deleteObject);
}

// Returns the same table with one more reference, which a call of __glFreeNameTable must balance.
GLNameTable* __glReferenceNameTable(GLContext*, GLNameTable* table) {
  if (!table) return nullptr;
  GLNameTableGuard guard(table);
  table->refCount++;
  return table;
}

// Drops one reference; the last one tears the table down. The lock is held throughout, and because
// it is recursive the delete callbacks can call back into the table.
void __glFreeNameTable(GLContext* gc, GLNameTable* table) {
  if (!table) return;
  __glLockNameTable(table);
  if (table->refCount > 1) {
    table->refCount--;
    __glUnlockNameTable(table);
    return;
  }
  table->refCount = 0;
  // The ranges go before any callback runs, so a callback that releases its name finds an empty
  // list and changes nothing.
  while (GLNameRange* r = table->ranges) {
    table->ranges = r->next;
    release(gc, r);
  }
  // Callbacks may look up or drop other names of the table while it goes, so
  // every slot and bucket head is read afresh.
  if (table->objects) {
    for (uint32_t i = 0; i < table->arraySize; i++) {
      void* object = table->objects[i];
      // The callback's result is not looked at here, unlike in __glDeleteNamedObject: the slot
      // goes with the table either way.
      if (object && table->deleteObject) table->deleteObject(gc, object);
    }
    release(gc, table->objects);
    table->objects = nullptr;
    table->arraySize = 0;
  }
  // Not an alternative to the array branch: a table can hold both an array and buckets.
  if (table->buckets) {
    for (uint32_t b = 0; b < table->bucketCount; b++) {
      while (GLNameEntry* e = table->buckets[b]) {
        // The entry is unlinked before its callback, so a nested lookup or delete of the same name
        // cannot reach it and free it a second time.
        table->buckets[b] = e->next;
        if (table->deleteObject) table->deleteObject(gc, e->object);
        // The entry goes with the table even when its object stays alive.
        release(gc, e);
      }
    }
    release(gc, table->buckets);
    table->buckets = nullptr;
  }
  // The mutex has to be unlocked before it is destroyed, and the memory that holds it is released
  // last.
  __glUnlockNameTable(table);
  pthread_mutex_destroy(&table->lock.mutex);
  release(gc, table);
}

// ---- reserved names ----------------------------------------------------------

uint32_t __glReserveNames(GLContext* gc, GLNameTable* table, uint32_t n) {
  // Zero doubles as the failure result, as name 0 is never handed out.
  if (n == 0) return 0;
  GLNameTableGuard guard(table);
  GLNameRange* first = table->ranges;
  // Ranges are kept ascending, disjoint and never touching, and the first free gap that is large
  // enough wins. Names 1 to first->first - 1 are free below the first range. With that range at 5,
  // n = 4 extends it down to 1, while n = 3 makes a new range 1-3 and leaves 4 free.
  if (!first || first->first > n) {
    if (first && uint64_t(first->first) == uint64_t(n) + 1) {
      first->first = 1;
      first->count += n;
      return 1;
    }
    GLNameRange* r = newRange(gc, 1, n, first);
    if (!r) {
      outOfMemory();
      return 0;
    }
    table->ranges = r;
    return 1;
  }
  // Tries the gap behind each range. With ranges 1-3 and 6-9 and n = 2, e is 4 and end is 6, which
  // meets the next range: both become 1-9 and 4 is returned.
  for (GLNameRange* r = first; r; r = r->next) {
    const uint64_t e = rangeEnd(r);
    const uint64_t end = e + n;
    // The names would run past 0xFFFFFFFF. Later ranges start higher still, so the search can
    // stop. No GL error is raised for this.
    if (end > (uint64_t(1) << 32)) return 0;
    GLNameRange* next = r->next;
    if (!next || end < next->first) {
      r->count += n;
      return uint32_t(e);
    }
    if (end == next->first) {
      r->count += n + next->count;
      r->next = next->next;
      release(gc, next);
      return uint32_t(e);
    }
  }
  return 0;
}

bool __glIsNameUsed(GLContext*, const GLNameTable* table, uint32_t name) {
  // Name 0 counts as used so that nobody takes it for a free name; __glIsObject therefore rules it
  // out itself.
  if (name == 0) return true;
  GLNameTableGuard guard(table);
  for (GLNameRange* r = table->ranges; r; r = r->next) {
    // The ranges ascend, so no later one can hold the name.
    if (r->first > name) return false;
    if (name < rangeEnd(r)) return true;
  }
  return false;
}

// Also succeeds when the name was already reserved; false means that no node could be allocated.
bool __glMarkNameUsed(GLContext* gc, GLNameTable* table, uint32_t name) {
  if (name == 0) return true;
  GLNameTableGuard guard(table);
  GLNameRange* head = table->ranges;
  // At least one free name lies between this name and the first range, so it needs a range of its
  // own. A name directly below the first range falls through and extends it.
  if (!head || uint64_t(name) + 1 < head->first) {
    GLNameRange* r = newRange(gc, name, 1, head);
    if (!r) {
      outOfMemory();
      return false;
    }
    table->ranges = r;
    return true;
  }
  // The walk ends at the range that holds the name, touches it, or is the last one before it. It
  // stops at a range ending just below the name even if the next begins just above, so the merge
  // further down sees both. With 1-3 and 5-8, marking 4 stops at 1-3 and yields 1-8.
  GLNameRange* r = head;
  while (name > rangeEnd(r) && r->next && r->next->first <= uint64_t(name) + 1) r = r->next;
  if (name >= r->first && name < rangeEnd(r)) return true;
  // No merge with an earlier range is needed: had one ended right below the name, the walk would
  // have stopped there.
  if (uint64_t(name) + 1 == r->first) {
    r->first = name;
    r->count++;
    return true;
  }
  if (name == rangeEnd(r)) {
    r->count++;
    GLNameRange* next = r->next;
    if (next && next->first == uint64_t(name) + 1) {
      r->count += next->count;
      r->next = next->next;
      release(gc, next);
    }
    return true;
  }
  // Free names lie on both sides, so a new node goes between r and its successor, which keeps the
  // order.
  GLNameRange* added = newRange(gc, name, 1, r->next);
  if (!added) {
    outOfMemory();
    return false;
  }
  r->next = added;
  return true;
}

// Names in the span that are not reserved are passed over, so releasing a free name succeeds.
// Stored objects are not touched.
bool __glReleaseNames(GLContext* gc, GLNameTable* table, uint32_t first, int32_t n) {
  if (n <= 0) return true;
  GLNameTableGuard guard(table);
  const uint64_t end = uint64_t(first) + uint32_t(n);

  // A release strictly inside one range splits it: take that node first, so a
  // failed allocation changes nothing.
  GLNameRange* split = nullptr;
  for (GLNameRange* r = table->ranges; r && r->first < end; r = r->next) {
    if (r->first < first && rangeEnd(r) > end) {
      // Releasing 4-6 from range 1-10 gives end = 7 and rangeEnd = 11, so the split node starts at
      // 7 with count 4 and the old range is later cut to count 3.
      split = newRange(gc, uint32_t(end), uint32_t(rangeEnd(r) - end), nullptr);
      if (!split) {
        outOfMemory();
        return false;
      }
      // Ranges do not overlap, so at most one can enclose the whole span.
      break;
    }
  }

  // link is the pointer that leads to r, so the head and inner nodes are unlinked the same way.
  // After a removal it stays put, as it already leads to the next range.
  GLNameRange** link = &table->ranges;
  while (GLNameRange* r = *link) {
    if (r->first >= end) break;
    const uint64_t rEnd = rangeEnd(r);
    if (rEnd <= first) {
      link = &r->next;
      continue;
    }
    if (r->first >= first && rEnd <= end) {
      *link = r->next;
      release(gc, r);
      continue;
    }
    // This is the range the first loop found, with the lock held since then, so split is set.
    if (r->first < first && rEnd > end) {
      r->count = first - r->first;
      split->next = r->next;
      r->next = split;
      break;
    }
    // Releasing 4-8 cuts range 1-5 to count 3. Releasing 3-6 from range 5-9 gives end = 7 and rEnd
    // = 10, so the range becomes 7-9.
    if (r->first < first) {
      r->count = first - r->first;  // the release covers its tail
    } else {
      r->count = uint32_t(rEnd - end);  // the release covers its head
      r->first = uint32_t(end);
    }
    link = &r->next;
  }
  return true;
}

// ---- objects -------------------------------------------------------------------

bool __glNameTableGrow(GLContext* gc, GLNameTable* table, uint32_t needed) {
  // needed is a slot count, the highest name plus one. A table that already hashes has nothing to
  // grow and reports success.
  GLNameTableGuard guard(table);
  if (!table->objects || table->arraySize >= needed) return true;
  // A count equal to arrayLimit already leads to hashing. Below it the size is needed + 500,
  // capped at the limit: with a limit of 1600, needed = 1200 gives 1600 slots.
  if (needed < table->arrayLimit) {
    const uint64_t size = std::min<uint64_t>(uint64_t(needed) + kGrowSpare, table->arrayLimit);
    auto* grown = static_cast<void**>(allocZeroed(gc, size, sizeof(void*)));
    if (!grown) {
      outOfMemory();
      return false;
    }
    memcpy(grown, table->objects, size_t(table->arraySize) * sizeof(void*));
    release(gc, table->objects);
    table->objects = grown;
    table->arraySize = uint32_t(size);
    return true;
  }
  if (!switchToHashing(gc, table)) {
    outOfMemory();
    return false;
  }
  return true;
}

// Finds or adds the bucket entry of a name and leaves the object for the caller to fill in. An
// existing entry comes back with its object intact.
GLNameEntry* __glAddObjectEntry(GLContext* gc, GLNameTable* table, uint32_t name) {
  GLNameTableGuard guard(table);
  bool newBuckets = false;
  if (!table->buckets) {
    table->buckets =
        static_cast<GLNameEntry**>(allocZeroed(gc, table->bucketCount, sizeof(GLNameEntry*)));
    if (!table->buckets) {
      outOfMemory();
      return nullptr;
    }
    newBuckets = true;
  }
  if (GLNameEntry* e = findEntry(table, name)) return e;
  auto* e = static_cast<GLNameEntry*>(allocZeroed(gc, 1, sizeof(GLNameEntry)));
  if (!e) {
    // Takes back the bucket array only if this call made it, so a failed call leaves the table as
    // it was.
    if (newBuckets) {
      release(gc, table->buckets);
      table->buckets = nullptr;
    }
    outOfMemory();
    return nullptr;
  }
  GLNameEntry** head = &table->buckets[name & table->bucketMask];
  e->name = name;
  e->object = nullptr;
  e->next = *head;
  *head = e;
  return e;
}

// Returns the address of the pointer that leads to the entry, so a caller can unlink it without
// walking the chain again. The address holds only until the chain changes, so the caller should
// keep the table locked while using it. The direct array is not consulted.
GLNameEntry** __glLookupObjectLink(GLContext*, GLNameTable* table, uint32_t name) {
  GLNameTableGuard guard(table);
  if (!table->buckets) return nullptr;
  for (GLNameEntry** link = &table->buckets[name & table->bucketMask]; *link; link = &(*link)->next)
    if ((*link)->name == name) return link;
  return nullptr;
}

// A name is an object only when it is both reserved and has a pointer stored; a name fresh from
// __glGenObjectNames is not one yet.
bool __glIsObject(GLContext* gc, const GLNameTable* table, uint32_t name) {
  if (name == 0) return false;
  GLNameTableGuard guard(table);
  if (!__glIsNameUsed(gc, table, name)) return false;
  return __glLookupObject(gc, table, name) != nullptr;
}

void* __glLookupObject(GLContext*, const GLNameTable* table, uint32_t name) {
  GLNameTableGuard guard(table);
  // While the array exists it alone decides, and bucket entries are not searched.
  if (table->objects) return name < table->arraySize ? table->objects[name] : nullptr;
  GLNameEntry* e = findEntry(table, name);
  return e ? e->object : nullptr;
}

// Stores the pointer without reserving the name, and replaces an earlier pointer without running
// the delete callback on it.
bool __glStoreObject(GLContext* gc, GLNameTable* table, uint32_t name, void* object) {
  if (name == 0) return false;
  GLNameTableGuard guard(table);
  if (table->objects) {
    if (name < table->arraySize) {
      table->objects[name] = object;
      return true;
    }
    // Adding one to 0xFFFFFFFF would wrap to 0 and look as if it fitted the array.
    const uint32_t needed = name == 0xFFFFFFFFu ? name : name + 1;
    if (needed < table->arrayLimit) {
      // As needed is below the limit, this can enlarge the array but not switch to hashing, so
      // objects is still valid afterwards.
      if (!__glNameTableGrow(gc, table, needed)) return false;
      table->objects[name] = object;
      return true;
    }
    // The name switches the table to hashing. Its own entry is allocated
    // first, so a failure at either step leaves the direct array in place.
    GLNameEntry* spare = nullptr;
    if (!findEntry(table, name)) {
      spare = static_cast<GLNameEntry*>(allocZeroed(gc, 1, sizeof(GLNameEntry)));
      if (!spare) {
        outOfMemory();
        return false;
      }
    }
    if (!switchToHashing(gc, table)) {
      if (spare) release(gc, spare);
      outOfMemory();
      return false;
    }
    // The name lies beyond the array, so the switch made no entry for it: one is found here only
    // if it existed before, and otherwise spare is in hand.
    GLNameEntry* e = findEntry(table, name);
    if (!e) {
      e = spare;
      spare = nullptr;
      GLNameEntry** head = &table->buckets[name & table->bucketMask];
      e->name = name;
      e->next = *head;
      *head = e;
    }
    if (spare) release(gc, spare);
    e->object = object;
    return true;
  }
  GLNameEntry* e = __glAddObjectEntry(gc, table, name);
  if (!e) return false;
  e->object = object;
  return true;
}

// The name is released first, so a failure there leaves the object alone. If the callback then
// returns false, the pointer stays stored: __glLookupObject still finds it, while __glIsObject
// says no.
bool __glDeleteNamedObject(GLContext* gc, GLNameTable* table, uint32_t name) {
  GLNameTableGuard guard(table);
  if (!__glReleaseNames(gc, table, name, 1)) return false;
  if (table->objects) {
    if (name >= table->arraySize || !table->objects[name]) return true;
    if (table->deleteObject && !table->deleteObject(gc, table->objects[name])) return false;
    table->objects[name] = nullptr;
    return true;
  }
  GLNameEntry** link = __glLookupObjectLink(gc, table, name);
  if (!link) return true;
  GLNameEntry* e = *link;
  if (e->object && table->deleteObject && !table->deleteObject(gc, e->object)) return false;
  *link = e->next;
  release(gc, e);
  return true;
}

// Reserves n consecutive names under a single hold of the lock. On failure, or for n = 0, it
// returns 0 and leaves names unwritten.
uint32_t __glGenObjectNames(GLContext* gc, GLNameTable* table, uint32_t n, uint32_t* names) {
  GLNameTableGuard guard(table);
  const uint32_t first = __glReserveNames(gc, table, n);
  if (!first) return 0;
  for (uint32_t i = 0; i < n; ++i) names[i] = first + i;
  if (table->objects) {
    const uint64_t end = uint64_t(first) + n;
    // Makes room ahead of the stores: names 1-10 give end = 11, slots 0 to 10. The result is not
    // used, as the names stay reserved either way and __glStoreObject makes room itself if needed.
    __glNameTableGrow(gc, table, end > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(end));
  }
  return first;
}

// Releases the name only when no object is stored under it. With an object, destroy decides
// whether the pointer goes, and this method leaves the reservation as it is.
void __glDeleteObjectByName(GLContext* gc, GLNameTable* table, uint32_t name, GLDeleteObjectFn destroy) {
  GLNameTableGuard guard(table);
  if (table->objects) {
    if (name >= table->arraySize || !table->objects[name]) {
      __glReleaseNames(gc, table, name, 1);
      return;
    }
    if (destroy(gc, table->objects[name])) table->objects[name] = nullptr;
    return;
  }
  GLNameEntry** link = __glLookupObjectLink(gc, table, name);
  GLNameEntry* entry = link ? *link : nullptr;
  if (!entry || !entry->object) {
    __glReleaseNames(gc, table, name, 1);
    if (!entry) return;
  }
  // An entry without an object needs no destroy call and is removed at once. If destroy returns
  // false, the entry stays linked.
  if (!entry->object || destroy(gc, entry->object)) {
    // The callback may have dropped other names of the bucket, the entry in
    // front of this one among them, so its link is looked up again.
    link = __glLookupObjectLink(gc, table, name);
    if (link && *link == entry) *link = entry->next;
    release(gc, entry);
  }
}
