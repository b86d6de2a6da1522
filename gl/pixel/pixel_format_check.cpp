// The format and type check of pixel transfers: which formats a visual and
// the enabled extensions allow, and which types go with a format, as two
// constexpr tables of type rules.
#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/context.h"
#include "gl/error.h"
#include "gl/strings.h"
#include "pixel/pixel_commands.h"
#include "pixel_format_rules.h"
#include "pixel/pixel_sizes.h"

namespace pixel_format_rules {

bool extensionOn(uint32_t row) { return __glExtensionEnabled(kExtTableDesktop, row) != 0; }

const TypeRuleRow* findRule(const TypeRuleRow* rows, int count, uint32_t type) {
  for (int i = 0; i < count; ++i)
    if (rows[i].type == type) return &rows[i];
  return nullptr;
}

// The sized GL_R8 to GL_RG16 name internal formats, not client layouts: no
// stage reads or writes them, so they are refused rather than accepted and
// then left undone.
bool isPlainColorFormat(uint32_t format) {
  return (format >= GL_COLOR_INDEX && format <= GL_LUMINANCE_ALPHA) || format == GL_BGR ||
         format == GL_BGRA || format == GL_RG;
}

bool isIntegerFormatEnum(uint32_t format) {
  return format == GL_RG_INTEGER ||
         (format >= GL_RED_INTEGER && format <= GL_LUMINANCE_ALPHA_INTEGER_EXT);
}

// The error of the type under the first table's rules (0 when accepted).
uint32_t plainTypeError(uint32_t format, uint32_t type) {
  const TypeRuleRow* row = findRule(kPlainTypeRules, kPlainTypeRuleCount, type);
  if (!row) return GL_INVALID_ENUM;
  switch (row->rule) {
    case TypeRule::Always: return 0;
    case TypeRule::NotInteger: return __glIsIntegerPixelFormat(format) ? GL_INVALID_ENUM : 0;
    case TypeRule::IndexOnly:
      return format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX ? 0 : GL_INVALID_ENUM;
    case TypeRule::RGBOnly:
      return format == GL_RGB || format == GL_RGB_INTEGER ? 0 : GL_INVALID_OPERATION;
    case TypeRule::FourComponents:
      return format == GL_RGBA || format == GL_ABGR_EXT || format == GL_BGRA ||
                     format == GL_RGBA_INTEGER || format == GL_BGRA_INTEGER
                 ? 0
                 : GL_INVALID_OPERATION;
    case TypeRule::Never: return GL_INVALID_OPERATION;
    case TypeRule::PackedFloat:
      if (!extensionOn(kExtRowPackedFloat)) return GL_INVALID_ENUM;
      return format == GL_RGB ? 0 : GL_INVALID_OPERATION;
    case TypeRule::SharedExponent:
      if (!extensionOn(kExtRowSharedExponent)) return GL_INVALID_ENUM;
      return format == GL_RGB ? 0 : GL_INVALID_OPERATION;
    case TypeRule::Refused: return GL_INVALID_ENUM;
  }
  return GL_INVALID_ENUM;
}

// The error of the type under GL_ABGR_EXT's rules.
uint32_t abgrTypeError(uint32_t type) {
  const TypeRuleRow* row = findRule(kAbgrTypeRules, kAbgrTypeRuleCount, type);
  if (!row) return GL_INVALID_ENUM;
  switch (row->rule) {
    case TypeRule::Always: return 0;
    case TypeRule::Never: return GL_INVALID_OPERATION;
    case TypeRule::PackedFloat:
      return extensionOn(kExtRowPackedFloat) ? GL_INVALID_OPERATION : GL_INVALID_ENUM;
    case TypeRule::SharedExponent:
      return extensionOn(kExtRowSharedExponent) ? GL_INVALID_OPERATION : GL_INVALID_ENUM;
    default: return GL_INVALID_ENUM;
  }
}

uint32_t formatTypeError(const GLContext* gc, uint32_t format, uint32_t type) {
  if (!gc->config.rgbMode && format != GL_COLOR_INDEX && format != GL_STENCIL_INDEX &&
      format != GL_DEPTH_COMPONENT && format != GL_DEPTH_STENCIL)
    return GL_INVALID_OPERATION;
  if (format == GL_ABGR_EXT)
    return extensionOn(kExtRowAbgr) ? abgrTypeError(type) : GL_INVALID_ENUM;
  if (isIntegerFormatEnum(format)) {
    if (!extensionOn(kExtRowTextureInteger) || type == GL_FLOAT || type == GL_HALF_FLOAT)
      return GL_INVALID_ENUM;
    return plainTypeError(format, type);
  }
  if (isPlainColorFormat(format)) return plainTypeError(format, type);
  if (format == GL_DEPTH_STENCIL) {
    if (!extensionOn(kExtRowPackedDepthStencil) && !extensionOn(kExtRowDepthBufferFloat))
      return GL_INVALID_OPERATION;
    return type == GL_UNSIGNED_INT_24_8 || type == GL_FLOAT_32_UNSIGNED_INT_24_8_REV
               ? 0
               : GL_INVALID_ENUM;
  }
  return GL_INVALID_ENUM;
}

}  // namespace pixel_format_rules

int32_t __glCheckPixelFormatType(GLContext* gc, uint32_t format, uint32_t type) {
  const uint32_t error = pixel_format_rules::formatTypeError(gc, format, type);
  if (error == 0) return 1;
  __glSetErrorOn(gc, error);
  return 0;
}
