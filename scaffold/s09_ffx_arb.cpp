// ARB programs on the hardware side come later: the device-table slots report
// nothing done, binding and mapping programs changes nothing and the default
// programs get no hardware record.
#include "device/ffx_arb.h"
#include "device/ffx_programs.h"
#include "device_gen/device_slot_functions.h"

uint32_t __glQ7ExcProgramStringARB(GLContext*, GLProgramARB*) { return 0; }
uint32_t __glQ7ExcCreateProgramARB(GLContext*, GLProgramARB*) { return 0; }
uint32_t __glQ7ExcDeleteProgramARB(GLContext*, FfArbProgram**) { return 0; }
void __glQ7ExcBindVertexProgramARB(GLContext*, HwContext*, FfArbProgram*) {}
void __glQ7ExcBindFragmentProgramARB(GLContext*, HwContext*, FfArbProgram*) {}
void __glQ7ExcMapVertexProgramInputsARB(GLContext*, HwContext*, FfArbProgram*) {}
void __glQ7ExcMapFragmentProgramInputsARB(GLContext*, HwContext*, FfArbProgram*) {}
void __glQ7ExcInitDefaultProgramsARB(GLContext*, HwContext*) {}
