// The seeded random GL call sequence: the table of commands with their
// argument generators, and what a generator uses to draw arguments, own the
// buffers GL reads or writes and call the command.
//
// Every call i of seed s draws from a generator seeded by (s, i) alone, so a
// failing sequence replays whole or in part (see sequence.cpp for the
// environment variables). Buffers handed to GL have exactly the size GL reads
// or writes, so the sanitizer's red zones catch any access outside them.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>
#include <utility>

struct GLContext;

namespace qmrandom {

// The API kinds a row applies to.
enum Kinds : uint8_t {
  kCompat = 1,
  kCore = 2,
  kES1 = 4,
  kES2 = 8,
  kDesk = kCompat | kCore,
  kD2 = kDesk | kES2,
  kD12 = kDesk | kES1 | kES2,
  kAll = kD12,
};

class Call;

// One command of the table: its name, the kinds it applies to, how often it
// is drawn relative to the others, and its argument generator (which calls it).
struct Row {
  const char* name;
  uint8_t kinds;
  uint8_t weight;
  void (*run)(Call&);
};

// The table, in one array per area (table_*.cpp); Runner joins them.
std::span<const Row> stateRows();
std::span<const Row> vertexRows();
std::span<const Row> arrayRows();
std::span<const Row> objectRows();
std::span<const Row> glslProgramRows();
std::span<const Row> glslUniformRows();
std::span<const Row> glslQueryRows();
std::span<const Row> arbProgramRows();
std::span<const Row> atiRows();
std::span<const Row> extVertexShaderRows();
std::span<const Row> vdpauRows();
std::span<const Row> listRows();
// Every area's rows, in one list.
std::vector<std::span<const Row>> allRows();

// splitmix64.
struct Rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return n ? uint32_t(next() % n) : 0; }
  int32_t range(int32_t lo, int32_t hi) { return lo + int32_t(below(uint32_t(hi - lo + 1))); }
  bool chance(uint32_t percent) { return below(100) < percent; }
  float unit() { return float(next() >> 40) / float(1 << 24); }
};

// Argument wrappers: how the ring prints them.
struct En {
  GLenum v;
  operator GLenum() const { return v; }
};
struct Bits {
  GLbitfield v;
  operator GLbitfield() const { return v; }
};
template <typename T>
struct Buf {
  T* p;
  size_t n;
  operator T*() const { return p; }
  operator const T*() const { return p; }
  operator const void*() const { return p; }
  operator void*() const { return p; }
};
struct Offset {  // an offset into a bound buffer object
  uintptr_t v;
  operator const void*() const { return reinterpret_cast<const void*>(v); }
};
// A sync object handle (a name widened to pointer width, or any value).
struct SyncHandle {
  uintptr_t v;
  operator GLsync() const { return reinterpret_cast<GLsync>(v); }
};
// Array data: a buffer of n bytes, or an offset into a bound buffer object.
struct Ptr {
  const void* p;
  size_t n;
  bool offset;
  operator const void*() const { return p; }
};

// Enum lists a generator draws from.
using Enums = std::initializer_list<GLenum>;

// The per-context data the runner keeps for generators.
struct ContextData {
  int arrayVertices = 1;  // vertices every client array of the context holds
  int listCallsRecorded = 0;  // list calls recorded into the list being compiled
  int corpusShaderSources = 0;  // corpus shaders handed to glShaderSource in the context
  unsigned linkedProgram = 0;  // the last program the linked-program row made, deleted by the next
};

class Runner;

// One call of the sequence: its generator, its text for the ring, and the
// buffers it hands to GL.
class Call {
 public:
  Call(Runner& runner, Rng rng, const Row* row, void* fn, char* text, size_t cap);
  ~Call();

  Rng r;
  Runner& runner;
  const Row* row;

  // ---- values ----
  // Mostly one of the list, sometimes a neighbour of one, sometimes any value.
  GLenum pick(Enums valid);
  En e(Enums valid) { return En{pick(valid)}; }
  // Mostly 0..max, sometimes negative, sometimes huge.
  GLint count(GLint max);
  GLint small(GLint lo, GLint hi) { return r.range(lo, hi); }
  bool flag(uint32_t percent) { return r.chance(percent); }
  template <typename T>
  T val();
  GLuint index(GLuint valid) {  // mostly below valid, sometimes at or past it, sometimes huge
    const uint32_t k = r.below(20);
    return k < 16 ? r.below(valid) : k < 19 ? valid + r.below(3) : 0x7FFFFFF0u + r.below(32);
  }

  // ---- buffers ----
  // Written by GL; freed after the call.
  template <typename T>
  Buf<T> out(size_t n) {
    return Buf<T>{static_cast<T*>(scratch(n * sizeof(T))), n};
  }
  // Read by GL, filled with values; freed after the call.
  // Past its first kFilledValues elements a buffer repeats them: filling one
  // of a gigabyte value by value would take most of a run.
  static constexpr size_t kFilledValues = 4096;
  template <typename T>
  Buf<T> in(size_t n) {
    Buf<T> b = out<T>(n);
    const size_t filled = n < kFilledValues ? n : kFilledValues;
    for (size_t i = 0; i < filled; ++i) b.p[i] = val<T>();
    for (size_t done = filled; done < n;) {
      const size_t k = done < n - done ? done : n - done;
      memcpy(b.p + done, b.p, k * sizeof(T));
      done += k;
    }
    return b;
  }
  // Read or written by GL later on (arrays, selection and feedback buffers):
  // kept until the current context is destroyed.
  template <typename T>
  Buf<T> keep(size_t n) {
    return Buf<T>{static_cast<T*>(kept(n * sizeof(T))), n};
  }
  void* keptBytes(size_t bytes) { return kept(bytes); }
  void fillBytes(void* p, size_t bytes);

  GLContext* gc() const;
  ContextData& ctx() const;

  // ---- calling ----
  // The row's command, for generators that call it more than once.
  template <typename F>
  F proc() const {
    return reinterpret_cast<F>(fn_);
  }
  template <typename Sig, typename... A>
  auto call(std::tuple<A...> args);
  // A note in the ring after the call's text (a burst's length, an outcome).
  void note(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

 private:
  void* scratch(size_t bytes);
  void* kept(size_t bytes);
  void put(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void arg(En v) { put("0x%04X", v.v); }
  void arg(Bits v) { put("0x%X", v.v); }
  void arg(Offset v) { put("+%zu", size_t(v.v)); }
  void arg(SyncHandle v) { put("sync %zu", size_t(v.v)); }
  void arg(Ptr v) {
    if (v.offset)
      put("+%zu", size_t(reinterpret_cast<uintptr_t>(v.p)));
    else
      put("b[%zu]", v.n);
  }
  void arg(float v) { put("%g", double(v)); }
  void arg(double v) { put("%g", v); }
  template <typename T>
  void arg(Buf<T> b) {
    put("%s[%zu]", std::is_floating_point_v<T> ? (sizeof(T) == 4 ? "f" : "d") : sizeof(T) == 1 ? "b" : sizeof(T) == 2 ? "s" : sizeof(T) == 4 ? "i" : "p", b.n);
  }
  template <typename T>
  requires std::is_integral_v<T> void arg(T v) {
    if constexpr (std::is_signed_v<T>)
      put("%lld", static_cast<long long>(v));
    else
      put("%llu", static_cast<unsigned long long>(v));
  }
  void arg(std::nullptr_t) { put("null"); }

  template <typename Sig>
  struct Fn;
  template <typename R, typename... P>
  struct Fn<R(P...)> {
    using Ptr = R (*)(P...);
    template <typename Tuple, size_t... I>
    static R apply(Ptr f, Tuple& t, std::index_sequence<I...>) {
      return f(static_cast<P>(std::get<I>(t))...);
    }
  };

  void* fn_;
  char* text_;
  size_t cap_, len_ = 0;
  void* scratch_[8] = {};
  int scratchCount_ = 0;
};

template <typename T>
T Call::val() {
  if constexpr (std::is_floating_point_v<T>) {
    const uint32_t k = r.below(64);
    if (k < 50) return T(r.unit() * 4 - 2);
    if (k < 56) return T(r.range(-2, 2));
    if (k < 59) return T((r.unit() - 0.5f) * 2e6f);
    if (k == 59) return T(1e30);
    if (k == 60) return T(-1e30);
    if (k == 61) return T(1.0) / T(0.0);
    if (k == 62) return T(-1.0) / T(0.0);
    return T(0.0) / T(0.0);
  } else {
    const uint32_t k = r.below(32);
    if (k < 24) return T(r.range(-3, 40));
    if (k < 28) return T(r.next());
    if (k < 30) return std::is_signed_v<T> ? T(T(1) << (sizeof(T) * 8 - 1)) : T(0);
    return T(~T(0) >> (std::is_signed_v<T> ? 1 : 0));
  }
}

template <typename Sig, typename... A>
auto Call::call(std::tuple<A...> args) {
  put("%s(", row->name);
  bool first = true;
  std::apply([&](auto&... a) { ((put(first ? "" : ", "), arg(a), first = false), ...); }, args);
  put(")");
  using F = Fn<Sig>;
  return F::apply(reinterpret_cast<typename F::Ptr>(fn_), args, std::index_sequence_for<A...>{});
}

// Calls the row's command; the arguments are drawn left to right.
#define QMR_CALL(c, Sig, ...) (c).call<Sig>(std::tuple{__VA_ARGS__})

// Bytes of one element of a client array of `size` components of `type`, or
// 0 when the pair is not one GL takes.
size_t arrayElementBytes(GLint size, GLenum type);
// Components of a map target (0 for no target).
int mapComponents(GLenum target);
// Values the state queries write for a parameter name (1 for a name they
// do not know, which gets the error).
size_t queryCount(GLenum pname);
// Parameter names of the state queries and capabilities of glEnable.
std::span<const GLenum> queryNames();
std::span<const GLenum> capNames();

// glArrayElement also gets negative indices (unless QM_RANDOM_NEGATIVE_INDEX=0).
bool negativeArrayIndices(const Call& c);

// ---- context operations the table's context rows call ----
void releaseAndRebind(Call& c);
void switchContext(Call& c);
void createContext(Call& c);
void destroyAndRecreate(Call& c);

}  // namespace qmrandom
