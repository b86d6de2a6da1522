// The first blit template's fixed part and its per-blit set-up, until they
// are built: the template stays zero and a blit's copy of it is left as the
// template was.
#include <cstring>

#include "hwlayer/blit_templates.h"

void cilFillBlitTemplate(uint32_t, uint32_t* blitTemplate, const uint32_t*) {
  std::memset(blitTemplate, 0, kCilBlitTemplateBytes);
}
void cilSetupBlitTemplate(uint32_t, const CilBlitRequest*, uint32_t*, const uint32_t*, uint32_t) {}
