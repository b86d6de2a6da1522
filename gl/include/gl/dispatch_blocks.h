// The dispatch blocks of a context: the installers that rewrite groups of
// slots from the generated slot tables, the one-time fill of the list-compile
// image, and the operations that switch or recopy blocks.
#pragma once

#include <cstdint>

#include "api/dispatch.h"

struct GLContext;

void __glInitListExecSlots();
void __glCopyStaticImages(GLContext* gc);
void __glSetVertexSlots(GLEntryPoint* slots);
void __glSetVertexSlotsRecord(GLEntryPoint* slots);
void __glSetVertexSlotsCompare(GLEntryPoint* slots);
void __glSetVertexSlotsCurrent(GLEntryPoint* slots);
void __glSetCoreProfileSlots(GLEntryPoint* slots);
// Installs the outside-Begin/End block and points currentExecBlock at it.
void __glInstallOutsideBlock(GLContext* gc);
void __glInstallNoopDispatch(GLContext* gc);
void __glResetExecBlock(GLContext* gc);
void __glRestoreExecBlock(GLContext* gc);
void __glSaveDispatchOffset(GLContext* gc);
uint32_t __glReturnZero();
// Puts glBegin and the plain array draws back into the outside block.
void __glRestorePlainDrawSlots(GLContext* gc);
