// The compile functions of commands with client data: bitmaps, the polygon
// stipple, evaluator maps, pixel rectangles, texture images (plain and
// compressed), colour tables and convolution filters are copied into their
// nodes tightly packed at compile time (from the bound pixel-unpack buffer
// when there is one); the copies from the framebuffer and the histogram and
// minmax commands share their checks.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "api_gen/dispatch_access.h"
#include "gl/command.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl/evaluators.h"
#include "gl/lists.h"
#include "gl/strings.h"
#include "gl/texture_image.h"
#include "gl/texture_records.h"
#include "gl/texture_validate.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/list_tables.h"
#include "pixel/client_copy.h"
#include "pixel/color_tables.h"
#include "pixel/pixel_pipeline.h"

namespace {

// Builds display-list nodes for GL commands that carry client data or copy from the framebuffer. A
// save function typically performs the command first when the list is also being executed, then
// checks its arguments, allocates a node, writes the argument words at its front and the packed
// data behind them, and appends the node last. Image commands share one path: size, source,
// allocation, head, copy. Allocation comes after the checks, so a refused command leaves no node
// in the list. All state is reached through the current context, chiefly the list mode, the unpack
// buffer binding and the bound textures.
GLContext* current() { return __glCurrentContext(); }
constexpr int kUnpackPoint = 3;  // GL_PIXEL_UNPACK_BUFFER
// The two list modes split the checking. In GL_COMPILE_AND_EXECUTE the command has already been
// performed before recording, so several compile-time checks below run only under compileOnly,
// where nothing else would look at the arguments yet.
bool executing(const GLContext* gc) { return gc->list.listMode == GL_COMPILE_AND_EXECUTE; }
bool compileOnly(const GLContext* gc) { return gc->list.listMode == GL_COMPILE; }

// Adds 3 and clears the two low bits, so 5 becomes 8 and 8 stays 8. Image data is padded this way
// to keep node sizes whole 32-bit words.
uint64_t roundUp4(uint64_t n) { return (n + 3) & ~uint64_t(3); }

// A node of head + data bytes, or null: a size that does not fit the node's
// 32-bit count records GL_OUT_OF_MEMORY and nothing else.
uint8_t* newNode(GLContext* gc, uint16_t opcode, uint64_t head, uint64_t data) {
  // Both parts are 64-bit, so the limit is tested on the full sum before it is narrowed to the
  // 32-bit argument count below.
  if (head + data > kGLListMaxArgBytes) {
    __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  // The node is only allocated here. The caller must fill it and then pass it to
  // __glListAppendNode, and the contents are not to be relied on before they are written.
  return __glListNewNode(gc, opcode, uint32_t(head + data));
}

// Writes the arguments one after another at 4-byte steps; the comma fold guarantees left-to-right
// order. Each argument must therefore be a 4-byte type, which is why callers narrow doubles with
// float() and widen a GLboolean to uint32_t. Seven arguments fill bytes 0 to 27, and the head size
// a caller passes to the allocation must leave room for them.
template <typename... T>
void put(uint8_t* p, T... words) {
  size_t at = 0;
  ((__glListWrite(p + at, words), at += 4), ...);
}

// Where a client image of the sizes is read from while compiling: the
// application's pointer, or with an unpack buffer bound the buffer's storage
// at the pointer's offset. A range past the buffer's end or a mapped buffer
// records GL_INVALID_OPERATION and answers false (nothing is recorded). Only
// a three-dimensional image counts the skipped images and image height.
bool imageSource(GLContext* gc, int32_t w, int32_t h, int32_t d, uint32_t format, uint32_t type, const void* pixels,
                 int64_t bytes, const void** out, bool threeD = false) {
  *out = pixels;
  // Without an unpack buffer the pointer is used as it stands, and it may be null: the copy step
  // then leaves zeros in the node. With a buffer bound the same parameter is a byte offset, so
  // null means the start of the buffer.
  if (gc->objects.bufferBindings[kUnpackPoint].name == 0) return true;
  GLBufferObject* b = __glPixelBufferFor(gc, false);
  if (!b || b->mapped) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return false;
  }
  // A negative byte count asks for the extent to be worked out from the image sizes and the unpack
  // state. Compressed data has no such layout, so its caller passes the exact count and zeros for
  // the sizes and format.
  if (bytes < 0) bytes = __glClientImageExtent(gc, false, w, h, d, format, type);
  // A volume of depth 1 still belongs to a three-dimensional command, so its extent is computed
  // again with the flag that counts skipped images. Without this the range check would cover a
  // different span from the one __glUnpackImage3D reads.
  if (threeD && d <= 1 && bytes >= 0) bytes = __glPixelClientExtent(gc, false, w, h, d, format, type, true);
  // The range is checked before the storage is mapped, so an offset outside the buffer never gets
  // turned into an address.
  if (!__glCheckPixelBufferRange(gc, false, b, reinterpret_cast<uintptr_t>(pixels), bytes)) return false;
  auto* base = static_cast<const uint8_t*>(__glDeviceCall<kDevMapBufferObject>(gc, b));
  if (!base) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return false;
  }
  *out = base + reinterpret_cast<uintptr_t>(pixels);
  return true;
}

// The packed size of an image rounded up to 4; false (GL_OUT_OF_MEMORY
// recorded) when it does not fit.
bool imageBytes(GLContext* gc, int32_t w, int32_t h, int32_t d, uint32_t format, uint32_t type, uint64_t* s) {
  bool tooLarge = false;
  // The size comes back with a separate overflow flag, because a wrapped product could look like a
  // small valid size. Both the flag and the node limit must pass before the size is used.
  const size_t n = __glImageSize3D(w, h, d, format, type, &tooLarge);
  if (tooLarge || n > kGLListMaxArgBytes) {
    __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
    return false;
  }
  *s = roundUp4(n);
  return true;
}

// Copies the image packed to dst (zeros without a source). The skipped
// images and image height of the unpack state apply to a three-dimensional
// image only.
void copyImage(GLContext* gc, int32_t w, int32_t h, int32_t d, uint32_t format, uint32_t type, const void* src,
               uint8_t* dst, uint64_t s, bool threeD = false) {
  // Clearing the whole room first gives the padding bytes after the image a fixed value, and it
  // also makes the null-source case complete with no further work.
  memset(dst, 0, size_t(s));
  if (!src || s == 0) return;
  if (threeD)
    __glUnpackImage3D(gc, w, h, d, format, type, src, dst);
  else
    __glUnpackImage(gc, w, h, format, type, src, dst);
}

// ---- the list image-format rule ----

bool packedType(uint32_t t) {
  switch (t) {
    case GL_UNSIGNED_BYTE_3_3_2: case GL_UNSIGNED_BYTE_2_3_3_REV: case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_5_6_5_REV: case GL_UNSIGNED_SHORT_4_4_4_4: case GL_UNSIGNED_SHORT_4_4_4_4_REV:
    case GL_UNSIGNED_SHORT_5_5_5_1: case GL_UNSIGNED_SHORT_1_5_5_5_REV: case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_8_8_8_8_REV: case GL_UNSIGNED_INT_10_10_10_2: case GL_UNSIGNED_INT_2_10_10_10_REV:
      return true;
    default: return false;
  }
}
// Relies on the GL numbering, where GL_BYTE through GL_FLOAT are consecutive and cover the signed
// and unsigned byte, short and int types plus float. GL_BITMAP lies outside the range and is
// handled separately.
bool plainType(uint32_t t) { return t >= GL_BYTE && t <= GL_FLOAT; }

// 0 with the format and type the image is copied under, or the error.
uint32_t listImageFormat(bool drawPixels, uint32_t format, uint32_t type, uint32_t* f, uint32_t* t) {
  *f = format;
  *t = type;
  // Index formats are settled first because they alone accept GL_BITMAP. Stencil indices count as
  // an index format only for DrawPixels; for other commands GL_STENCIL_INDEX falls through to the
  // format switch and ends as GL_INVALID_ENUM.
  const bool index = format == GL_COLOR_INDEX || (drawPixels && format == GL_STENCIL_INDEX);
  const bool packed = packedType(type) || (drawPixels && type == GL_UNSIGNED_INT_24_8);
  if (index) {
    if (plainType(type) || type == GL_UNSIGNED_INT || type == GL_BITMAP) return 0;
    // A packed type is a known type that does not fit an index format, hence GL_INVALID_OPERATION,
    // while an unknown type is GL_INVALID_ENUM. The callers depend on this difference, since the
    // two errors may be reported at different times.
    return packed ? GL_INVALID_OPERATION : GL_INVALID_ENUM;
  }
  switch (format) {
    case GL_RED: case GL_GREEN: case GL_BLUE: case GL_ALPHA: case GL_RGB: case GL_RGBA: case GL_LUMINANCE:
    case GL_LUMINANCE_ALPHA: case GL_ABGR_EXT: case GL_BGR: case GL_BGRA: break;
    case GL_DEPTH_COMPONENT: case GL_DEPTH_STENCIL:
      if (drawPixels) break;
      return GL_INVALID_ENUM;
    default: return GL_INVALID_ENUM;
  }
  // With one element per component the image is copied under its own format and type, which the
  // outputs already hold.
  if (plainType(type)) return 0;
  const bool rgb = format == GL_RGB || format == GL_BGR;
  const bool rgba = format == GL_RGBA || format == GL_BGRA || format == GL_ABGR_EXT;
  // A packed pixel is a single element, so it is copied as one luminance value of the same width
  // and its bit fields are left together. GL_RGB with GL_UNSIGNED_SHORT_5_6_5 becomes GL_LUMINANCE
  // with GL_UNSIGNED_SHORT, two bytes a pixel. GL_RGBA with that same type has the wrong number of
  // components and gives GL_INVALID_OPERATION.
  auto as = [&](bool ok, uint32_t element) -> uint32_t {
    if (!ok) return GL_INVALID_OPERATION;
    *f = GL_LUMINANCE;
    *t = element;
    return 0;
  };
  switch (type) {
    case GL_UNSIGNED_BYTE_3_3_2: case GL_UNSIGNED_BYTE_2_3_3_REV: return as(rgb, GL_UNSIGNED_BYTE);
    case GL_UNSIGNED_SHORT_5_6_5: case GL_UNSIGNED_SHORT_5_6_5_REV: return as(rgb, GL_UNSIGNED_SHORT);
    case GL_UNSIGNED_SHORT_4_4_4_4: case GL_UNSIGNED_SHORT_4_4_4_4_REV: case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_1_5_5_5_REV: return as(rgba, GL_UNSIGNED_SHORT);
    case GL_UNSIGNED_INT_8_8_8_8: case GL_UNSIGNED_INT_8_8_8_8_REV: case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_2_10_10_10_REV: return as(rgba, GL_UNSIGNED_INT);
    case GL_UNSIGNED_INT_24_8:
      // The combined depth and stencil type pairs only with GL_DEPTH_STENCIL, and only in
      // DrawPixels. Elsewhere the type itself is unknown, so the answer is GL_INVALID_ENUM and not
      // GL_INVALID_OPERATION.
      if (drawPixels) return as(format == GL_DEPTH_STENCIL, GL_UNSIGNED_INT);
      return GL_INVALID_ENUM;
    default: return GL_INVALID_ENUM;
  }
}

// The rule for commands that raise GL_INVALID_OPERATION at once: false when
// nothing is to be recorded.
bool formatOrRefuse(GLContext* gc, bool drawPixels, uint32_t format, uint32_t type, uint32_t* f, uint32_t* t) {
  // Splits the errors by timing: GL_INVALID_OPERATION is set on the context now, whereas other
  // errors are deferred through the list. The texture commands that use
  // __glCheckListTexImageFormat defer both kinds, so the two helpers are not interchangeable.
  const uint32_t e = listImageFormat(drawPixels, format, type, f, t);
  if (e == GL_INVALID_OPERATION) __glSetErrorOn(gc, e);
  else if (e) __glRecordDeferredError(gc, e);
  return e == 0;
}

// ---- the texture target rule ----

enum class TargetRule { kRecord, kNow, kEnum };
// Names the set of targets a command accepts, not the command itself. CopyTexImage1D, for
// instance, uses kSub1D because it has no proxy form, and the compressed 2D commands share the
// entries of the plain ones.
enum class Form { k1D, k2D, k3D, kSub1D, kSub2D, kSub3D, kCopy2D };

// The six face targets are consecutive in GL, so a range test is enough, and subtracting the first
// one gives the face index.
bool cubeFace(uint32_t t) { return t >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && t <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; }
// Either extension name is enough to allow face targets. When neither is enabled, a face target is
// treated like an unknown one.
bool cubeMaps() {
  return __glExtensionEnabled(kExtTableDesktop, kExtGL_GL_ARB_texture_cube_map) ||
         __glExtensionEnabled(kExtTableDesktop, kExtGL_GL_EXT_texture_cube_map);
}

// Sorts a target into record, perform now or refuse. The full-image forms differ from their
// sub-image forms only by the proxy targets, so after testing for proxies they fall through to the
// shared list of real targets. GL_PROXY_TEXTURE_2D is thus kNow for k2D but kEnum for kSub2D and
// kCopy2D.
TargetRule targetRule(Form form, uint32_t target) {
  switch (form) {
    case Form::k1D:
      if (target == GL_PROXY_TEXTURE_1D) return TargetRule::kNow;
      return target == GL_TEXTURE_1D ? TargetRule::kRecord : TargetRule::kEnum;
    case Form::k2D:
      if (target == GL_PROXY_TEXTURE_2D || target == GL_PROXY_TEXTURE_CUBE_MAP ||
          target == GL_PROXY_TEXTURE_RECTANGLE || target == GL_PROXY_TEXTURE_1D_ARRAY)
        return TargetRule::kNow;
      [[fallthrough]];
    case Form::kSub2D:
    case Form::kCopy2D:
      if (target == GL_TEXTURE_2D || target == GL_TEXTURE_RECTANGLE || target == GL_TEXTURE_1D_ARRAY)
        return TargetRule::kRecord;
      if (cubeFace(target)) return cubeMaps() ? TargetRule::kRecord : TargetRule::kEnum;
      return TargetRule::kEnum;
    case Form::k3D:
      if (target == GL_PROXY_TEXTURE_3D || target == GL_PROXY_TEXTURE_2D_ARRAY) return TargetRule::kNow;
      [[fallthrough]];
    case Form::kSub3D:
      return target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY ? TargetRule::kRecord : TargetRule::kEnum;
    case Form::kSub1D:
      return target == GL_TEXTURE_1D ? TargetRule::kRecord : TargetRule::kEnum;
  }
  return TargetRule::kEnum;
}

// In GL_COMPILE: false when the command is not recorded (a proxy performed
// now, or a deferred GL_INVALID_ENUM recorded).
template <typename Perform>
bool applyTargetRule(GLContext* gc, Form form, uint32_t target, Perform perform) {
  // Outside GL_COMPILE the command has already been performed by the caller, so the target is not
  // judged again and recording goes on. This also keeps a proxy from being performed a second time
  // from here.
  if (!compileOnly(gc)) return true;
  switch (targetRule(form, target)) {
    case TargetRule::kRecord: return true;
    // A proxy call only asks whether an image would fit, so its answer is needed at once and
    // replaying it later would be of no use. The caller supplies the call; commands with no proxy
    // targets pass an empty lambda.
    case TargetRule::kNow: perform(); return false;
    case TargetRule::kEnum: __glListErrorInvalidEnum(gc); return false;
  }
  return false;
}

// The active unit's texture object of a target and the face.
GLTextureObject* unitTexture(GLContext* gc, uint32_t target, uint32_t* face) {
  uint32_t index;
  *face = 0;
  if (cubeFace(target)) {
    index = kGLTextureCubeMap;
    *face = target - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
  } else if (target == GL_TEXTURE_1D) index = kGLTexture1D;
  else if (target == GL_TEXTURE_2D) index = kGLTexture2D;
  else if (target == GL_TEXTURE_3D) index = kGLTexture3D;
  else if (target == GL_TEXTURE_RECTANGLE) index = kGLTextureRectangle;
  else if (target == GL_TEXTURE_1D_ARRAY) index = kGLTexture1DArray;
  else if (target == GL_TEXTURE_2D_ARRAY) index = kGLTexture2DArray;
  else return nullptr;
  return gc->textures.bindings[gc->activeTextureUnit].textures[index];
}

uint32_t levelInternalFormat(const GLTextureObject* t, uint32_t face, int32_t level) {
  // Answers 0 for anything that is not there: no object, no image storage, or a level or face
  // beyond what is allocated. The negative test must come before the cast, which would turn -1
  // into a huge unsigned level.
  if (!t || !t->images || level < 0 || uint32_t(level) >= t->allocatedLevels || face >= t->allocatedFaces) return 0;
  const GLTextureImage* faceImages = t->images[face];
  return faceImages ? faceImages[level].internalFormat : 0;
}

bool depthFormat(uint32_t f) {
  return f == GL_DEPTH_COMPONENT || f == GL_DEPTH_COMPONENT16 || f == GL_DEPTH_COMPONENT24 ||
         f == GL_DEPTH_COMPONENT32;
}
bool depthStencilFormat(uint32_t f) { return f == GL_DEPTH_STENCIL || f == GL_DEPTH24_STENCIL8; }

// The format a copy is checked with; 0 when the copy is refused (the error
// recorded as the rule says).
uint32_t copyFormat(GLContext* gc, uint32_t internalFormat, bool subImage) {
  if (depthFormat(internalFormat)) {
    if (gc->config.haveDepthBuffer) return GL_DEPTH_COMPONENT;
    __glListErrorInvalidOperation(gc);
    return 0;
  }
  if (depthStencilFormat(internalFormat)) {
    if (gc->config.haveDepthBuffer && gc->config.haveStencilBuffer) return GL_DEPTH_STENCIL;
    // The same mismatch is reported differently: a sub-image copy goes through the list's error
    // helper, while a full copy sets the error on the context immediately.
    if (subImage) __glListErrorInvalidOperation(gc);
    else __glSetErrorOn(gc, GL_INVALID_OPERATION);
    return 0;
  }
  return GL_RGBA;
}

// Bytes per 4 by 4 block of the formats accepted when compiling the 2D compressed commands. A
// result of 0 means the format is not accepted, and callers must test it before using it in the
// size formula.
uint32_t compressedBlockBytes(uint32_t format) {
  switch (format) {
    case 0x83F0: case 0x83F1: case GL_COMPRESSED_LUMINANCE_LATC1_EXT:
    case GL_COMPRESSED_SIGNED_LUMINANCE_LATC1_EXT: case GL_COMPRESSED_RED_RGTC1:
    case GL_COMPRESSED_SIGNED_RED_RGTC1: return 8;
    case 0x83F2: case 0x83F3: case GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT:
    case GL_COMPRESSED_SIGNED_LUMINANCE_ALPHA_LATC2_EXT: case GL_COMPRESSED_RG_RGTC2:
    case GL_COMPRESSED_SIGNED_RG_RGTC2: return 16;
    default: return 0;
  }
}

// Compressed data: imageSize bytes copied unchanged (zeros without a source).
uint8_t* compressedNode(GLContext* gc, uint16_t opcode, uint32_t head, GLsizei imageSize, const void* data) {
  // A negative size counts as no data, which avoids converting it to a huge unsigned value. The
  // node then has only its head, although the caller still records the size it was given.
  const uint64_t bytes = imageSize > 0 ? uint64_t(imageSize) : 0;
  const void* src = data;
  // The source is resolved before the node is allocated, so an unpack buffer error leaves the list
  // untouched. With no bytes to read, the buffer is not consulted at all.
  if (bytes && !imageSource(gc, 0, 0, 0, 0, 0, data, int64_t(bytes), &src)) return nullptr;
  uint8_t* p = newNode(gc, opcode, head, roundUp4(bytes));
  if (!p) return nullptr;
  memset(p + head, 0, size_t(roundUp4(bytes)));
  if (bytes && src) memcpy(p + head, src, size_t(bytes));
  // Only the data part is filled at this point. The caller must write all the head words, which
  // are not cleared here, and append the node.
  return p;
}

// An image node: head words, then S and the image copied under (f, t).
void imageNode(GLContext* gc, uint16_t opcode, uint32_t head, uint32_t sAt, int32_t w, int32_t h, int32_t d,
               uint32_t f, uint32_t t, const void* pixels, auto fill, bool threeD = false) {
  uint64_t s;
  if (!imageBytes(gc, w, h, d, f, t, &s)) return;
  const void* src = pixels;
  // An empty image skips the source lookup, so a bad offset or a mapped buffer raises no error
  // when there is nothing to read.
  if (s && !imageSource(gc, w, h, d, f, t, pixels, -1, &src, threeD)) return;
  uint8_t* p = newNode(gc, opcode, head, s);
  if (!p) return;
  // Some heads have words that no argument fills. Colour tables, for example, use bytes 0 to 19
  // for arguments and 20 to 23 for the size in a 32-byte head, so the last 8 bytes get their value
  // from this clear.
  memset(p, 0, head);
  fill(p);
  // Written after fill, so the size word holds even if the callback touches it. The stored value
  // is the padded size, which is the distance from the image to the end of the node.
  __glListWrite<uint32_t>(p + sAt, uint32_t(s));
  copyImage(gc, w, h, d, f, t, src, p + head, s, threeD);
  __glListAppendNode(gc, p);
}

}  // namespace

// The rule for three-dimensional texture images, shared outside this namespace: each error is
// deferred, including GL_INVALID_OPERATION. On success f and t are the pair to copy with, while
// the node should keep the original format and type.
bool __glCheckListTexImageFormat(GLContext* gc, uint32_t format, uint32_t type, uint32_t* f, uint32_t* t) {
  const uint32_t e = listImageFormat(false, format, type, f, t);
  if (e) __glRecordDeferredError(gc, e);
  return e == 0;
}

// ---- bitmaps, the stipple, maps, pixels ----

void __glsave_Bitmap(GLsizei w, GLsizei h, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                     const GLubyte* bitmap) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::Bitmap(w, h, xorig, yorig, xmove, ymove, bitmap);
  // Negative sizes are refused before any size is computed from them. Zero sizes go on: such a
  // bitmap still moves the raster position, so its node is needed even without image data.
  if (w < 0 || h < 0) return __glListErrorInvalidValue(gc);
  imageNode(gc, 10, 28, 24, w, h, 1, GL_COLOR_INDEX, GL_BITMAP, bitmap, [&](uint8_t* p) {
    put(p, w, h, xorig, yorig, xmove, ymove);
  });
}

void __glsave_PolygonStipple(const GLubyte* mask) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::PolygonStipple(mask);
  const void* src = mask;
  if (!imageSource(gc, 32, 32, 1, GL_COLOR_INDEX, GL_BITMAP, mask, -1, &src)) return;
  // 32 by 32 bits are 1024 bits, or 128 bytes, already a multiple of 4. The size never varies, so
  // the node has neither a head nor a size word.
  uint8_t* p = newNode(gc, 45, 0, 128);
  if (!p) return;
  copyImage(gc, 32, 32, 1, GL_COLOR_INDEX, GL_BITMAP, src, p, 128);
  __glListAppendNode(gc, p);
}

namespace {

// Records a one-dimensional evaluator map with its control points packed and converted to float.
// The points are read straight from the pointer, since the unpack buffer plays no part in maps.
template <typename T>
void saveMap1(GLContext* gc, uint16_t opcode, GLenum target, T u1, T u2, GLint stride, GLint order, const T* points) {
  const int32_t k = __glEvalComponents(target);
  if (k < 0) return __glListErrorInvalidEnum(gc);
  // The stride is counted in values, not bytes, and must cover the k components of a point. The
  // domain ends are compared in the caller's own type, before the narrowing to float below.
  if (order > gc->limits.maxEvalOrder || stride < k || order <= 0 || u1 == u2) return __glListErrorInvalidValue(gc);
  // Holds k floats for each of the order points. With k = 3 and order 4 that is 48 bytes after the
  // 16-byte head. The stride is not recorded, because the copied points lie next to each other.
  uint8_t* p = newNode(gc, opcode, 16, 4 * uint64_t(k) * uint64_t(order));
  if (!p) return;
  put(p, target, float(u1), float(u2), order);
  auto* dst = reinterpret_cast<float*>(p + 16);
  if (!points) memset(dst, 0, 4 * size_t(k) * size_t(order));
  else if constexpr (sizeof(T) == 4) __glCopyMapPoints1f(dst, k, stride, order, points);
  else __glCopyMapPoints1d(dst, k, stride, order, points);
  __glListAppendNode(gc, p);
}

// The two-dimensional counterpart of saveMap1: the same order of checks, applied to both
// directions, with an unknown target reported before any bad value.
template <typename T>
void saveMap2(GLContext* gc, uint16_t opcode, GLenum target, T u1, T u2, GLint ustride, GLint uorder, T v1, T v2,
              GLint vstride, GLint vorder, const T* points) {
  const int32_t k = __glEvalComponents(target);
  if (k < 0) return __glListErrorInvalidEnum(gc);
  const int32_t max = gc->limits.maxEvalOrder;
  if (uorder > max || vorder > max || uorder <= 0 || vorder <= 0 || ustride < k || vstride < k || u1 == u2 ||
      v1 == v2)
    return __glListErrorInvalidValue(gc);
  // The product is formed in 64 bits, and both orders are already known to be positive and within
  // the limit. With k = 3 and orders 4 by 4 it gives 48 floats, so 192 bytes follow the 28-byte
  // head.
  const uint64_t n = uint64_t(k) * uint64_t(uorder) * uint64_t(vorder);
  uint8_t* p = newNode(gc, opcode, 28, 4 * n);
  if (!p) return;
  put(p, target, float(u1), float(u2), uorder, float(v1), float(v2), vorder);
  auto* dst = reinterpret_cast<float*>(p + 28);
  if (!points) memset(dst, 0, 4 * size_t(n));
  else if constexpr (sizeof(T) == 4) __glCopyMapPoints2f(dst, k, ustride, uorder, vstride, vorder, points);
  else __glCopyMapPoints2d(dst, k, ustride, uorder, vstride, vorder, points);
  __glListAppendNode(gc, p);
}

}  // namespace

void __glsave_Map1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::Map1f(target, u1, u2, stride, order, points);
  saveMap1(gc, 82, target, u1, u2, stride, order, points);
}
void __glsave_Map1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points) {
  GLContext* gc = current();
  // The double forms are performed through the context's dispatch table for use outside glBegin
  // and glEnd, whereas the float forms call their entry point directly.
  if (executing(gc)) __glDispatchGet<kSlotMap1d>(&gc->outsideBlock)(target, u1, u2, stride, order, points);
  saveMap1(gc, 81, target, u1, u2, stride, order, points);
}
void __glsave_Map2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2,
                    GLint vstride, GLint vorder, const GLfloat* points) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::Map2f(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
  saveMap2(gc, 84, target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}
void __glsave_Map2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1, GLdouble v2,
                    GLint vstride, GLint vorder, const GLdouble* points) {
  GLContext* gc = current();
  if (executing(gc))
    __glDispatchGet<kSlotMap2d>(&gc->outsideBlock)(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
  saveMap2(gc, 83, target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}

void __glsave_DrawPixels(GLsizei w, GLsizei h, GLenum format, GLenum type, const void* pixels) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::DrawPixels(w, h, format, type, pixels);
  if (w < 0 || h < 0) return __glListErrorInvalidValue(gc);
  uint32_t f, t;
  // DrawPixels is the one caller that passes true, which admits stencil, depth and combined
  // depth-stencil images.
  if (!formatOrRefuse(gc, true, format, type, &f, &t)) return;
  // The node keeps the application's format and type even when the pixels were copied under a
  // substitute pair. Replay needs the originals to interpret packed pixels.
  imageNode(gc, 111, 20, 16, w, h, 1, f, t, pixels, [&](uint8_t* p) { put(p, w, h, format, type); });
}

// ---- texture images ----

void __glsave_TexImage1D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLint border,
                         GLenum format, GLenum type, const void* pixels) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexImage1D(target, level, internalformat, width, border, format, type, pixels);
  if (!applyTargetRule(gc, Form::k1D, target, [&] {
        gldesktop::TexImage1D(target, level, internalformat, width, border, format, type, pixels);
      }))
    return;
  // Run for the errors it reports; recording continues whatever it finds. The missing dimensions
  // are given as 1 + 2 * border, so they look like a one-texel image with the same border: 1
  // without a border, 3 with a border of 1.
  if (compileOnly(gc))
    __glCheckTexImage(gc, target, level, uint32_t(internalformat), width, 1 + 2 * border, 1 + 2 * border, border,
                      format, type);
  // The image is copied under the application's own format and type. Only the 3D texture commands
  // go through the format rule for lists.
  imageNode(gc, 50, 32, 28, width, 1, 1, format, type, pixels, [&](uint8_t* p) {
    put(p, target, level, internalformat, width, border, format, type);
  });
}

void __glsave_TexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                         GLint border, GLenum format, GLenum type, const void* pixels) {
  GLContext* gc = current();
  if (executing(gc))
    gldesktop::TexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
  if (!applyTargetRule(gc, Form::k2D, target, [&] {
        gldesktop::TexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
      }))
    return;
  // Height is a real dimension here, so only the depth gets the stand-alone 1 + 2 * border value.
  if (compileOnly(gc))
    __glCheckTexImage(gc, target, level, uint32_t(internalformat), width, height, 1 + 2 * border, border, format,
                      type);
  imageNode(gc, 51, 36, 32, width, height, 1, format, type, pixels, [&](uint8_t* p) {
    put(p, target, level, internalformat, width, height, border, format, type);
  });
}

void __glsave_TexImage3D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                         GLsizei depth, GLint border, GLenum format, GLenum type, const void* pixels) {
  GLContext* gc = current();
  if (executing(gc))
    gldesktop::TexImage3D(target, level, internalformat, width, height, depth, border, format, type, pixels);
  if (!applyTargetRule(gc, Form::k3D, target, [&] {
        gldesktop::TexImage3D(target, level, internalformat, width, height, depth, border, format, type, pixels);
      }))
    return;
  if (compileOnly(gc))
    __glCheckTexImage(gc, target, level, uint32_t(internalformat), width, height, depth, border, format, type);
  uint32_t f, t;
  // Runs in both list modes, after the image check, so a bad format stops the recording even when
  // the command was also executed.
  if (!__glCheckListTexImageFormat(gc, format, type, &f, &t)) return;
  imageNode(gc, 158, 40, 36, width, height, depth, f, t, pixels, [&](uint8_t* p) {
    put(p, target, level, internalformat, width, height, depth, border, format, type);
  }, true);
}

namespace {

// Checks a sub-image against the texture bound now, in GL_COMPILE only. With no texture object for
// the target it does nothing. It returns no verdict, so its callers record the node in any case.
void subImageCheck(GLContext* gc, uint32_t target, int32_t level, int32_t x, int32_t y, int32_t z, int32_t w,
                   int32_t h, int32_t d, uint32_t format, uint32_t type) {
  if (!compileOnly(gc)) return;
  uint32_t face;
  if (GLTextureObject* t = unitTexture(gc, target, &face))
    __glCheckTexSubImage(gc, t, face, level, x, y, z, w, h, d, format, type);
}

}  // namespace

void __glsave_TexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type,
                            const void* pixels) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexSubImage1D(target, level, xoffset, width, format, type, pixels);
  // No sub-image form yields kNow, so the callback is never run and can be empty.
  if (!applyTargetRule(gc, Form::kSub1D, target, [] {})) return;
  // Unused offsets are passed as 0 and unused sizes as 1, which turns the row into a
  // one-texel-high, one-texel-deep box for the common check.
  subImageCheck(gc, target, level, xoffset, 0, 0, width, 1, 1, format, type);
  imageNode(gc, 137, 28, 24, width, 1, 1, format, type, pixels, [&](uint8_t* p) {
    put(p, target, level, xoffset, width, format, type);
  });
}

void __glsave_TexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                            GLenum format, GLenum type, const void* pixels) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::TexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
  if (!applyTargetRule(gc, Form::kSub2D, target, [] {})) return;
  subImageCheck(gc, target, level, xoffset, yoffset, 0, width, height, 1, format, type);
  imageNode(gc, 138, 36, 32, width, height, 1, format, type, pixels, [&](uint8_t* p) {
    put(p, target, level, xoffset, yoffset, width, height, format, type);
  });
}

void __glsave_TexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                            GLsizei height, GLsizei depth, GLenum format, GLenum type, const void* pixels) {
  GLContext* gc = current();
  if (executing(gc))
    gldesktop::TexSubImage3D(target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels);
  if (!applyTargetRule(gc, Form::kSub3D, target, [] {})) return;
  subImageCheck(gc, target, level, xoffset, yoffset, zoffset, width, height, depth, format, type);
  uint32_t f, t;
  if (!__glCheckListTexImageFormat(gc, format, type, &f, &t)) return;
  // Ten argument words fill the first 40 bytes of the head and the image size takes the word at
  // 40, so the pixels start at byte 44.
  imageNode(gc, 159, 44, 40, width, height, depth, f, t, pixels, [&](uint8_t* p) {
    put(p, target, level, xoffset, yoffset, zoffset, width, height, depth, format, type);
  }, true);
}

// ---- copies from the framebuffer ----

void __glsave_CopyTexImage1D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width,
                             GLint border) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::CopyTexImage1D(target, level, internalformat, x, y, width, border);
  // Uses the sub-image form because it accepts GL_TEXTURE_1D alone: a proxy target is an error for
  // a copy, not a query.
  if (!applyTargetRule(gc, Form::kSub1D, target, [] {})) return;
  if (compileOnly(gc)) {
    // The buffers are examined as they are while compiling. A refused format ends the recording
    // here, unlike the image check after it, whose findings do not.
    const uint32_t f = copyFormat(gc, internalformat, false);
    if (!f) return;
    __glCheckTexImage(gc, target, level, internalformat, width, 1 + 2 * border, 1 + 2 * border, border, f, GL_FLOAT);
  }
  // Copies carry no client data, so the node is just its argument words: 7 of them in 28 bytes. A
  // null node means nothing is appended.
  if (uint8_t* p = __glListNewNode(gc, 132, 28)) {
    put(p, target, level, internalformat, x, y, width, border);
    __glListAppendNode(gc, p);
  }
}

void __glsave_CopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width,
                             GLsizei height, GLint border) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::CopyTexImage2D(target, level, internalformat, x, y, width, height, border);
  if (!applyTargetRule(gc, Form::kCopy2D, target, [] {})) return;
  if (compileOnly(gc)) {
    const uint32_t f = copyFormat(gc, internalformat, false);
    if (!f) return;
    __glCheckTexImage(gc, target, level, internalformat, width, height, 1 + 2 * border, border, f, GL_FLOAT);
  }
  if (uint8_t* p = __glListNewNode(gc, 133, 32)) {
    put(p, target, level, internalformat, x, y, width, height, border);
    __glListAppendNode(gc, p);
  }
}

namespace {

// The level range every sub-image copy checks first, in both list modes.
bool copyLevelInRange(GLContext* gc, int32_t level) {
  if (level >= 0 && level < gc->limits.maxMipmapLevels) return true;
  __glSetErrorOn(gc, GL_INVALID_VALUE);
  return false;
}

// The compile-time check of a sub-image copy; false when nothing is to be
// recorded.
bool copySubCheck(GLContext* gc, uint32_t target, int32_t level, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!compileOnly(gc)) return true;
  uint32_t face;
  GLTextureObject* t = unitTexture(gc, target, &face);
  // A sub-image copy names no internal format, so the format is taken from the destination level
  // as it stands at compile time. Copying into a depth level thus requires a depth buffer.
  const uint32_t f = copyFormat(gc, levelInternalFormat(t, face, level), true);
  if (!f) return false;
  // A missing texture object skips the check but not the recording; the function still answers
  // true.
  if (t) __glCheckTexSubImage(gc, t, face, level, x, y, 0, w, h, 1, f, GL_FLOAT);
  return true;
}

}  // namespace

void __glsave_CopyTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width) {
  GLContext* gc = current();
  // Must stay ahead of the execute step, because the same error would otherwise be looked for only
  // after the copy had been performed.
  if (!copyLevelInRange(gc, level)) return;
  if (executing(gc)) gldesktop::CopyTexSubImage1D(target, level, xoffset, x, y, width);
  if (!applyTargetRule(gc, Form::kSub1D, target, [] {})) return;
  if (!copySubCheck(gc, target, level, xoffset, 0, width, 1)) return;
  if (uint8_t* p = __glListNewNode(gc, 134, 24)) {
    put(p, target, level, xoffset, x, y, width);
    __glListAppendNode(gc, p);
  }
}

void __glsave_CopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                                GLsizei width, GLsizei height) {
  GLContext* gc = current();
  if (!copyLevelInRange(gc, level)) return;
  if (executing(gc)) gldesktop::CopyTexSubImage2D(target, level, xoffset, yoffset, x, y, width, height);
  if (!applyTargetRule(gc, Form::kSub2D, target, [] {})) return;
  if (!copySubCheck(gc, target, level, xoffset, yoffset, width, height)) return;
  if (uint8_t* p = __glListNewNode(gc, 135, 32)) {
    put(p, target, level, xoffset, yoffset, x, y, width, height);
    __glListAppendNode(gc, p);
  }
}

void __glsave_CopyTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x,
                                GLint y, GLsizei width, GLsizei height) {
  GLContext* gc = current();
  if (!copyLevelInRange(gc, level)) return;
  if (executing(gc)) gldesktop::CopyTexSubImage3D(target, level, xoffset, yoffset, zoffset, x, y, width, height);
  if (!applyTargetRule(gc, Form::kSub3D, target, [] {})) return;
  if (!copySubCheck(gc, target, level, xoffset, yoffset, width, height)) return;
  if (uint8_t* p = __glListNewNode(gc, 160, 36)) {
    put(p, target, level, xoffset, yoffset, zoffset, x, y, width, height);
    __glListAppendNode(gc, p);
  }
}

// ---- compressed images ----

void __glsave_CompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                   GLint border, GLsizei imageSize, const void* data) {
  GLContext* gc = current();
  if (executing(gc))
    gldesktop::CompressedTexImage2D(target, level, internalformat, width, height, border, imageSize, data);
  // All argument checks here belong to GL_COMPILE. In the other mode the command has just run, and
  // the node is recorded with the arguments as given.
  if (compileOnly(gc)) {
    if (!applyTargetRule(gc, Form::k2D, target, [&] {
          gldesktop::CompressedTexImage2D(target, level, internalformat, width, height, border, imageSize, data);
        }))
      return;
    const uint32_t block = compressedBlockBytes(internalformat);
    if (!block) return __glListErrorInvalidEnum(gc);
    // Counts blocks of 4 by 4 texels, with partial blocks rounded up. A 5 by 4 image in an 8-byte
    // format needs 2 * 1 * 8 = 16 bytes. The sizes are widened before 3 is added, so a width near
    // the 32-bit limit cannot overflow there.
    const int64_t want = int64_t((int64_t(width) + 3) / 4) * ((int64_t(height) + 3) / 4) * block;
    // The size must match exactly, not merely be large enough, and compressed 2D images may have
    // no border.
    if (imageSize != want || border != 0) return __glListErrorInvalidValue(gc);
    __glCheckTexImage(gc, target, level, internalformat, width, height, 1, 0, GL_RGBA, GL_FLOAT);
  }
  if (uint8_t* p = compressedNode(gc, 171, 28, imageSize, data)) {
    put(p, target, level, internalformat, width, height, border, imageSize);
    __glListAppendNode(gc, p);
  }
}

void __glsave_CompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                      GLsizei height, GLenum format, GLsizei imageSize, const void* data) {
  GLContext* gc = current();
  if (executing(gc))
    gldesktop::CompressedTexSubImage2D(target, level, xoffset, yoffset, width, height, format, imageSize, data);
  if (compileOnly(gc)) {
    if (!applyTargetRule(gc, Form::kSub2D, target, [] {})) return;
    const uint32_t block = compressedBlockBytes(format);
    if (!block) return __glListErrorInvalidEnum(gc);
    // The same block count as for a full image, applied to the region being replaced: a 4 by 4
    // region in a 16-byte format must come with exactly 16 bytes.
    const int64_t want = int64_t((int64_t(width) + 3) / 4) * ((int64_t(height) + 3) / 4) * block;
    if (imageSize != want) return __glListErrorInvalidValue(gc);
    // The block format was checked above, so the region is tested with the neutral pair GL_RGBA
    // and GL_FLOAT.
    subImageCheck(gc, target, level, xoffset, yoffset, 0, width, height, 1, GL_RGBA, GL_FLOAT);
  }
  if (uint8_t* p = compressedNode(gc, 174, 32, imageSize, data)) {
    put(p, target, level, xoffset, yoffset, width, height, format, imageSize);
    __glListAppendNode(gc, p);
  }
}

// The 1D and 3D forms are performed in GL_COMPILE_AND_EXECUTE and recorded
// with their data; the command checks its arguments when the list runs.
void __glsave_CompressedTexImage1D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLint border,
                                   GLsizei imageSize, const void* data) {
  GLContext* gc = current();
  if (executing(gc))
    __glDispatchGet<kSlotCompressedTexImage1D>(&gc->outsideBlock)(target, level, internalformat, width, border,
                                                                   imageSize, data);
  // The 24-byte head is exactly the six words written next, which matters because compressedNode
  // does not clear the head. Adding an argument means raising this number too.
  if (uint8_t* p = compressedNode(gc, 172, 24, imageSize, data)) {
    put(p, target, level, internalformat, width, border, imageSize);
    __glListAppendNode(gc, p);
  }
}

void __glsave_CompressedTexImage3D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                   GLsizei depth, GLint border, GLsizei imageSize, const void* data) {
  GLContext* gc = current();
  if (executing(gc))
    __glDispatchGet<kSlotCompressedTexImage3D>(&gc->outsideBlock)(target, level, internalformat, width, height,
                                                                   depth, border, imageSize, data);
  if (uint8_t* p = compressedNode(gc, 170, 32, imageSize, data)) {
    put(p, target, level, internalformat, width, height, depth, border, imageSize);
    __glListAppendNode(gc, p);
  }
}

void __glsave_CompressedTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                                      GLsizei imageSize, const void* data) {
  GLContext* gc = current();
  if (executing(gc))
    __glDispatchGet<kSlotCompressedTexSubImage1D>(&gc->outsideBlock)(target, level, xoffset, width, format,
                                                                      imageSize, data);
  if (uint8_t* p = compressedNode(gc, 175, 24, imageSize, data)) {
    put(p, target, level, xoffset, width, format, imageSize);
    __glListAppendNode(gc, p);
  }
}

void __glsave_CompressedTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                      GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLsizei imageSize,
                                      const void* data) {
  GLContext* gc = current();
  if (executing(gc))
    __glDispatchGet<kSlotCompressedTexSubImage3D>(&gc->outsideBlock)(target, level, xoffset, yoffset, zoffset,
                                                                      width, height, depth, format, imageSize, data);
  if (uint8_t* p = compressedNode(gc, 173, 40, imageSize, data)) {
    put(p, target, level, xoffset, yoffset, zoffset, width, height, depth, format, imageSize);
    __glListAppendNode(gc, p);
  }
}

// ---- colour tables, filters, histogram and minmax ----

void __glsave_ColorTable(GLenum target, GLenum internalformat, GLsizei width, GLenum format, GLenum type,
                         const void* table) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ColorTable(target, internalformat, width, format, type, table);
  // Proxy tables are queries: they are answered now and leave no node, whichever list mode is
  // active.
  if (target == GL_PROXY_COLOR_TABLE || target == GL_PROXY_POST_CONVOLUTION_COLOR_TABLE ||
      target == GL_PROXY_POST_COLOR_MATRIX_COLOR_TABLE)
    return gldesktop::ColorTable(target, internalformat, width, format, type, table);
  const uint32_t e = __glCheckColorTableArgs(gc, target, internalformat, width, format, type);
  // Only these two errors are deferred and stop the recording. Any other result lets the command
  // be recorded.
  if (e == GL_INVALID_ENUM || e == GL_INVALID_VALUE) return __glRecordDeferredError(gc, e);
  // The image size is computed from a width of at least 0, while the node keeps the width as it
  // was passed.
  imageNode(gc, 141, 32, 20, std::max(width, 0), 1, 1, format, type, table, [&](uint8_t* p) {
    put(p, target, internalformat, width, format, type);
  });
}

void __glsave_ColorSubTable(GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type,
                            const void* data) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ColorSubTable(target, start, count, format, type, data);
  // Stricter than ColorTable: any error from the check is deferred and ends the recording, so
  // count has passed the check before it is used as a width.
  if (const uint32_t e = __glCheckColorSubTableArgs(gc, target, start, count, format, type))
    return __glRecordDeferredError(gc, e);
  imageNode(gc, 145, 32, 20, count, 1, 1, format, type, data, [&](uint8_t* p) {
    put(p, target, start, count, format, type);
  });
}

void __glsave_CopyColorTable(GLenum target, GLenum internalformat, GLint x, GLint y, GLsizei width) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::CopyColorTable(target, internalformat, x, y, width);
  // No argument is checked while compiling; the values are stored as they are and judged when the
  // command is performed.
  if (uint8_t* p = __glListNewNode(gc, 144, 20)) {
    put(p, target, internalformat, x, y, width);
    __glListAppendNode(gc, p);
  }
}

void __glsave_CopyColorSubTable(GLenum target, GLsizei start, GLint x, GLint y, GLsizei width) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::CopyColorSubTable(target, start, x, y, width);
  if (uint8_t* p = __glListNewNode(gc, 146, 20)) {
    put(p, target, start, x, y, width);
    __glListAppendNode(gc, p);
  }
}

void __glsave_ConvolutionFilter1D(GLenum target, GLenum internalformat, GLsizei width, GLenum format, GLenum type,
                                  const void* image) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ConvolutionFilter1D(target, internalformat, width, format, type, image);
  if (width < 0) return __glListErrorInvalidValue(gc);
  uint32_t f, t;
  // False refuses depth and stencil formats. The width is tested first, so a negative width is the
  // error reported when both are wrong.
  if (!formatOrRefuse(gc, false, format, type, &f, &t)) return;
  imageNode(gc, 147, 32, 20, width, 1, 1, f, t, image, [&](uint8_t* p) {
    put(p, target, internalformat, width, format, type);
  });
}

void __glsave_ConvolutionFilter2D(GLenum target, GLenum internalformat, GLsizei width, GLsizei height, GLenum format,
                                  GLenum type, const void* image) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ConvolutionFilter2D(target, internalformat, width, height, format, type, image);
  if (width < 0 || height < 0) return __glListErrorInvalidValue(gc);
  uint32_t f, t;
  if (!formatOrRefuse(gc, false, format, type, &f, &t)) return;
  // Six arguments fill bytes 0 to 23 and the image size sits at 32. The words between and after
  // are left at zero, and the image starts at byte 40.
  imageNode(gc, 148, 40, 32, width, height, 1, f, t, image, [&](uint8_t* p) {
    put(p, target, internalformat, width, height, format, type);
  });
}

void __glsave_SeparableFilter2D(GLenum target, GLenum internalformat, GLsizei width, GLsizei height, GLenum format,
                                GLenum type, const void* row, const void* column) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::SeparableFilter2D(target, internalformat, width, height, format, type, row, column);
  if (width < 0 || height < 0) return __glListErrorInvalidValue(gc);
  uint32_t f, t;
  if (!formatOrRefuse(gc, false, format, type, &f, &t)) return;
  // The column filter is a one-dimensional image of height elements, read
  // from the client as one row; its room is that of a 1 x height image,
  // which the execute function steps over (the same bytes, or more).
  uint64_t sr, sc;
  // Both sizes are computed before either source is looked up, so a filter too large for a node
  // fails without touching the unpack buffer.
  if (!imageBytes(gc, width, 1, 1, f, t, &sr) || !imageBytes(gc, 1, height, 1, f, t, &sc)) return;
  const void* rowSrc = row;
  const void* columnSrc = column;
  // Row and column are resolved separately; with an unpack buffer bound, each pointer is its own
  // offset into that buffer. If either fails, the whole filter goes unrecorded.
  if (sr && !imageSource(gc, width, 1, 1, f, t, row, -1, &rowSrc)) return;
  if (sc && !imageSource(gc, height, 1, 1, f, t, column, -1, &columnSrc)) return;
  // One node holds both filters: the row at byte 48 and the column right after the row's padded
  // room. If the packed row takes 15 bytes, sr is 16 and the column starts at byte 64. Neither
  // size is stored in the head, so a reader must derive sr by the same computation.
  uint8_t* p = newNode(gc, 153, 48, sr + sc);
  if (!p) return;
  memset(p, 0, 48);
  put(p, target, internalformat, width, height, format, type);
  copyImage(gc, width, 1, 1, f, t, rowSrc, p + 48, sr);
  // The column is unpacked as one row of height elements but into the room sc computed above; any
  // bytes it does not use stay zero.
  copyImage(gc, height, 1, 1, f, t, columnSrc, p + 48 + sr, sc);
  __glListAppendNode(gc, p);
}

void __glsave_CopyConvolutionFilter1D(GLenum target, GLenum internalformat, GLint x, GLint y, GLsizei width) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::CopyConvolutionFilter1D(target, internalformat, x, y, width);
  if (uint8_t* p = __glListNewNode(gc, 151, 20)) {
    put(p, target, internalformat, x, y, width);
    __glListAppendNode(gc, p);
  }
}

void __glsave_CopyConvolutionFilter2D(GLenum target, GLenum internalformat, GLint x, GLint y, GLsizei width,
                                      GLsizei height) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::CopyConvolutionFilter2D(target, internalformat, x, y, width, height);
  if (uint8_t* p = __glListNewNode(gc, 152, 24)) {
    put(p, target, internalformat, x, y, width, height);
    __glListAppendNode(gc, p);
  }
}

void __glsave_Histogram(GLenum target, GLsizei width, GLenum internalformat, GLboolean sink) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::Histogram(target, width, internalformat, sink);
  // A proxy histogram is answered immediately and never recorded. Other targets are not checked
  // here and go into the node as given.
  if (target == GL_PROXY_HISTOGRAM) return gldesktop::Histogram(target, width, internalformat, sink);
  if (uint8_t* p = __glListNewNode(gc, 154, 16)) {
    // The sink flag is a single byte and is widened, since each slot in the node is 4 bytes.
    put(p, target, width, internalformat, uint32_t(sink));
    __glListAppendNode(gc, p);
  }
}

void __glsave_Minmax(GLenum target, GLenum internalformat, GLboolean sink) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::Minmax(target, internalformat, sink);
  // Minmax has no proxy target, so anything but GL_MINMAX is an error and is not recorded.
  if (target != GL_MINMAX) return __glListErrorInvalidEnum(gc);
  if (uint8_t* p = __glListNewNode(gc, 155, 12)) {
    put(p, target, internalformat, uint32_t(sink));
    __glListAppendNode(gc, p);
  }
}

void __glsave_ResetHistogram(GLenum target) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ResetHistogram(target);
  // The target is tested after the execute step, so in GL_COMPILE_AND_EXECUTE a wrong target still
  // reaches the immediate command first.
  if (target != GL_HISTOGRAM) return __glListErrorInvalidEnum(gc);
  if (uint8_t* p = __glListNewNode(gc, 156, 4)) {
    put(p, target);
    __glListAppendNode(gc, p);
  }
}

void __glsave_ResetMinmax(GLenum target) {
  GLContext* gc = current();
  if (executing(gc)) gldesktop::ResetMinmax(target);
  if (target != GL_MINMAX) return __glListErrorInvalidEnum(gc);
  if (uint8_t* p = __glListNewNode(gc, 157, 4)) {
    put(p, target);
    __glListAppendNode(gc, p);
  }
}
