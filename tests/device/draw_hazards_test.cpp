// Draw hazards: the blit synchronisation around blit-engine work as
// sequences of blits and draws, the resources each hazard step tracks (and
// the ones it must leave alone), the stage fence of the final group and the
// per-draw dependency. The emitted words are read back as fences, waits and
// idle waits.
#include "device/draw_hazards.h"

#include <memory>
#include <string>
#include <vector>

#include "device/draw_steps.h"
#include "device/emit_groups.h"
#include "draw_fixture.h"
#include "hwlayer/fences.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource.h"
#include "hwlayer/views.h"

namespace {

using drawtest::DrawContext;
using drawtest::kGuard;

// A resource last touched by first-bank engine `engine` at `value`, bound
// through a view.
struct Res {
  CilResourceFences fences{};
  CilResource resource{};
  HwResourceView view{};
  CilResourcePair planes{};
  Res(uint32_t engine, uint64_t value) {
    fences.engine = engine;
    fences.value = value;
    fences.unitMask = 15;
    resource.bindingBlock = &fences;
    view.resource = &resource;
  }
};

// The words as tokens: "idle" a wait for idle, "fenceE" a fence of engine E,
// "waitE:V@C" a wait for engine E at value V by the unit of code C, "end" the
// idle word that follows some fences.
std::vector<std::string> tokens(const std::vector<uint32_t>& w) {
  std::vector<std::string> out;
  for (size_t i = 0; i < w.size(); ++i) {
    const uint32_t x = w[i];
    if (x == 0x64601C00u && i + 1 < w.size()) {
      out.push_back("idle");
      ++i;
    } else if (x == kCilIdleWord) {
      out.push_back("end");
    } else if ((x >> 24) == 0x64 && i + 1 < w.size()) {
      out.push_back("fence" + std::to_string(w[++i] & 31));
    } else if ((x >> 28) == 7) {
      out.push_back("wait" + std::to_string(x >> 21 & 31) + ":" + std::to_string(x >> 5 & 0xFFFF) +
                    "@" + std::to_string(x & 31));
    } else {
      out.push_back("?" + std::to_string(x));
    }
  }
  return out;
}

class DrawHazards : public DrawContext {
 protected:
  void SetUp() override {
    DrawContext::SetUp();
    if (HasFatalFailure()) return;
    words.assign(512, kGuard);
    hwc->emit.cursor = words.data();
    seen_ = 0;
    res_.clear();
  }
  HwDevice* dev() { return &hwc->head.device; }
  // The resource's value has been emitted in this command buffer.
  Res& add(uint32_t engine, uint64_t value) {
    res_.push_back(std::make_unique<Res>(engine, value));
    uint64_t& last = dev()->fences.last[engine];
    if (last < value) last = value;
    return *res_.back();
  }
  // What the words since the last call hold.
  std::vector<std::string> take() {
    std::vector<uint32_t> w = written();
    std::vector<uint32_t> fresh(w.begin() + long(seen_), w.end());
    seen_ = w.size();
    return tokens(fresh);
  }
  void stateStep() { __glQ7ExcTrackStateHazards(gc, hwc, &hwc->emit.dirty); }
  void draw() {
    stateStep();
    __glQ7ExcTrackBindingHazards(gc, hwc);
  }
  // A pixel path on the blit engine: enabled with force, its work, closed.
  void blit() {
    __glQ7ExcSetBlitSync(hwc, 1, 1, &hwc->emit.cursor);
    __glQ7ExcEndBlitSync(hwc, &hwc->emit.cursor);
  }

  size_t seen_ = 0;
  std::vector<std::unique_ptr<Res>> res_;
};

size_t count(const std::vector<std::string>& t, const std::string& what) {
  size_t n = 0;
  for (const std::string& s : t) n += s == what;
  return n;
}

// The first draw after blit work starts with one wait for idle and no later
// draw repeats it; a blit repeated while active waits for idle itself.
TEST_F(DrawHazards, TheFirstDrawAfterBlitWorkWaitsForIdleOnce) {
  struct Case {
    const char* steps;  // b blit, d draw
    std::vector<size_t> drawIdles;
    size_t blitIdles;
  };
  const Case cases[] = {
      {"bd", {1}, 0}, {"dd", {0, 0}, 0}, {"bbd", {1}, 1}, {"bdd", {1, 0}, 0}, {"bdbd", {1, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    hwc->hazards = HwHazardState{};
    words.assign(512, kGuard);
    hwc->emit.cursor = words.data();
    seen_ = 0;
    std::vector<size_t> drawIdles;
    size_t blitIdles = 0;
    for (const char* s = c.steps; *s; ++s) {
      if (*s == 'b') {
        blit();
        blitIdles += count(take(), "idle");
      } else {
        draw();
        const std::vector<std::string> t = take();
        drawIdles.push_back(count(t, "idle"));
        // The wait comes first, before any state.
        if (drawIdles.back()) {
          EXPECT_EQ(t.front(), "idle");
        }
      }
    }
    EXPECT_EQ(drawIdles, c.drawIdles);
    EXPECT_EQ(blitIdles, c.blitIdles);
    EXPECT_EQ(hwc->hazards.blitSyncActive, 0u);
    EXPECT_EQ(hwc->hazards.blitFencePending, 0u);
  }
}

// The blit fences: engine 10 for unit 3 at the start, engine 7 at the end; a
// second enable without force writes nothing and gives the enable value.
TEST_F(DrawHazards, BlitSyncFencesTheStartOnceAndTheEndWhenPending) {
  uint32_t** at = &hwc->emit.cursor;
  EXPECT_EQ(__glQ7ExcSetBlitSync(hwc, 1, 0, at), 0u);
  EXPECT_EQ(take(), (std::vector<std::string>{"fence10", "wait10:1@3"}));
  EXPECT_EQ(__glQ7ExcSetBlitSync(hwc, 1, 0, at), 1u);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(__glQ7ExcEndBlitSync(hwc, at), 0u);
  EXPECT_EQ(take(), (std::vector<std::string>{"fence7", "wait7:1@3"}));
  __glQ7ExcEndBlitSync(hwc, at);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(__glQ7ExcSetBlitSync(hwc, 0, 0, at), 0u);
  EXPECT_EQ(take(), (std::vector<std::string>{"idle"}));
  // Inactive, a disable writes nothing.
  EXPECT_EQ(__glQ7ExcSetBlitSync(hwc, 0, 0, at), 0u);
  EXPECT_TRUE(take().empty());
}

// Which bindings the state step tracks: each case binds one resource (engine
// 2 at value 5) and marks it, or marks it in a way that must not track it.
TEST_F(DrawHazards, TheStateStepWaitsForEveryMarkedBindingAndOnlyThose) {
  // The consumer unit that must wait (units 1 and 3 share a wait code).
  constexpr int kIndexWait = 0, kVertexWait = 1, kPixelWait = 3, kNone = -1;
  struct Case {
    const char* name;
    void (*bind)(HwContext*, GLContext*, Res&);
    int unit;  // -1: nothing is written
  };
  const Case cases[] = {
      {"index buffer, pending",
       [](HwContext* h, GLContext*, Res& r) { h->hazards.bound.indexBuffer = &r.fences, h->hazards.indexBuffer = 1; },
       kIndexWait},
      {"index buffer, dirty address",
       [](HwContext* h, GLContext*, Res& r) { h->hazards.bound.indexBuffer = &r.fences, h->emit.dirty.vertexInputBits = 1; },
       kIndexWait},
      {"index buffer, only the offset dirty",
       [](HwContext* h, GLContext*, Res& r) { h->hazards.bound.indexBuffer = &r.fences, h->emit.dirty.vertexInputBits = 2; },
       kNone},
      {"vertex buffer 15, dirty",
       [](HwContext* h, GLContext*, Res& r) { h->hazards.bound.vertexBuffers[15] = &r.fences, h->emit.dirty.vertexBufferMask = 1u << 15; },
       kVertexWait},
      {"vertex buffer, another slot dirty",
       [](HwContext* h, GLContext*, Res& r) { h->hazards.bound.vertexBuffers[3] = &r.fences, h->emit.dirty.vertexBufferMask = 1u << 4 | 1u << 19; },
       kNone},
      {"geometry constant 14, pending",
       [](HwContext* h, GLContext*, Res& r) { h->hazards.bound.constants[1][14] = &r.fences, h->hazards.constantSlots[1] = 1u << 14; },
       kVertexWait},
      {"pixel constant 2, dirty",
       [](HwContext* h, GLContext*, Res& r) { h->hazards.bound.constants[2][2] = &r.fences, h->emit.dirty.pixelConstantSlots = 1u << 2; },
       kPixelWait},
      {"constant bit 15",
       [](HwContext* h, GLContext*, Res& r) {
         for (auto*& c : h->hazards.bound.constants[0]) c = &r.fences;
         h->emit.dirty.vertexConstantSlots = 1u << 15;
       },
       kNone},
      {"pixel texture, no map, unit enabled",
       [](HwContext* h, GLContext* g, Res& r) {
         h->emit.resources.views[6] = &r.view, h->emit.dirty.pixelUnitHazardSlots = 1u << 6;
         g->state.enabledTargetUnits = 1u << 6;
       },
       kPixelWait},
      {"pixel texture, no map, unit not enabled",
       [](HwContext* h, GLContext*, Res& r) { h->emit.resources.views[6] = &r.view, h->emit.dirty.pixelUnitHazardSlots = 1u << 6; },
       kNone},
      {"vertex texture through the map",
       [](HwContext* h, GLContext*, Res& r) {
         h->emit.resources.stages[0].hasMap = 1, h->emit.resources.stages[0].unitOfSlot[1] = 40;
         h->emit.resources.views[40] = &r.view, h->hazards.textureSlots[0] = 1u << 1;
       },
       kVertexWait},
      {"vertex texture without a map",
       [](HwContext* h, GLContext*, Res& r) { h->emit.resources.views[1] = &r.view, h->emit.dirty.vertexUnitHazardSlots = 1u << 1; },
       kNone},
      {"geometry texture mapped to no unit",
       [](HwContext* h, GLContext*, Res& r) {
         h->emit.resources.stages[1].hasMap = 1, h->emit.resources.stages[1].unitOfSlot[0] = kEmitNoUnit;
         h->emit.resources.views[0] = &r.view, h->emit.dirty.geometryUnitHazardSlots = 1;
       },
       kNone},
      {"stream-out, active",
       [](HwContext* h, GLContext* g, Res& r) {
         h->hazards.bound.streamOut[1] = &r.fences, h->hazards.bound.streamOutCount = 2;
         h->hazards.streamOut = 1, g->draw.transformFeedbackActive = 1;
       },
       kVertexWait},
      {"stream-out, inactive",
       [](HwContext* h, GLContext*, Res& r) {
         h->hazards.bound.streamOut[0] = &r.fences, h->hazards.bound.streamOutCount = 1;
         h->emit.dirty.streamOutBits = 1;
       },
       kNone},
      {"stream-out, more entries than buffers",
       [](HwContext* h, GLContext* g, Res& r) {
         h->hazards.bound.streamOut[3] = &r.fences, h->hazards.bound.streamOutCount = 9;
         h->emit.dirty.streamOutBits = 1, g->draw.transformFeedbackActive = 1;
       },
       kVertexWait},
      {"colour target 7, dirty",
       [](HwContext* h, GLContext*, Res& r) { h->targets.colour[7] = &r.view, h->emit.dirty.targetBits[0] = 0x80; },
       kPixelWait},
      {"colour target, only the depth marked",
       [](HwContext* h, GLContext*, Res& r) { h->targets.colour[0] = &r.view, h->hazards.targets = kHazardDepthTarget; },
       kNone},
      {"depth target, dirty",
       [](HwContext* h, GLContext*, Res& r) { h->targets.depth = &r.view, h->emit.dirty.outputMergerBits[2] = 1u << 4; },
       kPixelWait},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Res& r = add(2, 5);
    c.bind(hwc, gc, r);
    stateStep();
    const std::vector<std::string> t = take();
    if (c.unit < 0) {
      EXPECT_TRUE(t.empty()) << t.size() << " tokens";
    } else {
      EXPECT_EQ(t, std::vector<std::string>{std::string("wait2:5@") + (c.unit ? "3" : "0")});
    }
    for (int u = 0; u < int(kHwUnitCount); ++u)
      EXPECT_EQ(dev()->fences.waits[u].mask, u == c.unit ? 1u << 2 : 0u) << "unit " << u;
    // The pending words are spent and the hazard slots of the dirty record cleared.
    const HwHazardState& h = hwc->hazards;
    EXPECT_EQ(h.indexBuffer | h.vertexBuffers | h.streamOut | h.targets, 0u);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(h.constantSlots[s] | h.textureSlots[s], 0u);
    const EmitDirtyState& d = hwc->emit.dirty;
    EXPECT_EQ(d.vertexUnitHazardSlots | d.geometryUnitHazardSlots | d.pixelUnitHazardSlots, 0u);
  }
}

// The units' engine classes: a target last touched by its own engine (colour
// 7, depth 6) needs no wait as a target but does as a pixel texture (class
// 10); the depth target's depth and stencil planes are tracked with it.
TEST_F(DrawHazards, TargetsAreUsedByTheirOwnEngineClass) {
  Res& colour = add(7, 3);
  hwc->targets.colour[0] = &colour.view;
  hwc->hazards.targets = 1;
  stateStep();
  EXPECT_TRUE(take().empty());
  hwc->emit.resources.views[0] = &colour.view;
  gc->state.enabledTargetUnits = 1;
  hwc->hazards.textureSlots[2] = 1;
  colour.fences.unitMask = 15;
  stateStep();
  EXPECT_EQ(take(), std::vector<std::string>{"wait7:3@3"});

  Res& depth = add(6, 4);
  Res& plane = add(2, 8);
  Res& stencil = add(4, 9);
  depth.planes = {&plane.resource, &stencil.resource};
  depth.resource.depthStencilBlock = &depth.planes;
  hwc->targets.depth = &depth.view;
  hwc->hazards.targets = kHazardDepthTarget;
  stateStep();
  EXPECT_EQ(take(), (std::vector<std::string>{"wait2:8@3", "wait4:9@3"}));
}

// The final group tracks what was rebound after the state step (pending
// words alone), then fences the stages for the notes left by the stage
// emitters: a vertex-side note waits unit 1 and settles both notes, a pixel
// note alone waits unit 3.
TEST_F(DrawHazards, TheBindingStepTracksLateRebindsAndFencesNotedStages) {
  Res& r = add(2, 5);
  hwc->targets.colour[3] = &r.view;
  hwc->emit.dirty.targetBits[0] = 1u << 3;  // dirty alone is the state step's
  __glQ7ExcTrackBindingHazards(gc, hwc);
  EXPECT_TRUE(take().empty());
  hwc->hazards.targets = 1u << 3;
  __glQ7ExcTrackBindingHazards(gc, hwc);
  EXPECT_EQ(take(), std::vector<std::string>{"wait2:5@3"});

  hwc->hazards.vertexFenceNote = hwc->hazards.pixelFenceNote = 1;
  __glQ7ExcTrackBindingHazards(gc, hwc);
  EXPECT_EQ(take(), (std::vector<std::string>{"fence1", "end", "wait1:1@3"}));
  EXPECT_EQ(hwc->hazards.vertexFenceNote | hwc->hazards.pixelFenceNote, 0);
  hwc->hazards.pixelFenceNote = 1;
  __glQ7ExcTrackBindingHazards(gc, hwc);
  EXPECT_EQ(take(), (std::vector<std::string>{"fence1", "end", "wait1:2@3"}));
  EXPECT_EQ(dev()->fences.waits[3].values[1], 2u);
}

// A draw's stamp makes the next draw's unit 4 wait for the value its engine's
// next fence carries, once that fence is written; not in heap mode.
TEST_F(DrawHazards, TheNextDrawWaitsForTheStampedDrawOutsideHeapMode) {
  for (uint32_t heapMode : {0u, 1u}) {
    SCOPED_TRACE(heapMode);
    TearDown();
    SetUp();
    dev()->options.Q7GDW_BLOCKPOOL = heapMode;
    dev()->fences.last[0] = 6;
    __glQ7ExcTrackDrawHazards(hwc);
    EXPECT_EQ(hwc->hazards.drawSync.value, 7u);
    stateStep();
    EXPECT_TRUE(take().empty());  // the fence is not written yet
    cilEmitFence(dev(), 0, 0, &hwc->emit.cursor);
    take();
    stateStep();
    const std::vector<std::string> t = take();
    if (heapMode)
      EXPECT_TRUE(t.empty());
    else
      EXPECT_EQ(t, std::vector<std::string>{"wait0:7@1"});
  }
}

}  // namespace
