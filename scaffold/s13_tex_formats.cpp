// The texture format table, until the pixel path is built: no row is known.
#include "driver/gl_drawable.h"

const GLTexFormat* __glTexFormatRow(uint32_t) { return nullptr; }
