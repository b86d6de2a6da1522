// Draw-time texture hooks, until they are built: no texture counts as bound
// for rendering, so no sampling copy is made.
#include "device/tex_draw_hooks.h"

bool __glQ7ExcIsTextureBoundAsTarget(GLContext*, const GLTextureObject*) { return false; }
void __glQ7ExcPrepareSampledTexture(GLContext*, HwContext*, GLTextureObject*, uint32_t, int32_t) {}
