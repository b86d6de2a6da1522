// The state emission: staging of the dirty register groups before a draw and
// their commit into the 3D engine's command buffer with room for the draw
// packet, and the stand-alone command bracket.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;

// Emits every dirty group, then opens the command and leaves the write cursor
// after the staged words, with room for the draw.
void __glQ7ExcEmitState(GLContext* gc, HwContext* hwc);
// Opens a stand-alone command of exactly `dwords` words; the write cursor is
// at its first word.
void __glQ7ExcBeginCommand(HwContext* hwc, uint32_t dwords);
// Closes the open command with the words written (cursor - staging start).
void __glQ7ExcEndCommand(HwContext* hwc);
