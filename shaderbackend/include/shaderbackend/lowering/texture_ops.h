// The SM1-3 pixel-program texture operations (the tex family with its
// bump-map, matrix, dependent-read and depth forms, tex_c and texldl_c),
// texkill and SM4 discard. Their lookups end in the sample builder.
#pragma once

#include <cstdint>

#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

#define SC_TEXTURE_LOWERS(X) \
  X(scLowerTex) X(scLowerTexcoord) X(scLowerTexC) X(scLowerTexldl) X(scLowerTexldd) \
  X(scLowerTexldlC) X(scLowerTexreg2ar) X(scLowerTexreg2gb) X(scLowerTexreg2rgb) \
  X(scLowerTexbem) X(scLowerTexbeml) X(scLowerTexdp3) X(scLowerTexdp3tex) \
  X(scLowerTexm3x2pad) X(scLowerTexm3x3pad) X(scLowerTexm3x2tex) X(scLowerTexm3x3tex) \
  X(scLowerTexm3x3) X(scLowerTexm3x2depth) X(scLowerTexm3x3spec) X(scLowerTexm3x3vspec) \
  X(scLowerTexdepth) X(scLowerTexkill) X(scLowerDiscard)

#define SC_DECLARE_TEXTURE_LOWER(name) \
  int name(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
SC_TEXTURE_LOWERS(SC_DECLARE_TEXTURE_LOWER)
#undef SC_DECLARE_TEXTURE_LOWER

// Two (3x2) or three (3x3) dot products into consecutive components of
// `dest` from x on: texture-coordinate input n - rows + 1 + k with row k,
// the last row being `source`. `il` is the closing instruction (its
// predicate and compile state). 0 when a step fails.
int scEmitTexMatrixDots(ScHost* host, const ScIlInstruction* il, ScInstruction** cursor,
                        const ScIlDestOperand& dest, uint32_t stage, const ScIlOperand& source,
                        const ScIlOperand* rows, uint32_t rowCount);
// depth.x = ratio.x / ratio.y, or 1.0 when ratio.y is 0; the divide carries
// `resultFlags`.
int scLowerDepthFromRatio(ScHost* host, const ScIlInstruction* il, const ScIlOperand& ratio,
                          uint32_t resultFlags, ScInstruction** cursor);
// texbem, and texbeml with `luminance`.
int scLowerBumpEnvSample(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, bool luminance);
// texdp3, and texdp3tex with `lookup`.
int scLowerTexDp3Common(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, bool lookup);
// The reflection lookup of texm3x3spec and texm3x3vspec around `eye`.
int scLowerTexm3x3Reflect(ScHost* host, ScIlInstruction* il, const ScIlOperand& eye,
                          ScInstruction** cursor);

// The rule of the old texture checks: a pixel program of version 1.first to
// 1.last whose destination and source 0 are texture registers (t#), source
// 0's number below the destination's. The 1x form covers 1.0 to 1.3.
int scCheckTexVersionRange(const ScIlInstruction* il, uint32_t firstMinor, uint32_t lastMinor);
int scCheckTexVersionRange1x(const ScIlInstruction* il);

// Check slots of texcoord / texcrd and tex_c. texcoord: below 1.4 a t#
// destination; in 1.4 a temporary destination read from a t# source;
// anything in later versions. tex_c: coordinates of a register type below 4
// (temporary, input, float constant or t#).
int scCheckTexcoord(ScHost* host, ScIlInstruction* il);
int scCheckTexC(ScHost* host, ScIlInstruction* il);
