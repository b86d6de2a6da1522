// Queries and conditional rendering on the hardware side,
// until they are built: nothing is recorded.
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"

uint32_t __glQ7ExcBeginQuery(GLContext*) { return 0; }
uint32_t __glQ7ExcEndQuery(GLContext*) { return 0; }
uint32_t __glQ7ExcGetQueryResult(GLContext*) { return 0; }
uint32_t __glQ7ExcDeleteQuery(GLContext*) { return 0; }
uint32_t __glQ7ExcBeginConditionalRender(GLContext*) { return 0; }
uint32_t __glQ7ExcEndConditionalRender(GLContext*) { return 0; }
uint32_t __glQ7ExcQueryCounter(GLContext*, GLQueryObject*) { return 0; }
