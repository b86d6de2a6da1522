// The fixed part of the first blit template: the command sequence of one
// three-vertex draw through the blit's own shaders and state, with the
// inline-data blocks, range packets and fence brackets around it. The words
// that depend on a blit stay 0 here; cilSetupBlitTemplate fills them in a
// copy.
#include <cstring>

#include "hwlayer/blit_templates.h"

namespace {

constexpr uint32_t kTemplateDwords = kCilBlitTemplateBytes / 4;
constexpr int8_t kFixed = -1;

// One word: a fixed value, or (adapter >= 0) a word of the adapter block.
struct TemplateWord {
  uint16_t dword;
  int8_t adapter;
  uint32_t value;
};

// The three inline-data blocks share their header: the address register
// (1, 19) with the block's buffer, the two bracket registers (1, 0) and
// (1, 1), the inline-data packet, and the dword count twice.
#define QM_INLINE_BLOCK(at, adapterWord, count)                                             \
  {at, kFixed, 0x3001044Cu}, {at + 1, adapterWord, 0}, {at + 2, kFixed, 0x05000100u},        \
      {at + 3, kFixed, 0x30000400u}, {at + 5, kFixed, 0x30000404u},                          \
      {at + 6, kFixed, 0x3FFF3FFFu}, {at + 7, kFixed, 0xBDCC3300u},                          \
      {at + 10, kFixed, 0x00010000u | (count)}, {at + 11, kFixed, 0xC0000000u | (count)}

constexpr TemplateWord kTemplate[] = {
    // Fence waits before the draw.
    {0, kFixed, 0x64040C00u}, {1, kFixed, 0x001FFFEDu}, {2, kFixed, 0x75BFFFE1u},
    {3, kFixed, 0x64040C00u}, {4, kFixed, 0x0000000Du}, {5, kFixed, 0x75A00001u},
    {6, kFixed, 0x30000410u}, {7, kFixed, 0xFFFFFFFFu}, {8, kFixed, 0x3000040Cu},
    // Block 1: vertex data (dwords 22-57); block 2: texture descriptors
    // (70-81); block 3: sampler (94-105).
    QM_INLINE_BLOCK(10, 0, 21), QM_INLINE_BLOCK(58, 1, 4), QM_INLINE_BLOCK(82, 2, 4),
    {94, kFixed, 0x00002480u}, {96, kFixed, 0x0000FFF0u},
    // Fence bracket and the range over the blit buffers.
    {192, kFixed, 0xD0140000u}, {193, kFixed, 0x64040000u}, {194, kFixed, 0x0000002Du},
    {195, kFixed, 0x75A00021u}, {196, kFixed, 0xEF000400u},
    {205, kFixed, 0xDAA00000u}, {206, 0, 0}, {207, 3, 0}, {208, kFixed, 0xDAA00000u},
    {216, kFixed, 0xD2701000u}, {217, kFixed, 0xD2700000u}, {218, kFixed, 0xD2501003u},
    {219, kFixed, 0xD2500003u},
    {220, kFixed, 0x30000014u}, {222, kFixed, 0x30000000u}, {224, kFixed, 0x30000800u},
    // Vertex fetch (group 12).
    {226, kFixed, 0x30033000u}, {227, 0, 0}, {229, kFixed, 0x00000054u}, {230, kFixed, 0x8000001Cu},
    {231, kFixed, 0x30013200u}, {232, kFixed, 0x00000100u},
    {236, kFixed, 0x30013300u}, {237, kFixed, 1}, {238, kFixed, 1},
    {242, kFixed, 0x30023380u}, {244, kFixed, 2},
    // Vertex program (group 13) and the stages it leaves off.
    {246, kFixed, 0x30003400u}, {247, kFixed, 0xA101F71Au}, {248, kFixed, 0x30003408u},
    {249, kFixed, 0x08204A20u}, {250, kFixed, 0x30003414u}, {251, 4, 0}, {252, kFixed, 0x3000348Cu},
    {254, kFixed, 0x30005000u}, {256, kFixed, 0x30005400u}, {258, kFixed, 0x30007C00u},
    {260, kFixed, 0x30003800u}, {262, kFixed, 0x30003C00u}, {263, kFixed, 0x80000000u},
    {264, kFixed, 0x30003C58u}, {265, kFixed, 3},
    {266, kFixed, 0x30004000u}, {267, kFixed, 0x8221C000u}, {268, kFixed, 0x30004004u},
    {269, kFixed, 0x80}, {270, kFixed, 0x3000400Cu}, {271, kFixed, 3}, {272, kFixed, 0x30004010u},
    {273, kFixed, 0x04605400u}, {274, kFixed, 0x30004018u}, {275, 7, 0},
    // Rasteriser and scissor (group 3).
    {276, kFixed, 0x30000C00u}, {277, kFixed, 1}, {278, kFixed, 0x30000C04u}, {279, kFixed, 0x3000},
    {280, kFixed, 0x30000C08u}, {281, kFixed, 6}, {282, kFixed, 0x30000C0Cu},
    {284, kFixed, 0x30000C4Cu}, {286, kFixed, 0x30000C8Cu}, {288, kFixed, 0x30000CCCu},
    {289, kFixed, 0x3F800000u},
    // Pixel program (groups 17 and 18).
    {290, kFixed, 0x30004400u}, {291, kFixed, 0x8021C000u}, {292, kFixed, 0x30004404u},
    {293, kFixed, 0x81}, {294, kFixed, 0x30004424u}, {295, kFixed, 3}, {296, kFixed, 0x30004428u},
    {297, kFixed, 0x00104000u}, {298, kFixed, 0x3000442Cu}, {299, 8, 0},
    {300, kFixed, 0x30004800u}, {301, kFixed, 0xA2000000u}, {302, kFixed, 0x30004804u},
    {303, kFixed, 0x04008000u}, {304, kFixed, 0x30004808u},
    {311, kFixed, 0x30004880u}, {313, kFixed, 0x30004884u}, {314, kFixed, 0x02492490u},
    {315, kFixed, 0x30004888u}, {316, 1, 0}, {317, kFixed, 0x3000488Cu}, {318, 2, 0},
    {319, kFixed, 0x30004890u},
    // Output merger (groups 4-8, 10).
    {321, kFixed, 0x30001004u}, {322, kFixed, 0x0F}, {323, kFixed, 0x30001008u},
    {324, kFixed, (1u << 1) | (1u << 21) | (1u << 22) | (1u << 27) | (1u << 30) | (1u << 31)},
    {327, kFixed, 0x3000142Cu}, {329, kFixed, 0x3000182Cu}, {331, kFixed, 0x30001020u},
    {333, kFixed, 0x30001C38u}, {335, kFixed, 0x30071C04u},
    {336, kFixed, 0x1C}, {337, kFixed, 0x1C}, {338, kFixed, 0x1C}, {339, kFixed, 0x1C},
    {340, kFixed, 0x1C}, {341, kFixed, 0x1C}, {342, kFixed, 0x1C}, {343, kFixed, 0x1C},
    {344, kFixed, 0x30001C4Cu}, {345, kFixed, 0x3C000000u}, {346, kFixed, 0x30001C8Cu},
    {348, kFixed, 0x30001C6Cu},
    {350, kFixed, 0x30002800u}, {351, kFixed, 0x10200001u}, {352, kFixed, 0x30002804u},
    {353, kFixed, 0x03030303u}, {354, kFixed, 0x30002808u}, {355, kFixed, 0x00E00000u},
    {356, kFixed, 0x3000280Cu}, {357, kFixed, 7}, {358, kFixed, 0x30002810u}, {359, kFixed, 7},
    {360, kFixed, 0x30002814u}, {361, kFixed, 0x001FFFF8u},
    {362, kFixed, 0x30002040u}, {363, kFixed, 0x0FFF}, {364, kFixed, 0x30002044u},
    {365, kFixed, 0x00FFF000u}, {366, kFixed, 0x30002048u}, {367, kFixed, 0x0F000000u},
    {368, kFixed, 0x3000204Cu}, {369, kFixed, 0xF0000000u},
    // The draw of three vertices and the fence write after it.
    {389, kFixed, 0x50300000u}, {390, kFixed, 3}, {391, kFixed, 0xD2701000u},
    {392, kFixed, 0xD2700000u}, {394, kFixed, 0x0000004Du}, {395, kFixed, 0x75A00041u},
    {396, kFixed, 0xD2501003u}, {397, kFixed, 0xD2500003u},
    {402, kFixed, 0x30000014u}, {403, kFixed, 1},
};
#undef QM_INLINE_BLOCK

constexpr bool wordsInOrder() {
  for (size_t i = 1; i < std::size(kTemplate); ++i)
    if (kTemplate[i].dword <= kTemplate[i - 1].dword) return false;
  return kTemplate[std::size(kTemplate) - 1].dword < kTemplateDwords;
}
static_assert(wordsInOrder(), "each template word is listed once, inside the template");

}  // namespace

void cilFillBlitTemplate(uint32_t, uint32_t* blitTemplate, const uint32_t* adapterBlock) {
  if (!blitTemplate) return;
  std::memset(blitTemplate, 0, kCilBlitTemplateBytes);
  for (const TemplateWord& w : kTemplate) {
    if (w.adapter < 0) blitTemplate[w.dword] = w.value;
    else blitTemplate[w.dword] = adapterBlock ? adapterBlock[w.adapter] : 0;
  }
}
