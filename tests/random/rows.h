// Generators shared by the rows of the table: the command families whose
// arguments are N values of one type (glColor3f), a vector of them
// (glColor3fv), and either form behind a leading argument (glMultiTexCoord2f,
// glVertexAttrib4fv).
#pragma once

#include <type_traits>
#include <utility>

#include "sequence.h"

namespace qmrandom {

template <typename T, size_t I>
using Same = T;

template <typename T, size_t... I>
void scalarsImpl(Call& c, std::index_sequence<I...>) {
  c.call<void(Same<T, I>...)>(std::tuple{((void)I, c.val<T>())...});
}
// glX(T, T, ...): N values.
template <typename T, size_t N>
void scalars(Call& c) {
  scalarsImpl<T>(c, std::make_index_sequence<N>{});
}
// glX(const T*): N values read.
template <typename T, size_t N>
void vector(Call& c) {
  QMR_CALL(c, void(const T*), c.in<T>(N));
}

template <auto Pre, typename P, typename T, size_t... I>
void prefixedImpl(Call& c, std::index_sequence<I...>) {
  c.call<void(P, Same<T, I>...)>(std::tuple{Pre(c), ((void)I, c.val<T>())...});
}
// glX(P, T, T, ...): a leading argument drawn by Pre, then N values.
template <auto Pre, typename P, typename T, size_t N>
void prefixed(Call& c) {
  prefixedImpl<Pre, P, T>(c, std::make_index_sequence<N>{});
}
// glX(P, const T*).
template <auto Pre, typename P, typename T, size_t N>
void prefixedVector(Call& c) {
  QMR_CALL(c, void(P, const T*), Pre(c), c.in<T>(N));
}

// Leading arguments.
inline En texUnit(Call& c) {
  return En{c.flag(92) ? GLenum(GL_TEXTURE0 + c.r.below(8)) : c.pick({GL_TEXTURE0 + 8, GL_TEXTURE0 + 31, GL_TEXTURE0 - 1})};
}
inline GLuint attribIndex(Call& c) { return c.index(16); }

template <typename T>
void noArgs(Call& c) {
  if constexpr (std::is_void_v<T>)
    QMR_CALL(c, void());
  else
    c.note("-> %lld", static_cast<long long>(QMR_CALL(c, T())));
}

}  // namespace qmrandom
