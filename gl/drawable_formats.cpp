// GL internal formats of a window-system drawable's buffers, chosen from the
// bit counts of its visual configuration; the device record's format choice
// gives the hardware pixel format behind each.
#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/drawable.h"

namespace {

// The driver's own colour format for 32-bit visuals without a colour-format
// record: the device maps it to BGRA with 8 bits per channel.
constexpr uint32_t kGLDefaultColor32Format = 0xAFFFF;

// 0 for a size without a format of its own.
uint32_t colorFormatFor(const GLDrawable* d, int32_t bits) {
  switch (bits) {
    case 8: return GL_R3_G3_B2;
    case 16: return GL_RGB5;
    case 24: return GL_BGR;
    case 32:
      if (d->texBufferRecord && d->texBufferRecord->glFormat) return d->texBufferRecord->glFormat;
      return kGLDefaultColor32Format;
    case 64: return GL_RGBA16F;
    case 96: return GL_RGB32F;
    case 128: return GL_RGBA32F;
    default: return 0;
  }
}

uint32_t depthFormatFor(int32_t bits) {
  switch (bits) {
    case 16: return GL_DEPTH_COMPONENT16;
    case 24: return GL_DEPTH_COMPONENT24;
    case 32: return GL_DEPTH_COMPONENT32;
    default: return 0;
  }
}

uint32_t accumFormatFor(int32_t bits) {
  switch (bits) {
    case 48: return GL_RGB16F;
    case 64: return GL_RGBA16F;
    case 128: return GL_RGBA32F;
    default: return 0;
  }
}

}  // namespace

void __glChooseDrawableFormats(GLDrawable* d, GLDrawableBuffers* r) {
  if (!d || !r) return;
  // The choice hook is installed only for the chips that have it; without
  // one the indexes stay as the record holds them.
  const auto choose = d->chooseRenderFormat;
  auto set = [choose](uint32_t format, uint32_t& field, uint32_t& index) {
    field = format;
    if (choose) index = choose(format, 0);
  };
  const DriConfig& c = d->config;

  const uint32_t color = colorFormatFor(d, c.rgbBits);
  // The colour index is looked up even when the size keeps the old format.
  set(color ? color : r->colorFormat, r->colorFormat, r->colorFormatIndex);
  if (const uint32_t depth = depthFormatFor(c.depthBits))
    set(depth, r->depthFormat, r->depthFormatIndex);
  if (c.stencilBits == 8) set(GL_STENCIL_INDEX, r->stencilFormat, r->stencilFormatIndex);
  if (const uint32_t accum = accumFormatFor(c.accumBits))
    set(accum, r->accumFormat, r->accumFormatIndex);
}
