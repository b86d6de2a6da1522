// Stand-in buffer objects: each is a memfd mapped once for its lifetime, so a
// mapping is real CPU memory and a shared descriptor names the same object.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "standin_state.h"

using namespace qmsi;

namespace {

// Makes, shares, maps and frees buffer objects, each known by its record's address, by one or more
// handles, and optionally by a name or a file descriptor. The entry points lock the state's mutex,
// log the call through an Entry, test for an injected failure and bad arguments, and then act; the
// helpers expect that lock to be held. An object has two lifetimes: its kernel allocation, which
// makes its handles valid, and its reference count, which keeps the record and memory. Destroying
// a resource ends the first and gives up one reference; the object is freed when the count reaches
// 0.
constexpr int kError = -22;
// A limit of 1 GiB per object, which also guarantees that the size fits the record's 32-bit field.
constexpr uint64_t kMaxObjectBytes = 1ull << 30;

// Copies the word out because a description is handled as plain bytes, with no promise about
// alignment. The offset is not checked, so the description must be known to be long enough.
uint32_t descWord(const void* desc, uint32_t offset) {
  uint32_t v;
  memcpy(&v, static_cast<const uint8_t*>(desc) + offset, sizeof v);
  return v;
}

// The pointer is looked up but not followed, so an unknown one is refused without touching its
// memory.
bool bufmgrKnown(QmBufMgr* b) { return state().bufmgrs.count(b) != 0; }

// A new object of at least `bytes` bytes with one holder; null when the
// memory cannot be had.
Bo* newObject(uint64_t bytes) {
  if (bytes > kMaxObjectBytes) return nullptr;
  State& s = state();
  // Rounds up to whole 4096-byte pages: 5000 bytes give 8192. Zero bytes give one page, as mmap
  // refuses an empty length. The limit above keeps the addition from overflowing.
  const size_t mapSize = size_t(std::max<uint64_t>((bytes + 4095) & ~uint64_t(4095), 4096));
  const int fd = memfd_create("qm-bo", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  void* p = MAP_FAILED;
  // When either step fails, p keeps MAP_FAILED, so one test below covers all three calls and
  // closes the descriptor.
  if (ftruncate(fd, off_t(mapSize)) == 0 && fstat(fd, &st) == 0)
    p = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  Bo* bo = new Bo;
  bo->memfd = fd;
  bo->memory = static_cast<uint8_t*>(p);
  bo->mapSize = mapSize;
  // Device and inode identify the file behind the descriptor; findByFd compares them, so a
  // duplicate with another number still leads to this object.
  bo->dev = st.st_dev;
  bo->ino = st.st_ino;
  // This reference belongs to whoever had the object made; destroyKernelObject or
  // qm_bo_unreference gives it up.
  bo->refs = 1;
  // Holds the size asked for, not the rounded one in mapSize.
  bo->rec.size = uint32_t(bytes);
  bo->rec.handle = ++s.nextHandle;
  nameHandle(bo, bo->rec.handle);
  s.objects.insert(bo);
  return bo;
}

void freeObject(Bo* bo) {
  State& s = state();
  // An object can have several handles after qmStandinReplaceHandle. All of them must be cleared,
  // or a later lookup would follow a pointer to deleted memory.
  for (uint32_t h : bo->handleNames) s.handles[h] = nullptr;
  s.objects.erase(bo);
  munmap(bo->memory, bo->mapSize);
  close(bo->memfd);
  delete bo;
}

// The kernel allocation of a live object goes away; the record lives on
// while references hold it.
void destroyKernelObject(Bo* bo) {
  // Must come before the reference is dropped, since that can delete the object.
  bo->kernelLive = false;
  dropReference(bo);
}

}  // namespace

namespace qmsi {

// The record is the object's first member, so the object a live record
// belongs to is found by its address in the set, without a walk of it.
static_assert(offsetof(Bo, rec) == 0);
Bo* findObject(const QmBufferObject* p) {
  Bo* candidate = reinterpret_cast<Bo*>(reinterpret_cast<uintptr_t>(p));
  // The address is compared and not followed, so a stale or foreign pointer gives null. An object
  // without its kernel allocation is still found, which lets its remaining holders release it.
  auto it = state().objects.find(candidate);
  return it == state().objects.end() ? nullptr : *it;
}

Bo* findHandle(uint32_t handle) {
  const std::vector<Bo*>& table = state().handles;
  Bo* bo = handle < table.size() ? table[handle] : nullptr;
  // Handles stop working as soon as the kernel allocation is gone, even while references keep the
  // object in the table.
  return bo && bo->kernelLive ? bo : nullptr;
}

void nameHandle(Bo* bo, uint32_t handle) {
  std::vector<Bo*>& table = state().handles;
  // The table is indexed directly by handle, so it grows to reach the new one; gaps are null and
  // read as unknown. The addition is done in size_t so that the largest handle does not wrap to 0.
  if (handle >= table.size()) table.resize(size_t(handle) + 1, nullptr);
  table[handle] = bo;
  bo->handleNames.push_back(handle);
}

Bo* findByFd(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return nullptr;
  // A plain walk over all objects, including those whose kernel allocation is gone; the caller
  // tests kernelLive itself.
  for (Bo* bo : state().objects)
    if (bo->dev == st.st_dev && bo->ino == st.st_ino) return bo;
  return nullptr;
}

void dropReference(Bo* bo) {
  // The object may be gone after this call, so the caller must not touch it again.
  if (--bo->refs <= 0) freeObject(bo);
}

void destroyAllObjects() {
  State& s = state();
  while (!s.objects.empty()) freeObject(*s.objects.begin());
  // The table is emptied after the loop because freeObject writes to it for each handle. The loop
  // ignores reference counts and takes the first object anew each time, as freeing erases it from
  // the set.
  s.handles.clear();
  s.handles.shrink_to_fit();
}

}  // namespace qmsi

extern "C" {

QmBufferObject* qm_bo_alloc(QmBufMgr* bufmgr, QmBoAllocRequest* request) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qm_bo_alloc", {arg(bufmgr), arg(request)}, request, request ? sizeof *request : 0);
  if (e.injectedFailure() || !bufmgrKnown(bufmgr) || !request || !request->width ||
      !request->height) {
    e.ret(kError);
    return nullptr;
  }
  // Four bytes per pixel, rounded up to a multiple of 64: a width of 100 gives 400 bytes and a
  // pitch of 448.
  const uint32_t pitch = (request->width * 4 + 63) & ~63u;
  // The product is formed in 64 bits, so newObject compares the true size with its limit.
  Bo* bo = newObject(uint64_t(pitch) * request->height);
  if (!bo) {
    e.ret(kError);
    return nullptr;
  }
  bo->rec.width = request->width;
  bo->rec.height = request->height;
  bo->rec.pitch = pitch;
  bo->rec.bitsPerPixel = 32;
  bo->rec.alignment = 4096;
  if (request->layoutFlags & 0x2) bo->rec.flags |= QM_BO_FLAG_TILED;
  // The handle is logged as the call's result, while the caller receives the record.
  e.ret(int(bo->rec.handle));
  return &bo->rec;
}

int qm_bo_create_resource(QmBufMgr* bufmgr, uint32_t deviceId, uint32_t count,
                          SvcResourceEntry* entries, const void* privateData, uint32_t privateSize,
                          uint32_t newResource, uint32_t* resourceHandle) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Logged before anything is written back, so the record shows the entries as the caller passed
  // them, with handle 0 for those to be made.
  Entry e("qm_bo_create_resource",
          {arg(bufmgr), deviceId, count, arg(privateData), privateSize, newResource,
           resourceHandle ? *resourceHandle : 0},
          entries, entries ? size_t(count) * sizeof(SvcResourceEntry) : 0);
  // Up to 64 bytes of the private data follow the entries in the same record, as far as the
  // record's limit leaves room.
  if (privateData) e.appendRecord(privateData, std::min<uint32_t>(privateSize, 64));
  if (e.injectedFailure() || !bufmgrKnown(bufmgr) || !s.devices.count(deviceId) ||
      !resourceHandle || (count && !entries))
    return e.ret(kError);
  // When no new resource is asked for, a non-zero handle must name a known one. Handle 0 is
  // allowed: the objects then belong to no resource and can be destroyed by their own handles.
  if (!newResource && *resourceHandle && !s.resources.count(*resourceHandle)) return e.ret(kError);
  // Check every entry before anything is made.
  for (uint32_t i = 0; i < count; ++i) {
    const SvcResourceEntry& en = entries[i];
    // An entry with a handle opens an existing object and needs no description. One without a
    // handle needs a description of exactly QM_DESC_BYTES, which is what makes the fixed offsets
    // read below valid.
    if (en.handle ? !findHandle(en.handle)
                  : (!en.desc || en.descSize != QM_DESC_BYTES ||
                     descWord(en.desc, QM_DESC_SIZE) > kMaxObjectBytes))
      return e.ret(kError);
  }
  uint32_t resource = *resourceHandle;
  if (newResource) {
    resource = ++s.nextResource;
    s.resources.insert(resource);
  }
  for (uint32_t i = 0; i < count; ++i) {
    SvcResourceEntry& en = entries[i];
    if (en.handle) continue;  // opened: it exists already
    Bo* bo = newObject(descWord(en.desc, QM_DESC_SIZE));
    // A result different from kError tells running out of memory apart from a refused argument.
    if (!bo) return e.ret(-12);
    // The fields a shared open copies back into a description.
    QmBufferObject& r = bo->rec;
    r.alignment = descWord(en.desc, QM_DESC_ALIGNMENT);
    r.width = descWord(en.desc, 84);
    r.height = descWord(en.desc, 88);
    r.bitsPerPixel = descWord(en.desc, 104);
    r.layout = descWord(en.desc, 72);
    r.pitch = descWord(en.desc, 92);
    r.word78 = descWord(en.desc, 20);
    r.word60 = descWord(en.desc, 168);
    r.word64 = descWord(en.desc, 172);
    r.compression = descWord(en.desc, 176);
    if (static_cast<const uint8_t*>(en.desc)[60] & 0x80) r.flags |= QM_BO_FLAG_TILED;
    // qm_bo_destroy_resource finds the objects of a resource by this tag. Opened entries are
    // skipped above and keep the tag they had.
    bo->resource = resource;
    // The new handle goes back to the caller through its own entry.
    en.handle = r.handle;
  }
  *resourceHandle = resource;
  return e.ret(0);
}

int qm_bo_destroy_resource(QmBufMgr* bufmgr, uint32_t deviceId, uint32_t count,
                           const uint32_t* handles, uint32_t resourceHandle) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qm_bo_destroy_resource", {arg(bufmgr), deviceId, count, arg(handles), resourceHandle},
          handles, handles ? size_t(count) * sizeof(uint32_t) : 0);
  if (e.injectedFailure() || !bufmgrKnown(bufmgr) || !s.devices.count(deviceId))
    return e.ret(kError);
  // The objects are collected first and destroyed at the end. A bad handle late in the list then
  // refuses the call with nothing destroyed, and the walk over s.objects is not disturbed by
  // objects being erased from it.
  std::vector<Bo*> victims;
  // A resource handle takes precedence: the list of handles is then logged but otherwise ignored.
  if (resourceHandle) {
    if (!s.resources.count(resourceHandle)) return e.ret(kError);
    for (Bo* bo : s.objects)
      if (bo->kernelLive && bo->resource == resourceHandle) victims.push_back(bo);
    s.resources.erase(resourceHandle);
  } else {
    if (count && !handles) return e.ret(kError);
    for (uint32_t i = 0; i < count; ++i) {
      Bo* bo = findHandle(handles[i]);
      // A repeated object is refused, as destroying it twice would drop two references for one
      // allocation. Comparing objects also catches two different handles of the same one.
      if (!bo || std::find(victims.begin(), victims.end(), bo) != victims.end())
        return e.ret(kError);
      victims.push_back(bo);
    }
  }
  for (Bo* bo : victims) destroyKernelObject(bo);
  return e.ret(0);
}

QmBufferObject* qm_bo_create_from_name(QmBufMgr* bufmgr, uint32_t name, uint32_t width,
                                       uint32_t height, uint32_t pitch, uint32_t bitsPerPixel,
                                       uint32_t format, uint32_t tiled) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qm_bo_create_from_name",
          {arg(bufmgr), name, width, height, pitch, bitsPerPixel, format, tiled});
  if (e.injectedFailure() || !bufmgrKnown(bufmgr) || !name) {
    e.ret(kError);
    return nullptr;
  }
  // Matches names given out by qm_bo_get_name. The size and format arguments are just logged; the
  // caller gets the existing record with one more reference, which it has to release.
  for (Bo* bo : s.objects) {
    if (bo->kernelLive && bo->name == name) {
      ++bo->refs;
      return &bo->rec;
    }
  }
  e.ret(kError);
  return nullptr;
}

QmBufferObject* qm_bo_create_from_fd(QmBufMgr* bufmgr, int fd, uint32_t width, uint32_t height,
                                     uint32_t pitch, uint32_t bitsPerPixel, uint32_t format,
                                     uint32_t tiled) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qm_bo_create_from_fd",
          {arg(bufmgr), uint64_t(fd), width, height, pitch, bitsPerPixel, format, tiled});
  if (e.injectedFailure() || !bufmgrKnown(bufmgr) || fd < 0) {
    e.ret(kError);
    return nullptr;
  }
  // Importing a descriptor of a known object gives the same record again, with one more reference.
  if (Bo* bo = findByFd(fd)) {
    if (bo->kernelLive) {
      ++bo->refs;
      return &bo->rec;
    }
  }
  // A buffer the stand-in did not make: an object of its own with the
  // described size, remembered by the descriptor's file.
  struct stat st;
  // The new object has memory of its own; the contents behind the descriptor are not mapped or
  // copied.
  Bo* bo = fstat(fd, &st) == 0 ? newObject(uint64_t(pitch) * height) : nullptr;
  if (!bo) {
    e.ret(kError);
    return nullptr;
  }
  // Replaces the identity of the object's own memfd, so importing the same descriptor again finds
  // this object through findByFd.
  bo->dev = st.st_dev;
  bo->ino = st.st_ino;
  bo->rec.width = width;
  bo->rec.height = height;
  bo->rec.pitch = pitch;
  bo->rec.bitsPerPixel = bitsPerPixel;
  if (tiled) bo->rec.flags |= QM_BO_FLAG_TILED;
  return &bo->rec;
}

QmBufferObject* qm_bo_get_from_handle(QmBufMgr* bufmgr, uint32_t handle) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qm_bo_get_from_handle", {arg(bufmgr), handle});
  Bo* bo = nullptr;
  // Unlike the opens by name and by descriptor, this adds no reference, so the caller has none to
  // give back for it.
  if (!e.injectedFailure() && bufmgrKnown(bufmgr)) bo = findHandle(handle);
  if (!bo) e.ret(kError);
  return bo ? &bo->rec : nullptr;
}

void qm_bo_reference(QmBufferObject* p) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qm_bo_reference", {arg(p)});
  if (Bo* bo = findObject(p))
    ++bo->refs;
  else
    e.ret(kError);
}

void qm_bo_unreference(QmBufferObject* p) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qm_bo_unreference", {arg(p)});
  // A null pointer is logged but counts as success; a pointer to no known object is logged as an
  // error.
  if (Bo* bo = findObject(p))
    dropReference(bo);
  else if (p)
    e.ret(kError);
}

int qm_bo_map(QmBufferObject* p, QmMapRecord* record) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qm_bo_map", {arg(p), arg(record)}, record, record ? sizeof *record : 0);
  Bo* bo = findObject(p);
  if (e.injectedFailure() || !bo || !record || bo->busy) return e.ret(kError);
  // Repeated maps give the same address, because the memory stays mapped from newObject until
  // freeObject.
  record->address = bo->memory;
  // Reports the current handle, which differs from an earlier map's after qmStandinReplaceHandle.
  record->handle = bo->rec.handle;
  ++bo->mapCount;
  return e.ret(0);
}

int qm_bo_unmap(QmBufferObject* p) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qm_bo_unmap", {arg(p)});
  Bo* bo = findObject(p);
  // The count exists to refuse an unmap without a matching map. Unmapping leaves the memory in
  // place, so lowering the count is all there is to do.
  if (e.injectedFailure() || !bo || bo->mapCount == 0) return e.ret(kError);
  --bo->mapCount;
  return e.ret(0);
}

int qm_bo_get_name(QmBufferObject* p, uint32_t* name) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qm_bo_get_name", {arg(p), arg(name)});
  Bo* bo = findObject(p);
  if (e.injectedFailure() || !bo || !name) return e.ret(kError);
  // The name is given on the first request and stays the same for later ones; 0 means the object
  // has none yet.
  if (!bo->name) bo->name = ++s.nextName;
  *name = bo->name;
  return e.ret(0);
}

int qm_bo_get_fd(QmBufferObject* p, int* fd) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qm_bo_get_fd", {arg(p), arg(fd)});
  Bo* bo = findObject(p);
  // The caller receives a duplicate that it has to close itself; closing it does not affect the
  // object, which keeps its own descriptor.
  if (e.injectedFailure() || !bo || !fd) return e.ret(kError);
  *fd = fcntl(bo->memfd, F_DUPFD_CLOEXEC, 0);
  return e.ret(*fd < 0 ? kError : 0);
}

}  // extern "C"
