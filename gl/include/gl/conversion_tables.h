// Process-wide tables that turn packed colour and attribute components into
// floats, filled once by the first context creation.
#pragma once

extern float __glUByteToFloat[256];
extern float __glUInt2ToFloat[4];
extern float __glInt2ToFloat[4];
extern float __glUInt10ToFloat[1024];
extern float __glInt10ToFloat[1024];

// Fills the tables; the first context creation calls it once for the process.
void __glInitConversionTables();
