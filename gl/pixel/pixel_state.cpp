// Pixel-store, pixel-transfer, zoom and pixel-map state: defaults, the
// component scale tables, the GL commands that set and read the state, and
// its release with the context.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/error.h"
#include "gl_gen/entries.h"
#include "pixel/pixel.h"
#include "pixel/pixel_state.h"
#include "pixel/stages_transfer.h"

namespace {

// Written as a subtraction because 2147483648 does not fit an int, so negating that literal would
// give a wider type. The store commands use this value as their out-of-range marker: it is
// negative, so pixelStore refuses it for all but the boolean names.
constexpr int32_t kIntMin = -2147483647 - 1;

// Nearest integer, halves away from zero; values an int32 cannot hold give
// `outside` (NaN included).
int32_t roundHalfAway(double v, int32_t outside) {
  // Moving half a unit away from zero lets the truncating cast finish the rounding: 2.5 becomes
  // 3.0 and gives 3, -2.5 becomes -3.0 and gives -3.
  const double r = v < 0.0 ? v - 0.5 : v + 0.5;
  // The test is negated so that NaN, which fails both comparisons, also returns `outside`. It must
  // come before the cast, which is undefined for values an int32 cannot hold. The strict bounds
  // still admit fractions such as 2147483647.5, which truncate into range.
  if (!(r > -2147483649.0 && r < 2147483648.0)) return outside;
  return static_cast<int32_t>(r);
}

// Truncation toward zero, with the same rule for values out of range.
int32_t truncToInt(double v, int32_t outside) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return outside;
  return static_cast<int32_t>(v);
}

// Saturating round for state without a range limit: out-of-range values
// keep their sign, NaN gives 0.
int32_t roundSaturate(float v) {
  // NaN needs its own test: it is not below zero, so the next line would turn it into the largest
  // int.
  if (std::isnan(v)) return 0;
  // The float widens to double in the call, so adding the half loses no precision for large
  // values. An input of 3e9 gives 2147483647 and -3e9 gives kIntMin.
  return roundHalfAway(v, v < 0.0f ? kIntMin : 2147483647);
}

// This decides how entries are stored: maps 0 and 1 hold int32 values read through values.index,
// the others hold floats read through values.color.
bool isIndexMap(int k) { return k <= 1; }                // I_TO_I, S_TO_S
// Maps 2 to 5 satisfy neither predicate: they hold float entries but still follow the power-of-two
// size rule.
bool isColorToColorMap(int k) { return k >= 6; }         // R_TO_R ... A_TO_A

// Turns the GL name into an index of gc->pixel.maps. Names on either side of the range give -1,
// which callers must test before indexing.
int mapIndex(GLenum map) {
  const int k = static_cast<int>(map) - static_cast<int>(kGLPixelMapFirst);
  return k >= 0 && k < kGLPixelMapCount ? k : -1;
}

// One size serves both kinds of entry, since an int32 and a float take four bytes each; 256
// entries need 1024 bytes. The count is widened before the multiplication.
void* allocEntries(GLContext* gc, int32_t count) {
  return gc->imports.malloc(nullptr, static_cast<size_t>(count) * sizeof(int32_t));
}

// Gives a map new values, freeing the old ones.
void replaceMap(GLContext* gc, GLPixelMap& m, int32_t size, void* values) {
  // The array is released through the colour pointer whichever kind it holds. The map then owns
  // `values`, which must come from the same allocator, and size and pointer change together
  // because readers loop up to size.
  if (m.values.color) gc->imports.free(nullptr, m.values.color);
  m.size = size;
  m.values.color = static_cast<float*>(values);
}

// One-entry default; false (map unchanged) when the entry cannot be allocated.
bool defaultMap(GLContext* gc, GLPixelMap& m) {
  // The new entry is obtained before replaceMap frees the old array, which is what keeps the map
  // intact on failure.
  void* one = allocEntries(gc, 1);
  if (!one) return false;
  // All-zero bits read as 0 in an index map and as 0.0 in a colour map, so one default suits both
  // kinds.
  std::memset(one, 0, sizeof(int32_t));
  replaceMap(gc, m, 1, one);
  return true;
}

// ---- glPixelStore ----

int32_t* storeField(GLContext* gc, GLenum pname) {
  // Returns the address of the field so that one setter can serve every name; null means the name
  // is unknown and becomes GL_INVALID_ENUM in pixelStore.
  GLPixelStoreState& p = gc->pixel.pack;
  GLPixelStoreState& u = gc->pixel.unpack;
  switch (pname) {
    case GL_PACK_ALIGNMENT: return &p.alignment;
    case GL_PACK_SWAP_BYTES: return &p.swapBytes;
    case GL_PACK_LSB_FIRST: return &p.lsbFirst;
    case GL_PACK_ROW_LENGTH: return &p.rowLength;
    case GL_PACK_SKIP_ROWS: return &p.skipRows;
    case GL_PACK_SKIP_PIXELS: return &p.skipPixels;
    case GL_PACK_SKIP_IMAGES: return &p.skipImages;
    case GL_PACK_IMAGE_HEIGHT: return &p.imageHeight;
    case GL_UNPACK_ALIGNMENT: return &u.alignment;
    case GL_UNPACK_SWAP_BYTES: return &u.swapBytes;
    case GL_UNPACK_LSB_FIRST: return &u.lsbFirst;
    case GL_UNPACK_ROW_LENGTH: return &u.rowLength;
    case GL_UNPACK_SKIP_ROWS: return &u.skipRows;
    case GL_UNPACK_SKIP_PIXELS: return &u.skipPixels;
    case GL_UNPACK_SKIP_IMAGES: return &u.skipImages;
    case GL_UNPACK_IMAGE_HEIGHT: return &u.imageHeight;
    default: return nullptr;
  }
}

bool isStoreBoolean(GLenum pname) {
  return pname == GL_PACK_SWAP_BYTES || pname == GL_PACK_LSB_FIRST ||
         pname == GL_UNPACK_SWAP_BYTES || pname == GL_UNPACK_LSB_FIRST;
}

bool isStoreAlignment(GLenum pname) {
  return pname == GL_PACK_ALIGNMENT || pname == GL_UNPACK_ALIGNMENT;
}

void pixelStore(GLenum pname, GLint param) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  // The flush precedes any change of state. It also precedes the checks of name and value, so a
  // call that ends in an error has flushed as well.
  __glFlushHeldGeometry(gc);
  int32_t* field = storeField(gc, pname);
  if (!field) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  int32_t value = param;
  if (isStoreBoolean(pname)) {
    // Booleans are normalised rather than range-checked, so -5 is accepted and stored as 1.
    value = param != 0 ? 1 : 0;
  } else if (isStoreAlignment(pname)) {
    // A value such as 3 or 16 is refused here, before the field is written, so the old alignment
    // stays in force.
    if (param != 1 && param != 2 && param != 4 && param != 8) {
      __glSetError(GL_INVALID_VALUE);
      return;
    }
  } else if (param < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  *field = value;
  // Reached only after a successful store, since each error path returns earlier. Storing the
  // value already held still notifies the device and marks the state dirty.
  __glDeviceCall<kDevClientAttribPopped>(gc);
  __glMarkPixelDirty(gc, kGLDirtyPixelStore);
}

// ---- glPixelTransfer ----

float* transferFloat(GLPixelTransferState& t, GLenum pname) {
  switch (pname) {
    case GL_RED_SCALE: return &t.redScale;
    case GL_GREEN_SCALE: return &t.greenScale;
    case GL_BLUE_SCALE: return &t.blueScale;
    case GL_ALPHA_SCALE: return &t.alphaScale;
    case GL_DEPTH_SCALE: return &t.depthScale;
    case GL_RED_BIAS: return &t.redBias;
    case GL_GREEN_BIAS: return &t.greenBias;
    case GL_BLUE_BIAS: return &t.blueBias;
    case GL_ALPHA_BIAS: return &t.alphaBias;
    case GL_DEPTH_BIAS: return &t.depthBias;
    default: break;
  }
  // The range tests rely on the GL names running consecutively in the order red, green, blue,
  // alpha, so the difference is the array index: the blue scale gives 2.
  if (pname >= GL_POST_CONVOLUTION_RED_SCALE && pname <= GL_POST_CONVOLUTION_ALPHA_SCALE)
    return &t.postConvolutionScale[pname - GL_POST_CONVOLUTION_RED_SCALE];
  if (pname >= GL_POST_CONVOLUTION_RED_BIAS && pname <= GL_POST_CONVOLUTION_ALPHA_BIAS)
    return &t.postConvolutionBias[pname - GL_POST_CONVOLUTION_RED_BIAS];
  if (pname >= GL_POST_COLOR_MATRIX_RED_SCALE && pname <= GL_POST_COLOR_MATRIX_ALPHA_SCALE)
    return &t.postColorMatrixScale[pname - GL_POST_COLOR_MATRIX_RED_SCALE];
  if (pname >= GL_POST_COLOR_MATRIX_RED_BIAS && pname <= GL_POST_COLOR_MATRIX_ALPHA_BIAS)
    return &t.postColorMatrixBias[pname - GL_POST_COLOR_MATRIX_RED_BIAS];
  return nullptr;
}

// ---- glPixelMap ----

// The size rule of the map: colour-to-colour maps take any size >= 0, the
// others a power of two >= 1.
bool mapSizeAllowed(int k, GLsizei mapsize) {
  // Size 0 is let through here because pixelMap turns it into the one-entry default.
  if (isColorToColorMap(k)) return mapsize >= 0;
  // A power of two shares no bit with its predecessor: 8 & 7 is 0, while 6 & 5 is 4. The first
  // test is needed because 0 would pass the bit test, and it keeps negative sizes away from the
  // subtraction.
  return mapsize >= 1 && (mapsize & (mapsize - 1)) == 0;
}

// The shared body of glPixelMap*: checks, allocates the new array before the
// old one is freed (a failed allocation leaves the map as it was), converts
// every entry with `convert(k, i, out)`.
template <typename Convert>
void pixelMap(GLenum map, GLsizei mapsize, Convert convert) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  __glFlushHeldGeometry(gc);
  const int k = mapIndex(map);
  if (k < 0) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // GL bounds every map by GL_MAX_PIXEL_MAP_TABLE; the entries are read
  // from the application for the whole size.
  if (!mapSizeAllowed(k, mapsize) || mapsize > gc->limits.maxPixelMapTable) {
    // The size is refused before any entry is read, so `convert` never runs past the limit and the
    // map keeps its values.
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLPixelMap& m = gc->pixel.maps[k];
  // Only colour-to-colour maps get here with size 0. They receive a single zero entry, so a
  // successful call never leaves a map empty.
  if (mapsize == 0) {
    if (!defaultMap(gc, m)) {
      __glSetError(GL_OUT_OF_MEMORY);
      return;
    }
  } else {
    void* fresh = allocEntries(gc, mapsize);
    if (!fresh) {
      __glSetError(GL_OUT_OF_MEMORY);
      return;
    }
    // Entries are converted into the fresh array while the map still holds its old one; the swap
    // follows once all are written.
    for (GLsizei i = 0; i < mapsize; ++i) convert(k, i, fresh);
    replaceMap(gc, m, mapsize, fresh);
  }
  __glDeviceCall<kDevPixelMapChanged>(gc);
  __glMarkPixelDirty(gc, kGLDirtyPixelTransfer);
}

// The shared body of glGetPixelMap*: writes the map's entries with
// `convert(k, i, map)`.
template <typename Convert>
void getPixelMap(GLenum map, Convert convert) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  const int k = mapIndex(map);
  if (k < 0) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const GLPixelMap& m = gc->pixel.maps[k];
  // The map's own size sets how much is written, so the application's array must have room for
  // m.size entries.
  for (int32_t i = 0; i < m.size; ++i) convert(k, i, m);
}

float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN gives 0

// Maximum value of a channel: the mask shifted down to its lowest set bit.
uint32_t channelMax(uint32_t mask) { return mask ? mask >> __builtin_ctz(mask) : 0; }

// One entry for each value of an unsigned byte.
constexpr int kScaleEntries = 256;

}  // namespace

// ---- context life ----

void __glInitPixelMap(GLContext* gc, GLenum map) {
  const int k = mapIndex(map);
  if (k < 0) {
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return;
  }
  // The error is recorded on the context passed in, which need not be the current one.
  if (!defaultMap(gc, gc->pixel.maps[k])) __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
}

void __glFreePixelMap(GLContext* gc, GLenum map) {
  const int k = mapIndex(map);
  if (k < 0) return;
  GLPixelMap& m = gc->pixel.maps[k];
  // Leaves size 0 and a null pointer, so freeing the same map again does nothing.
  replaceMap(gc, m, 0, nullptr);
}

void __glInitPixelState(GLContext* gc) {
  GLPixelState& s = gc->pixel;
  // Both directions start with every field zero except the alignment, which GL defaults to 4.
  for (GLPixelStoreState* p : {&s.pack, &s.unpack}) {
    *p = GLPixelStoreState{};
    p->alignment = 4;
  }
  GLPixelTransferState& t = s.transfer;
  t = GLPixelTransferState{};
  // Scales of 1 with the biases just zeroed make the default transfer leave components unchanged.
  t.redScale = t.greenScale = t.blueScale = t.alphaScale = t.depthScale = 1.0f;
  t.zoomX = t.zoomY = 1.0f;
  for (int c = 0; c < 4; ++c) t.postConvolutionScale[c] = t.postColorMatrixScale[c] = 1.0f;
  // The maps are not cleared first, and replaceMap frees any non-null pointer it finds. Each map
  // must therefore already hold null or a live allocation.
  for (int k = 0; k < kGLPixelMapCount; ++k) __glInitPixelMap(gc, kGLPixelMapFirst + k);
  __glInitImagingState(gc);
}

void __glInitComponentScaleTables(GLContext* gc) {
  GLPixelByteTables& b = gc->pixel.byteTables;
  float** tables[] = {&b.redScale, &b.greenScale, &b.blueScale, &b.alphaScale, &b.indexScale};
  for (float** t : tables) {
    // A table that already exists is kept and refilled, so this can run again without leaking.
    if (!*t) *t = static_cast<float*>(gc->imports.malloc(nullptr, kScaleEntries * sizeof(float)));
    // On failure the tables obtained so far stay in place for __glFreePixelState to release; the
    // missing one makes __glPixelStateBuilt return false.
    if (!*t) {
      __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
      return;
    }
  }
  const DriConfig& c = gc->config;
  const uint32_t red = channelMax(c.redMask);
  // Each factor maps a byte onto the channel's own range. A five-bit red mask has maximum 31, so
  // the factor is 31/255 and entry 255 comes out at about 31. Without alpha bits the factor is 1
  // and bytes keep their value.
  const float factors[4] = {
      static_cast<float>(red) / 255.0f,
      static_cast<float>(channelMax(c.greenMask)) / 255.0f,
      static_cast<float>(channelMax(c.blueMask)) / 255.0f,
      c.alphaMask ? static_cast<float>(channelMax(c.alphaMask)) / 255.0f : 1.0f,
  };
  for (int i = 0; i < kScaleEntries; ++i) {
    const float v = static_cast<float>(i);
    // The order of `tables` must match that of `factors`; the fifth table, for indices, is left
    // out of this loop.
    for (int ch = 0; ch < 4; ++ch) (*tables[ch])[i] = v * factors[ch];
    // Indices are masked rather than scaled, using the red channel's maximum: with 31, index 40
    // gives 8.
    b.indexScale[i] = static_cast<float>(static_cast<uint32_t>(i) & red);
  }
  b.colorTablesStale = 1;
}

void __glFreePixelState(GLContext* gc) {
  for (int k = 0; k < kGLPixelMapCount; ++k) __glFreePixelMap(gc, kGLPixelMapFirst + k);
  GLPixelByteTables& b = gc->pixel.byteTables;
  for (float** t : {&b.redScale, &b.greenScale, &b.blueScale, &b.alphaScale, &b.indexScale}) {
    // The pointer is cleared after the free, so a second call finds nothing to release.
    if (*t) gc->imports.free(nullptr, *t);
    *t = nullptr;
  }
  __glPixelFreeUbyteTables(gc, &b);
  __glFreeImagingState(gc);
}

bool __glPixelStateBuilt(const GLContext* gc) {
  // The initialisers return no result, so success is read from the state itself: every map needs
  // at least one entry and all five scale tables must exist.
  for (const GLPixelMap& m : gc->pixel.maps)
    if (m.size < 1 || !m.values.color) return false;
  const GLPixelByteTables& b = gc->pixel.byteTables;
  return b.redScale && b.greenScale && b.blueScale && b.alphaScale && b.indexScale;
}

// ---- glPixelStore ----

void __glexec_PixelStorei(GLenum pname, GLint param) { pixelStore(pname, param); }
// The pixel-store names of GL ES: the alignments, the unpacking window of
// the unpack-subimage extension both GL ES tables advertise, and in GL ES 2
// and 3 the image and packing window of GL ES 3. Byte swapping, bit order
// and the packing of images are desktop GL's: unknown names there.
namespace {
bool esStoreName(const GLContext* gc, GLenum pname) {
  switch (pname) {
    case GL_PACK_ALIGNMENT: case GL_UNPACK_ALIGNMENT: case GL_UNPACK_ROW_LENGTH:
    case GL_UNPACK_SKIP_ROWS: case GL_UNPACK_SKIP_PIXELS:
      return true;
    case GL_UNPACK_IMAGE_HEIGHT: case GL_UNPACK_SKIP_IMAGES: case GL_PACK_ROW_LENGTH:
    case GL_PACK_SKIP_ROWS: case GL_PACK_SKIP_PIXELS:
      // These names are accepted only when the context's API kind is ES2; elsewhere they fall to
      // GL_INVALID_ENUM in pixelStoreES.
      return gc->apiKind == kGLApiES2;
    default:
      return false;
  }
}

void pixelStoreES(GLenum pname, GLint param) {
  GLContext* gc = __glCurrentContext();
  // Filters out names that storeField would accept on desktop GL. Without a current context the
  // call goes on to pixelStore, which returns at once.
  if (gc && !esStoreName(gc, pname)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  pixelStore(pname, param);
}
}  // namespace

void __glimES1_PixelStorei(GLenum pname, GLint param) { pixelStoreES(pname, param); }
void __glimES2_PixelStorei(GLenum pname, GLint param) { pixelStoreES(pname, param); }

void __glim_PixelStoref(GLenum pname, GLfloat param) {
  GLint value;
  if (isStoreBoolean(pname)) {
    // Tested against zero before any rounding, so 0.25 counts as true; rounding it first would
    // give 0.
    value = param != 0.0f ? 1 : 0;
  } else if (isStoreAlignment(pname) || pname == GL_PACK_ROW_LENGTH ||
             pname == GL_UNPACK_ROW_LENGTH || pname == GL_PACK_SKIP_ROWS ||
             pname == GL_UNPACK_SKIP_ROWS || pname == GL_PACK_SKIP_PIXELS ||
             pname == GL_UNPACK_SKIP_PIXELS) {
    // These names round, so 3.6 becomes 4. NaN and values out of range become kIntMin, which
    // pixelStore then refuses with GL_INVALID_VALUE.
    value = roundHalfAway(param, kIntMin);
  } else {
    // Image heights and image skips truncate instead, so 3.6 becomes 3. Unknown names also pass
    // through here and get their error from pixelStore.
    value = truncToInt(param, kIntMin);
  }
  __glexec_PixelStorei(pname, value);
}

// ---- glPixelTransfer and glPixelZoom ----

void __glim_PixelTransferf(GLenum pname, GLfloat param) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  __glFlushHeldGeometry(gc);
  GLPixelTransferState& t = gc->pixel.transfer;
  switch (pname) {
    case GL_MAP_COLOR: t.mapColor = param != 0.0f ? 1 : 0; break;
    case GL_MAP_STENCIL: t.mapStencil = param != 0.0f ? 1 : 0; break;
    // Index shift and offset are integers in the state, so the float is rounded and saturated, not
    // refused.
    case GL_INDEX_SHIFT: t.indexShift = roundSaturate(param); break;
    case GL_INDEX_OFFSET: t.indexOffset = roundSaturate(param); break;
    default: {
      float* f = transferFloat(t, pname);
      // An unknown name returns before anything is stored or the device is told. Known scales and
      // biases are stored as given, without clamping.
      if (!f) {
        __glSetError(GL_INVALID_ENUM);
        return;
      }
      *f = param;
    }
  }
  __glDeviceCall<kDevPixelTransferChanged>(gc);
  __glMarkPixelDirty(gc, kGLDirtyPixelTransfer);
}

void __glim_PixelTransferi(GLenum pname, GLint param) {
  // Going through float keeps a single setter; whole numbers up to 16777216 in magnitude arrive
  // exactly.
  __glim_PixelTransferf(pname, static_cast<GLfloat>(param));
}

void __glim_PixelZoom(GLfloat xfactor, GLfloat yfactor) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  __glFlushHeldGeometry(gc);
  // Factors are stored unchecked, so zero and negative values are accepted.
  gc->pixel.transfer.zoomX = xfactor;
  gc->pixel.transfer.zoomY = yfactor;
  __glDeviceCall<kDevPixelZoomChanged>(gc);
  __glMarkPixelDirty(gc, kGLDirtyPixelZoom);
}

// ---- glPixelMap ----

void __glim_PixelMapfv(GLenum map, GLsizei mapsize, const GLfloat* values) {
  // Index entries round to the nearest integer, so 2.5 is stored as 3, while colour entries are
  // clamped, so 1.7 is stored as 1.0.
  pixelMap(map, mapsize, [values](int k, GLsizei i, void* out) {
    if (isIndexMap(k))
      static_cast<int32_t*>(out)[i] = roundSaturate(values[i]);
    else
      static_cast<float*>(out)[i] = clamp01(values[i]);
  });
}

void __glim_PixelMapuiv(GLenum map, GLsizei mapsize, const GLuint* values) {
  // Colour entries spread the full unsigned range over 0 to 1. The product is formed in double
  // because a float cannot represent 4294967295 exactly. Index entries keep their 32 bits, so
  // values above 2147483647 read back as negative in the int32 array.
  pixelMap(map, mapsize, [values](int k, GLsizei i, void* out) {
    if (isIndexMap(k))
      static_cast<int32_t*>(out)[i] = static_cast<int32_t>(values[i]);
    else
      static_cast<float*>(out)[i] =
          static_cast<float>(static_cast<double>(values[i]) * (1.0 / 4294967295.0));
  });
}

void __glim_PixelMapusv(GLenum map, GLsizei mapsize, const GLushort* values) {
  pixelMap(map, mapsize, [values](int k, GLsizei i, void* out) {
    if (isIndexMap(k))
      static_cast<int32_t*>(out)[i] = values[i];
    else
      static_cast<float*>(out)[i] = static_cast<float>(values[i]) * (1.0f / 65535.0f);
  });
}

void __glim_GetPixelMapfv(GLenum map, GLfloat* values) {
  // Entries come back as stored, after the rounding or clamping done when they were set; index
  // values are converted to float.
  getPixelMap(map, [values](int k, int32_t i, const GLPixelMap& m) {
    values[i] = isIndexMap(k) ? static_cast<float>(m.values.index[i]) : m.values.color[i];
  });
}

void __glim_GetPixelMapuiv(GLenum map, GLuint* values) {
  // In float the factor would round up to 4294967296, and an entry of 1.0 would then overflow the
  // result. In double it gives 4294967295; 0.5 truncates to 2147483647.
  getPixelMap(map, [values](int k, int32_t i, const GLPixelMap& m) {
    values[i] = isIndexMap(k)
                    ? static_cast<GLuint>(m.values.index[i])
                    : static_cast<GLuint>(static_cast<double>(m.values.color[i]) * 4294967295.0);
  });
}

void __glim_GetPixelMapusv(GLenum map, GLushort* values) {
  // Index entries keep only their low 16 bits, so 65537 reads back as 1. Colour entries are scaled
  // and truncated: 0.5 gives 32767.
  getPixelMap(map, [values](int k, int32_t i, const GLPixelMap& m) {
    values[i] = isIndexMap(k) ? static_cast<GLushort>(m.values.index[i] & 0xFFFF)
                              : static_cast<GLushort>(m.values.color[i] * 65535.0f);
  });
}
