// A bare context for the pixel tests: zeroed, with the pixel-store state,
// the list state and the drawables a test sets, and a pipeline record.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>

#include "gl/context.h"
#include "gl/drawable.h"
#include "pixel/pixel_pipeline.h"

namespace pixeltest {

struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};

class BareContext {
 public:
  BareContext()
      : gc_(static_cast<GLContext*>(calloc(1, sizeof(GLContext)))),
        pipe_(static_cast<GLPixelPipeline*>(calloc(1, sizeof(GLPixelPipeline)))) {
    for (GLPixelStoreState* s : {&gc_->pixel.pack, &gc_->pixel.unpack}) s->alignment = 4;
    __glPixelResetPipeline(pipe_.get());
  }
  GLContext* gc() { return gc_.get(); }
  GLPixelPipeline* pipe() { return pipe_.get(); }
  GLPixelStoreState& unpack() { return gc_->pixel.unpack; }
  GLPixelStoreState& pack() { return gc_->pixel.pack; }
  // Any non-null value stands for a list being executed.
  void executeList(bool on) { gc_->list.listExecuting = on ? this : nullptr; }

 private:
  std::unique_ptr<GLContext, FreeDeleter> gc_;
  std::unique_ptr<GLPixelPipeline, FreeDeleter> pipe_;
};

}  // namespace pixeltest
