// The registers at each draw of a decoded command stream and the
// differences between two draws' registers.
#include "draw_registers.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <variant>

namespace qmtest {

namespace {

// How far behind an address the uploaded dwords are compared, in bytes.
constexpr uint32_t kAddressedBytes = 256;
// The resource and sampler tables of the vertex, geometry and pixel stages.
constexpr uint32_t kDescriptorTables[] = {13 * 256 + 37, 13 * 256 + 38, 14 * 256 + 35,
                                          14 * 256 + 36, 18 * 256 + 34, 18 * 256 + 35};

}  // namespace

// One pass over the packets keeps three running states: plain register bits, the address last put
// in each register, and the dwords uploaded to each allocation. A draw takes a snapshot of them,
// so later writes don't change draws already recorded.
std::vector<DrawRegisters> registersAtDraws(const std::vector<CsPacket>& packets) {
  std::vector<DrawRegisters> draws;
  StateRegisters regs;
  std::map<uint32_t, CsPatch> addresses;                  // by register
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> memory;  // handle, byte
  for (const CsPacket& p : packets) {
    if (std::holds_alternative<CsDraw>(p)) {
      DrawRegisters d{regs, {}};
      for (const auto& [reg, patch] : addresses) {
        const bool table = std::find(std::begin(kDescriptorTables), std::end(kDescriptorTables),
                                     reg) != std::end(kDescriptorTables);
        // The map is ordered by handle, then byte, so the walk starts at the address and stops at
        // the next handle or after 256 bytes. With an offset of 0x100 it visits bytes 0x100 to
        // 0x1FF and stores them as distances 0 to 0xFF.
        for (auto it = memory.lower_bound({patch.handle, patch.offset});
             it != memory.end() && it->first.first == patch.handle &&
             it->first.second < patch.offset + kAddressedBytes;
             ++it)
          if (!table || it->second)
            d.addressed[{reg, it->first.second - patch.offset}] = it->second;
      }
      draws.push_back(std::move(d));
    }
    if (const auto* u = std::get_if<Cs2d>(&p)) {
      const std::optional<CsPatch>& dst = u->destination.patch;
      const bool inline2d = u->kind == Cs2dKind::Inline;
      if (!dst || dst->null() || (!inline2d && u->kind != Cs2dKind::BufferWrite)) continue;
      // An inline upload of width 0 counts as a single row. If there is no data either, the loop
      // below doesn't run, so the division by width is never reached.
      const uint32_t width = inline2d && u->width ? u->width : uint32_t(u->data.size());
      // A buffer write's address is 32-byte aligned; its dword 15 gives the
      // dwords from there to the first written.
      const uint32_t skipped = !inline2d && u->words.size() > 15 ? u->words[15] : 0;
      for (uint32_t i = 0; i < u->data.size(); ++i) {
        const uint32_t row = i / width, column = i % width;
        // For x = 2, y = 1, a pitch of 64 and a width of 4, dword 5 is row 1, column 1 and lands
        // at byte 2 * 64 + 4 * 3 = 140.
        const uint32_t byte = inline2d ? (u->y + row) * u->destination.pitch + 4 * (u->x + column)
                                       : 4 * (skipped + i);
        memory[{dst->handle, dst->offset + byte}] = u->data[i];
      }
      continue;
    }
    const auto* w = std::get_if<CsRegWrite>(&p);
    if (!w) continue;
    // The whole write is looked through first, because a zero may come before the first relocated
    // word of the same write.
    bool carriesAddresses = false;
    for (uint32_t k = 0; k < w->count; ++k)
      carriesAddresses = carriesAddresses || w->patches[k].has_value();
    for (uint32_t k = 0; k < w->count; ++k) {
      const uint32_t reg = w->block * 256 + w->index + k;
      if (w->patches[k]) {
        if (w->patches[k]->null())
          addresses.erase(reg);
        else
          addresses[reg] = *w->patches[k];
        continue;
      }
      // The zero unbinds the slot, so an address from an earlier write must not be followed at the
      // next draw.
      if (carriesAddresses && !w->masked && w->values[k] == 0) {
        addresses.erase(reg);
        continue;
      }
      const uint32_t mask = w->masked ? w->masks[k] : 0xFFFFFFFFu;
      StateRegister& r = regs[reg];
      // Bits outside the mask keep their earlier value: 0x12 written with 0x30 under mask 0xF0
      // becomes 0x32.
      r.value = (r.value & ~mask) | (w->values[k] & mask);
      r.written |= mask;
    }
  }
  return draws;
}

// The comparison runs one way: what the toggled draw alone has is not reported. An empty result
// means that nothing the fresh draw found is missing or different.
std::string registerDifferences(const DrawRegisters& toggled, const DrawRegisters& fresh) {
  std::string out;
  char line[112];
  for (const auto& [reg, f] : fresh.regs) {
    const auto it = toggled.regs.find(reg);
    const StateRegister t = it == toggled.regs.end() ? StateRegister{} : it->second;
    // A bit falls in one of the two groups, never both. If fresh wrote 0xFF and toggled 0x0F, with
    // values 0x31 and 0x01, then unwritten is 0xF0 and differ is 0.
    const uint32_t unwritten = f.written & ~t.written;
    const uint32_t differ = (t.value ^ f.value) & f.written & t.written;
    if (!unwritten && !differ) continue;
    snprintf(line, sizeof line, "%u.%u: %08x, fresh %08x (differ %08x, unwritten %08x)\n",
             reg / 256, reg % 256, t.value, f.value, differ, unwritten);
    out += line;
  }
  for (const auto& [at, value] : fresh.addressed) {
    const auto it = toggled.addressed.find(at);
    if (it != toggled.addressed.end() && it->second == value) continue;
    if (it == toggled.addressed.end())
      snprintf(line, sizeof line, "%u.%u +%u: unwritten, fresh %08x\n", at.first / 256,
               at.first % 256, at.second, value);
    else
      snprintf(line, sizeof line, "%u.%u +%u: %08x, fresh %08x\n", at.first / 256, at.first % 256,
               at.second, it->second, value);
    out += line;
  }
  return out;
}


}  // namespace qmtest
