// The output-merger group: multisampling and the sample mask (3.0, 18.1,
// 18.36), alpha test and pixel control (6.11), blending, logic op, dither
// and colour clamp (block 7), the depth-range flag (4.2) and the per-output
// formats (18.33), with the depth, stencil and target emitters in between.
// The blend, logic-op and write-mask analysis keeps the target masks that
// the target emitters read.
#include "device/output_merger.h"
#include "device/bit_walk.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "device/emit.h"
#include "device/emit_group_work.h"
#include "device/emit_groups.h"
#include "device/emit_packets.h"
#include "device/hwcontext.h"
#include "device/target_emit.h"
#include "device_gen/output_format_table.h"
#include "gl/context.h"
#include "hwlayer/resource.h"
#include "hwlayer/target_slots.h"
#include "hwlayer/views.h"

// Turns the GL multisample, alpha-test, blend, logic-op, dither and write-mask state into masked
// register writes at the hardware context's command cursor. The group entry works in three steps:
// the merger bits, then the target bits, then the key bits. That order matters, because an emitter
// compares its result with what HwOutputMergerState still holds from before and raises bits that a
// later step of the same pass picks up. Several registers are shared between emitters, so each
// write carries a mask of the fields it owns.
static_assert(sizeof kOutputFormatTableData == kOutputFormatCount);

namespace {

// Registers as block, index.
constexpr uint32_t kMsBlock = 3;     // 3.0 sample control
constexpr uint32_t kRangeBlock = 4;  // 4.2 depth range flag
constexpr uint32_t kPixelBlock = 6;  // 6.11 alpha test and pixel control
constexpr uint32_t kPixelIndex = 11;
constexpr uint32_t kBlendBlock = 7;    // 7.14 output control, 7.15-7.18 blend colour,
constexpr uint32_t kOutputIndex = 14;  // 7.19-7.26 per-target blend, 7.1-7.8 targets
constexpr uint32_t kBlendColorIndex = 15;
constexpr uint32_t kTargetBlendIndex = 19;
constexpr uint32_t kOutBlock = 18;  // 18.1 output control, 18.33 formats, 18.36 mask
constexpr uint32_t kOutControlIndex = 1;
constexpr uint32_t kOutFormatsIndex = 33;
constexpr uint32_t kSampleMaskIndex = 36;

// keyBits.
constexpr uint32_t kKeyBlendFormReset = 1u << 0;
constexpr uint32_t kKeyDepthRange = 1u << 1;
constexpr uint32_t kKeyPixelControl = 1u << 2;
constexpr uint32_t kKeyOutputFormats = 1u << 3;
constexpr uint32_t kKeyBlendForm = 1u << 13;  // byte 1 bit 5
static_assert((kKeyBlendFormReset | kKeyDepthRange | kKeyPixelControl | kKeyOutputFormats) ==
              kEmitKeyOutputMergerBits);

constexpr uint8_t kOutputImageBlendSpecial = 1u << 2;
constexpr uint8_t kMode28Multisample = 1u << 2;
constexpr uint8_t kMode28DepthRange = 1u << 3;
constexpr uint8_t kStageOutputMultisample = 1u << 2;
constexpr uint32_t kChipBlendForms = 72;
constexpr uint32_t kViewSrgbWrite = 1u << 19;  // of a colour view's control value
constexpr uint32_t kWholeTilesLayout = 4;

// The words each emitter writes at most.
constexpr uint32_t kMultisampleDwords = 5 * 3;
constexpr uint32_t kAlphaDwords = 3;
constexpr uint32_t kBlendDwords = 3 + kOmTargets * 3 + 5;
constexpr uint32_t kClampDwords = 3;
constexpr uint32_t kLogicDwords = 3;
constexpr uint32_t kWriteMaskDwords = kOmTargets * 3;
constexpr uint32_t kKeyStepDwords = 3 + 3 + 6 + kOmTargets * 3 + 3;
// The sum is 119 words: three per masked register write, and five for the blend colour, a header
// and four values. The emitters don't test for room themselves, so a write added to one of them
// must be counted here and in the group's budget.
static_assert(kMultisampleDwords + kAlphaDwords + kBlendDwords + kClampDwords + kLogicDwords +
                  kWriteMaskDwords + kKeyStepDwords ==
              kEmitOutputMergerDwords);

// The largest code is 20, so each fits the five-bit fields the blend emitter packs at bits 0, 5,
// 13 and 18.
constexpr uint32_t blendFactorCode(uint32_t f) {
  switch (f) {
    case GL_ONE: return 1;
    case GL_SRC_COLOR: return 2;
    case GL_ONE_MINUS_SRC_COLOR: return 3;
    case GL_SRC_ALPHA: return 4;
    case GL_ONE_MINUS_SRC_ALPHA: return 5;
    case GL_DST_ALPHA: return 6;
    case GL_ONE_MINUS_DST_ALPHA: return 7;
    case GL_DST_COLOR: return 8;
    case GL_ONE_MINUS_DST_COLOR: return 9;
    case GL_SRC_ALPHA_SATURATE: return 10;
    case GL_CONSTANT_COLOR: return 13;
    case GL_ONE_MINUS_CONSTANT_COLOR: return 14;
    case GL_SRC1_COLOR: return 15;
    case GL_ONE_MINUS_SRC1_COLOR: return 16;
    case GL_SRC1_ALPHA: return 17;
    case GL_ONE_MINUS_SRC1_ALPHA: return 18;
    case GL_CONSTANT_ALPHA: return 19;
    case GL_ONE_MINUS_CONSTANT_ALPHA: return 20;
    default: return 0;  // GL_ZERO and anything unknown
  }
}

constexpr uint32_t blendEquationCode(uint32_t e) {
  switch (e) {
    case GL_FUNC_SUBTRACT: return 1;
    case GL_FUNC_REVERSE_SUBTRACT: return 2;
    case GL_MIN: return 3;
    case GL_MAX: return 4;
    default: return 0;  // GL_FUNC_ADD and anything unknown
  }
}

constexpr bool isMinMax(uint32_t e) { return e == GL_MIN || e == GL_MAX; }
// Source factors that read the destination.
constexpr bool readsDestination(uint32_t f) {
  return f == GL_DST_ALPHA || f == GL_ONE_MINUS_DST_ALPHA || f == GL_DST_COLOR ||
         f == GL_ONE_MINUS_DST_COLOR || f == GL_SRC_ALPHA_SATURATE;
}

// The truncated integer of x, saturated to int32 (NaN gives 0).
int32_t truncated(double x) {
  if (!(x == x)) return 0;
  // The clamp has to come before the conversion, since converting a double outside the int32 range
  // is undefined behaviour.
  return int32_t(std::clamp(x, -2147483648.0, 2147483647.0));
}

// NaN fails the first comparison and so gives 0.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
uint32_t floatBits(float f) { return std::bit_cast<uint32_t>(f); }

// 0 one sample, 1 two, 2 four, 3 eight (more count as eight).
uint32_t sampleCode(uint32_t samples) {
  if (samples >= 8) return 3;
  if (samples >= 4) return 2;
  if (samples >= 2) return 1;
  return 0;
}


// A reference to the context's own cursor rather than a copy, so that each emitter starts where
// the one before it stopped.
uint32_t*& cursorOf(HwContext* hwc) { return hwc->emit.cursor; }
HwOutputMergerState& omOf(HwContext* hwc) { return hwc->outputMerger; }
bool clamping(const GLContext* gc) { return gc->state.colorBuffer.effectiveClampFragment != 0; }

// Bits of the enabled draw buffers' blending, one per buffer.
uint32_t blendEnabledMask(const GLContext* gc) {
  // The eight enable bytes are turned into one bit per draw buffer in a single step, which holds
  // only while there are exactly eight of them, one per target.
  static_assert(kOmTargets == 8 && sizeof gc->state.enables.blend == 8);
  return nonZeroByteBits(gc->state.enables.blend);
}

// The sample mask with multisampling on: all ones, narrowed by the coverage
// value (d = 1 / v samples apart) and the sample-mask word, k low bits kept.
uint32_t sampleMask(const GLContext* gc, uint32_t code) {
  const GLEnableState& e = gc->state.enables;
  const GLMultisampleState& ms = gc->state.multisample;
  const uint32_t k = code ? 1u << code : 0;
  uint32_t s = 0xFFFFFFFFu;
  if (e.multisampleFollowing[2] && code) {
    const float v = ms.sampleCoverageValue;
    if (v == 0.0f) {
      s = 0;
    } else {
      // A value above 1 (or NaN) steps one sample at a time; a tiny one
      // shifts everything out but the last 1.
      const float r = 1.0f / v;
      const uint32_t d = r >= 32.0f ? 32 : r >= 1.0f ? uint32_t(r) : 1;
      // Each pass shifts the mask up by d and sets the lowest bit. With four samples and a value
      // of 0.5, d is 2 and two passes leave 0101 in the low four bits; with 0.25, d is 4 and one
      // pass leaves 0001.
      for (uint32_t count = 0; count < k; count += d) s = (d >= 32 ? 0 : s << d) | 1;
    }
    // Inverts within the k samples only: 0101 of four samples becomes 1010, and the 0 of a zero
    // coverage value becomes 1111.
    if (ms.sampleCoverageInvert) s = ~s & ((1u << k) - 1);
  }
  if (e.sampleMask) s &= ms.sampleMaskValue;
  return k ? s & ((1u << k) - 1) : 0;
}

// Register 7.14 is shared: bit 1 belongs to the multisample emitter, bits 2-8 to logic op and
// dither, bits 9-10 to the blend forms and bit 12 to the colour clamp. A mask that reaches into
// another emitter's bits would overwrite state that is not sent again until its own dirty bit is
// raised.
void writeOutputControl(HwContext* hwc, uint32_t value, uint32_t mask) {
  __glQ7ExcWriteMaskedReg(cursorOf(hwc), kBlendBlock, kOutputIndex, value, mask);
}

}  // namespace

// A negative format, once converted to unsigned, is also beyond the table and takes entry 0.
uint8_t __glQ7ExcOutputFormatCode(uint32_t format) {
  return kOutputFormatTableData[format < kOutputFormatCount ? format : 0];
}

void __glQ7ExcEmitMultisampleState(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  const GLEnableState& e = gc->state.enables;
  const HwTargetState& t = hwc->targets;
  HwOutputMergerState& om = omOf(hwc);
  const uint32_t code = sampleCode(t.samples);
  // At most one of m and n is set: m for a multisampled target with multisampling on, n for one
  // with it off. A single-sample target has code 0 and sets neither.
  const bool m = e.multisample && code;
  const bool n = code && !e.multisample;
  uint8_t& r28 = hwc->translated.pixelState.modes[kHwPixelStateR28];
  const uint8_t multisample = m ? kMode28Multisample : 0;
  // The pixel-state block goes out again when its multisampling bit turns.
  if ((r28 & kMode28Multisample) != multisample)
    dirty->vertexVariantBits |= kGroupVertexVariantPixelState;
  r28 = uint8_t((r28 & ~kMode28Multisample) | multisample);
  om.stageOutputByte1 =
      uint8_t((om.stageOutputByte1 & ~kStageOutputMultisample) | (m ? kStageOutputMultisample : 0));

  const uint8_t b0 = dirty->outputMergerBits[0];
  uint32_t*& cur = cursorOf(hwc);
  uint32_t value = 0, mask = 0;
  // The value and mask built here wait for the write to 3.0 below. They can't be lost, because
  // 0xF3 includes this bit. Four samples with multisampling on give 2 << 9 | 1 << 12 = 0x1400.
  if (b0 & 0x02) {
    __glQ7ExcWriteMaskedReg(cur, kOutBlock, kOutControlIndex, code << 7, 0x380);
    value = (code & 3) << 9 | uint32_t(m) << 12 | uint32_t(n) << 8;
    mask = 0x1700;
  }
  if (b0 & 0x06) {
    const bool a2c = m && e.multisampleFollowing[0] && !t.integerTargets;
    __glQ7ExcWriteMaskedReg(cur, kPixelBlock, kPixelIndex, uint32_t(a2c) << 5, 0x20);
  }
  if (b0 & 0x0A) writeOutputControl(hwc, uint32_t(m && e.multisampleFollowing[1]) << 1, 0x2);
  if (b0 & 0xF3) {
    // Without multisampling all 16 mask bits are set, so no sample is cut. The same mask goes to
    // the upper half of 3.0 and the lower half of 18.36, and the two have to agree.
    const uint32_t s = m ? sampleMask(gc, code) : 0xFFFF;
    __glQ7ExcWriteMaskedReg(cur, kMsBlock, 0, value | s << 16, mask | 0xFFFF0000u);
    __glQ7ExcWriteMaskedReg(cur, kOutBlock, kSampleMaskIndex, s, 0xFFFF);
  }
}

void __glQ7ExcEmitAlphaTest(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  const GLColorBufferState& cb = gc->state.colorBuffer;
  const uint8_t b3 = dirty->outputMergerBits[3];
  uint32_t value = 0, mask = 0;
  if (b3 & 0x20) {
    // The reference takes bits 12-19 and the function bits 9-11. A clamped 0.5 truncates from
    // 127.5 to 127, and GL_GREATER (0x204) leaves 4, which together make 0x7F800. On the unclamped
    // path the & 0xFF keeps the value from spilling over bit 19.
    const uint32_t r = clamping(gc) ? uint32_t(clamp01(cb.alphaRef) * 255.0f)
                                    : uint32_t(truncated(double(cb.alphaRef) * 255.0)) & 0xFF;
    value = r << 12 | (cb.alphaFunc & 7) << 9;
    mask = 0xFFE00;
  }
  if (b3 & 0x40) {
    const bool t =
        gc->state.enables.alphaTest && !hwc->targets.integerTargets && !hwc->draw.alphaTestResolved;
    // The pixel-control emitter reads this key bit in the last step of the group, so it must be
    // set before that step runs.
    cilKeySet(hwc->stateKey, kCilKeyHwAlphaTest, t);
    value |= uint32_t(t) << 8;
    mask |= 0x100;
  }
  if (mask) __glQ7ExcWriteMaskedReg(cursorOf(hwc), kPixelBlock, kPixelIndex, value, mask);
}

void __glQ7ExcEmitBlendState(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  const GLColorBufferState& cb = gc->state.colorBuffer;
  HwOutputMergerState& om = omOf(hwc);
  const uint8_t b1 = dirty->outputMergerBits[1];
  uint32_t*& cur = cursorOf(hwc);
  if (b1 & 0x0E) {
    const uint32_t S = cb.blendSrcRGB, A = cb.blendDstRGB;
    const uint32_t C = cb.blendSrcAlpha, B = cb.blendDstAlpha;
    const bool minMax = isMinMax(cb.blendEquationRGB) || isMinMax(cb.blendEquationAlpha);
    // Blending needs the old target value when a destination factor is not zero, when a source
    // factor reads the destination, or for min and max, which ignore the factors.
    const bool dstRead =
        A != GL_ZERO || B != GL_ZERO || readsDestination(S) || readsDestination(C) || minMax;
    const uint32_t enabled = blendEnabledMask(gc);

    // The blend forms: the destination scaled by 0, by source alpha or by
    // one minus source alpha, with a source side that ignores the target.
    bool f = false, f2 = false, f3 = false;
    // Only draw buffer 0's enable counts here. In every branch f ends up equal to f2 || f3, and
    // the blend-form reset relies on that when it works the special bit out again from the two
    // stored forms.
    if ((enabled & 1) && !minMax && !readsDestination(S) && C != GL_DST_ALPHA &&
        C != GL_ONE_MINUS_DST_ALPHA && C != GL_SRC_ALPHA_SATURATE) {
      if (A == GL_ZERO && B == GL_ZERO) {
        f = f2 = f3 = true;
      } else {
        f2 = (B == GL_SRC_ALPHA && (A == GL_ZERO || A == GL_SRC_ALPHA)) ||
             (B == GL_ZERO && A == GL_SRC_ALPHA);
        if ((B == GL_ONE_MINUS_SRC_ALPHA && (A == GL_ZERO || A == GL_ONE_MINUS_SRC_ALPHA)) ||
            (B == GL_ZERO && A == GL_ONE_MINUS_SRC_ALPHA)) {
          // Ordinary alpha blending ends here: destination factors of GL_ONE_MINUS_SRC_ALPHA for
          // both colour and alpha set f and f3 and leave f2 clear.
          f = f3 = true;
        } else {
          f = f2;
        }
      }
    }

    const uint8_t disabled = (enabled & 1) ? 0 : 1;
    // All copies follow draw buffer 0. When its blending turns, the output formats are due again,
    // because their emitter picks the packed and wide forms only while blending is off.
    for (uint8_t& copy : om.blendDisabled) {
      if (copy != disabled) dirty->keyBits |= kKeyOutputFormats;
      copy = disabled;
    }
    const uint32_t reads = dstRead ? enabled : 0;
    // The XOR marks just the targets whose need to read the destination has changed, so the old
    // mask must be compared before it is replaced on the next line.
    dirty->targetBits[3] |= uint8_t(reads ^ om.blendReadsTarget);
    om.blendReadsTarget = reads;
    om.blendForm2 = f2;
    om.blendForm3 = f3;
    dirty->keyBits |= kKeyBlendForm;

    // True when no enabled colour target other than 0 blends. The forms are then set directly;
    // with a usable form and more blending targets, the reset step clears the register's form bits
    // instead.
    const bool single = (enabled & hwc->targets.colourEnableMask & ~1u) == 0;
    if (single || !f) {
      // The pixel control reads the special bit: it goes again when the bit turns.
      const uint8_t special = f ? kOutputImageBlendSpecial : 0;
      if ((om.outputImage & kOutputImageBlendSpecial) != special)
        dirty->keyBits |= kKeyPixelControl;
      om.outputImage = uint8_t((om.outputImage & ~kOutputImageBlendSpecial) | special);
      const HwDevice& device = hwc->head.device;
      // The form bits are raised only on a chip whose code word is 72. Elsewhere the same write
      // clears them.
      const bool forms =
          device.chipIdentity && device.chipIdentity[kChipIdentityCodeWord] == kChipBlendForms;
      writeOutputControl(hwc, forms ? uint32_t(f2) << 9 | uint32_t(f3) << 10 : 0, 0x600);
    } else {
      dirty->keyBits |= kKeyBlendFormReset;
    }

    // What all eight targets share, then each one's blending bits.
    uint32_t value = 0, mask = 0;
    if (b1 & 0x02) {
      // Source and destination factors for colour, then for alpha. GL_SRC_ALPHA (4) with
      // GL_ONE_MINUS_SRC_ALPHA (5) for both gives 4 | 5 << 5 | 4 << 13 | 5 << 18 = 0x1480A4.
      value |= blendFactorCode(S) | blendFactorCode(A) << 5 | blendFactorCode(C) << 13 |
               blendFactorCode(B) << 18;
      mask |= 0x7FE3FF;
    }
    if (b1 & 0x04) {
      value |= blendEquationCode(cb.blendEquationRGB) << 10 |
               blendEquationCode(cb.blendEquationAlpha) << 23;
      mask |= 0x3801C00;
    }
    // Integer targets get no blending. The mask still covers bits 30-31, so an enable left from
    // earlier is cleared.
    const uint32_t blending = (b1 & 0x08) && !hwc->targets.integerTargets ? enabled : 0;
    if (b1 & 0x08) mask |= 0xC0000000u;
#pragma GCC unroll 8
    // Bits 26-29 of these registers hold the colour write masks and stay out of the mask, so the
    // two emitters can run independently.
    for (uint32_t i = 0; i < kOmTargets; ++i)
      __glQ7ExcWriteMaskedReg(cur, kBlendBlock, kTargetBlendIndex + i,
                              value | (blending >> i & 1 ? 0xC0000000u : 0), mask);
  }
  if (b1 & 0x01) {
    const float* c = cb.blendColor;
    const bool clamp = clamping(gc);
    auto component = [&](float v) { return floatBits(clamp ? clamp01(v) : v); };
    // The registers take alpha first, then red, green and blue, as raw float bits: 0.5 is sent as
    // 0x3F000000.
    const uint32_t words[4] = {component(c[3]), component(c[0]), component(c[1]), component(c[2])};
    __glQ7ExcWriteRegs(cur, kBlendBlock, kBlendColorIndex, words, 4);
  }
}

void __glQ7ExcEmitColorClamp(GLContext* gc, HwContext* hwc, EmitDirtyState*) {
  writeOutputControl(hwc, clamping(gc) ? 0x1000 : 0, 0x1000);
}

void __glQ7ExcEmitLogicOpDither(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  const GLEnableState& e = gc->state.enables;
  HwOutputMergerState& om = omOf(hwc);
  const bool floatTargets = hwc->targets.floatTargets != 0;
  const uint8_t b1 = dirty->outputMergerBits[1];
  uint32_t value = 0, mask = 0;
  if (b1 & 0x60) {
    const uint32_t mode = gc->state.colorBuffer.logicOpMode;
    // With logic op off, nothing reads the target on its account and all targets count as written.
    // GL_NOOP is the one mode that writes nothing.
    uint32_t reads = 0, writes = 255;
    if (e.logicOp) {
      const bool ignoresTarget = mode == GL_CLEAR || mode == GL_COPY || mode == GL_NOOP ||
                                 mode == GL_COPY_INVERTED || mode == GL_SET;
      reads = ignoresTarget ? 0 : 255;
      writes = mode == GL_NOOP ? 0 : 255;
    }
    dirty->targetBits[3] |= uint8_t(reads ^ om.logicReads);
    dirty->targetBits[2] |= uint8_t(writes ^ om.logicWrites);
    om.logicReads = reads;
    om.logicWrites = writes;
    // The low four bits of the GL enum are the operation code: GL_XOR (0x1506) gives 6 << 2 =
    // 0x18.
    if (b1 & 0x20) value |= (mode & 0xF) << 2, mask |= 0x3C;
    if (b1 & 0x40) {
      // On float targets the enable bits stay clear but remain in the mask, so changing to such a
      // target turns a running logic op off.
      if (e.logicOp && !floatTargets) value |= 0xC0;
      mask |= 0xC0;
    }
  }
  if (b1 & 0x80) {
    if (e.dither && !floatTargets) value |= 0x100;
    mask |= 0x100;
  }
  if (mask) writeOutputControl(hwc, value, mask);
}

void __glQ7ExcEmitColorWriteMasks(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty) {
  HwOutputMergerState& om = omOf(hwc);
  uint32_t written = 0, partial = 0;
  forEachBit(hwc->targets.colourEnableMask & ((1u << kOmTargets) - 1), [&](uint32_t t) {
    const uint8_t* c = gc->state.colorBuffer.colorMasks[t];
    // One bit per channel from red up: red and alpha alone give 9, sent as 9 << 26 = 0x24000000.
    const uint8_t n = uint8_t((c[0] ? 1 : 0) | (c[1] ? 2 : 0) | (c[2] ? 4 : 0) | (c[3] ? 8 : 0));
    om.writeMasks[t] = n;
    __glQ7ExcWriteMaskedReg(cursorOf(hwc), kBlendBlock, kTargetBlendIndex + t, uint32_t(n) << 26,
                            0x3C000000);
    if (n) written |= 1u << t;
    // A target is partial when some but not all of its channels are written; 0 and 15 don't count.
    // Targets outside the enable mask are neither written nor partial.
    if (n && n != 15) partial |= 1u << t;
  });
  // A written mask going from 0001 to 0011 gives 0010, so only target 1 is marked. The change goes
  // to both the written-target and the destination-read bits.
  const uint8_t writtenChanges = uint8_t(written ^ om.writtenChannels);
  dirty->targetBits[2] |= writtenChanges;
  dirty->targetBits[3] |= writtenChanges | uint8_t(partial ^ om.partialMask);
  om.writtenChannels = written;
  om.partialMask = partial;
}

void __glQ7ExcEmitBlendFormReset(GLContext*, HwContext* hwc, EmitDirtyState* dirty) {
  HwOutputMergerState& om = omOf(hwc);
  // The same condition as f in the blend emitter, rebuilt from the stored forms. The special bit
  // may thus stay set although the register's form bits are cleared.
  const bool x = om.blendForm2 || om.blendForm3;
  if (x != ((om.outputImage & kOutputImageBlendSpecial) != 0)) dirty->keyBits |= kKeyPixelControl;
  om.outputImage =
      uint8_t((om.outputImage & ~kOutputImageBlendSpecial) | (x ? kOutputImageBlendSpecial : 0));
  om.writtenTargetMask = 1;  // the next written-target mask is sent whatever it is
  writeOutputControl(hwc, 0, 0x600);
}

void __glQ7ExcEmitDepthRangeFlag(GLContext* gc, HwContext* hwc, EmitDirtyState*) {
  const double* range = gc->state.depth.depthRange;
  // Bit 23 is set only for a depth range of exactly 0 to 1, with depth clamping off and the
  // pixel-state block's depth-range mode clear.
  const bool full = range[0] == 0.0 && range[1] == 1.0 &&
                    !(hwc->translated.pixelState.modes[kHwPixelStateR28] & kMode28DepthRange) &&
                    !gc->state.enables.depthClamp;
  __glQ7ExcWriteMaskedReg(cursorOf(hwc), kRangeBlock, 2, uint32_t(full) << 23, 0x800000);
}

void __glQ7ExcEmitPixelControl(GLContext*, HwContext* hwc, EmitDirtyState*) {
  const HwOutputMergerState& om = omOf(hwc);
  const CilStateKey& key = hwc->stateKey;
  const bool keyAlpha = cilKeyHas(key, kCilKeyHwAlphaTest);
  // Bits 2-3 of 6.11 depend on whether the pixel shader has colour outputs, and bit 1 is k,
  // repeated in bit 13 of 18.1. Hardware alpha testing with a colour output gives 8 | 1 << 1 =
  // 0xA. When no case applies, all three bits are cleared.
  uint32_t o = om.pixelColorOutputs ? 8 : 4;
  uint32_t k;
  if (om.outputImage & kOutputImageBlendSpecial) {
    k = 1;
  } else if (cilKeyHas(key, kCilKeyAlphaToCoverage) && !(om.pixelShaderFlags & 0x0800)) {
    k = 1;
  } else if ((key.bytes[kCilKeyPixelModeByte] & kCilKeyPixelModeMask) || keyAlpha ||
             (om.pixelShaderFlags & 0x0806)) {
    k = keyAlpha;
  } else {
    k = 0;
    o = 0;
  }
  uint32_t*& cur = cursorOf(hwc);
  __glQ7ExcWriteMaskedReg(cur, kPixelBlock, kPixelIndex, o | k << 1, 0xE);
  __glQ7ExcWriteMaskedReg(cur, kOutBlock, kOutControlIndex, k << 13, 0x2000);
}

void __glQ7ExcEmitTargetOutputFormats(GLContext*, HwContext* hwc, EmitDirtyState*) {
  const HwOutputMergerState& om = omOf(hwc);
  const bool blendOff = om.blendDisabled[0] != 0;
  const bool packAllowed = !hwc->head.device.options.Q7GDW_Disable_8PPack;
  uint32_t*& cur = cursorOf(hwc);
  // Formats are packed three bits apiece from bit 4, one after another for the outputs that exist
  // and not by target number: outputs 0 and 2 take bits 4-6 and 7-9. Eight outputs end at bit 27.
  uint32_t codes = 0, masks = 0, p = 4;
  forEachBit(om.pixelColorOutputs & ((1u << kOmTargets) - 1), [&](uint32_t t) {
    const HwResourceView* view = hwc->targets.colour[t];
    const int32_t fmt = om.targetFormat[t];
    bool pack = false, wide = false;
    if (view && blendOff) {
      const CilResource* r = view->resource;
      const CilSubresource* sub =
          r && r->subresources ? &r->subresources[view->subresource] : nullptr;
      // Packing needs all of these at once: the option allows it, the format is one of four, the
      // subresource has the whole-tile layout and the view does not write sRGB. Without a view, or
      // with blending on, both bits are still written, as 0.
      pack = packAllowed && (fmt == 28 || fmt == 84 || fmt == 85 || fmt == 87) && sub &&
             sub->tileMode == kWholeTilesLayout && !(view->rt.control.value & kViewSrgbWrite);
      wide = fmt >= 39 && fmt <= 43;
    }
    __glQ7ExcWriteMaskedReg(cur, kBlendBlock, t + 1, uint32_t(pack) << 31 | uint32_t(wide) << 29,
                            0xA0000000u);
    const uint32_t code = pack ? 6 : wide ? 7 : __glQ7ExcOutputFormatCode(uint32_t(fmt));
    codes |= code << p;
    masks |= 7u << p;
    p += 3;
  });
  __glQ7ExcWriteMaskedReg(cur, kOutBlock, kOutFormatsIndex, codes, masks);
}

namespace {

// The packets of the group's dirty bits, out of line.
[[gnu::noinline]] void emitOutputMerger(GLContext* gc, HwContext* hwc) {
  EmitDirtyState* d = &hwc->emit.dirty;
  const uint8_t* ob = d->outputMergerBits;
  if (ob[0] | ob[1] | ob[2] | ob[3]) {
    // The calls below must come before the target and key tests: the blend, logic-op and
    // write-mask emitters raise target bits, and the multisample result feeds the depth-range and
    // pixel-state bytes.
    if (ob[0]) __glQ7ExcEmitMultisampleState(gc, hwc, d);
    if (ob[3] & 0x60) __glQ7ExcEmitAlphaTest(gc, hwc, d);
    if (ob[1] & 0x0F) __glQ7ExcEmitBlendState(gc, hwc, d);
    if (ob[1] & 0x10) __glQ7ExcEmitColorClamp(gc, hwc, d);
    if (ob[1] & 0xE0) __glQ7ExcEmitLogicOpDither(gc, hwc, d);
    if (ob[2] & 0x01) __glQ7ExcEmitColorWriteMasks(gc, hwc, d);
    if (ob[2] & 0x02) __glQ7ExcEmitDepthFunc(gc, hwc, d);
    // Joins the two bytes so that one mask tests stencil bits 5-7 of byte 2 and bits 0-3 of byte
    // 3: 0x01 in byte 3 becomes 0x0100.
    if ((ob[2] | ob[3] << 8) & 0x0FE0) __glQ7ExcEmitStencilState(gc, hwc, d);
    if (ob[2] & 0x10) __glQ7ExcEmitDepthTarget(gc, hwc, d);
    if (ob[3] & 0x80) __glQ7ExcEmitStencilTarget(gc, hwc, d);
    if (ob[3] & 0x10) __glQ7ExcEmitDepthBounds(gc, hwc, d);
  }
  const uint8_t* tb = d->targetBits;
  if (tb[0] | tb[1] | tb[2] | tb[3]) {
    if (tb[0]) __glQ7ExcEmitColorTargets(gc, hwc, d);
    if (tb[2]) __glQ7ExcEmitWrittenTargets(gc, hwc, d);
    if (tb[3]) __glQ7ExcEmitDestinationReads(gc, hwc, d);
  }
  const HwOutputMergerState& om = omOf(hwc);
  if (om.colorTargetFlagMask || om.depthFlagView) cilClearTargetDirtyBits(&hwc->head.device);
  if (const uint32_t keys = d->keyBits & (kKeyBlendFormReset | kKeyDepthRange | kKeyPixelControl |
                                          kKeyOutputFormats)) {
    if (keys & kKeyBlendFormReset) __glQ7ExcEmitBlendFormReset(gc, hwc, d);
    // Tests the live key bits rather than the copy in keys, since the blend-form reset just before
    // may have raised the pixel-control bit.
    if (d->keyBits & kKeyDepthRange) __glQ7ExcEmitDepthRangeFlag(gc, hwc, d);
    if (d->keyBits & kKeyPixelControl) __glQ7ExcEmitPixelControl(gc, hwc, d);
    if (d->keyBits & kKeyOutputFormats) __glQ7ExcEmitTargetOutputFormats(gc, hwc, d);
  }
  // Cleared only after all emitters have run, because they read these bits and raise some of the
  // target bits on the way. The key bits are left set here.
  memset(d->outputMergerBits, 0, sizeof d->outputMergerBits);
  memset(d->targetBits, 0, sizeof d->targetBits);
}

}  // namespace

void __glQ7ExcEmitOutputMergerGroup(GLContext* gc, HwContext* hwc) {
  // Most draws change nothing of the output merger: one test of its words.
  if (__glQ7ExcOutputMergerGroupHasWork(hwc)) emitOutputMerger(gc, hwc);
}
