// What the buffer-object commands share between their files: the binding
// point numbers, the map-ending step that glUnmapBuffer and a desktop
// glBufferData both run, and the uniform-buffer change marks.
#pragma once

#include <cstdint>

#include "gl/state.h"

struct GLContext;

namespace glbuf {

inline constexpr uint32_t kPointArray = 0;
inline constexpr uint32_t kPointElement = 1;
inline constexpr uint32_t kPointUniformEXT = 4;
inline constexpr uint32_t kPointFeedback = 6;
inline constexpr uint32_t kPointUniform = 7;

inline bool isUniformPoint(uint32_t point) { return point == kPointUniformEXT || point == kPointUniform; }

// Ends the buffer's mapping through the device and clears the mapping
// fields; the device's answer (whether the written-back contents reached
// the storage).
uint32_t endMapping(GLContext* gc, GLBufferObject* buffer);

// The uniform-buffer state of the context changed (bindings or contents).
void markUniformBuffersDirty(GLContext* gc);

// Bindable uniforms attached to the buffer see rows [first, last] changed
// (every row when last is below first): their row marks are cleared and
// their handles told.
void markUniformRowsChanged(GLBufferObject* buffer, int64_t first, int64_t last);

}  // namespace glbuf
