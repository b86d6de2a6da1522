// The pixel pipeline record: its lifetime, reset, pixel-store loading, side
// set-ups, the address arithmetic of both sides, the read-rectangle clip and
// the row pieces that keep every span pass inside the record's buffers.
#include "pixel/pixel_pipeline.h"

#include <cmath>
#include <cstring>

#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/error.h"
#include "gl/texture_image.h"
#include "checked_size.h"
#include "pixel/tex_format.h"

namespace {

using pixel_size::mul;
using pixel_size::add;

// The window-system framebuffer is read (no framebuffer object is bound for
// reading).
bool readsWindowSystem(const GLContext* gc) {
  // Either no framebuffer object at all or one named 0 counts as the window system's own.
  return !gc->readFramebuffer || gc->readFramebuffer->name == 0;
}

// A float position as an integer, clamped to the 32-bit range.
int64_t toInt(float v) {
  // NaN is the only value that differs from itself; it becomes 0, because converting it to an
  // integer is undefined.
  if (!(v == v)) return 0;
  // The constant rounds to 2147483648.0f, so the largest float that gets past this test is
  // 2147483520 and the result still fits 32 bits.
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int64_t>(v);
}

// One side's fields gathered in a common shape, so that source and destination share
// computeAddressing. __glPixelInitSource and __glPixelInitDest fill it by position: a change to
// the field order here must be made in both.
struct SideLayout {
  uint32_t format, type;
  uint64_t address;
  int32_t swapBytes;
  int32_t skipPixels, skipRows, skipImages;
  int32_t rowLength, imageHeight;
  int32_t alignment;
};

// The derived addressing of one side (the source rules, or with dest the
// destination rules). 0 when a value is negative or a product or the extent
// does not fit.
int32_t computeAddressing(const GLPixelPipeline* pipe, const SideLayout& s, bool dest,
                          GLPixelAddressing* out) {
  *out = GLPixelAddressing{};
  // g counts the components of a pixel and e the bytes of an element; every size below is built
  // from these two.
  const int32_t g = __glPixelComponents(s.format, s.type);
  const int32_t e = __glPixelTypeSize(s.type);
  const bool bitmap = s.type == GL_BITMAP;
  const bool block = __glIsBlockPixelType(s.type);
  // The result was cleared above, so each refusal leaves zeroed addressing behind, not values of
  // an earlier set-up.
  if (pipe->width < 0 || pipe->height < 0 || pipe->depth < 0 || s.skipPixels < 0 ||
      s.skipRows < 0 || s.skipImages < 0 || s.rowLength < 0 || s.imageHeight < 0)
    return 0;

  // Widened to 64 bits before any arithmetic, so that rounding up a value near INT32_MAX cannot
  // overflow.
  int64_t length = s.rowLength, imageHeight = s.imageHeight;
  int64_t skipPixels = s.skipPixels, skipRows = s.skipRows;
  int64_t width = pipe->width, height = pipe->height;
  // Block types are counted in blocks of 4 by 4 pixels, rounded up: a width of 10 becomes (10 + 3)
  // / 4 = 3 blocks, and a height of 4 becomes 1.
  if (block) {
    length = (length + 3) / 4;
    imageHeight = (imageHeight + 3) / 4;
    width = (width + 3) / 4;
    height = (height + 3) / 4;
    if (dest) {
      skipPixels = (skipPixels + 3) / 4;
      skipRows = (skipRows + 3) / 4;
    }
  }

  bool ok = true;
  // Bytes from one row to the next, before alignment. Bitmap rows are bits rounded up to whole
  // bytes: 10 one-component pixels take (10 + 7) / 8 = 2 bytes.
  int64_t r = bitmap ? (mul(length, g, ok) + 7) / 8 : mul(mul(length, g, ok), e, ok);
  const int64_t a = s.alignment > 1 ? s.alignment : 1;
  // Pads the stride up to the alignment: 5 pixels of three one-byte components are 15 bytes, which
  // alignment 4 turns into 16.
  if (r % a) r = add(r, a - r % a, ok);
  // The image stride counts only where images are stepped or skipped.
  bool imageOk = true;
  const int64_t imageStride = mul(imageHeight, r, imageOk);
  // With a single image and no skipped ones the image stride is only multiplied by zero below, so
  // its overflow must not fail the transfer.
  if (!bitmap && (pipe->depth > 1 || s.skipImages > 0)) ok = ok && imageOk;
  const int64_t pixelSize = int64_t(g) * e;

  int64_t start, lastRowBytes;
  int32_t bitOffset = 0;
  int64_t images = pipe->depth;
  if (bitmap) {
    // Bitmaps are one image, bit-addressed: skip images does not apply.
    start = add(mul(skipRows, r, ok), mul(skipPixels, g, ok) / 8, ok);
    // The part of the skip that is no whole byte. Skipping 13 one-component pixels starts 1 byte
    // in at bit 5; a row 10 wide then covers (10 + 5 + 7) / 8 = 2 bytes.
    bitOffset = int32_t(mul(skipPixels, g, ok) % 8);
    lastRowBytes = (add(mul(width, g, ok), bitOffset, ok) + 7) / 8;
    images = images > 0 ? 1 : 0;
  } else {
    start = add(add(mul(skipPixels, pixelSize, ok), mul(s.skipImages, imageStride, ok), ok),
                mul(skipRows, r, ok), ok);
    lastRowBytes = mul(width, pixelSize, ok);
  }
  // Bytes from the side's address to the end of the last row touched, without that row's padding:
  // two 15-byte rows at stride 16 give 16 + 15 = 31. With an empty size it is just the skipped
  // part.
  int64_t extent = start;
  if (images > 0 && height > 0 && width > 0)
    extent = add(add(add(start, mul(images - 1, imageStride, ok), ok), mul(height - 1, r, ok), ok),
                 lastRowBytes, ok);
  // The checked arithmetic collects its failures in ok, so this one test covers every product and
  // sum above, before any result is stored.
  if (!ok || !pixel_size::fitsAt(s.address, extent)) return 0;

  // A zero address keeps the row null even when the skips are not zero. The extent is still valid,
  // which __glPixelClientExtent relies on.
  out->row = s.address ? reinterpret_cast<uint8_t*>(uintptr_t(s.address + uint64_t(start)))
                       : nullptr;
  out->rowStride = r;
  out->imageStride = imageStride;
  out->extent = extent;
  out->pixelSize = int32_t(pixelSize);
  out->components = g;
  out->elementSize = e;
  out->bitOffset = bitOffset;
  // A bitmap is native only when it starts on a byte boundary, so a skip of 8 qualifies and 13
  // does not. Byte swapping rules out a bitmap source with elements over one byte, but not a
  // bitmap destination.
  if (bitmap)
    out->native = s.skipPixels % 8 == 0 && (dest || s.swapBytes == 0 || e <= 1);
  else
    out->native = s.swapBytes == 0 || e <= 1;
  return 1;
}

// An internal image as destination with the given layout.
int32_t setInternalDest(GLContext* gc, GLPixelPipeline* pipe, uint32_t format, uint32_t type,
                        void* address, int32_t rowLength, int32_t imageHeight,
                        int32_t skipPixels, int32_t skipRows, int32_t skipImages) {
  // The size is not a parameter: width, height and depth must already be in the record, since the
  // addressing at the end is computed from them.
  pipe->destFormat = format;
  pipe->destType = type;
  pipe->destAddress = reinterpret_cast<uintptr_t>(address);
  pipe->destRowLength = rowLength;
  pipe->destImageHeight = imageHeight;
  pipe->destSkipPixels = skipPixels;
  pipe->destSkipRows = skipRows;
  pipe->destSkipImages = skipImages;
  pipe->destSwapBytes = 0;
  pipe->destLsbFirst = 1;
  // Aligning to the element size adds no padding to rows that are not bitmaps, as their length is
  // already a multiple of it.
  pipe->destAlignment = __glPixelTypeSize(type);
  return __glPixelInitDest(gc, pipe);
}

// Loads one side's pixel-store state. Skip images and image height belong
// to three-dimensional transfers only: any other transfer is one image of
// the given height, wherever the state points.
void loadStore(const GLContext* gc, const GLPixelStoreState& state, bool threeD, int32_t width,
               int32_t height, int32_t* alignment, int32_t* swapBytes, int32_t* lsbFirst, int32_t* skipPixels,
               int32_t* skipRows, int32_t* skipImages, int32_t* rowLength,
               int32_t* imageHeight) {
  if (gc->list.listExecuting) {
    // A list holds its images packed: the default layout, whatever is set.
    *alignment = 1;
    *swapBytes = *lsbFirst = 0;
    *skipPixels = *skipRows = *skipImages = 0;
    *rowLength = width;
    *imageHeight = height;
    return;
  }
  *alignment = state.alignment;
  *swapBytes = state.swapBytes;
  *lsbFirst = state.lsbFirst;
  *skipPixels = state.skipPixels;
  *skipRows = state.skipRows;
  *skipImages = threeD ? state.skipImages : 0;
  *rowLength = state.rowLength > 0 ? state.rowLength : width;
  *imageHeight = threeD && state.imageHeight > 0 ? state.imageHeight : height;
}

// The target code of a texture image transfer: the target index + 1, but 2
// for cube maps and the array targets, whose images are two-dimensional.
uint32_t targetCodeOf(const GLTextureObject* texture) {
  // Without a texture object the image is treated as two-dimensional.
  if (!texture) return 2;
  switch (texture->targetIndex) {
    case 3:  // cube map
    case 5:  // 1D array
    case 6:  // 2D array
      return 2;
    default:
      // Index 0 gives 1 and index 2 gives 3.
      return texture->targetIndex + 1;
  }
}

// The stored layout of a texture image: stored height, and the border
// around the texels (columns, and rows when the rows carry one).
struct StoredLayout {
  // The stored sizes include the border, and each border is its thickness on one side only.
  int32_t storedWidth, storedHeight;
  int32_t columnBorder, rowBorder, imageBorder;
};

// Works the border out from the difference between stored and visible size: a width of 64 stored
// as 66 has a border of 1 on each side.
StoredLayout storedLayoutOf(const GLTextureObject* texture, const GLTextureImage* image) {
  StoredLayout l{};
  l.storedWidth = image->storedWidth > image->width ? image->storedWidth : image->width;
  l.columnBorder = (l.storedWidth - image->width) / 2;
  l.storedHeight = image->height;
  // The slice size divided by the stored width gives the rows really stored: 4356 / 66 = 66 rows
  // for a height of 64, so the row border is 1. The width test prevents a division by zero. If the
  // quotient is no larger than the height, the rows carry no border.
  if (l.storedWidth > 0 && image->sliceSize / l.storedWidth > image->height)
    l.storedHeight = image->sliceSize / l.storedWidth;
  l.rowBorder = (l.storedHeight - image->height) / 2;
  // Only target index 2 has a border in depth, and it is taken to be as thick as the column
  // border.
  l.imageBorder = texture && texture->targetIndex == 2 ? l.columnBorder : 0;
  return l;
}

// Reads image->format without a test, so callers must have ruled out a null image and a null
// format first.
void setLayoutWords(GLPixelPipeline* pipe, const GLTextureObject* texture,
                    const GLTextureImage* image) {
  pipe->layoutFormat = image->format->glFormat;
  pipe->layoutType = image->format->glType;
  pipe->layoutElementBytes = image->format->elementBytes;
  pipe->internalFormat = image->baseInternalFormat;
  pipe->targetCode = targetCodeOf(texture);
}

}  // namespace

int32_t __glAllocPixelPipeline(GLContext* gc) {
  // A second call keeps the existing record, so callers may ask for it before each use.
  if (gc->pixelPipeline) return 1;
  auto* pipe = static_cast<GLPixelPipeline*>(gc->imports.malloc(gc, sizeof(GLPixelPipeline)));
  if (!pipe) {
    __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
    return 0;
  }
  // The allocated memory holds arbitrary bytes, so the record is reset before the context can
  // reach it.
  __glPixelResetPipeline(pipe);
  gc->pixelPipeline = pipe;
  return 1;
}

void __glFreePixelPipeline(GLContext* gc) {
  if (!gc->pixelPipeline) return;
  gc->imports.free(gc, gc->pixelPipeline);
  // Clearing the pointer makes a repeated free do nothing and lets __glAllocPixelPipeline build a
  // new record later.
  gc->pixelPipeline = nullptr;
}

bool __glPixelPipelineBuilt(const GLContext* gc) { return gc->pixelPipeline != nullptr; }

void __glPixelResetPipeline(GLPixelPipeline* pipe) {
  // Clears only the members that lie before spans; spans and whatever follows it keep their old
  // contents. A new member that has to start at zero must therefore be declared before spans.
  memset(static_cast<void*>(pipe), 0, offsetof(GLPixelPipeline, spans));
  // These are the members whose neutral value is not zero, so they have to follow the memset.
  pipe->zoomX = pipe->zoomY = 1.0f;
  pipe->clampAllowed = 1;
  pipe->applyTransfer = 1;
  pipe->sourceRowsPerPass = 1;
}

void __glPixelLoadUnpackState(GLContext* gc, GLPixelPipeline* pipe) {
  // Dimensionality, width and height must be set before this call: an unset row length falls back
  // to the width, and the image height to the height.
  loadStore(gc, gc->pixel.unpack, pipe->dimensionality == 3, pipe->width, pipe->height,
            &pipe->sourceAlignment, &pipe->sourceSwapBytes, &pipe->sourceLsbFirst,
            &pipe->sourceSkipPixels, &pipe->sourceSkipRows, &pipe->sourceSkipImages,
            &pipe->sourceRowLength, &pipe->sourceImageHeight);
}

void __glPixelLoadPackState(GLContext* gc, GLPixelPipeline* pipe) {
  // As on the unpack side, the size and dimensionality must be in the record already, because they
  // stand in for unset lengths.
  loadStore(gc, gc->pixel.pack, pipe->dimensionality == 3, pipe->width, pipe->height,
            &pipe->destAlignment, &pipe->destSwapBytes, &pipe->destLsbFirst,
            &pipe->destSkipPixels, &pipe->destSkipRows, &pipe->destSkipImages,
            &pipe->destRowLength, &pipe->destImageHeight);
}

int32_t __glPixelSetupClientSource(GLContext* gc, GLPixelPipeline* pipe, int32_t width,
                                   int32_t height, int32_t depth, uint32_t format, uint32_t type,
                                   const void* address) {
  pipe->width = width;
  pipe->height = height;
  pipe->depth = depth;
  pipe->sourceFormat = format;
  pipe->sourceType = type;
  pipe->sourceAddress = reinterpret_cast<uintptr_t>(address);
  // Must come after the size is stored and before the addressing is computed, which uses the
  // alignment, skips and lengths loaded here.
  __glPixelLoadUnpackState(gc, pipe);
  return __glPixelInitSource(gc, pipe);
}

int32_t __glPixelSetupClientDest(GLContext* gc, GLPixelPipeline* pipe, uint32_t format,
                                 uint32_t type, void* address) {
  // Takes no size: the caller sets width, height and depth first, as __glPixelSetupPackDest does.
  pipe->destFormat = format;
  pipe->destType = type;
  pipe->destAddress = reinterpret_cast<uintptr_t>(address);
  __glPixelLoadPackState(gc, pipe);
  // The result is held back so that the destination x and the zoom are put back to their defaults
  // even when the addressing fails.
  const int32_t ok = __glPixelInitDest(gc, pipe);
  pipe->destX = 0.0f;
  pipe->zoomX = 1.0f;
  return ok;
}

int64_t __glPixelClientExtent(GLContext* gc, bool pack, int32_t width, int32_t height,
                              int32_t depth, uint32_t format, uint32_t type, bool threeD) {
  GLPixelPipeline* pipe = gc->pixelPipeline;
  // Works in the context's one shared record and wipes it, so this must not be called between
  // setting up a transfer and running it. The record must already be allocated.
  __glPixelResetPipeline(pipe);
  // Set after the reset, which would clear it. Only the value 3 turns on skip images and image
  // height.
  pipe->dimensionality = threeD ? 3 : 0;
  if (pack) {
    pipe->width = width;
    pipe->height = height;
    pipe->depth = depth;
    // With a null address the extent is measured from offset 0, skips included, and nothing is
    // read or written. A layout that does not fit gives -1.
    return __glPixelSetupClientDest(gc, pipe, format, type, nullptr) ? pipe->dest.extent : -1;
  }
  return __glPixelSetupClientSource(gc, pipe, width, height, depth, format, type, nullptr)
             ? pipe->source.extent
             : -1;
}

bool __glPixelRangeInBuffer(uint64_t bufferSize, uintptr_t offset, int64_t extent) {
  // Subtracting the offset from the size, once it is known not to exceed it, avoids an overflow in
  // offset + extent. For 100 bytes and offset 90, an extent of 10 passes and 11 fails. The -1 of
  // __glPixelClientExtent is refused too.
  return extent >= 0 && offset <= bufferSize && uint64_t(extent) <= bufferSize - offset;
}

int32_t __glPixelSetupInternalSource(GLContext* gc, GLPixelPipeline* pipe, int32_t width,
                                     int32_t height, int32_t depth, uint32_t format, uint32_t type,
                                     const void* address) {
  pipe->width = width;
  pipe->height = height;
  pipe->depth = depth;
  pipe->sourceFormat = format;
  pipe->sourceType = type;
  pipe->sourceAddress = reinterpret_cast<uintptr_t>(address);
  // The client's pixel-store state plays no part here: rows and images follow each other directly,
  // with nothing skipped.
  pipe->sourceRowLength = width;
  pipe->sourceImageHeight = height;
  pipe->sourceSkipPixels = pipe->sourceSkipRows = pipe->sourceSkipImages = 0;
  pipe->sourceSwapBytes = 0;
  pipe->sourceLsbFirst = 1;
  pipe->sourceAlignment = __glPixelTypeSize(type);
  return __glPixelInitSource(gc, pipe);
}

int32_t __glPixelSetupInternalDest(GLContext* gc, GLPixelPipeline* pipe, uint32_t format,
                                   uint32_t type, void* address) {
  // The row length and image height are the transfer's own size, so width, height and depth must
  // be set before this call.
  return setInternalDest(gc, pipe, format, type, address, pipe->width, pipe->height, 0, 0, 0);
}

int32_t __glPixelSetupInternalSubDest(GLContext* gc, GLPixelPipeline* pipe, int32_t xoffset,
                                      int32_t yoffset, uint32_t format, uint32_t type,
                                      void* address) {
  // The offsets go in as skipped pixels and rows, so a negative offset makes the addressing fail
  // and this returns 0.
  return setInternalDest(gc, pipe, format, type, address, pipe->width, pipe->height, xoffset,
                         yoffset, 0);
}

float __glPixelSetupFramebufferSource(GLContext* gc, GLPixelPipeline* pipe, int32_t x, int32_t y,
                                      int32_t width, int32_t height, uint32_t format) {
  const GLDrawable* read = gc->readDrawable;
  const bool window = readsWindowSystem(gc);
  pipe->width = width;
  pipe->height = height;
  pipe->depth = 1;
  pipe->sourceX = float(x);
  // Such a window stores its rows from the top down while GL counts y from the bottom. At height
  // 480, y = 0 is stored row 479, and later rows step by -1. The 64-bit subtraction keeps an
  // extreme y from overflowing.
  if (window && read && read->windowFlag) {
    pipe->sourceY = float(int64_t(read->height) - 1 - y);
    pipe->sourceRowStep = -1;
  } else {
    pipe->sourceY = float(y);
    pipe->sourceRowStep = 1;
  }
  pipe->sourceFormat = format;
  pipe->sourceType = GL_FLOAT;
  // A zero address together with GL_FLOAT is how __glPixelInitSource recognises a framebuffer
  // source.
  pipe->sourceAddress = 0;
  // There is no memory to address, so computeAddressing is not run and only these two results are
  // filled in by hand.
  pipe->source.elementSize = 4;
  pipe->source.native = 0;
  pipe->sourceAlignment = 1;
  pipe->sourceRowLength = width;
  pipe->sourceImageHeight = height;
  pipe->sourceSkipPixels = pipe->sourceSkipRows = pipe->sourceSkipImages = 0;
  pipe->sourceSwapBytes = pipe->sourceLsbFirst = 0;
  // A read never reaches past the buffer it reads: the read drawable's size;
  // a framebuffer object's size is set by the code that knows it.
  pipe->readBoundsWidth = window && read ? read->width : 0;
  // While the bounds are 0, __glClipReadRect refuses the read, so for a framebuffer object they
  // must be set before clipping.
  pipe->readBoundsHeight = window && read ? read->height : 0;
  return pipe->sourceY;
}

int32_t __glPixelSetupUnpackSource(GLContext* gc, GLPixelPipeline* pipe, int32_t width,
                                   int32_t height, int32_t depth, uint32_t format, uint32_t type,
                                   const void* pixels) {
  pipe->imageBias = 0.0f;
  pipe->imageScale = 1.0f;
  return __glPixelSetupClientSource(gc, pipe, width, height, depth, format, type, pixels);
}

int32_t __glPixelSetupPackDest(GLContext* gc, GLPixelPipeline* pipe, int32_t width,
                               int32_t height, int32_t depth, uint32_t format, uint32_t type,
                               void* pixels) {
  // Stored first because __glPixelSetupClientDest takes the size from the record.
  pipe->width = width;
  pipe->height = height;
  pipe->depth = depth;
  pipe->imageBias = 0.0f;
  pipe->imageScale = 1.0f;
  return __glPixelSetupClientDest(gc, pipe, format, type, pixels);
}

int32_t __glPixelSetupTexSubImageDest(GLContext* gc, GLPixelPipeline* pipe,
                                      const GLTextureObject* texture, const GLTextureImage* image,
                                      int32_t xoffset, int32_t yoffset, int32_t zoffset) {
  // An image with no storage format has no layout to write in, so it is refused before anything in
  // the record changes.
  if (!image || !image->format) return 0;
  const StoredLayout l = storedLayoutOf(texture, image);
  setLayoutWords(pipe, texture, image);
  pipe->destBaseFormat = image->baseInternalFormat;
  pipe->xOffset = xoffset;
  pipe->yOffset = yoffset;
  pipe->zOffset = zoffset;
  bool ok = true;
  // Offsets count from the first texel inside the border, whereas skips count from the start of
  // storage: x offset 4 with a border of 1 skips 5 columns.
  const int64_t skipPixels = pixel_size::add(xoffset, l.columnBorder, ok);
  const int64_t skipRows = pixel_size::add(yoffset, l.rowBorder, ok);
  const int64_t skipImages = pixel_size::add(zoffset, l.imageBorder, ok);
  // Checked in 64 bits, because the casts below would otherwise turn a sum above INT32_MAX into a
  // wrong position.
  if (!ok || skipPixels > INT32_MAX || skipRows > INT32_MAX || skipImages > INT32_MAX) return 0;
  return setInternalDest(gc, pipe, pipe->layoutFormat, pipe->layoutType, image->storage,
                         l.storedWidth, l.storedHeight, int32_t(skipPixels), int32_t(skipRows),
                         int32_t(skipImages));
}

int32_t __glPixelSetupTexImageDest(GLContext* gc, GLPixelPipeline* pipe,
                                   const GLTextureObject* texture, const GLTextureImage* image) {
  // Zero offsets land on the first texel inside the border. The size written is the one already in
  // the record, not the image's.
  return __glPixelSetupTexSubImageDest(gc, pipe, texture, image, 0, 0, 0);
}

int32_t __glPixelSetupTexImageSource(GLContext* gc, GLPixelPipeline* pipe,
                                     const GLTextureObject* texture, const GLTextureImage* image) {
  if (!image || !image->format) return 0;
  const StoredLayout l = storedLayoutOf(texture, image);
  setLayoutWords(pipe, texture, image);
  pipe->sourceBaseFormat = image->baseInternalFormat;
  pipe->xOffset = pipe->zOffset = 0;
  // Only target index 0 reports its row border as a y offset; the other targets leave it at 0.
  pipe->yOffset = texture && texture->targetIndex == 0 ? l.rowBorder : 0;
  // Unlike the destination set-ups, this one takes the transfer size from the image itself.
  pipe->width = image->width;
  pipe->height = image->height;
  // A depth of 0 is read as one image; left at 0, the extent would not count any rows.
  pipe->depth = image->depth > 0 ? image->depth : 1;
  pipe->sourceFormat = pipe->layoutFormat;
  pipe->sourceType = pipe->layoutType;
  pipe->sourceAddress = reinterpret_cast<uintptr_t>(image->storage);
  // The stored sizes set the strides and the borders become skips, so the transfer visits just the
  // texels inside the border while still stepping over it.
  pipe->sourceRowLength = l.storedWidth;
  pipe->sourceImageHeight = l.storedHeight;
  pipe->sourceSkipPixels = l.columnBorder;
  pipe->sourceSkipRows = l.rowBorder;
  pipe->sourceSkipImages = l.imageBorder;
  pipe->sourceSwapBytes = 0;
  pipe->sourceLsbFirst = 1;
  pipe->sourceAlignment = __glPixelTypeSize(pipe->sourceType);
  return __glPixelInitSource(gc, pipe);
}

int32_t __glPixelInitSource(GLContext*, GLPixelPipeline* pipe) {
  const SideLayout s{pipe->sourceFormat,     pipe->sourceType,       pipe->sourceAddress,
                     pipe->sourceSwapBytes,  pipe->sourceSkipPixels, pipe->sourceSkipRows,
                     pipe->sourceSkipImages, pipe->sourceRowLength,  pipe->sourceImageHeight,
                     pipe->sourceAlignment};
  // A null client pointer with GL_FLOAT matches as well, as in an extent query; the extent is the
  // same either way.
  const bool framebuffer = pipe->sourceAddress == 0 && pipe->sourceType == GL_FLOAT;
  const int32_t ok = computeAddressing(pipe, s, false, &pipe->source);
  // Has to follow computeAddressing, which overwrites the native flag.
  if (framebuffer) pipe->source.native = 0;
  return ok;
}

int32_t __glPixelInitDest(GLContext*, GLPixelPipeline* pipe) {
  const SideLayout s{pipe->destFormat,     pipe->destType,       pipe->destAddress,
                     pipe->destSwapBytes,  pipe->destSkipPixels, pipe->destSkipRows,
                     pipe->destSkipImages, pipe->destRowLength,  pipe->destImageHeight,
                     pipe->destAlignment};
  // Every destination set-up restores these two defaults, so a caller that needs other values must
  // set them afterwards.
  pipe->clampAllowed = 1;
  pipe->unnormalisedValues = 0;
  return computeAddressing(pipe, s, true, &pipe->dest);
}

// Trims the read to its bounds and moves the destination skips along, so the pixels that remain
// land where they would have without clipping. Load the pack state before this call, as loading
// replaces the skips and takes an unset row length from the width; run __glPixelInitDest after it,
// so the destination address follows.
int32_t __glClipReadRect(GLContext*, GLPixelPipeline* pipe) {
  const int64_t W = pipe->readBoundsWidth, Hd = pipe->readBoundsHeight;
  int64_t x = toInt(pipe->sourceX), y = toInt(pipe->sourceY);
  int64_t w = pipe->width, h = pipe->height;
  int64_t skipPixels = pipe->destSkipPixels, skipRows = pipe->destSkipRows;
  if (w <= 0 || h <= 0 || W <= 0 || Hd <= 0) return 0;

  // The right edge before clipping, which is also the width left once x moves to 0: x = -3 and
  // width 10 leave 7 columns and skip 3 in the destination.
  const int64_t x1 = x + w;
  if (x < 0) {
    if (w <= -x) return 0;
    skipPixels += -x;
    x = 0;
    w = x1;
  }
  // Columns cut on the right need no skip, since they come last in each row: with 640 columns, x =
  // 635 and width 10 leave 5.
  if (x + w > W) {
    if (x >= W) return 0;
    w = W - x;
  }

  if (pipe->sourceRowStep < 0) {
    // Rows run downwards in storage from source y: y, y - 1, ..., y - h + 1.
    const int64_t f = y - h;
    // Here the first rows lie outside, so they are skipped in the destination. With 480 rows, y =
    // 482 and height 10: m = 3, y becomes 479 and 7 rows remain.
    if (y >= Hd) {
      const int64_t m = y - Hd + 1;
      if (h <= m) return 0;
      skipRows += m;
      y = Hd - 1;
      h -= m;
    }
    // f is one step past the last row, so anything below -1 means rows under row 0. With y = 4 and
    // height 10, f = -6 and 5 rows are dropped; being the last ones, they need no skip.
    if (f < -1) {
      const int64_t below = -f - 1;
      if (h <= below) return 0;
      h -= below;
    }
  } else {
    // Rows before row 0 come first in the transfer, so they are skipped: y = -2 and height 10
    // leave 8 rows and skip 2.
    if (y < 0) {
      if (h <= -y) return 0;
      skipRows += -y;
      h += y;
      y = 0;
    }
    if (y + h > Hd) {
      if (y >= Hd) return 0;
      h = Hd - y;
    }
  }
  // The record is written only after this last test, so a refused rectangle leaves it as it was.
  if (skipPixels > INT32_MAX || skipRows > INT32_MAX) return 0;
  pipe->sourceX = float(x);
  pipe->sourceY = float(y);
  pipe->width = int32_t(w);
  pipe->height = int32_t(h);
  pipe->destSkipPixels = int32_t(skipPixels);
  pipe->destSkipRows = int32_t(skipRows);
  return 1;
}

int32_t __glPixelPiecePixels(const GLPixelPipeline* pipe, int32_t column) {
  // A column at or past the width gives 0, which can end a loop that steps through the row piece
  // by piece.
  if (column < 0 || column >= pipe->width) return 0;
  // The side that handles more rows in a pass decides, because the span buffer has to hold all of
  // them: 4 rows at once allow a quarter of its pixels per row.
  int32_t rows = pipe->sourceRowsPerPass > pipe->destRowsPerPass ? pipe->sourceRowsPerPass
                                                                 : pipe->destRowsPerPass;
  if (rows < 1) rows = 1;
  int32_t limit = kGLPixelSpanPixels / rows;
  // A zoomed row keeps one run length per source pixel of the piece.
  if (pipe->zoomX != 1.0f && limit > kGLPixelZoomRuns) limit = kGLPixelZoomRuns;
  // The last piece is whatever is left of the row, and may be shorter than the limit.
  const int32_t left = pipe->width - column;
  return left < limit ? left : limit;
}

// True as soon as one of the four components would change a value. The comparison is exact, so a
// scale only slightly off 1 already counts.
bool __glIsScaleBiasActive(const float scale[4], const float bias[4]) {
  for (int i = 0; i < 4; ++i)
    if (scale[i] != 1.0f || bias[i] != 0.0f) return true;
  return false;
}
