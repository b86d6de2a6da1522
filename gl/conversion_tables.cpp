// The component conversion tables: unsigned bytes, 2-bit and 10-bit fields
// of packed formats, signed and unsigned, to floats.
#include "gl/conversion_tables.h"

#include <algorithm>

float __glUByteToFloat[256];
float __glUInt2ToFloat[4];
float __glInt2ToFloat[4];
float __glUInt10ToFloat[1024];
float __glInt10ToFloat[1024];

void __glInitConversionTables() {
  for (int i = 0; i < 256; ++i) __glUByteToFloat[i] = float(i) * 0.003921569f;
  __glUInt2ToFloat[0] = 0.0f;
  __glUInt2ToFloat[1] = 1.0f / 3.0f;
  __glUInt2ToFloat[2] = 2.0f / 3.0f;
  __glUInt2ToFloat[3] = 1.0f;
  for (int i = 0; i < 4; ++i) __glInt2ToFloat[i] = std::max(-1.0f, float(i < 2 ? i : i - 4));
  for (int i = 0; i < 1024; ++i) {
    __glUInt10ToFloat[i] = float(i) * 0.0009775171f;
    __glInt10ToFloat[i] = std::max(-1.0f, float(i < 512 ? i : i - 1024) / 511.0f);
  }
}
