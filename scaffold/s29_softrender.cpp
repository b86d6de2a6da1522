// Stages of the software rasteriser that are built later: the line
// functions with their pixel stages and drivers (nothing drawn).
#include <GL/gl.h>

#include "driver/context.h"
#include "softrender/sw_fragment.h"
#include "softrender/sw_primitives.h"
#include "softrender/sw_span.h"
#include "softrender/sw_state.h"

// ---- lines and their pixel stages: nothing drawn ----

void __glSwDrawLine(GLContext*, SwVertex*, SwVertex*) {}
void __glSwDrawSmoothLine(GLContext*, SwVertex*, SwVertex*) {}
void __glSwFogSmoothLine(GLContext*, SwVertex*, SwVertex*) {}
void __glSwFogFlatLine(GLContext*, SwVertex*, SwVertex*) {}

#define QM_SW_LINE_STAGE(name) \
  uint8_t name(GLContext*) { return 0; }
QM_SW_LINE_STAGE(__glSwLineStipple)
QM_SW_LINE_STAGE(__glSwLineClipTest)
QM_SW_LINE_STAGE(__glSwLineClipTestMasked)
QM_SW_LINE_STAGE(__glSwLineStencilTest)
QM_SW_LINE_STAGE(__glSwLineStencilTestMasked)
QM_SW_LINE_STAGE(__glSwLineDepthStencilOp)
QM_SW_LINE_STAGE(__glSwLineDepthStencilOpMasked)
QM_SW_LINE_STAGE(__glSwLineStencilPass)
QM_SW_LINE_STAGE(__glSwLineStencilPassMasked)
QM_SW_LINE_STAGE(__glSwLineDepthTest)
QM_SW_LINE_STAGE(__glSwLineDepthTestMasked)
QM_SW_LINE_STAGE(__glSwLineCoverage)
QM_SW_LINE_STAGE(__glSwLineCoverageMasked)
QM_SW_LINE_STAGE(__glSwLineStorePixels)
QM_SW_LINE_STAGE(__glSwLineStorePixelsMasked)
QM_SW_LINE_STAGE(__glSwLineStore16Dither)
QM_SW_LINE_STAGE(__glSwLineStore16DitherMasked)
QM_SW_LINE_STAGE(__glSwLineStore16)
QM_SW_LINE_STAGE(__glSwLineStore16Masked)
QM_SW_LINE_STAGE(__glSwLineStore16Flat)
QM_SW_LINE_STAGE(__glSwLineStore16FlatMasked)
QM_SW_LINE_STAGE(__glSwRunWideLineStages)
QM_SW_LINE_STAGE(__glSwRunWideLineStagesMasked)
QM_SW_LINE_STAGE(__glSwRunLineStagesFrontBack)
QM_SW_LINE_STAGE(__glSwRunLineStagesFrontBackMasked)
QM_SW_LINE_STAGE(__glSwRunThreeLineStages)
QM_SW_LINE_STAGE(__glSwRunLineStages)
#undef QM_SW_LINE_STAGE

