// The immediate-mode split draw: each stretch of a glBegin/glEnd primitive
// drawn under one material is transformed and lit on the GPU and captured
// with stream-out into one growing capture buffer; the final call replays
// every captured vertex with the pass-through vertex program. This face
// holds the capture state inside the hardware context, the table of the
// replay's vertex inputs and the steps of the capture pass.
#pragma once

#include <cstdint>

struct GLContext;
struct HwBuffer;
struct HwContext;
struct ScCompiledShader;

// Attribute slots of a captured vertex: position, point size, colours 0-3,
// fog, texture coordinates 0-7, clip distances 0-5.
inline constexpr uint32_t kHwCaptureOutputs = 21;

// The vertex input each capture output feeds in the replay, -1 for none.
inline constexpr int32_t kHwCaptureReplayInputs[kHwCaptureOutputs] = {
    0, 32, 3, 4, 33, 34, 5, 8, 9, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1};

// The attribute slot of a captured output by its semantic (usage, usage
// index), searched in row order; an output without a row has no slot.
struct HwCaptureSlotRow {
  uint32_t usage;
  uint32_t usageIndex;
  uint32_t slot;
};
inline constexpr HwCaptureSlotRow kHwCaptureSlotRows[] = {
    {0, 0, 0},                                                    // position
    {4, 0, 1},                                                    // point size
    {10, 0, 2},  {10, 1, 3},  {10, 2, 4},  {10, 3, 5},            // colours 0-3
    {11, 0, 6},                                                   // fog
    {6, 0, 6},
    {5, 0, 7},   {5, 1, 8},   {5, 2, 9},   {5, 3, 10},            // texture coordinates 0-7
    {5, 4, 11},  {5, 5, 12},  {5, 6, 13},  {5, 7, 14},
    {20, 0, 15}, {20, 1, 16}, {20, 2, 17}, {20, 3, 18}, {20, 4, 19}, {20, 5, 20},  // clip distances
};
inline constexpr uint32_t kHwCaptureSlotRowCount = 22;
static_assert(sizeof kHwCaptureSlotRows / sizeof kHwCaptureSlotRows[0] == kHwCaptureSlotRowCount);

// The slot of an output, -1 when its semantic has none.
constexpr int32_t __glQ7ExcCaptureSlotOf(uint32_t usage, uint32_t usageIndex) {
  for (const HwCaptureSlotRow& row : kHwCaptureSlotRows)
    if (row.usage == usage && row.usageIndex == usageIndex) return int32_t(row.slot);
  return -1;
}

// One attribute slot of the captured vertex.
struct HwCaptureOutput {
  uint8_t present;
  uint32_t offset;  // bytes from the start of the captured vertex
  uint32_t size;    // bytes
  uint32_t format;  // hardware vertex format code the replay fetches it with
};

struct HwImmediateCapture {
  HwBuffer* buffer;  // kept across primitives
  uint32_t stride;   // bytes per captured vertex
  uint32_t count;    // vertices captured in this primitive; 0 before the first stretch
  HwCaptureOutput outputs[kHwCaptureOutputs];
  uint8_t flatShading;  // of the stretch being captured, for the emission
};

// The capture's output map from a vertex shader's output signature: the
// slot of every written component's semantic, with its offset and size.
// Returns the bytes of one captured vertex (4 per written component).
uint32_t __glQ7ExcMapCaptureOutputs(const ScCompiledShader* shader,
                                    HwCaptureOutput outputs[kHwCaptureOutputs]);

// Saves the context's instance count for the emission of a capture draw
// and makes the draw non-instanced (marking the count for the next
// validation when it changes).
void __glQ7ExcSaveDrawParameterWord(GLContext* gc, HwContext* hwc);

// The steps of the capture pass.
// Marks the rasteriser state for the first stretch of a primitive.
void __glQ7ExcMarkImmediateBatch(GLContext* gc);
// Vertex elements and the streaming upload of the stretch's vertices.
void __glQ7ExcUploadImmediateVertices(GLContext* gc, HwContext* hwc);
// With firstBatch, builds the capture layout and output map; then binds the
// capture buffer, grown to hold this stretch after the earlier ones.
void __glQ7ExcPrepareImmediateCapture(GLContext* gc, HwContext* hwc, uint32_t firstBatch);
// The stretch's vertex count, flat shading and draw-parameter word for the
// emission.
void __glQ7ExcSetImmediateDrawParams(GLContext* gc, HwContext* hwc);
// Ends the capture of a primitive: nothing captured, the output map cleared.
void __glQ7ExcResetImmediateCapture(GLContext* gc);
