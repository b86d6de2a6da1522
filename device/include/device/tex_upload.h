// Texture uploads and read-backs: level content moved between the GL side's
// CPU copies and a texture's storage through staging resources.
#pragma once

#include <cstdint>

struct GLContext;
struct GLTextureObject;
struct GLTextureImage;
struct HwContext;
struct CilResource;
struct HwTexRect;
struct HwTexBox;

// Every non-resident level of every face, or of a 3D texture's face 0, in
// one batch; the resident bits are set and the CPU copies released. False
// when the staging resource cannot be made or a level could not be copied
// (that level stays non-resident and keeps its copy).
bool __glQ7ExcUploadPendingLevels(GLContext* gc, HwContext* hwc, GLTextureObject* texture);
bool __glQ7ExcUploadPendingVolumeLevels(GLContext* gc, HwContext* hwc, GLTextureObject* texture);
// One level of a face (of a 3D texture's face 0): the box of its CPU copy,
// or the content its level record remembers in an unpack buffer, into the
// storage. The caller sets the resident bit and releases the copy.
bool __glQ7ExcFlushStagedLevel(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                               const HwTexBox* box, uint32_t face, uint32_t level);
bool __glQ7ExcFlushStagedVolume(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                const HwTexBox* box, uint32_t level);
// The box of a face's level (of a 3D level) from the storage into its CPU
// copy, which must exist.
bool __glQ7ExcReadBackLevelFace(HwContext* hwc, GLTextureObject* texture, const HwTexBox* box,
                                uint32_t face, uint32_t level);
bool __glQ7ExcReadBackVolume(HwContext* hwc, GLTextureObject* texture, const HwTexBox* box,
                             uint32_t level);
// Where a CPU copy's rows and slices lie: row pitch and slice pitch in
// bytes, from the format row's bits per texel (per 4 x 4 block when
// compressed).
struct HwTexPitches {
  uint32_t row, slice;
};
HwTexPitches __glQ7ExcCpuCopyPitches(const GLTextureImage* image);
// One application's upload of its RGBA images: the runs of rows of the
// first level's CPU copy with a pixel of non-zero alpha, through the
// storage's linear shadow twin (made, and the texture cleared, on first
// use); a run that reaches the last row is uploaded like the others. The
// number of runs; with none the texture is cleared and the result is 0.
uint32_t __glQ7ExcUploadVisibleRows(GLContext* gc, HwContext* hwc, GLTextureObject* texture);
// One run of rows (x, first row, width, row count) for every face and level
// from the first-level index to the effective max level, clipped to each
// level, until an image without a CPU copy: the rows into the shadow (the
// first sub-resource at the mapped address and pitch the caller gives) and
// blitted into the storage; with `clearFirst` the texture is cleared before
// the first blit. The levels copied are resident afterwards.
void __glQ7ExcUploadRowRun(GLContext* gc, GLTextureObject* texture, int32_t x, int32_t firstRow,
                           int32_t width, int32_t rowCount, uint8_t clearFirst,
                           uint8_t* mappedShadow, uint32_t shadowPitch);
// Clears every face's levels from the first-level index to the effective
// max level to zero and marks them resident.
void __glQ7ExcClearTextureLevels(GLContext* gc, GLTextureObject* texture);
// Whether a row of 4-byte pixels, alpha in the fourth byte, shows: the
// middle pixel's alpha, and while *fullCheck is set (it is cleared) also the
// first 100 and the last 200 pixels, never more than the row has.
bool __glQ7ExcRowHasAlpha(const uint8_t* middle, const uint8_t* rowStart, const uint8_t* last,
                          uint8_t* fullCheck);

// The buffer-to-surface draw of the pixel-buffer programs: the rectangle of
// a buffer's pixels, from the byte offset on, in the GL format and type,
// into a sub-resource of a surface.
struct HwBufferToSurfaceRequest {
  CilResource* source;
  CilResource* dest;
  const HwTexRect* rect;
  uint64_t offset;
  uint32_t subresource;
  uint32_t format, type;
};
bool __glQ7ExcCopyBufferToSurface(GLContext* gc, HwContext* hwc,
                                  const HwBufferToSurfaceRequest* request);
