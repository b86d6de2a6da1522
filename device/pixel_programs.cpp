// The pixel programs of the pixel-buffer transfers: the format chooser, the
// export classes, the program tables and the words set per transfer.
#include "device/pixel_programs.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "device_gen/pixel_program_table.h"

// Turns a GL format and type into a program code and a view format, looks up the program for a
// code, and writes one transfer's rectangle into a program's words. The choice starts in packed(),
// which hands the types it does not list to plain(). A refused pair travels as kNone or as view
// format 0, and __glQ7ExcChooseSwizzle folds both into one false result. The tables are constant
// and nothing is kept between calls; what differs per transfer goes into the words the caller
// passes to the patch functions.
static_assert(sizeof(kHwUploadPrograms) / sizeof(kHwUploadPrograms[0]) == kHwUploadProgramCount);
// The counts are the bounds of the two lookups below, so a table whose length drifts from its
// count stops the build.
static_assert(sizeof(kHwReadbackPrograms) / sizeof(kHwReadbackPrograms[0]) == kHwReadbackProgramCount);

namespace {

struct Choice {
  uint32_t code, format;
};
// Code 0 is a real choice, so refusal needs a code that no pair yields.
constexpr Choice kNone = {~0u, 0};

// The single-channel view format of each plain type (0 for none).
uint32_t singleFormat(uint32_t type) {
  switch (type) {
    case GL_BYTE: return 63;
    case GL_UNSIGNED_BYTE: return 61;
    case GL_SHORT: return 58;
    case GL_UNSIGNED_SHORT: return 56;
    case GL_INT: return 43;
    case GL_UNSIGNED_INT: return 42;
    case GL_FLOAT: return 41;
    default: return 0;
  }
}
// The three-channel view format of the 32-bit types (0 for the others).
uint32_t tripleFormat(uint32_t type) {
  switch (type) {
    case GL_INT: return 8;
    case GL_UNSIGNED_INT: return 7;
    case GL_FLOAT: return 6;
    default: return 0;
  }
}
// The four-channel and two-channel view formats of the plain types.
uint32_t quadFormat(uint32_t type) {
  switch (type) {
    case GL_BYTE: return 31;
    case GL_UNSIGNED_BYTE: return 28;
    case GL_SHORT: return 13;
    case GL_UNSIGNED_SHORT: return 11;
    case GL_INT: return 4;
    case GL_UNSIGNED_INT: return 3;
    case GL_FLOAT: return 2;
    default: return 0;
  }
}
uint32_t pairFormat(uint32_t type) {
  switch (type) {
    case GL_BYTE: return 51;
    case GL_UNSIGNED_BYTE: return 49;
    case GL_SHORT: return 37;
    case GL_UNSIGNED_SHORT: return 35;
    case GL_INT: return 18;
    case GL_UNSIGNED_INT: return 17;
    case GL_FLOAT: return 16;
    default: return 0;
  }
}

// The first test also vouches for quadFormat and pairFormat, which know the same seven types. Only
// the 32-bit types have a three-channel view; the others read GL_RGB and GL_BGR through a
// single-channel view with another code: GL_RGB gives {0, 6} for GL_FLOAT but {1, 61} for
// GL_UNSIGNED_BYTE.
Choice plain(uint32_t format, uint32_t type) {
  const uint32_t single = singleFormat(type);
  if (!single) return kNone;
  const uint32_t triple = tripleFormat(type);
  switch (format) {
    case GL_RED: return {0, single};
    case GL_GREEN: return {3, single};
    case GL_BLUE: return {4, single};
    case GL_ALPHA: return {5, single};
    case GL_LUMINANCE: return {6, single};
    case GL_RGB: return triple ? Choice{0, triple} : Choice{1, single};
    case GL_BGR: return triple ? Choice{10, triple} : Choice{2, single};
    case GL_RGBA: return {0, quadFormat(type)};
    case GL_LUMINANCE_ALPHA: return {7, pairFormat(type)};
    case GL_BGRA: return {type == GL_UNSIGNED_BYTE ? 0u : 10u, type == GL_UNSIGNED_BYTE ? 80u : quadFormat(type)};
    case GL_ABGR_EXT: return type == GL_UNSIGNED_BYTE ? Choice{8, 28} : kNone;
    case GL_DEPTH_COMPONENT:
      if (type == GL_UNSIGNED_SHORT) return {14, 57};
      if (type == GL_UNSIGNED_INT) return {12, 42};
      if (type == GL_FLOAT) return {13, 41};
      return kNone;
    default: return kNone;
  }
}

// A packed type with GL_RGBA, GL_BGRA and, where it has them, other formats.
Choice packed(uint32_t format, uint32_t type) {
  // Any format other than these two is refused here and does not fall back to plain().
  const auto rgbaBgra = [format](Choice rgba, Choice bgra) {
    return format == GL_RGBA ? rgba : format == GL_BGRA ? bgra : kNone;
  };
  switch (type) {
    case GL_BITMAP:
    case GL_UNSIGNED_BYTE_3_3_2:
    case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_BYTE_2_3_3_REV:
      // The integer formats are accepted with these four types alone; elsewhere they end in kNone.
      if (format == GL_RGBA_INTEGER || format == GL_BGRA_INTEGER) return {0, 25};
      return rgbaBgra({11, 25}, {0, 25});
    case GL_UNSIGNED_SHORT_4_4_4_4: return rgbaBgra({11, 85}, {9, 85});
    case GL_UNSIGNED_SHORT_5_5_5_1: return rgbaBgra({0, 84}, {10, 84});
    case GL_UNSIGNED_INT_8_8_8_8: return rgbaBgra({8, 28}, {9, 80});
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_5_6_5_REV:
      return format == GL_RGB ? Choice{0, 82} : format == GL_BGR ? Choice{9, 82} : kNone;
    case GL_UNSIGNED_SHORT_4_4_4_4_REV: return rgbaBgra({10, 85}, {0, 85});
    case GL_UNSIGNED_SHORT_1_5_5_5_REV: return rgbaBgra({10, 84}, {0, 84});
    case GL_UNSIGNED_INT_8_8_8_8_REV: return rgbaBgra({0, 28}, {0, 80});
    case GL_UNSIGNED_INT_2_10_10_10_REV: return rgbaBgra({0, 24}, {0, 88});
    case GL_UNSIGNED_INT_24_8: return format == GL_DEPTH_STENCIL ? Choice{15, 42} : kNone;
    default: return plain(format, type);
  }
}

// Export classes of the hardware format codes; every code not listed is 1.
struct ClassRow {
  uint32_t exportClass;
  uint8_t codes[25];
  // Shorter rows are padded with zeros, and 0 is itself a format code, so the search must stop at
  // the count.
  uint32_t count;
};
constexpr ClassRow kExportClasses[] = {
    {0, {0, 1, 2, 5, 6, 7, 8, 11, 13, 15, 16, 19, 21, 35, 37, 39, 40, 41, 44, 46, 53, 55, 56, 58, 60}, 25},
    {2, {4, 18, 20, 22, 43, 45, 47}, 7},
    {3, {14, 32, 38, 52, 59, 64}, 6},
    {4, {3, 17, 42}, 3},
    {5, {12, 25, 30, 36, 50, 57, 62}, 7},
};

uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

}  // namespace

// Either output may be null. On refusal both become 0, and since code 0 is also valid, only the
// result or a zero view format tells the two apart.
bool __glQ7ExcChooseSwizzle(uint32_t format, uint32_t type, uint32_t* code, uint32_t* viewFormat) {
  const Choice c = packed(format, type);
  const bool ok = c.code != kNone.code && c.format != 0;
  if (code) *code = ok ? c.code : 0;
  if (viewFormat) *viewFormat = ok ? c.format : 0;
  return ok;
}

uint32_t __glQ7ExcExportClass(uint32_t format) {
  for (const ClassRow& row : kExportClasses)
    for (uint32_t k = 0; k < row.count; ++k)
      if (row.codes[k] == format) return row.exportClass;
  return 1;
}

// Null for a code past the table's end.
const HwPixelProgram* __glQ7ExcUploadProgram(uint32_t code) {
  return code < kHwUploadProgramCount ? &kHwUploadPrograms[code] : nullptr;
}
const HwPixelProgram* __glQ7ExcReadbackProgram(uint32_t code) {
  return code < kHwReadbackProgramCount ? &kHwReadbackPrograms[code] : nullptr;
}

// Writes in place and leaves the step mode alone for bottom-up transfers, so w must hold freshly
// copied program words: after a top-down patch the mode would stick. With y0 = 100 and y1 = 60 the
// Y word is 99.0; with y0 = 20 and y1 = 60 it is -20.0.
void __glQ7ExcPatchUploadProgram(uint32_t* w, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                 uint32_t offset) {
  w[kHwUploadWordX] = floatBits(-float(x0));
  w[kHwUploadWordWidth] = floatBits(float(x1 - x0));
  w[kHwUploadWordOffset] = floatBits(float(offset));
  if (y1 < y0) {
    // Bottom-up: the program counts rows down from y0 - 1 with its stored step.
    w[kHwUploadWordY] = floatBits(float(y0 - 1));
  } else {
    w[kHwUploadWordYMode] = kHwUploadYModeTopDown;
    w[kHwUploadWordY] = floatBits(-float(y0));
  }
}

void __glQ7ExcPatchReadbackProgram(uint32_t* w, int32_t x0, int32_t x1, int32_t y0,
                                   uint32_t sourceHeight) {
  w[kHwReadbackWordWidth] = floatBits(float(x1 - x0));
  // Only bits 12 to 27 are replaced, as the word's other bits belong to the program: x0 = 5 puts
  // 0x5000 there.
  w[kHwReadbackWordX] = (w[kHwReadbackWordX] & ~0x0FFFF000u) | (uint32_t(x0) & 0xFFFFu) << 12;
  // Flips the row origin: height 600 and y0 = 100 give row 499.
  w[kHwReadbackWordRow] = (sourceHeight - uint32_t(y0) - 1) & 0xFFFFu;
}
