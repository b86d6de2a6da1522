// The type rules of the pixel format check and the shared pieces of the
// read check: one row per type, what a format must be for the type to pass.
// Private to the pixel library.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <iterator>

struct GLContext;

namespace pixel_format_rules {

// Desktop extension-table rows the checks read.
inline constexpr uint32_t kExtRowAbgr = 45;
inline constexpr uint32_t kExtRowTextureInteger = 268;
inline constexpr uint32_t kExtRowSharedExponent = 275;
inline constexpr uint32_t kExtRowPackedFloat = 277;
inline constexpr uint32_t kExtRowPackedDepthStencil = 282;
inline constexpr uint32_t kExtRowDepthBufferFloat = 292;

enum class TypeRule : uint8_t {
  Always,          // any format
  NotInteger,      // not an integer format, else GL_INVALID_ENUM
  IndexOnly,       // GL_COLOR_INDEX or GL_STENCIL_INDEX, else GL_INVALID_ENUM
  RGBOnly,         // GL_RGB or GL_RGB_INTEGER, else GL_INVALID_OPERATION
  FourComponents,  // the RGBA orders, else GL_INVALID_OPERATION
  Never,           // GL_INVALID_OPERATION
  PackedFloat,     // needs GL_EXT_packed_float and GL_RGB (else GL_INVALID_OPERATION)
  SharedExponent,  // needs GL_EXT_texture_shared_exponent and GL_RGB (else GL_INVALID_OPERATION)
  Refused,         // GL_INVALID_ENUM
};

struct TypeRuleRow {
  uint32_t type;
  TypeRule rule;
};

// Types of the plain colour, index, depth and stencil formats.
inline constexpr TypeRuleRow kPlainTypeRules[] = {
    {GL_BYTE, TypeRule::Always},
    {GL_UNSIGNED_BYTE, TypeRule::Always},
    {GL_SHORT, TypeRule::Always},
    {GL_UNSIGNED_SHORT, TypeRule::Always},
    {GL_INT, TypeRule::Always},
    {GL_UNSIGNED_INT, TypeRule::Always},
    {GL_FLOAT, TypeRule::NotInteger},
    {GL_HALF_FLOAT, TypeRule::NotInteger},
    {GL_BITMAP, TypeRule::IndexOnly},
    {GL_UNSIGNED_BYTE_3_3_2, TypeRule::RGBOnly},
    {GL_UNSIGNED_BYTE_2_3_3_REV, TypeRule::RGBOnly},
    {GL_UNSIGNED_SHORT_5_6_5, TypeRule::RGBOnly},
    {GL_UNSIGNED_SHORT_5_6_5_REV, TypeRule::RGBOnly},
    {GL_UNSIGNED_SHORT_4_4_4_4, TypeRule::FourComponents},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, TypeRule::FourComponents},
    {GL_UNSIGNED_SHORT_5_5_5_1, TypeRule::FourComponents},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, TypeRule::FourComponents},
    {GL_UNSIGNED_INT_8_8_8_8, TypeRule::FourComponents},
    {GL_UNSIGNED_INT_8_8_8_8_REV, TypeRule::FourComponents},
    {GL_UNSIGNED_INT_10_10_10_2, TypeRule::FourComponents},
    {GL_UNSIGNED_INT_2_10_10_10_REV, TypeRule::FourComponents},
    {GL_UNSIGNED_INT_24_8, TypeRule::Never},
    {GL_FLOAT_32_UNSIGNED_INT_24_8_REV, TypeRule::Never},
    {GL_UNSIGNED_INT_10F_11F_11F_REV, TypeRule::PackedFloat},
    {GL_UNSIGNED_INT_5_9_9_9_REV, TypeRule::SharedExponent},
};
inline constexpr int kPlainTypeRuleCount = int(std::size(kPlainTypeRules));

// Types of GL_ABGR_EXT: Always accepted, Never GL_INVALID_OPERATION,
// PackedFloat and SharedExponent GL_INVALID_OPERATION with their extension
// and GL_INVALID_ENUM without, Refused GL_INVALID_ENUM.
inline constexpr TypeRuleRow kAbgrTypeRules[] = {
    {GL_BYTE, TypeRule::Always},
    {GL_UNSIGNED_BYTE, TypeRule::Always},
    {GL_SHORT, TypeRule::Always},
    {GL_UNSIGNED_SHORT, TypeRule::Always},
    {GL_INT, TypeRule::Always},
    {GL_UNSIGNED_INT, TypeRule::Always},
    {GL_FLOAT, TypeRule::Always},
    {GL_HALF_FLOAT, TypeRule::Always},
    {GL_UNSIGNED_SHORT_4_4_4_4, TypeRule::Always},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, TypeRule::Always},
    {GL_UNSIGNED_SHORT_5_5_5_1, TypeRule::Always},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, TypeRule::Always},
    {GL_UNSIGNED_INT_8_8_8_8, TypeRule::Always},
    {GL_UNSIGNED_INT_8_8_8_8_REV, TypeRule::Always},
    {GL_UNSIGNED_INT_10_10_10_2, TypeRule::Always},
    {GL_UNSIGNED_INT_2_10_10_10_REV, TypeRule::Always},
    {GL_UNSIGNED_BYTE_3_3_2, TypeRule::Never},
    {GL_UNSIGNED_BYTE_2_3_3_REV, TypeRule::Never},
    {GL_UNSIGNED_SHORT_5_6_5, TypeRule::Never},
    {GL_UNSIGNED_SHORT_5_6_5_REV, TypeRule::Never},
    {GL_UNSIGNED_INT_24_8, TypeRule::Never},
    {GL_FLOAT_32_UNSIGNED_INT_24_8_REV, TypeRule::Never},
    {GL_UNSIGNED_INT_10F_11F_11F_REV, TypeRule::PackedFloat},
    {GL_UNSIGNED_INT_5_9_9_9_REV, TypeRule::SharedExponent},
};
inline constexpr int kAbgrTypeRuleCount = int(std::size(kAbgrTypeRules));

bool extensionOn(uint32_t row);
const TypeRuleRow* findRule(const TypeRuleRow* rows, int count, uint32_t type);
// GL_COLOR_INDEX to GL_LUMINANCE_ALPHA, GL_BGR, GL_BGRA and GL_RG.
bool isPlainColorFormat(uint32_t format);
// GL_RG_INTEGER and GL_RED_INTEGER to GL_LUMINANCE_ALPHA_INTEGER_EXT.
bool isIntegerFormatEnum(uint32_t format);
// The error a pair gives (0 when accepted), without recording it.
uint32_t plainTypeError(uint32_t format, uint32_t type);
uint32_t formatTypeError(const GLContext* gc, uint32_t format, uint32_t type);

}  // namespace pixel_format_rules
