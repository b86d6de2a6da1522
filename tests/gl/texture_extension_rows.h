// In-process contexts start with every extension row off; tests of the
// texture image commands switch on the rows the image checks read for as
// long as this guard lives and restore them after.
#pragma once

#include <cstdint>

#include "gl/strings.h"
#include "gl_gen/extension_tables.h"

namespace qmtest {

class TextureExtensionRows {
 public:
  static constexpr uint32_t kRows[] = {
      kExtGL_GL_Q7_q7tc,
      kExtGL_GL_ARB_depth_texture,
      kExtGL_GL_ARB_texture_float,
      kExtGL_GL_EXT_texture_compression_q7tc,
      kExtGL_GL_OES_compressed_paletted_texture,
      kExtGL_GL_EXT_texture_compression_latc,
      kExtGL_GL_EXT_texture_compression_rgtc,
      kExtGL_GL_EXT_texture_integer,
      kExtGL_GL_EXT_texture_sRGB,
      kExtGL_GL_EXT_texture_shared_exponent,
      kExtGL_GL_EXT_packed_float,
      kExtGL_GL_EXT_packed_depth_stencil,
      kExtGL_GL_ARB_texture_rg,
      kExtGL_GL_ARB_depth_buffer_float,
  };
  static constexpr uint32_t kCount = sizeof(kRows) / sizeof(kRows[0]);

  TextureExtensionRows() {
    for (uint32_t i = 0; i < kCount; ++i) {
      saved_[i] = __glExtensionEnabled(kExtTableDesktop, kRows[i]);
      __glSetExtensionEnabled(kExtTableDesktop, kRows[i], 1);
    }
    savedEtc1_ = __glExtensionEnabled(kExtTableES2, kExtES2_GL_OES_compressed_ETC1_RGB8_texture);
    __glSetExtensionEnabled(kExtTableES2, kExtES2_GL_OES_compressed_ETC1_RGB8_texture, 1);
  }
  ~TextureExtensionRows() {
    for (uint32_t i = 0; i < kCount; ++i)
      __glSetExtensionEnabled(kExtTableDesktop, kRows[i], saved_[i]);
    __glSetExtensionEnabled(kExtTableES2, kExtES2_GL_OES_compressed_ETC1_RGB8_texture, savedEtc1_);
  }
  TextureExtensionRows(const TextureExtensionRows&) = delete;
  TextureExtensionRows& operator=(const TextureExtensionRows&) = delete;

 private:
  uint8_t saved_[kCount] = {};
  uint8_t savedEtc1_ = 0;
};

}  // namespace qmtest
