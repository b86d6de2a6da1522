// Hardware buffers: the hardware side of GL buffer objects, of the screens'
// streaming buffers and of driver-internal buffers. Each owns one linear
// video-memory resource in a resource holder.
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;
struct HwContext;
struct HwResourceRecord;

// Bind flags (low byte of HwBuffer::bindFlags), by the GL binding kind.
inline constexpr uint16_t kHwBufferBindVertex = 0x01;
inline constexpr uint16_t kHwBufferBindIndex = 0x02;
inline constexpr uint16_t kHwBufferBindStreamOut = 0x04;
inline constexpr uint16_t kHwBufferBindConstant = 0x08;
inline constexpr uint16_t kHwBufferBindTexture = 0x10;
inline constexpr uint16_t kHwBufferBindPixelPack = 0x20;
inline constexpr uint16_t kHwBufferBindPixelUnpack = 0x40;
inline constexpr uint16_t kHwBufferBindCopy = 0x80;

inline constexpr uint8_t kHwBufferDynamic = 0x01;  // usageFlags: written often by the CPU

// A texture waiting to copy a level from the buffer.
struct HwBufferPendingSource {
  HwBufferPendingSource* next;
  uint32_t texture;  // GL name
  uint32_t reserved;
};

// A header followed, in one block, by the resource holder and the resource
// record. Before its resource exists a bare header is the creation template
// (holder null).
struct HwBuffer {
  HwResourceRecord* holder;
  uint32_t size;  // bytes of storage
  uint16_t bindFlags;
  uint8_t usageFlags;
  uint8_t contentsChanged;  // the vertex-buffer emission clears it
  uint32_t streamOffset;    // next free byte of a streaming buffer
  uint32_t spaceLeft;       // bytes after streamOffset
  uint32_t streamRestarts;  // a streaming buffer's writes restarted from its start (or anew)
  uint8_t* persistent;      // CPU address of a streaming buffer kept mapped, or null
  int32_t usageClass;       // 1-4
  uint8_t mapped;           // the GL object is mapped
  uint8_t rebind;           // the next binding re-sends the buffer's address
  // Names the storage behind the header: new at creation and whenever the
  // resource is re-created in place, so a binding made before re-sends it.
  uint32_t storageSerial;
  HwBufferPendingSource* pendingSources;

  // The hardware bindings that hold the buffer: bit b per vertex-buffer slot,
  // the index binding, and the bindings counted against the resource's
  // fence record (released with cilMarkResourceUse at zero).
  uint32_t vertexSlotMask;
  uint8_t boundAsIndex;
  uint32_t useCount;
  // Bit n per stage (vertex, geometry, pixel): bound to uniform-buffer slot n.
  uint32_t constantSlotMask[3];
  // A streaming buffer replaced by a larger one while another context still
  // bound it: the next one in its screen slot's list of such buffers.
  HwBuffer* retiredNext;
};

// Lock flags of a map request.
inline constexpr uint32_t kHwLockRead = 0x1;
inline constexpr uint32_t kHwLockWrite = 0x2;
inline constexpr uint32_t kHwLockNoOverwrite = 0x4;
inline constexpr uint32_t kHwLockDiscard = 0x8;
inline constexpr uint32_t kHwLockUnsynchronised = 0x200;

struct HwMapRequest {
  HwBuffer* buffer;
  uint32_t lockFlags;  // 0 maps for reading and writing
  void* pointer;       // filled by the map
};

// A sub-allocation of a streaming buffer: *buffer may be replaced by a
// larger one.
struct HwStreamRequest {
  HwBuffer** buffer;
  uint32_t size;    // bytes
  uint32_t offset;  // result: byte offset in the buffer
  uint8_t* pointer; // result: CPU address of that byte
};

// The streaming buffers of one screen slot: vertex data, index data and an
// optional third.
struct HwScreenStreams {
  HwBuffer* vertex;
  HwBuffer* index;
  HwBuffer* third;
  // Buffers replaced while other contexts of the slot still bound them: kept
  // until no binding holds them, so no context's binding names freed memory.
  HwBuffer* retired;
};

// Creation and destruction.
uint32_t __glQ7ExcCreateBuffer(HwContext* hwc, HwBuffer** buffer);
// A storage serial no buffer of the process had before.
uint32_t __glQ7ExcNewStorageSerial();
void __glQ7ExcDestroyBuffer(HwContext* hwc, HwBuffer** buffer);
// Removes the buffer from every hardware binding of the context.
void __glQ7ExcUnbindBuffer(HwContext* hwc, HwBuffer* buffer);
// Counts one more hardware binding of the buffer, and drops one (recording
// the use with cilMarkResourceUse when the count reaches zero).
void __glQ7ExcCountBufferUse(HwContext* hwc, HwBuffer* buffer);
void __glQ7ExcReleaseBufferUse(HwContext* hwc, HwBuffer* buffer);
// The screen slot's streaming buffers, made on the first make-current on it
// (hwc->screenStreams); 1 when they exist.
uint32_t __glQ7ExcCreateScreenBuffers(GLContext* gc, HwContext* hwc);

// Contents.
uint32_t __glQ7ExcMapBuffer(HwContext* hwc, HwMapRequest* request);
void __glQ7ExcUnmapBuffer(HwContext* hwc, HwMapRequest* request);

// A buffer mapped for the length of a scope (nothing when the buffer is null
// or the map fails). at() and bytesFrom() give what lies from an offset to
// the end of the storage.
class HwScopedMapping {
 public:
  HwScopedMapping(HwContext* hwc, HwBuffer* buffer, uint32_t lockFlags) : hwc_(hwc) {
    request_ = {buffer, lockFlags, nullptr};
    mapped_ = buffer && __glQ7ExcMapBuffer(hwc, &request_) && request_.pointer;
  }
  ~HwScopedMapping() {
    if (mapped_) __glQ7ExcUnmapBuffer(hwc_, &request_);
  }
  HwScopedMapping(const HwScopedMapping&) = delete;
  HwScopedMapping& operator=(const HwScopedMapping&) = delete;

  uint8_t* bytes() const { return mapped_ ? static_cast<uint8_t*>(request_.pointer) : nullptr; }
  const uint8_t* at(uint64_t offset) const {
    return mapped_ && offset <= request_.buffer->size ? bytes() + offset : nullptr;
  }
  size_t bytesFrom(uint64_t offset) const {
    return mapped_ && offset <= request_.buffer->size ? size_t(request_.buffer->size - offset) : 0;
  }

 private:
  HwContext* hwc_;
  HwMapRequest request_{};
  bool mapped_ = false;
};
uint32_t __glQ7ExcStreamBufferAlloc(HwContext* hwc, HwStreamRequest* request);
void __glQ7ExcStreamBufferCommit(HwContext* hwc, HwBuffer** buffer);
