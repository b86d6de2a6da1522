// List geometry: the end-of-list optimiser that turns glBegin/glEnd runs into
// geometry nodes (merged runs of one layout become continuation nodes), the
// finaliser that packs the chain into the compiled body with the geometry's
// runs, index lists, hooks and counters, and the execute function of
// geometry nodes, which draws them and leaves the last vertex current.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "api_gen/dispatch_access.h"
#include "gl/command.h"
#include "gl/context.h"
#include "gl/conversion_tables.h"
#include "gl/draw.h"
#include "gl/error.h"
#include "gl/imports.h"
#include "gl/matrix.h"
#include "gl/lists.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/list_tables.h"

namespace {

// The largest finite float. Being finite, it sets bounds that hold no vertex yet apart from
// infinite ones, which mean that no box can be given.
constexpr float kBig = 3.4028235e38f;
// Opcodes index __glListExecTable in the finaliser and are matched by number here, so these values
// must agree with that table and with the recorder.
constexpr uint16_t kOpGeometry = 5;
constexpr uint16_t kOpBegin = 9;
constexpr uint16_t kOpEnd = 15;

// List memory comes from the context's own allocator, so whatever allocate returns has to go back
// through release, which accepts null.
void* allocate(GLContext* gc, size_t bytes) { return __glContextImports(gc)->malloc(gc, bytes); }
void release(GLContext* gc, void* p) {
  if (p) __glContextImports(gc)->free(gc, p);
}

// Minimum vertex counts by mode.
constexpr uint32_t kMinimumCount[14] = {1, 2, 2, 2, 3, 3, 3, 4, 4, 3, 4, 4, 6, 6};

// The modes whose runs may be merged with one another, since their index lists all consist of
// separate line segments.
bool lineMode(uint32_t m) { return m == GL_LINES || m == GL_LINE_LOOP || m == GL_LINE_STRIP; }

// What an attribute or vertex node of a run gives.
struct RunItem {
  // kOther covers any node that may not sit inside an optimised run, including nodes already
  // turned into no-ops.
  enum Kind { kOther, kAttribute, kVertex } kind = kOther;
  // One id per command form and unit or index, from 0 to 49, so it fits a bit of the 64-bit layout
  // mask and a 6-bit digit of the signature.
  uint32_t id = 0;          // layout id
  // Several ids can share a slot: the three colour forms have ids 3, 4 and 5 but all fill slot 3.
  uint32_t slot = 0;        // attribute slot
  uint32_t components = 0;  // words stored per vertex
  uint32_t valuesAt = 0;    // byte offset of the values in the arguments
};

// Translates a node's opcode into its place in a vertex. It changes nothing, so the phases of the
// optimiser can call it again on the same node.
RunItem classify(DisplayListNode* n) {
  RunItem r;
  const uint8_t* a = __glListNodeArgs(n);
  auto attr = [&](uint32_t id, uint32_t slot, uint32_t comps, uint32_t at = 0) {
    r.kind = RunItem::kAttribute;
    r.id = id;
    r.slot = slot;
    r.components = comps;
    r.valuesAt = at;
  };
  switch (n->opcode) {
    case 11: attr(3, 3, 3); break;
    case 12: attr(4, 3, 4); break;
    // This colour form is a single word of four packed bytes, which __glTakeListGeometryCurrent
    // unpacks to floats.
    case 13: attr(5, 3, 1); break;
    case 17: attr(6, 2, 3); break;
    case 22: attr(7, 8, 2); break;
    case 23: attr(15, 8, 3); break;
    case 24: attr(23, 8, 4); break;
    case 177: attr(33, 5, 1); break;
    case 180: attr(32, 4, 3); break;
    case 162:
    case 163:
    case 164: {
      // A target outside the eight units has no slot: the run stays as
      // recorded and the command raises its own error when it runs.
      const uint32_t unit = __glListRead<uint32_t>(a) - GL_TEXTURE0;
      // The subtraction is unsigned, so a target below GL_TEXTURE0 wraps to a huge value and fails
      // this same test.
      if (unit > 7) break;
      const uint32_t k = n->opcode - 162u;
      // Opcode 163 with unit 2 gives k = 1, so id 17, slot 10 and three components. For unit 0 the
      // ids are those of opcodes 22 to 24, so both forms make the same layout.
      attr(7 + 8 * k + unit, 8 + unit, 2 + k, 4);
      break;
    }
    case 210: {
      const uint32_t index = __glListRead<uint32_t>(a);
      // Indices 0 to 15 take slots 16 to 31. A higher one has no slot, so its run stays as
      // recorded.
      if (index > 15) break;
      attr(34 + index, 16 + index, 4, 4);
      break;
    }
    case 25:
    case 26:
    case 27:
      r.kind = RunItem::kVertex;
      // Opcodes 25, 26 and 27 become ids 0, 1 and 2 with 2, 3 and 4 components. Position is always
      // slot 0.
      r.id = n->opcode - 25u;
      r.slot = 0;
      r.components = n->opcode - 23u;
      break;
    default: break;
  }
  return r;
}

// Words copied from the previous vertex for a layout id not given again.
uint32_t carriedWords(uint32_t id) {
  // These counts must equal the components classify gives for the same id. A larger one would
  // overwrite the neighbouring slot of the vertex, a smaller one would leave part of the value
  // unset.
  if (id == 3 || id == 6 || (id >= 15 && id <= 22) || id == 32) return 3;
  if (id == 5 || id == 33) return 1;
  if (id >= 7 && id <= 14) return 2;
  if (id == 31) return 0;
  return 4;
}

// The node stays linked with its arguments, so loops holding a pointer to it can go on; the
// finaliser leaves it out of the body.
void noop(DisplayListNode* n) { n->opcode = 0; }

// Links `added` right after `after`, keeping the chain's tail.
void linkAfter(GLContext* gc, DisplayListNode* after, DisplayListNode* added) {
  added->next = after->next;
  after->next = added;
  // Without this, nodes appended later would be linked behind the old tail and cut off the added
  // one.
  if (gc->list.compileTail == after) gc->list.compileTail = added;
}

}  // namespace

void __glInitListGeometry(ListGeometryRecord* h) {
  *h = ListGeometryRecord{};
  // A geometry starts as a single run; each merged continuation adds one.
  h->runCount = 1;
  for (int axis = 0; axis < 3; ++axis) {
    // The box starts inside out, so the first vertex sets both its minimum and its maximum.
    h->bounds[2 * axis] = kBig;
    h->bounds[2 * axis + 1] = -kBig;
  }
}

void __glWidenListBounds(float* b, const float* p, uint32_t components) {
  // An infinite minimum marks a box given up for good; no later vertex may make it finite again.
  if (std::isinf(b[0]) && b[0] < 0) return;  // no bounds already
  float v[3] = {p[0], p[1], components >= 3 ? p[2] : 0.0f};
  if (components == 4) {
    const float w = p[3];
    // Written as a negation so that a NaN is caught too. Such a vertex has no finite position
    // after the divide, so the whole box becomes infinite and the cull tests answer 2.
    if (!(w > 0.0f)) {
      for (int axis = 0; axis < 3; ++axis) {
        b[2 * axis] = -INFINITY;
        b[2 * axis + 1] = INFINITY;
      }
      return;
    }
    // The box holds positions after the divide by w: (2, 4, 6, 2) counts as (1, 2, 3).
    for (float& c : v) c /= w;
  }
  for (int axis = 0; axis < 3; ++axis) {
    b[2 * axis] = std::min(b[2 * axis], v[axis]);
    b[2 * axis + 1] = std::max(b[2 * axis + 1], v[axis]);
  }
}

// ---- the optimiser ----

void __glOptimizeList(GLContext* gc) {
  GLListCompileState& l = gc->list;
  // These two remember where a later run may be merged. The header belongs to the first node of a
  // merged chain, while the node is its latest member.
  DisplayListNode* lastInserted = nullptr;  // geometry or continuation made by this pass
  uint8_t* lastHeader = nullptr;            // the header that node belongs to
  DisplayListNode* n = l.compileHead;
  while (n) {
    if (n->opcode != kOpBegin) {
      n = n->next;
      continue;
    }
    DisplayListNode* begin = n;
    const uint32_t mode = __glListRead<uint32_t>(__glListNodeArgs(begin));
    // A mode the table does not cover stays as recorded.
    if (mode > 13) {
      n = begin->next;
      continue;
    }
    ListGeometryRecord h;
    __glInitListGeometry(&h);
    uint8_t slotId[32] = {};  // the layout id of each present slot
    h.mode = mode;
    // Phase 1: the layout up to the first vertex.
    DisplayListNode* first = nullptr;
    DisplayListNode* resume = nullptr;
    for (DisplayListNode* m = begin->next;; m = m->next) {
      // The chain ended before glEnd. Another glBegin would have stopped this scan, so no run is
      // left for the pass to handle.
      if (!m) return;
      const RunItem it = classify(m);
      // A run without a vertex draws nothing, so its begin and end go; the attribute nodes between
      // them stay and still set the current values.
      if (m->opcode == kOpEnd) {
        noop(begin);
        noop(m);
        resume = m->next;
        break;
      }
      // A foreign command, or a slot given twice before the first vertex, can't be expressed in
      // one layout, so the run keeps its recorded form.
      if (it.kind == RunItem::kOther || (it.kind == RunItem::kAttribute && (h.slotFlags >> it.slot & 1))) {
        resume = m->next;
        break;
      }
      // Offsets and stride count 4-byte words, in call order. Colour, normal and position of three
      // words each get offsets 0, 3 and 6 and a stride of 9.
      h.offset[it.slot] = h.stride;
      h.components[it.slot] = it.components;
      slotId[it.slot] = uint8_t(it.id);
      h.slotFlags |= 1u << it.slot;
      h.layoutMask |= uint64_t(1) << it.id;
      // The signature depends on the order of the calls, the mask above only on which ids occur.
      h.layoutSignature = h.layoutSignature * 64 + it.id;
      h.attribCount += 1;
      h.stride += it.components;
      if (it.kind == RunItem::kVertex) {
        first = m;
        break;
      }
    }
    if (!first) {
      n = resume;
      continue;
    }
    // Phase 2: every later vertex gives nothing outside the layout.
    uint32_t count = 1;
    // Collects the ids seen since the last vertex; it is checked and cleared at each vertex.
    uint64_t given = 0;
    DisplayListNode* end = nullptr;
    for (DisplayListNode* m = first->next;; m = m->next) {
      if (!m) return;
      if (m->opcode == kOpEnd) {
        // Attributes between the last vertex and glEnd belong to no vertex, so a run that has them
        // is left as recorded.
        if (given) resume = m->next;
        else end = m;
        break;
      }
      const RunItem it = classify(m);
      if (it.kind == RunItem::kOther) {
        resume = m->next;
        break;
      }
      given |= uint64_t(1) << it.id;
      if (it.kind != RunItem::kVertex) continue;
      // Vertices of another size count as outside the layout too: a two-component vertex after
      // three-component ones ends the attempt. An attribute merely left out is fine and is carried
      // over later.
      if (given & ~h.layoutMask) {
        resume = m->next;
        break;
      }
      ++count;
      given = 0;
      // Long triangle runs are cut here by an end and a new begin. The scan meets that end next
      // and closes this run, and the outer loop picks up the rest. The split count has to be a
      // multiple of 3 to keep triangles whole.
      if (mode == GL_TRIANGLES && count == kGLListTriangleSplit) {
        DisplayListNode* e = __glAllocListNode(gc, 0);
        DisplayListNode* b = e ? __glAllocListNode(gc, 4) : nullptr;
        // Nothing has been linked yet, so if either allocation fails the chain is still as it was.
        if (!b) return;
        e->opcode = kOpEnd;
        b->opcode = kOpBegin;
        __glListWrite<uint32_t>(__glListNodeArgs(b), GL_TRIANGLES);
        linkAfter(gc, m, e);
        linkAfter(gc, e, b);
      }
    }
    if (!end) {
      n = resume;
      continue;
    }
    // Phase 3: trimming. Vertices that make no primitive go; the attribute
    // commands among them stay, so they still set the current values.
    uint32_t r = 0;
    // 7 vertices give r = 1 for GL_LINES, GL_QUAD_STRIP and GL_TRIANGLES, and r = 3 for GL_QUADS.
    // Modes not listed keep all their vertices.
    if (mode == GL_LINES || mode == GL_QUAD_STRIP) r = count % 2;
    else if (mode == GL_TRIANGLES) r = count % 3;
    else if (mode == GL_QUADS) r = count % 4;
    // Tested on the untrimmed count. A run that passes still holds at least one whole primitive
    // after trimming.
    if (count < kMinimumCount[mode]) {
      noop(begin);
      for (DisplayListNode* m = begin->next; m != end; m = m->next)
        if (classify(m).kind == RunItem::kVertex) noop(m);
      noop(end);
      n = end->next;
      continue;
    }
    const uint32_t kept = count - r;
    // Computed in 64 bits so that a large run can't wrap below the limit.
    const uint64_t dataBytes = uint64_t(h.stride) * 4 * kept;
    // A run too large for one node stays as recorded.
    if (dataBytes + kGLListGeometryHeaderBytes > kGLListMaxArgBytes) {
      n = end->next;
      continue;
    }
    h.vertexCount = kept;
    // Phase 4: the geometry or continuation node.
    ListGeometryRecord into;
    bool merge = false;
    // Merging needs the new begin to follow the last made node directly. Any node between them,
    // even a no-op, prevents it, so a command never changes places with a draw.
    if (lastInserted && lastInserted->next == begin) {
      into = __glLoadListGeometry(lastHeader);
      // Equal layout masks mean equal ids and so an equal stride. The modes must match too, unless
      // both are line modes.
      merge = into.vertexCount + kept <= kGLListMergeLimit && into.layoutMask == h.layoutMask &&
              (into.mode == mode || (lineMode(into.mode) && lineMode(mode)));
    }
    DisplayListNode* node =
        __glAllocListNode(gc, uint32_t(merge ? dataBytes : dataBytes + kGLListGeometryHeaderBytes));
    if (!node) return;
    // The run keeps its own mode, from which the finaliser builds the indices even when the merged
    // header says something else.
    node->primitiveMode = mode;
    float* out;
    if (merge) {
      // A continuation has no header, only vertices. The finaliser packs them right behind the
      // geometry's data, so all merged runs form one array.
      node->opcode = kGLListContinuation;
      if (into.mode != mode) into.mode = GL_LINE_STRIP;
      into.runCount += 1;
      into.vertexCount += kept;
      // An equal mask can come from another order of calls, such as normal before colour instead
      // of after it. The new vertices must therefore use the first run's offsets.
      memcpy(h.offset, into.offset, sizeof h.offset);
      // Starting from the merged box lets the vertices below widen it; the result goes back into
      // the shared header after the copy.
      memcpy(h.bounds, into.bounds, sizeof h.bounds);
      out = reinterpret_cast<float*>(__glListNodeArgs(node));
    } else {
      node->opcode = kOpGeometry;
      // Only the node with the header gets hooks, since the header is what owns index lists and
      // device buffers.
      node->destroyHook = &__glDestroyListGeometry;
      node->releaseHook = &__glReleaseListGeometry;
      out = reinterpret_cast<float*>(__glListNodeArgs(node) + kGLListGeometryHeaderBytes);
    }
    // Copy the run: the slots given since the last vertex are written, the
    // others carry the previous vertex's value.
    float* vertex = out;  // the vertex being built
    uint32_t written = 0;
    uint32_t done = 0;
    DisplayListNode* lastKept = nullptr;
    bool trailingAttributes = false;
    for (DisplayListNode* m = begin; m != end->next; m = m->next) {
      if (m == begin || m == end) {
        noop(m);
        continue;
      }
      const RunItem it = classify(m);
      // Reached only when trimming dropped vertices.
      if (done == kept) {
        // Past the last kept vertex: vertices go, attributes stay.
        if (it.kind == RunItem::kVertex) noop(m);
        else trailingAttributes = true;
        continue;
      }
      const uint8_t* a = __glListNodeArgs(m);
      if (it.kind == RunItem::kAttribute) {
        memcpy(vertex + h.offset[it.slot], a + it.valuesAt, 4 * size_t(it.components));
        // Marks the slot as given for this vertex; a second value for it simply overwrites the
        // first, as the calls would.
        written |= 1u << it.slot;
      } else {
        // The first vertex defined the layout and so gives each slot itself; there is nothing to
        // carry, and no vertex of this run before it.
        if (done > 0) {
          for (uint32_t s = 1; s < 32; ++s) {
            if (!(h.slotFlags >> s & 1) || (written >> s & 1)) continue;
            const uint32_t words = carriedWords(slotId[s]);
            // If a colour is given for the first vertex alone, this copies it from vertex to
            // vertex through the whole run.
            memcpy(vertex + h.offset[s], vertex - h.stride + h.offset[s], 4 * size_t(words));
          }
        }
        memcpy(vertex + h.offset[0], a, 4 * size_t(it.components));
        __glWidenListBounds(h.bounds, vertex + h.offset[0], it.components);
        written = 0;
        ++done;
        vertex += h.stride;
        noop(m);
        // Remembered as the place for the geometry if attributes of trimmed vertices have to run
        // after it.
        if (done == kept) lastKept = m;
        continue;
      }
      noop(m);
    }
    if (merge) {
      memcpy(into.bounds, h.bounds, sizeof h.bounds);
      // The header lives in an earlier node, so the changed copy has to be written back there for
      // the next merge or the finaliser to see it.
      __glStoreListGeometry(lastHeader, into);
    } else {
      __glStoreListGeometry(__glListNodeArgs(node), h);
      lastHeader = __glListNodeArgs(node);
    }
    // Attributes kept after the last vertex run after the geometry, so they
    // leave the current values the calls left.
    linkAfter(gc, trailingAttributes ? lastKept : end, node);
    lastInserted = node;
    // When the new node sits right behind the end it is stepped over; otherwise it was linked
    // earlier in the run and the scan goes on after the end.
    n = end->next == node ? node->next : end->next;
  }
}

// ---- runs and indices ----

void __glBuildListIndices(GLContext*, uint32_t c, uint32_t f, ListGeometryRecord* h, uint32_t mode) {
  if (!h->indices) return;
  uint16_t* out = h->indices + h->indexCount;
  uint16_t* const start = out;
  auto put = [&](uint32_t a, uint32_t b, uint32_t d) {
    *out++ = uint16_t(a);
    *out++ = uint16_t(b);
    *out++ = uint16_t(d);
  };
  auto line = [&](uint32_t a, uint32_t b) {
    *out++ = uint16_t(a);
    *out++ = uint16_t(b);
  };
  switch (mode) {
    case GL_LINES:
      for (uint32_t k = 0; k + 1 < c; k += 2) line(f + k, f + k + 1);
      break;
    case GL_LINE_LOOP:
      if (c < 2) break;
      for (uint32_t k = 0; k + 1 < c; ++k) line(f + k, f + k + 1);
      // The closing segment: with c = 4 and f = 10 the lines are 10-11, 11-12, 12-13 and 13-10.
      line(f + c - 1, f);
      break;
    case GL_LINE_STRIP:
      for (uint32_t k = 0; k + 1 < c; ++k) line(f + k, f + k + 1);
      break;
    case GL_TRIANGLES:
      for (uint32_t k = 0; k + 2 < c; k += 3) put(f + k, f + k + 1, f + k + 2);
      break;
    case GL_TRIANGLE_STRIP:
      // Odd triangles swap their first two corners to keep the winding of the strip: four vertices
      // give (0, 1, 2) and (2, 1, 3).
      for (uint32_t k = 0; k + 2 < c; ++k)
        if (k % 2 == 0) put(f + k, f + k + 1, f + k + 2);
        else put(f + k + 1, f + k, f + k + 2);
      break;
    case GL_TRIANGLE_FAN:
      for (uint32_t k = 0; k + 2 < c; ++k) put(f, f + k + 1, f + k + 2);
      break;
    case GL_QUADS:
      // Vertices 0 to 3 give (0, 1, 3) and (1, 2, 3). Both end with the quad's last vertex, which
      // supplies the colour under flat shading.
      for (uint32_t q = f; q + 3 < f + c; q += 4) {
        put(q, q + 1, q + 3);
        put(q + 1, q + 2, q + 3);
      }
      break;
    case GL_QUAD_STRIP:
      // Vertices 0 to 3 give (0, 1, 3) and (2, 0, 3). Each quad shares two vertices with the one
      // before, hence the step of 2.
      for (uint32_t q = f; q + 3 < f + c; q += 2) {
        put(q, q + 1, q + 3);
        put(q + 2, q, q + 3);
      }
      break;
    case GL_POLYGON:
      // The first vertex comes last in each triangle because a flat-shaded polygon takes its
      // colour from it. Five vertices give (1, 2, 0), (2, 3, 0) and (3, 4, 0).
      for (uint32_t k = 0; k + 2 < c; ++k) put(f + k + 1, f + k + 2, f);
      break;
    default: break;
  }
  h->indexCount += int32_t(out - start);
}

void __glAddListGeometryRun(GLContext* gc, uint32_t k, uint32_t c, uint32_t f, ListGeometryRecord* h,
                            uint32_t mode, const float* data) {
  const uint32_t M = h->mode;
  // Separate primitives can be drawn straight from the joined array, so merged runs count as one.
  // This relies on the trimming: a leftover vertex would shift each primitive of the next run.
  if (M == GL_POINTS || M == GL_LINES || M == GL_TRIANGLES || M == GL_QUADS) {
    h->runCount = 1;
    return;
  }
  // Indices are 16 bits: a geometry with more vertices than they reach is
  // drawn without an index list, in its own mode.
  if (k == 0 && h->vertexCount <= 65536) {
    // Room for three 16-bit indices per vertex of all the merged runs, allocated once at run 0. No
    // mode needs more: a loop takes two per vertex and a strip fewer than three.
    h->indices = static_cast<uint16_t*>(allocate(gc, size_t(h->vertexCount) * 6));
    // The list is still built after this failure, only without indices.
    if (!h->indices) __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
  }
  const uint32_t R = h->runCount;
  // Modes after GL_LINE_STRIP also record where each run starts and its length, so the draw can
  // get them as batches. Merged line runs have only the index list.
  if (R > 1 && M > GL_LINE_STRIP) {
    if (k == 0) {
      h->runPointers = static_cast<const float**>(allocate(gc, sizeof(float*) * R));
      h->runCounts = static_cast<uint32_t*>(allocate(gc, sizeof(uint32_t) * R));
      // The two arrays are used as a pair, so if one is missing both go.
      if (!h->runPointers || !h->runCounts) {
        release(gc, h->runPointers);
        release(gc, h->runCounts);
        h->runPointers = nullptr;
        h->runCounts = nullptr;
        __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
      }
    }
    if (h->runPointers && k < R) {
      // Points into the packed body, not into the node, so the body must stay where it is as long
      // as the list lives.
      h->runPointers[k] = data;
      h->runCounts[k] = c;
    }
  }
  __glBuildListIndices(gc, c, f, h, mode);
}

// ---- the finaliser ----

DisplayListRecord* __glFinalizeList(GLContext* gc) {
  GLListCompileState& l = gc->list;
  // Starts with the 8 bytes of the end-of-list function pointer; each node adds 8 more for its
  // own. Continuations are written without one, so the sum can exceed what is used.
  uint64_t bytes = 8;
  uint32_t hooks = 0;
  bool any = false;
  for (const DisplayListNode* n = l.compileHead; n; n = n->next) {
    if (n->opcode == 0) continue;
    any = true;
    bytes += uint64_t(n->argBytes) + 8;
    if (n->destroyHook) ++hooks;
  }
  auto drop = [&] {
    // What the geometry nodes own goes with the chain.
    for (DisplayListNode* n = l.compileHead; n; n = n->next)
      if (n->opcode == kOpGeometry && n->destroyHook) n->destroyHook(gc, __glListNodeArgs(n));
    __glResetListBlocks(l.listBlockStore);
    l.compileHead = l.compileTail = l.lastGeometryNode = nullptr;
    l.listName = 0;
  };
  // A list with no live node still gets a record, with an empty body.
  if (!any) return __glNewListRecord(gc, 0, 0, l.listName);
  DisplayListRecord* r = bytes <= 0xFFFFFFFFu ? __glNewListRecord(gc, uint32_t(bytes), hooks, l.listName) : nullptr;
  if (!r) {
    if (bytes > 0xFFFFFFFFu) __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
    drop();
    return nullptr;
  }
  uint8_t* out = r->body;
  uint32_t hook = 0;
  uint8_t* geometryAt = nullptr;
  ListGeometryRecord g{};
  uint32_t run = 0;
  uint32_t total = 0;
  for (DisplayListNode* n = l.compileHead; n; n = n->next) {
    if (n->opcode == 0) continue;
    // No function pointer is written, so execution passes over these vertices as part of the
    // geometry before them.
    if (n->opcode == kGLListContinuation) {
      memcpy(out, __glListNodeArgs(n), n->argBytes);
      if (geometryAt && g.stride) {
        // The vertex count follows from the size: 144 bytes at a stride of 6 words are 144 / 24 =
        // 6 vertices.
        const uint32_t c = n->argBytes / (g.stride * 4);
        __glAddListGeometryRun(gc, ++run, c, total, &g, n->primitiveMode, reinterpret_cast<const float*>(out));
        __glStoreListGeometry(geometryAt, g);
        total += c;
      }
      out += n->argBytes;
      continue;
    }
    const GLListExecFn fn = __glListExecTable[n->opcode];
    memcpy(out, &fn, sizeof fn);
    out += sizeof fn;
    memcpy(out, __glListNodeArgs(n), n->argBytes);
    // The hook gets the address of the arguments in the body, not in the node, because that copy
    // is the one that receives the indices and buffers.
    if (n->destroyHook && hook < hooks)
      __glListSetHook(r, hook++, ListReleaseHook{n->destroyHook, n->releaseHook, out});
    if (n->opcode == kOpGeometry) {
      geometryAt = out;
      g = __glLoadListGeometry(out);
      r->geometryCount += 1;
      r->vertexCount += int32_t(g.vertexCount);
      for (int axis = 0; axis < 3; ++axis) {
        r->ownBounds[2 * axis] = std::min(r->ownBounds[2 * axis], g.bounds[2 * axis]);
        r->ownBounds[2 * axis + 1] = std::max(r->ownBounds[2 * axis + 1], g.bounds[2 * axis + 1]);
      }
      run = 0;
      // Taken from this node's own size, because the header's vertexCount already includes the
      // merged runs. From here on it is the index of the first vertex of the next run.
      total = g.stride ? (n->argBytes - kGLListGeometryHeaderBytes) / (g.stride * 4) : 0;
      __glAddListGeometryRun(gc, 0, total, 0, &g, n->primitiveMode,
                             reinterpret_cast<const float*>(out + kGLListGeometryHeaderBytes));
      // g is a copy, so the indices and run arrays just allocated reach the body only through this
      // store.
      __glStoreListGeometry(out, g);
    } else {
      // One other command is enough to make the list more than a single geometry.
      r->singleGeometry = 0;
    }
    if (__glListOpcodeSetsTransform(n->opcode)) r->transformFlag = 1;
    out += n->argBytes;
  }
  // Ends the chain of calls, as each function returns the address of the next function pointer.
  const GLListExecFn end = &__glListExec_EndOfList;
  memcpy(out, &end, sizeof end);
  if (r->singleGeometry && (r->geometryCount > 1 || r->vertexCount > 4095)) r->singleGeometry = 0;
  return r;
}

// ---- hooks ----

void __glReleaseListGeometry(GLContext* gc, void* at) {
  // Gives back only the device buffers; the vertices and indices in client memory stay. The
  // pointers are cleared and stored, so a second call finds nothing to release.
  if (!at) return;
  ListGeometryRecord h = __glLoadListGeometry(at);
  if (h.hwIndexBuffer) __glDeviceCall<kDevReleaseVertexBuffer>(gc, h.hwIndexBuffer);
  if (h.hwVertexBuffer) __glDeviceCall<kDevReleaseVertexBuffer>(gc, h.hwVertexBuffer);
  h.hwIndexBuffer = h.hwVertexBuffer = nullptr;
  __glStoreListGeometry(at, h);
}

void __glDestroyListGeometry(GLContext* gc, void* at) {
  if (!at) return;
  __glReleaseListGeometry(gc, at);
  // Loaded after the release, which has just stored its cleared buffer pointers. A copy taken
  // earlier would write the old ones back at the end.
  ListGeometryRecord h = __glLoadListGeometry(at);
  release(gc, h.indices);
  release(gc, h.runPointers);
  release(gc, h.runCounts);
  release(gc, h.edgeFlags);
  // Freed only if the device offers the entry; the pointer is cleared in either case.
  if (h.deviceMemory && __glDeviceHas<kDevFreeClientMemory>(gc))
    __glDeviceCall<kDevFreeClientMemory>(gc, h.deviceMemory);
  h.indices = nullptr;
  h.runPointers = nullptr;
  h.runCounts = nullptr;
  h.edgeFlags = nullptr;
  h.deviceMemory = nullptr;
  h.indexCount = 0;
  __glStoreListGeometry(at, h);
}

// ---- drawing a geometry ----

namespace {

// The draw core's description of a header whose vertices follow it.
void describe(const ListGeometryRecord& h, const float* data, GLListGeometry* g,
              std::vector<GLListGeometryBatch>& batches) {
  *g = GLListGeometry{};
  g->primitive = h.mode;
  g->indexCount = h.indices ? uint32_t(std::max(h.indexCount, 0)) : 0;
  g->indices = h.indices;
  g->vertexData = data;
  g->vertexCount = h.vertexCount;
  // The batches live in the caller's vector and g only points at them, so the vector must outlive
  // the draw and not grow afterwards.
  if (h.runPointers && h.runCount > 1) {
    batches.resize(h.runCount);
    for (uint32_t i = 0; i < h.runCount; ++i) batches[i] = {h.runPointers[i], h.runCounts[i]};
    g->batchCount = h.runCount;
    g->batches = batches.data();
  } else {
    g->batchCount = 1;
  }
  g->storedMask = h.slotFlags;
  // Edge flags sit in an array of their own, so the slot counts as stored only when that array
  // exists.
  if (!h.edgeFlags) g->storedMask &= ~kGLDrawEdgeFlagBit;
  g->edgeFlags = h.edgeFlags;
  g->vertexSize = h.stride;
  uint32_t streams = 0;
  for (int s = 0; s < 32; ++s) {
    if (!(g->storedMask >> s & 1) || s == 6) continue;
    // Offsets fit a byte: with each slot at its largest size a vertex is 111 words.
    g->attribOffset[s] = uint8_t(h.offset[s]);
    g->attribSize[s] = uint8_t(h.components[s]);
    ++streams;
  }
  g->streamCount = streams;
}

}  // namespace

// Makes the last vertex's attributes current, as the calls that made it
// would have left them.
void __glTakeListGeometryCurrent(GLContext* gc, const ListGeometryRecord& h, const float* data) {
  if (h.vertexCount == 0) return;
  // vertexCount covers the merged runs, so this is the last vertex of the last run.
  const float* last = data + size_t(h.vertexCount - 1) * h.stride;
  const GLDispatchTable* t = &gc->outsideBlock;
  for (uint32_t s = 1; s < 32; ++s) {
    if (!(h.slotFlags >> s & 1) || s == 6) continue;
    const float* a = last + h.offset[s];
    // Components that weren't given take the GL defaults: a three-component colour gets alpha 1, a
    // two-component texture coordinate becomes (s, t, 0, 1).
    float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const uint32_t n = h.components[s];
    if (s == 3 && n == 1) {
      uint8_t b[4];
      memcpy(b, a, 4);
      for (int i = 0; i < 4; ++i) v[i] = __glUByteToFloat[b[i]];
    } else {
      memcpy(v, a, 4 * size_t(std::min<uint32_t>(n, 4)));
    }
    if (s == 2) __glDispatchGet<kSlotNormal3fv>(t)(v);
    else if (s == 3) __glDispatchGet<kSlotColor4fv>(t)(v);
    else if (s == 4) __glDispatchGet<kSlotSecondaryColor3fv>(t)(v);
    else if (s == 5) __glDispatchGet<kSlotFogCoordf>(t)(v[0]);
    else if (s >= 8 && s < 16) __glDispatchGet<kSlotMultiTexCoord4fv>(t)(GL_TEXTURE0 + s - 8, v);
    else if (s >= 16) __glDispatchGet<kSlotVertexAttrib4fv>(t)(s - 16, v);
  }
  if ((h.slotFlags & kGLDrawEdgeFlagBit) && h.edgeFlags)
    __glDispatchGet<kSlotEdgeFlag>(t)(h.edgeFlags[h.vertexCount - 1]);
}

// The batches are declared here so that they last until the draw call returns.
void __glDrawListGeometry(GLContext* gc, const ListGeometryRecord& h, const float* data) {
  GLListGeometry g;
  std::vector<GLListGeometryBatch> batches;
  describe(h, data, &g, batches);
  __glValidateDraw(gc, &g);
}

const uint8_t* __glListExec_Geometry(const uint8_t* p) {
  GLContext* gc = __glCurrentContext();
  const ListGeometryRecord h = __glLoadListGeometry(p);
  const float* data = reinterpret_cast<const float*>(p + kGLListGeometryHeaderBytes);
  // Mode 0 draws, 1 only updates the current values, and 2 draws unless the box test rejects the
  // geometry. Above 2 neither happens and the geometry is just stepped over.
  const uint32_t cull = gc->list.listCullMode;
  bool draw = cull == 0;
  if (cull == 2)
    draw = !(h.vertexCount > gc->list.listCullThreshold && __glCullGeometryBox(gc, h.bounds) == 1);
  if (cull <= 2) {
    if (draw) __glDrawListGeometry(gc, h, data);
    // Runs for a culled geometry too, since the commands after it depend on the current values and
    // not on what was visible.
    __glTakeListGeometryCurrent(gc, h, data);
  }
  // Steps over the continuations as well, since their vertices follow directly and are included in
  // vertexCount.
  return p + kGLListGeometryHeaderBytes + size_t(h.vertexCount) * h.stride * 4;
}

// ---- view-volume tests ----

namespace {

// Per corner of the box, the clip planes it lies outside (bits 0-5); false
// for a box without finite bounds.
bool cornerOutcodes(GLContext* gc, const float* b, uint32_t codes[8]) {
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(b[i])) return false;
  const GLMatrixState& ms = gc->matrices;
  GLMatrixValue mvp;
  // Uses the matrices current when the list runs, modelview first and then projection, so the same
  // box can give another answer at each call.
  __glMultMatrices(&mvp, &ms.modelviewStack.top->matrix, &ms.projectionStack.top->matrix);
  for (int c = 0; c < 8; ++c) {
    // The bits of c choose minimum or maximum for x, y and z: corner 5 is (max x, min y, max z).
    const float v[4] = {b[c & 1], b[2 + (c >> 1 & 1)], b[4 + (c >> 2 & 1)], 1.0f};
    float o[4];
    __glTransformPoint4(o, v, &mvp);
    const float w = o[3];
    // In clip space a point is inside when x, y and z each lie between -w and w. Bits 0 and 1 are
    // for x, 2 and 3 for y, 4 and 5 for z.
    codes[c] = (o[0] < -w) | (o[0] > w) << 1 | (o[1] < -w) << 2 | (o[1] > w) << 3 |
               (o[2] < -w) << 4 | (o[2] > w) << 5;
  }
  return true;
}

}  // namespace

// Returns 0 when all corners are inside, 1 when the box is wholly outside one plane, and 2 when it
// can't tell, which includes a box without finite bounds.
uint32_t __glCullListBox(GLContext* gc, const float* bounds) {
  uint32_t codes[8];
  if (!cornerOutcodes(gc, bounds, codes)) return 2;
  uint32_t any = 0, all = 0x3f;
  for (uint32_t c : codes) {
    any |= c;
    all &= c;
  }
  if (!any) return 0;
  // A bit left in all means that the eight corners lie beyond the same plane, and so does the
  // whole box. Corners beyond different planes prove nothing, as the box may still cross the view.
  return all ? 1 : 2;
}

uint32_t __glCullGeometryBox(GLContext* gc, const float* bounds) {
  uint32_t codes[8];
  if (!cornerOutcodes(gc, bounds, codes)) return 2;
  uint32_t all = 0x3f;
  for (uint32_t c : codes) {
    // One corner inside settles the answer, so the rest need no look. Unlike __glCullListBox this
    // never returns 0; its caller in __glListExec_Geometry only asks whether the result is 1.
    if (!c) return 2;
    all &= c;
  }
  return all ? 1 : 2;
}
