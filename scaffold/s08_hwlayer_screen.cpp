// Hardware-layer set-up of a screen's device, until the hardware layer is
// built: the blit templates stay as initialisation left them.
#include "driver/device.h"

void cilInitBlitTemplate(HwDevice*) {}
void cilInitBlitTemplate2(HwDevice*) {}
