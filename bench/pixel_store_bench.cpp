// Conversion throughput of the image store that texture uploads run: a
// 1024 x 1024 client image stored through __glPixelRunTexImage into an
// internal layout of another format or type, for six common pairs. Each is
// reported as a ratio to memcpy of the larger of the two sides' bytes,
// measured in the same run, with the stages the store installed and whether
// they are a direct fast path or the general unpack-convert-pack path.
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>
#include <cxxabi.h>
#include <elf.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "gl/context.h"
#include "gl/conversion_tables.h"
#include "pixel/pixel.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_run.h"

namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int32_t kSide = 1024;

struct StorePair {
  const char* name;
  uint32_t sourceFormat, sourceType;
  int32_t sourcePixelBytes;
  uint32_t destFormat, destType;
  int32_t destPixelBytes;
};

const StorePair kPairs[] = {
    {"RGBA8_to_BGRA8", GL_RGBA, GL_UNSIGNED_BYTE, 4, GL_BGRA, GL_UNSIGNED_BYTE, 4},
    {"BGRA8_to_RGBA8", GL_BGRA, GL_UNSIGNED_BYTE, 4, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {"RGBA8_to_RGB565", GL_RGBA, GL_UNSIGNED_BYTE, 4, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
    {"RGB565_to_RGBA8", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {"RGBA8_to_RGBA32F", GL_RGBA, GL_UNSIGNED_BYTE, 4, GL_RGBA, GL_FLOAT, 16},
    {"RGBA32F_to_RGBA8", GL_RGBA, GL_FLOAT, 16, GL_RGBA, GL_UNSIGNED_BYTE, 4},
};

void* libcMalloc(void*, size_t size) { return malloc(size); }
void* libcCalloc(void*, size_t n, size_t size) { return calloc(n, size); }
void libcFree(void*, void* block) { free(block); }

// A bare context with the pixel state and the pipeline record, as a store
// needs them; nothing else of a context is touched by the image store.
struct StoreContext {
  GLContext* gc = nullptr;
  bool open() {
    gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    if (!gc) return false;
    gc->imports.malloc = libcMalloc;
    gc->imports.calloc = libcCalloc;
    gc->imports.free = libcFree;
    __glInitConversionTables();
    __glInitPixelState(gc);
    return __glAllocPixelPipeline(gc) != 0;
  }
  ~StoreContext() {
    if (!gc) return;
    __glFreePixelPipeline(gc);
    __glFreePixelState(gc);
    free(gc);
  }
};

void BM_Store(benchmark::State& state);

// The names of the executable's own functions, from its symbol table (the
// stages are not exported, so the dynamic symbol table does not have them),
// by run-time address.
class SymbolNames {
 public:
  SymbolNames() {
    std::ifstream f("/proc/self/exe", std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(f)),
                                  std::istreambuf_iterator<char>());
    if (image.size() < sizeof(Elf64_Ehdr)) return;
    Elf64_Ehdr eh;
    memcpy(&eh, image.data(), sizeof eh);
    if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_shoff == 0 ||
        eh.e_shoff + uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr) > image.size())
      return;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    memcpy(sections.data(), image.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
    std::map<std::string, uint64_t> byName;
    for (const Elf64_Shdr& sh : sections) {
      if (sh.sh_type != SHT_SYMTAB || sh.sh_link >= sections.size()) continue;
      const Elf64_Shdr& strings = sections[sh.sh_link];
      if (sh.sh_offset + sh.sh_size > image.size() ||
          strings.sh_offset + strings.sh_size > image.size())
        continue;
      for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= sh.sh_size; at += sizeof(Elf64_Sym)) {
        Elf64_Sym sym;
        memcpy(&sym, image.data() + sh.sh_offset + at, sizeof sym);
        if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_name >= strings.sh_size) continue;
        const char* raw = image.data() + strings.sh_offset + sym.st_name;
        const std::string name(raw, strnlen(raw, strings.sh_size - sym.st_name));
        names_[sym.st_value] = plainName(name);
        byName[name] = sym.st_value;
      }
    }
    // The load bias of the position-independent executable, from a function
    // whose run-time address is known.
    for (const auto& [name, value] : byName)
      if (name.find("BM_Store") != std::string::npos) {
        bias_ = reinterpret_cast<uintptr_t>(&BM_Store) - value;
        break;
      }
  }
  std::string nameOf(const void* fn) const {
    const auto it = names_.find(reinterpret_cast<uintptr_t>(fn) - bias_);
    return it == names_.end() ? "?" : it->second;
  }

 private:
  // The function's name without its namespace-free argument list.
  static std::string plainName(const std::string& mangled) {
    int status = 0;
    char* d = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    std::string out = status == 0 && d ? d : mangled;
    free(d);
    return out.substr(0, out.find('('));
  }
  std::map<uint64_t, std::string> names_;
  uintptr_t bias_ = 0;
};

// The installed stages by name, and whether they are the general path (an
// unpack into floats, a clamp or a pack out of them).
std::string stageNames(const GLPixelPipeline* pipe, bool* general) {
  static const SymbolNames symbols;
  std::string out;
  *general = false;
  for (int32_t i = 0; i < pipe->stageCount; ++i) {
    const std::string name = symbols.nameOf(reinterpret_cast<const void*>(pipe->stages[i]));
    if (name.rfind("__glSpanUnpack", 0) == 0 || name.rfind("__glSpanPack", 0) == 0 ||
        name.rfind("__glSpanClamp", 0) == 0)
      *general = true;
    if (!out.empty()) out += "+";
    out += name;
  }
  return out.empty() ? "copy" : out;
}

void BM_Store(benchmark::State& state) {
  const StorePair& p = kPairs[state.range(0)];
  StoreContext ctx;
  if (!ctx.open()) {
    state.SkipWithError("no context");
    return;
  }
  GLContext* gc = ctx.gc;
  GLPixelPipeline* pipe = gc->pixelPipeline;
  const size_t sourceBytes = size_t(kSide) * kSide * p.sourcePixelBytes;
  const size_t destBytes = size_t(kSide) * kSide * p.destPixelBytes;
  const size_t copyBytes = sourceBytes > destBytes ? sourceBytes : destBytes;
  std::vector<uint8_t> source(sourceBytes), dest(destBytes), copyFrom(copyBytes), copyTo(copyBytes);
  for (size_t i = 0; i < sourceBytes; ++i) source[i] = uint8_t(i * 7 + (i >> 10));
  if (p.sourceType == GL_FLOAT) {
    float* f = reinterpret_cast<float*>(source.data());
    for (size_t i = 0; i < sourceBytes / 4; ++i) f[i] = float(i % 256) / 255.0f;
  }
  for (size_t i = 0; i < copyBytes; ++i) copyFrom[i] = uint8_t(i);

  double work = 0, copy = 0;
  std::string path;
  bool general = false;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    __glPixelResetPipeline(pipe);
    __glPixelSetupClientSource(gc, pipe, kSide, kSide, 1, p.sourceFormat, p.sourceType,
                               source.data());
    __glPixelSetupInternalDest(gc, pipe, p.destFormat, p.destType, dest.data());
    if (!__glPixelInitSource(gc, pipe) || !__glPixelInitDest(gc, pipe)) {
      state.SkipWithError("the image layout was refused");
      break;
    }
    __glPixelRunTexImage(gc, pipe, 1);
    benchmark::ClobberMemory();
    const double once = secondsSince(start);
    state.SetIterationTime(once);
    work += once;
    if (path.empty()) path = stageNames(pipe, &general);

    const Clock::time_point copyStart = Clock::now();
    memcpy(copyTo.data(), copyFrom.data(), copyBytes);
    benchmark::ClobberMemory();
    copy += secondsSince(copyStart);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(copyBytes));
  state.SetLabel(std::string(p.name) + " " + (general ? "general: " : "fast path: ") + path);
  state.counters["x_memcpy"] = copy > 0 ? work / copy : 0;
}
BENCHMARK(BM_Store)->DenseRange(0, 5)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
