// What the command-manager files share: room accounting of an engine, the
// opening of its buffer and the list operations on a given engine.
#pragma once

#include <algorithm>

#include "platform/cm.h"

inline uint32_t cmEngineCountOf(const CommandManager* cm) {
  return std::min(cm->engineCount, kCmMaxEngines);
}

inline uint32_t cmCursorDwords(const CommandEngine* e) { return uint32_t(e->cursor - e->buffer); }

// Dwords that commands may still take: the free dwords, but never so many
// that the end marker no longer fits behind them.
inline int64_t cmRoomDwords(const CommandEngine* e) {
  const int64_t limit = int64_t(e->capacity) - 1 - int64_t(cmCursorDwords(e));
  return std::max<int64_t>(0, std::min<int64_t>(int64_t(e->freeDwords), limit));
}

// Writes the prologue through the buffer callback when the buffer is not open.
void cmOpenEngine(CommandManager* cm, CommandEngine* e);
uint32_t cmAddAllocationTo(CommandManager* cm, CommandEngine* e, const CilRelocation* relocation);
uint32_t cmAddNullPatchTo(CommandManager* cm, CommandEngine* e, const CilRelocation* relocation);
