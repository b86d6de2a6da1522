// Hardware-layer set-up of a screen's device, until the hardware layer is
// built: the blit templates stay as initialisation left them.
#include "hwlayer/device_setup.h"

void cilInitBlitTemplate(HwDevice*) {}
void cilInitBlitTemplate2(HwDevice*) {}
