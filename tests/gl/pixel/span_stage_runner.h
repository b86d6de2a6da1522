// Runs one span stage on a pipeline record of its own: the input is copied
// into a heap buffer exactly as large as the stage should read, the output
// buffer gets poisoned guard bytes after what the stage should write, and
// the guard is checked after the call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pixel/pixel_pipeline.h"

namespace pixeltest {

class SpanStageRunner {
 public:
  static constexpr uint8_t kPoison = 0xA5;
  static constexpr size_t kGuard = 32;

  SpanStageRunner() : pipe_(static_cast<GLPixelPipeline*>(calloc(1, sizeof(GLPixelPipeline)))) {
    __glPixelResetPipeline(pipe_.get());
  }
  GLPixelPipeline* pipe() { return pipe_.get(); }

  // Runs stage over pixels span pixels with the given destination
  // components; outCount elements of Out are expected.
  template <class Out, class In>
  std::vector<Out> run(GLPixelStage stage, int32_t pixels, int32_t destComponents,
                       const std::vector<In>& input, size_t outCount) {
    pipe_->spanPixels = pixels;
    pipe_->dest.components = destComponents;
    std::unique_ptr<In[]> in(new In[input.size() ? input.size() : 1]);
    if (!input.empty()) memcpy(in.get(), input.data(), input.size() * sizeof(In));
    const size_t outBytes = outCount * sizeof(Out);
    std::vector<uint8_t> out(outBytes + kGuard, kPoison);
    stage(nullptr, pipe_.get(), in.get(), out.data());
    for (size_t i = outBytes; i < out.size(); ++i) {
      EXPECT_EQ(out[i], kPoison) << "stage wrote byte " << i - outBytes << " past its output";
      if (out[i] != kPoison) break;
    }
    std::vector<Out> result(outCount);
    if (outBytes) memcpy(result.data(), out.data(), outBytes);
    return result;
  }

 private:
  struct FreeDeleter {
    void operator()(void* p) const { free(p); }
  };
  std::unique_ptr<GLPixelPipeline, FreeDeleter> pipe_;
};

}  // namespace pixeltest
