// Texture images and the internal-format vocabulary the image commands
// share. The image routines define, empty and account for the level images
// of a texture object (gl/texture_image.h) and their system copies. The
// vocabulary (format classes, block sizes, base formats, the generic
// compressed formats, the pixel-path codes of compressed data, the paletted
// formats with their expanders, and the component type of each texture
// format row) is pure: functions of their arguments only (the generic
// resolution also reads the desktop extension table).
#pragma once

#include <cstdint>

struct GLContext;
struct GLTextureImage;
struct GLTextureObject;

// ---- level images ----

// Defines level `level` of face `face` (for array targets: the level's
// layers from that face on, one allocation owned by the first) with the
// texture format row formatRow, and gives it a system copy of its whole size
// unless noStorage. An allocation is kept when the level's total size is
// unchanged, else replaced. Sizes are counted in 64 bits: a level whose size
// does not fit the record, or whose copy cannot be allocated, records
// GL_OUT_OF_MEMORY, leaves the image zeroed with the null format row and
// answers false. False without an error when there is nothing to allocate.
bool __glSetupTexImage(GLContext* gc, GLTextureObject* texture, uint32_t face, uint32_t level,
                       uint32_t formatRow, uint32_t internalFormat, int32_t width, int32_t height,
                       int32_t depth, int32_t border, bool noStorage);
// Empties an image: sizes and dirty box 0, no copy (freed when the image owns
// it), the GL_RGBA8 format row; the formats and border stay.
void __glClearTexImage(GLContext* gc, GLTextureImage* image);
// After a command changed a texture's images: every unit binding it gets
// its image bit. A (re)definition (incrementStamp) also drops the cached
// completeness of every framebuffer attaching the texture and advances the
// texture's changeStamp; sub-image updates pass false.
void __glNoteTextureImageChanged(GLContext* gc, GLTextureObject* texture, bool incrementStamp);
// Widens an image's dirty box to take in [x, x + width) x [y, y + height) x
// [z, z + depth) (1D updates pass y 0, height 1; 1D and 2D updates z 0,
// depth 1). An empty region changes nothing.
void __glWidenTexImageDirtyBox(GLTextureImage* image, int32_t x, int32_t y, int32_t z,
                               int32_t width, int32_t height, int32_t depth);
// The same for an update of layers [firstLayer, firstLayer + layers) of an
// array level: each touched layer's box takes in the rectangle and z [0, 1).
void __glWidenTexLayersDirtyBox(GLTextureObject* texture, uint32_t level, int32_t firstLayer,
                                int32_t layers, int32_t x, int32_t y, int32_t width,
                                int32_t height);

// ---- the internal-format vocabulary ----

// __glIsIntegerFormat is declared with the object services (gl/objects.h).

// GL_R16F, GL_R32F, GL_RG16F, GL_RG32F, the ARB float formats, GL_R11F_G11F_B10F,
// GL_RGB9_E5 and GL_DEPTH_COMPONENT32F.
bool __glIsFloatFormat(uint32_t internalFormat);
// The R, RG, RGB and RGBA integer formats and GL_RGB10_A2UI (no alpha,
// luminance or intensity integer formats), and their unsigned and signed
// halves.
bool __glIsIntegerColorFormat(uint32_t internalFormat);
bool __glIsUnsignedIntegerColorFormat(uint32_t internalFormat);
bool __glIsSignedIntegerColorFormat(uint32_t internalFormat);
// The EXT integer formats (GL_RGBA32UI .. GL_LUMINANCE_ALPHA8I_EXT) except the
// six alpha-only ones: the images whose texels integer pixel formats may
// update. The R and RG integer formats and GL_RGB10_A2UI are not in it.
bool __glIsCopyableIntegerFormat(uint32_t internalFormat);
// The 4x4 block formats: 0x83A0-0x83A8, DXT, sRGB DXT, LATC and RGTC (not
// ETC1, not the paletted formats).
bool __glIsBlockCompressedFormat(uint32_t internalFormat);
// GL_PALETTE4_RGB8_OES .. GL_PALETTE8_RGB5_A1_OES.
bool __glIsPalettedFormat(uint32_t internalFormat);

// The base internal format (GL_ALPHA, GL_LUMINANCE, ..., GL_RGBA_INTEGER for
// GL_RGB10_A2UI); 0 for a value that has none (ETC1, paletted, GL_RGB565 ...).
uint32_t __glGetBaseInternalFormat(uint32_t internalFormat);

// Bytes of one width x height layer of a block format, counted in whole 4x4
// blocks, and the block's bytes in *blockBytes; 0 for a format without a
// block size (*blockBytes then untouched). Computed in 64 bits.
int64_t __glGetCompressedImageSize(uint32_t internalFormat, int32_t width, int32_t height,
                                   int32_t* blockBytes);

// The format a generic compressed internal format stands for: a block format
// when its extension is enabled, else the uncompressed format; any other
// value unchanged.
uint32_t __glResolveGenericCompressedFormat(uint32_t internalFormat);

// The pixel format and private pixel type (0x1FFFFF .. 0xCFFFFF) under which
// the blocks of a DXT, LATC or RGTC format go through the pixel path when
// the texture stores them decompressed. Writes nothing for other formats.
void __glGetCompressedUnpackFormat(uint32_t internalFormat, uint32_t* pixelFormat,
                                   uint32_t* typeCode);

// Index bits (4 or 8) and palette entry bytes of a paletted format. Writes
// nothing for other formats.
void __glGetPaletteLayout(uint32_t internalFormat, int32_t* indexBits, int32_t* entryBytes);

// A palette expander: writes the format, type and internal format (equal to
// the format) the expanded texels have and, when palette is not null,
// expands width x height indices (4-bit: the high nibble first) into
// consecutive palette entries at texels. The first argument is ignored.
using GLPaletteExpander = void (*)(void* ignored, int32_t width, int32_t height,
                                   const uint8_t* indices, const uint8_t* palette,
                                   uint8_t* texels, uint32_t* format, uint32_t* type,
                                   uint32_t* internalFormat);
inline constexpr int kGLPalettedFormatCount = 10;
// By paletted format - GL_PALETTE4_RGB8_OES.
extern const GLPaletteExpander __glPaletteExpanders[kGLPalettedFormatCount];

void __glExpandPalette4RGB8(void*, int32_t, int32_t, const uint8_t*, const uint8_t*, uint8_t*,
                            uint32_t*, uint32_t*, uint32_t*);
void __glExpandPalette4RGBA8(void*, int32_t, int32_t, const uint8_t*, const uint8_t*, uint8_t*,
                             uint32_t*, uint32_t*, uint32_t*);
void __glExpandPalette4R5G6B5(void*, int32_t, int32_t, const uint8_t*, const uint8_t*, uint8_t*,
                              uint32_t*, uint32_t*, uint32_t*);
void __glExpandPalette4RGBA4(void*, int32_t, int32_t, const uint8_t*, const uint8_t*, uint8_t*,
                             uint32_t*, uint32_t*, uint32_t*);
void __glExpandPalette4RGB5A1(void*, int32_t, int32_t, const uint8_t*, const uint8_t*, uint8_t*,
                              uint32_t*, uint32_t*, uint32_t*);
void __glExpandPalette8RGB8(void*, int32_t, int32_t, const uint8_t*, const uint8_t*, uint8_t*,
                            uint32_t*, uint32_t*, uint32_t*);
void __glExpandPalette8RGBA8(void*, int32_t, int32_t, const uint8_t*, const uint8_t*, uint8_t*,
                             uint32_t*, uint32_t*, uint32_t*);
void __glExpandPalette8R5G6B5(void*, int32_t, int32_t, const uint8_t*, const uint8_t*, uint8_t*,
                              uint32_t*, uint32_t*, uint32_t*);
void __glExpandPalette8RGBA4(void*, int32_t, int32_t, const uint8_t*, const uint8_t*, uint8_t*,
                             uint32_t*, uint32_t*, uint32_t*);
void __glExpandPalette8RGB5A1(void*, int32_t, int32_t, const uint8_t*, const uint8_t*, uint8_t*,
                              uint32_t*, uint32_t*, uint32_t*);

// The component type (GL_UNSIGNED_NORMALIZED, GL_SIGNED_NORMALIZED,
// GL_UNSIGNED_INT, GL_INT, GL_FLOAT or 0) of a texture format row id; 0 for
// an id beyond the table's 113 rows.
inline constexpr uint32_t kGLTexComponentTypeRows = 113;
uint32_t __glGetTexFormatComponentType(uint32_t rowId);
