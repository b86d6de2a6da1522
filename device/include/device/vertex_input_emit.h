// The emitters of the vertex-input and stream-output groups: each writes its
// packets at the write cursor of the hardware context, from the records the
// vertex-fetch and transform-feedback set-ups leave, in ascending slot order.
#pragma once

struct GLContext;
struct HwContext;
struct EmitDirtyState;

void __glQ7ExcEmitVertexElements(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitVertexBufferAddresses(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitVertexBufferOffsets(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitVertexBufferStrides(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitIndexBuffer(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitIndexOffset(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);

void __glQ7ExcEmitStreamOutMode(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitStreamOutBuffers(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
