// Records calls of chosen GL entries of a context while alive: the entry of
// each spied slot in every dispatch block of the context is replaced by a
// recorder that hands the slot and its arguments (as numbers; a GLfloat
// pointer as its four floats) to the spy's callback, then calls the entry
// it replaced, in the block the context dispatches through at that moment.
// One spy at a time; the entries come back when it goes.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "gl/context.h"

namespace qmtest {

struct SpiedCall {
  uint32_t slot;
  std::vector<double> args;
};
using SpyCallback = void (*)(GLContext* gc, const SpiedCall& call);

namespace spy_detail {

inline GLContext* gSpied = nullptr;
inline SpyCallback gCallback = nullptr;
inline std::vector<std::pair<std::pair<GLDispatchTable*, uint32_t>, GLEntryPoint>> gOriginals;

inline GLEntryPoint originalIn(const GLDispatchTable* block, uint32_t slot) {
  for (const auto& [key, entry] : gOriginals)
    if (key.first == block && key.second == slot) return entry;
  return nullptr;
}

inline void addArg(std::vector<double>& v, const GLfloat* p) {
  for (int i = 0; i < 4; ++i) v.push_back(double(p[i]));
}
template <typename T>
void addArg(std::vector<double>& v, T x) {
  v.push_back(double(x));
}

template <uint32_t Slot, typename Sig>
struct SpyOf;
template <uint32_t Slot, typename R, typename... A>
struct SpyOf<Slot, R(A...)> {
  static R call(A... a) {
    const GLDispatchTable* block = __glBlockAtOffset(gSpied, gSpied->dispatchOffset);
    SpiedCall c{Slot, {}};
    (addArg(c.args, a), ...);
    gCallback(gSpied, c);
    if (GLEntryPoint e = originalIn(block, Slot)) return __glEntryAs<Slot>(e)(a...);
    return R();
  }
};

template <uint32_t Slot>
void spyOn(GLContext* gc) {
  for (GLDispatchTable* block : {&gc->outsideBlock, &gc->insideBlock, &gc->vertexCacheBlock}) {
    GLEntryPoint& e = block->slots[Slot];
    if (!e) continue;
    gOriginals.push_back({{block, Slot}, e});
    e = __glEntryOf<Slot>(&SpyOf<Slot, typename GLSlotSignature<Slot>::Type>::call);
  }
}

}  // namespace spy_detail

template <uint32_t... Slots>
class DispatchSpy {
 public:
  DispatchSpy(GLContext* gc, SpyCallback callback) {
    spy_detail::gSpied = gc;
    spy_detail::gCallback = callback;
    (spy_detail::spyOn<Slots>(gc), ...);
  }
  ~DispatchSpy() {
    for (const auto& [key, entry] : spy_detail::gOriginals) key.first->slots[key.second] = entry;
    spy_detail::gOriginals.clear();
    spy_detail::gCallback = nullptr;
    spy_detail::gSpied = nullptr;
  }
  DispatchSpy(const DispatchSpy&) = delete;
  DispatchSpy& operator=(const DispatchSpy&) = delete;
};

}  // namespace qmtest
