// What the sub-image, copy and read-back commands share: the target tables
// of their forms, the level images they address, the level-mask bits, the
// closing steps after texels changed, and the pixel-buffer step that checks
// a transfer's bytes against the bound buffer before mapping it.
#pragma once

#include <cstdint>

struct GLBufferObject;
struct GLContext;
struct GLTextureImage;
struct GLTextureObject;

namespace texture_transfer {

// The target sets of the command forms.
enum class Form {
  k1D,   // GL_TEXTURE_1D
  k2D,   // 2D, rectangle, 1D array, the cube faces with a cube-map extension
  k3D,   // 3D, 2D array
  kGet,  // the read-backs: every target above and the cube faces always
};

// The active unit's texture for target in a form's target set, and the face
// the target names; false (GL_INVALID_ENUM recorded) for any other target.
bool resolveTarget(GLContext* gc, Form form, uint32_t target, GLTextureObject** texture,
                   uint32_t* face);

// The image record of face and level; null outside the texture's tables.
GLTextureImage* imageAt(GLTextureObject* texture, uint32_t face, int32_t level);

// Level bit of a face's mask: set after the CPU wrote the level's copy,
// cleared after the GPU did.
void setLevelBit(GLTextureObject* texture, uint32_t face, int32_t level);
void clearLevelBit(GLTextureObject* texture, uint32_t face, int32_t level);

// The closing steps of a texel update: mipmap generation when level is the
// base level and the texture generates mipmaps, then the units' image bit
// (no stamp increment).
void finishUpdate(GLContext* gc, GLTextureObject* texture, uint32_t face, int32_t level);

// The dirty box of a region written into level (1D-array rows and 2D-array
// slices are layers).
void widenDirtyBox(GLTextureObject* texture, uint32_t face, int32_t level, int32_t xoffset,
                   int32_t yoffset, int32_t zoffset, int32_t width, int32_t height,
                   int32_t depth);

// Bytes from pixels to the end of the last byte of a client image of these
// sizes under the pack (or unpack) pixel-store state, three-dimensional
// transfers with their image skips and height; -1 when the layout does not
// fit. Resets the context's pixel pipeline, which then holds that side.
int64_t clientExtent(GLContext* gc, bool pack, bool threeD, int32_t width, int32_t height,
                     int32_t depth, uint32_t format, uint32_t type, const void* pixels);

// A mapped pixel buffer, unmapped when the step goes out of scope.
class PixelBufferStep {
 public:
  explicit PixelBufferStep(GLContext* gc) : gc_(gc) {}
  ~PixelBufferStep();
  PixelBufferStep(const PixelBufferStep&) = delete;
  PixelBufferStep& operator=(const PixelBufferStep&) = delete;

  // With a pack (or unpack) buffer bound: checks that bytes at the offset
  // *pixels lie inside it (GL_INVALID_OPERATION otherwise), maps it
  // (GL_OUT_OF_MEMORY when that fails) and turns *pixels into the address.
  // bytes < 0 means the layout did not fit. Without a buffer nothing
  // happens. False when the command must end: after an error, or silently
  // when the bound name has no object.
  bool map(bool pack, int64_t bytes, const void** pixels);
  bool bound() const { return bound_; }
  // Unmaps the buffer now.
  void release();

 private:
  GLContext* gc_;
  GLBufferObject* buffer_ = nullptr;
  bool bound_ = false;
};

// The binding index of the pixel pack and unpack buffers.
inline constexpr int kBindingPack = 2;
inline constexpr int kBindingUnpack = 3;

}  // namespace texture_transfer
