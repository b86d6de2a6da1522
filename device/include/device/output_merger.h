// The output-merger group of the state emission: sample coverage, alpha
// test, blending, logic op, dither, colour write masks and the per-target
// output formats, and the depth, stencil and render-target emitters it
// drives. Its analysis keeps the target masks that the target emitters and
// the draw-state key read.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;
struct EmitDirtyState;
struct HwResourceView;

inline constexpr uint32_t kOmTargets = 8;

// The render-target format codes the output-format table covers.
inline constexpr uint32_t kOutputFormatCount = 128;

struct HwOutputMergerState {
  uint8_t blendDisabled[2];        // blending off on draw buffer 0 (two copies)
  uint8_t blendForm2, blendForm3;  // blend form flags of the analysis
  uint8_t writeMasks[kOmTargets];  // per target: R bit 0, G 1, B 2, A 3
  uint32_t blendReadsTarget;       // bit i: draw buffer i blends reading the destination
  uint32_t logicReads;             // 255 when the logic op reads the destination, else 0
  uint32_t logicWrites;            // 255 unless the logic op is GL_NOOP
  uint32_t writtenChannels;        // bit i: target i has a colour channel enabled
  uint32_t partialMask;            // bit i: target i has some but not all channels
  uint8_t outputImage;             // bit 2: blend special; bit 7: depth direction

  // Values of the neighbouring steps that this group reads or sets, kept here
  // until their owners hold them.
  uint8_t stageOutputByte1;    // second byte of the stage-output image: bit 2 multisampling
  uint32_t pixelColorOutputs;  // bit t: the bound pixel shader writes colour output t
  uint16_t pixelShaderFlags;   // the bound pixel shader's compile flag word
  int32_t targetFormat[kOmTargets];  // format code of each colour slot's view (28: empty)
  uint8_t writtenTargetMask;         // the written-target mask last sent
  uint8_t colorTargetFlagMask;       // slots whose view needs its target flags cleared
  HwResourceView* depthFlagView;     // the depth view that needs its target flags cleared
};

// The output code of a render-target format code; a code outside the table
// takes the entry of code 0.
uint8_t __glQ7ExcOutputFormatCode(uint32_t format);

// The group's emitters, each writing at the command cursor of the hardware
// context for the dirty bits it serves.
void __glQ7ExcEmitMultisampleState(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitAlphaTest(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitBlendState(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitColorClamp(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitLogicOpDither(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitColorWriteMasks(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitBlendFormReset(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitDepthRangeFlag(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitPixelControl(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitTargetOutputFormats(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);

