// The command-buffer hook, until the hardware context it works for exists:
// it writes the four-dword prologue without a context buffer (serial 0),
// ends buffers without writing anything and answers the patch-slot count.
#include "driver/hwctx_cm.h"

uint32_t __glQ7ExcCommandBufferHook(CommandManager*, CmBufferRequest* request) {
  if (!request) return 1;
  switch (request->mode) {
    case kCmBufferOpen:
      if (request->position && request->dwordCount >= 4) {
        request->position[0] = 0x90885333u;
        request->position[1] = 0;
        request->position[2] = 0x10032009u;
        request->position[3] = 0;
        request->dwordCount = 4;
      } else {
        request->dwordCount = 0;
      }
      break;
    case kCmBufferClose:
      request->dwordCount = 0;
      break;
    case kCmBufferQuery:
      request->dwordCount = CilRelocationTypeTable[95];
      break;
    default:
      break;
  }
  return 1;
}
