// Small accessors the device files share: the hardware context of a GL
// context, and blocks from the context's allocation callbacks.
#pragma once

#include <cstddef>
#include <type_traits>

#include "device/hwcontext.h"
#include "gl/context.h"
#include "gl/share_group.h"

namespace hwdev {

inline HwContext* hwOf(GLContext* gc) {
  return gc ? __glDeviceHwContext(gc->deviceTable) : nullptr;
}

// A zeroed block through the context's allocation callback, or null.
inline void* zeroAlloc(HwContext* hwc, size_t count, size_t size) {
  return hwc->head.imports.calloc ? hwc->head.imports.calloc(nullptr, count, size) : nullptr;
}

// Runs fn on the hardware context of gc, then on those of the other
// members of its share group, which name the group's resources in their own
// slots; the caller holds the group's lock (every command does).
// Another member's command stream is its own thread's, which may be waiting
// on it outside the lock: while this thread works on the member's records,
// its device has no command manager, so nothing is written there (what
// would be unbound is forgotten instead; the member's next use rewrites it).
template <typename Fn>
inline void forEachGroupHw(GLContext* gc, Fn&& fn) {
  using F = std::remove_reference_t<Fn>;
  if (HwContext* own = hwOf(gc)) fn(own);
  __glForEachSharingContext(
      gc,
      [](GLContext* member, void* arg) {
        HwContext* other = hwOf(member);
        if (!other) return;
        CommandManager* const stream = other->head.device.commandManager;
        other->head.device.commandManager = nullptr;
        (*static_cast<F*>(arg))(other);
        other->head.device.commandManager = stream;
      },
      &fn);
}

inline void release(HwContext* hwc, void* block) {
  if (block && hwc->head.imports.free) hwc->head.imports.free(nullptr, block);
}

}  // namespace hwdev
