// The row drivers: loops over the rows of an image that call the source
// reader, the stages and the final stage with the right rows and spans. Each
// family has a driver per stage count (0, 1, 2, any), one for an active
// convolution, and glCopyPixels one for overlapping rectangles. A row wider
// than a span is worked in pieces, each piece seen by every stage in turn.
#include "pixel/pixel_run.h"

#include <cstring>

#include "gl/context.h"
#include "gl/error.h"
#include "pixel/imaging_records.h"
#include "span_util.h"
#include "zoom_runs.h"

namespace {

using pixelstage::windowInt;

using pixelrun::ZoomCursor;

// Bytes from a side's row start to column c: bitmaps by bits, block layouts
// by blocks of four columns (pieces start on whole blocks and bytes).
int64_t columnBytes(const GLPixelAddressing& side, uint32_t type, int32_t c) {
  if (type == GL_BITMAP) return c / 8;
  if (__glIsBlockPixelType(type)) return int64_t(c / 4) * side.pixelSize;
  return int64_t(c) * side.pixelSize;
}

// Rows per pass of one side: a record the builder has not set counts one.
int32_t perPass(int32_t rows) { return rows < 1 ? 1 : rows; }

// Storage rows a side moves on per pass: a block layout holds the four
// pixel rows of a pass in one row of blocks.
int64_t passStride(const GLPixelAddressing& side, uint32_t type, int32_t rows) {
  return __glIsBlockPixelType(type) ? side.rowStride : side.rowStride * perPass(rows);
}

int32_t rowsPerPass(const GLPixelPipeline* pipe) {
  const int32_t s = perPass(pipe->sourceRowsPerPass), d = perPass(pipe->destRowsPerPass);
  return s > d ? s : d;
}

int32_t passesOf(const GLPixelPipeline* pipe) {
  const int32_t h = pipe->height < 0 ? 0 : pipe->height;
  return rowsPerPass(pipe) == 4 ? (h + 3) / 4 : h;
}

// The source row direction of a framebuffer source.
int32_t sourceStep(const GLPixelPipeline* pipe) { return pipe->sourceRowStep < 0 ? -1 : 1; }

// Whether the row is worked in more than one piece.
bool severalPieces(const GLPixelPipeline* pipe) {
  return pipe->width > 0 && __glPixelPiecePixels(pipe, 0) < pipe->width;
}

// Runs body() once per piece of the current row. During a piece the width
// and span pixels are the piece's, both sides' rows and the source x start
// at the piece's first column, and a framebuffer destination's first column
// is the piece's; the window rows a final stage consumes start over for each
// piece. body(c) is given the piece's first column. `zoom` builds the piece's zoom runs when the row has more than one
// piece (a single-piece row has its runs built once by the driver).
template <class Body>
void forPieces(GLPixelPipeline* pipe, bool zoom, Body&& body) {
  const int32_t width = pipe->width;
  if (width <= 0) return;
  if (!severalPieces(pipe)) {
    body(0);
    return;
  }
  const int32_t spanPixels = pipe->spanPixels;
  uint8_t* const sourceRow = pipe->source.row;
  uint8_t* const destRow = pipe->dest.row;
  const float sourceX = pipe->sourceX;
  const int32_t firstColumn = pipe->firstColumn;
  const int32_t firstRow = pipe->firstRow;
  const int32_t windowRows = pipe->windowRows;
  const int32_t rows = rowsPerPass(pipe);
  const int32_t step = pipe->columnStep < 0 ? -1 : 1;
  ZoomCursor cursor = pixelrun::zoomRowStart(pipe);
  int32_t endRow = firstRow, endRowsLeft = windowRows;
  for (int32_t c = 0; c < width;) {
    pipe->width = width;
    const int32_t n = __glPixelPiecePixels(pipe, c);
    if (n <= 0) break;
    if (sourceRow) pipe->source.row = sourceRow + columnBytes(pipe->source, pipe->sourceType, c);
    if (destRow) pipe->dest.row = destRow + columnBytes(pipe->dest, pipe->destType, c);
    pipe->sourceX = sourceX + float(c);
    pipe->firstRow = firstRow;
    pipe->windowRows = windowRows;
    const bool zoomed = pipe->zoomX != 1.0f && pipe->zoomX != -1.0f;
    if (zoom && zoomed) {
      pipe->firstColumn = cursor.column;
      pipe->width = n;
      pixelrun::buildZoomRuns(pipe, cursor, n, c + n >= width);
    } else {
      pipe->firstColumn = firstColumn + step * c;
    }
    pipe->width = n;
    pipe->spanPixels = n * rows;
    body(c);
    endRow = pipe->firstRow;
    endRowsLeft = pipe->windowRows;
    c += n;
  }
  pipe->width = width;
  pipe->spanPixels = spanPixels;
  pipe->source.row = sourceRow;
  pipe->dest.row = destRow;
  pipe->sourceX = sourceX;
  pipe->firstColumn = firstColumn;
  pipe->firstRow = endRow;
  pipe->windowRows = endRowsLeft;
}

// The two span buffers the stages alternate between.
struct Spans {
  uint8_t* s[2];
  explicit Spans(GLPixelPipeline* pipe) : s{pipe->spans[0], pipe->spans[1]} {}
};

// Runs stages [first, last) of the list on `in`, alternating the two spans
// (the first output is the span that `in` is not). The last stage writes
// `out` when given, else a span. Gives what the last stage wrote (in itself
// when the range is empty).
const void* runStages(GLContext* gc, GLPixelPipeline* pipe, int32_t first, int32_t last,
                      const void* in, void* out, uint8_t* const span[2]) {
  const void* cur = in;
  for (int32_t k = first; k < last; ++k) {
    void* target;
    if (k == last - 1 && out) {
      target = out;
    } else {
      target = cur == span[0] ? span[1] : span[0];
    }
    pipe->stages[k](gc, pipe, cur, target);
    cur = target;
  }
  return cur;
}

int32_t listLength(int32_t count) {
  if (count < 0) return 0;
  return count > kGLPixelMaxStages ? kGLPixelMaxStages : count;
}

// ---- store family ----

void storeRows(GLContext* gc, GLPixelPipeline* pipe, int32_t count) {
  const int32_t passes = passesOf(pipe);
  const int32_t fourRows = rowsPerPass(pipe) == 4;
  const int32_t height = pipe->height;
  const Spans spans(pipe);
  for (int32_t pass = 0; pass < passes; ++pass) {
    // The four-row stages convert min(rows per pass, height) rows: the last
    // pass of an image converts only the rows left.
    if (fourRows) pipe->height = height - 4 * pass;
    forPieces(pipe, false, [&](int32_t) {
      runStages(gc, pipe, 0, count, pipe->source.row, pipe->dest.row, spans.s);
    });
    pipe->source.row += passStride(pipe->source, pipe->sourceType, pipe->sourceRowsPerPass);
    pipe->dest.row += passStride(pipe->dest, pipe->destType, pipe->destRowsPerPass);
  }
  pipe->height = height;
}

// ---- read family ----

// Reads one framebuffer or surface row into span 1; for a block-layout
// destination the four rows of a pass, one after another (RGBA floats), the
// last row read repeated where the image has fewer rows left.
void readPass(GLContext* gc, GLPixelPipeline* pipe, uint8_t* span, int32_t rows,
              bool fourRows) {
  if (!fourRows) {
    pipe->sourceReader(gc, pipe, span);
    return;
  }
  const float y = pipe->sourceY;
  const size_t rowBytes = size_t(pipe->width) * 16;
  for (int32_t r = 0; r < rows; ++r) {
    pipe->sourceReader(gc, pipe, span + r * rowBytes);
    pipe->sourceY += float(sourceStep(pipe));
  }
  for (int32_t r = rows; r > 0 && r < 4; ++r)
    std::memcpy(span + r * rowBytes, span + (rows - 1) * rowBytes, rowBytes);
  pipe->sourceY = y;
}

void readRows(GLContext* gc, GLPixelPipeline* pipe, int32_t count, bool passes) {
  const Spans spans(pipe);
  const bool fourRows = passes && pipe->sourceRowsPerPass == 4;
  const int32_t n = fourRows ? passesOf(pipe) : (pipe->height < 0 ? 0 : pipe->height);
  const int32_t height = pipe->height;
  for (int32_t row = 0; row < n; ++row) {
    const int32_t rows = fourRows ? (height - 4 * row < 4 ? height - 4 * row : 4) : 1;
    if (fourRows) pipe->height = height - 4 * row;
    forPieces(pipe, false, [&](int32_t) {
      if (count == 0) {
        pipe->sourceReader(gc, pipe, pipe->dest.row);
        return;
      }
      readPass(gc, pipe, spans.s[0], rows, fourRows);
      runStages(gc, pipe, 0, count, spans.s[0], pipe->dest.row, spans.s);
    });
    pipe->dest.row += pipe->dest.rowStride;
    pipe->sourceY += float(sourceStep(pipe) * rows);
  }
  pipe->height = height;
}

// ---- draw and copy families: the vertical zoom walk ----

// Builds the zoom runs once for rows that are one piece.
void zoomRunsForRows(GLContext* gc, GLPixelPipeline* pipe) {
  if (!severalPieces(pipe)) __glPixelBuildZoomRuns(gc, pipe);
}

// One processed draw row: the stages from the source row, the final stage on
// the last output (the source row itself without stages).
void drawRow(GLContext* gc, GLPixelPipeline* pipe, int32_t count, const Spans& spans) {
  forPieces(pipe, true, [&](int32_t) {
    const void* last = runStages(gc, pipe, 0, count, pipe->source.row, nullptr, spans.s);
    pipe->finalStage(gc, pipe, last);
  });
}

void copyRow(GLContext* gc, GLPixelPipeline* pipe, int32_t count, const Spans& spans) {
  forPieces(pipe, true, [&](int32_t) {
    pipe->sourceReader(gc, pipe, spans.s[0]);
    const void* last = runStages(gc, pipe, 0, count, spans.s[0], nullptr, spans.s);
    pipe->finalStage(gc, pipe, last);
  });
}

// Walks the source rows with a floating destination y and processes a row
// when the window row changes after it, or when it is the last: of the rows
// that fall into one window row only the last is drawn. A skipped row only
// moves the positions (the copy's source y too).
template <class Process>
void zoomWalk(GLPixelPipeline* pipe, bool copy, Process&& process) {
  const int32_t height = pipe->height;
  int32_t c = windowInt(pipe->destY);
  for (int32_t row = 0; row < height; ++row) {
    const float next = pipe->destY + pipe->zoomY;
    if (windowInt(next) != c || row == height - 1) {
      process();
      c = windowInt(next);
    }
    pipe->destY = next;
    if (copy)
      pipe->sourceY += float(sourceStep(pipe));
    else
      pipe->source.row += pipe->source.rowStride;
  }
}

void drawRows(GLContext* gc, GLPixelPipeline* pipe, int32_t count) {
  const Spans spans(pipe);
  zoomRunsForRows(gc, pipe);
  zoomWalk(pipe, false, [&] { drawRow(gc, pipe, count, spans); });
}

void copyRows(GLContext* gc, GLPixelPipeline* pipe, int32_t count) {
  if (pipe->copyOverlap) {
    __glPixelCopyRowsOverlap(gc, pipe, count);
    return;
  }
  const Spans spans(pipe);
  zoomRunsForRows(gc, pipe);
  zoomWalk(pipe, true, [&] { copyRow(gc, pipe, count, spans); });
}

// ---- convolution ----

enum class Family { Store, Read, Draw, Copy };

// The working rows of a running convolution, in one block allocated for the
// operation: the ring of partly summed output rows (as many as the filter
// has; none for a one-dimensional filter, whose row stage sums into its
// output), the row that the stages before the convolution gather the source
// row into, and the row the convolution stage emits. Each holds the
// operation's width in RGBA floats, so rows wider than a span are gathered
// and emitted piece by piece while the convolution sees them whole.
struct ConvolutionRows {
  void* block = nullptr;
  float** ring = nullptr;
  float* in = nullptr;
  float* out = nullptr;
};

bool allocateConvolutionRows(GLContext* gc, const GLConvolutionFilter* f, int32_t width,
                             ConvolutionRows& r) {
  const uint64_t ringRows = f->target == GL_CONVOLUTION_1D ? 0 : uint64_t(f->height);
  const uint64_t rowBytes = uint64_t(width) * 16;
  const uint64_t pointerBytes = (ringRows * sizeof(float*) + 15) / 16 * 16;
  uint64_t rowsBytes, total;
  if (__builtin_mul_overflow(ringRows + 2, rowBytes, &rowsBytes) ||
      __builtin_add_overflow(rowsBytes, pointerBytes, &total) || total > SIZE_MAX / 2 ||
      !gc->imports.malloc)
    return false;
  r.block = gc->imports.malloc(gc, size_t(total));
  if (!r.block) return false;
  r.ring = static_cast<float**>(r.block);
  auto* rows = reinterpret_cast<float*>(static_cast<uint8_t*>(r.block) + pointerBytes);
  const size_t floatsPerRow = size_t(width) * 4;
  for (uint64_t k = 0; k < ringRows; ++k) r.ring[k] = rows + k * floatsPerRow;
  r.in = rows + ringRows * floatsPerRow;
  r.out = r.in + floatsPerRow;
  return true;
}

// Iterations of a running convolution: lead rows only fill the ring, the
// middle rows run the whole list, the trailing rows run from the convolution
// stage on without reading. The working rows are allocated for the
// operation; when they cannot be, nothing is written.
void convolveRows(GLContext* gc, GLPixelPipeline* pipe, Family family) {
  if (family == Family::Copy && pipe->copyOverlap) return;
  const int32_t count = listLength(pipe->stageCount);
  const int32_t width = pipe->width;
  const GLConvolutionFilter* filter = pipe->filterInUse;
  if (width <= 0 || pipe->height <= 0 || count <= 0 || !filter || filter->height <= 0) return;
  // The row stages take one source row per call.
  if (rowsPerPass(pipe) != 1) {
    __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
    return;
  }
  ConvolutionRows rows;
  if (!allocateConvolutionRows(gc, filter, width, rows)) {
    __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
    return;
  }
  pipe->accumulationRing = rows.ring;
  const Spans spans(pipe);
  const int32_t height = pipe->height;
  const int32_t lead = pipe->leadRows < 0 ? 0 : pipe->leadRows;
  const int32_t trailing = pipe->trailingRows < 0 ? 0 : pipe->trailingRows;
  int32_t position = pipe->convolutionStage;
  position = position < 0 ? 0 : position >= count ? count - 1 : position;
  const bool reader = family == Family::Read || family == Family::Copy;
  const bool memoryDest = family == Family::Store || family == Family::Read;
  // With nothing after it, the convolution stage writes a memory row itself.
  const bool emitsToDest = memoryDest && position == count - 1;
  int32_t c = windowInt(pipe->destY);
  bool zoomRunsBuilt = false;
  for (int32_t i = 0; i < height + trailing; ++i) {
    const bool reads = i < height;
    if (!reads && i < lead) continue;  // a lead row past a short image adds nothing
    pipe->currentRow = i;
    pipe->width = width;
    pipe->spanPixels = width;
    if (reads) {
      // The source row, through the stages before the convolution, into the
      // gathered row.
      forPieces(pipe, false, [&](int32_t column) {
        float* target = rows.in + size_t(column) * 4;
        const int32_t n = pipe->width;
        if (reader && position == 0) {
          pipe->sourceReader(gc, pipe, target);
        } else if (reader) {
          pipe->sourceReader(gc, pipe, spans.s[0]);
          runStages(gc, pipe, 0, position, spans.s[0], target, spans.s);
        } else if (position == 0) {
          std::memcpy(target, pipe->source.row, size_t(n) * 16);
        } else {
          runStages(gc, pipe, 0, position, pipe->source.row, target, spans.s);
        }
      });
      pipe->width = width;
      pipe->spanPixels = width;
    }
    void* emitted = emitsToDest ? static_cast<void*>(pipe->dest.row) : rows.out;
    pipe->stages[position](gc, pipe, rows.in, emitted);
    if (i >= lead) {
      // The emitted row through the rest of the list, piece by piece.
      const int32_t w = pipe->width < 0 ? 0 : pipe->width > width ? width : pipe->width;
      pipe->width = pipe->spanPixels = w;
      if (memoryDest) {
        if (!emitsToDest)
          forPieces(pipe, false, [&](int32_t column) {
            runStages(gc, pipe, position + 1, count, rows.out + size_t(column) * 4,
                      pipe->dest.row, spans.s);
          });
        pipe->dest.row += pipe->dest.rowStride;
      } else {
        const float next = pipe->destY + pipe->zoomY;
        if (windowInt(next) != c) {
          if (!zoomRunsBuilt) {
            zoomRunsForRows(gc, pipe);
            zoomRunsBuilt = true;
          }
          forPieces(pipe, true, [&](int32_t column) {
            const void* last = runStages(gc, pipe, position + 1, count,
                                         rows.out + size_t(column) * 4, nullptr, spans.s);
            pipe->finalStage(gc, pipe, last);
          });
          c = windowInt(next);
        }
        pipe->destY = next;
      }
    }
    if (reads) {
      if (family == Family::Store || family == Family::Draw)
        pipe->source.row += pipe->source.rowStride;
      else
        pipe->sourceY += float(sourceStep(pipe));
    }
  }
  pipe->width = width;
  pipe->accumulationRing = nullptr;
  gc->imports.free(gc, rows.block);
}

// ---- overlapping copy ----

// One end of an overlapping copy: its record, its rows left and its skips.
struct CopyPart {
  GLPixelPipeline* pipe;
  int32_t rows;
  int32_t skip;
  int32_t c;
  bool pending;
};

// Picks the part's next source row by the vertical zoom walk and reads it:
// rows that share a window row with the next one are passed over.
void readNext(GLContext* gc, CopyPart& part, uint8_t* span) {
  part.pending = false;
  if (part.rows <= 0) return;
  GLPixelPipeline* p = part.pipe;
  for (;;) {
    const float next = p->destY + p->zoomY;
    if (windowInt(next) != part.c || part.rows == 1) break;
    p->destY = next;
    p->sourceY += float(sourceStep(p));
    --part.rows;
  }
  p->sourceReader(gc, p, span);
  p->sourceY += float(sourceStep(p));
  --part.rows;
  part.pending = true;
}

void writePending(GLContext* gc, CopyPart& part, const uint8_t* span, uint8_t* scratch,
                  int32_t count) {
  if (!part.pending) return;
  GLPixelPipeline* p = part.pipe;
  uint8_t* const pair[2] = {const_cast<uint8_t*>(span), scratch};
  const void* last = runStages(gc, p, 0, count, span, nullptr, pair);
  p->finalStage(gc, p, last);
  const float next = p->destY + p->zoomY;
  part.c = windowInt(next);
  p->destY = next;
  part.pending = false;
}

int32_t coveredRows(float startY, float zoomY, int32_t rows) {
  const int64_t a = windowInt(startY), b = windowInt(startY + zoomY * float(rows));
  return static_cast<int32_t>(a < b ? b - a : a - b);
}

}  // namespace

void __glPixelStoreRows1(GLContext* gc, GLPixelPipeline* pipe) { storeRows(gc, pipe, 1); }
void __glPixelStoreRows2(GLContext* gc, GLPixelPipeline* pipe) { storeRows(gc, pipe, 2); }
void __glPixelStoreRowsN(GLContext* gc, GLPixelPipeline* pipe) {
  storeRows(gc, pipe, listLength(pipe->stageCount));
}
void __glPixelStoreRowsConvolve(GLContext* gc, GLPixelPipeline* pipe) {
  convolveRows(gc, pipe, Family::Store);
}

void __glPixelReadRows0(GLContext* gc, GLPixelPipeline* pipe) { readRows(gc, pipe, 0, false); }
void __glPixelReadRows1(GLContext* gc, GLPixelPipeline* pipe) { readRows(gc, pipe, 1, false); }
void __glPixelReadRows2(GLContext* gc, GLPixelPipeline* pipe) { readRows(gc, pipe, 2, false); }
void __glPixelReadRowsN(GLContext* gc, GLPixelPipeline* pipe) {
  readRows(gc, pipe, listLength(pipe->stageCount), true);
}
void __glPixelReadRowsConvolve(GLContext* gc, GLPixelPipeline* pipe) {
  convolveRows(gc, pipe, Family::Read);
}

void __glPixelDrawRows0(GLContext* gc, GLPixelPipeline* pipe) { drawRows(gc, pipe, 0); }
void __glPixelDrawRows1(GLContext* gc, GLPixelPipeline* pipe) { drawRows(gc, pipe, 1); }
void __glPixelDrawRows2(GLContext* gc, GLPixelPipeline* pipe) { drawRows(gc, pipe, 2); }
void __glPixelDrawRowsN(GLContext* gc, GLPixelPipeline* pipe) {
  drawRows(gc, pipe, listLength(pipe->stageCount));
}
void __glPixelDrawRowsConvolve(GLContext* gc, GLPixelPipeline* pipe) {
  convolveRows(gc, pipe, Family::Draw);
}

void __glPixelCopyRows0(GLContext* gc, GLPixelPipeline* pipe) { copyRows(gc, pipe, 0); }
void __glPixelCopyRows1(GLContext* gc, GLPixelPipeline* pipe) { copyRows(gc, pipe, 1); }
void __glPixelCopyRows2(GLContext* gc, GLPixelPipeline* pipe) { copyRows(gc, pipe, 2); }
void __glPixelCopyRowsN(GLContext* gc, GLPixelPipeline* pipe) {
  copyRows(gc, pipe, listLength(pipe->stageCount));
}
void __glPixelCopyRowsConvolve(GLContext* gc, GLPixelPipeline* pipe) {
  convolveRows(gc, pipe, Family::Copy);
}

// The two ends of an overlapping copy move towards each other: in each step
// both read their next source row before either writes, so a row about to be
// overwritten by one end has been read by it already. The backward end runs
// on a copy of the record with the vertical directions reversed.
void __glPixelCopyRowsOverlap(GLContext* gc, GLPixelPipeline* pipe, int32_t stageCount) {
  const int32_t count = listLength(stageCount);
  if (pipe->width <= 0) return;
  // The spans hold a whole row here: the two ends cannot share pieces.
  if (severalPieces(pipe)) {
    __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
    return;
  }
  auto* back = static_cast<GLPixelPipeline*>(
      gc->imports.calloc ? gc->imports.calloc(gc, 1, sizeof(GLPixelPipeline)) : nullptr);
  if (!back) {
    __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
    return;
  }
  std::memcpy(back, pipe, sizeof(GLPixelPipeline));
  const int32_t windowRows = pipe->windowRows;
  pipe->destY = pipe->forwardStartY;
  pipe->sourceY = float(pipe->forwardSourceY);
  pipe->firstRow = windowInt(pipe->forwardStartY);
  back->zoomY = -pipe->zoomY;
  back->rowStep = -pipe->rowStep;
  back->sourceRowStep = -sourceStep(pipe);
  back->destY = pipe->backwardStartY;
  back->sourceY = float(pipe->backwardSourceY);
  back->firstRow = windowInt(pipe->backwardStartY);
  {
    int32_t f = coveredRows(pipe->forwardStartY, pipe->zoomY, pipe->forwardRows);
    int32_t b = coveredRows(back->backwardStartY, back->zoomY, pipe->backwardRows);
    pipe->windowRows = f < windowRows ? f : windowRows;
    back->windowRows = b < windowRows ? b : windowRows;
  }
  __glPixelBuildZoomRuns(gc, pipe);
  std::memcpy(back->zoomRuns, pipe->zoomRuns, sizeof(pipe->zoomRuns));
  CopyPart parts[2] = {
      {pipe, pipe->forwardRows, pipe->forwardSkip, windowInt(pipe->destY), false},
      {back, pipe->backwardRows, pipe->backwardSkip, windowInt(back->destY), false}};
  uint8_t* span[2] = {pipe->spans[0], pipe->spans[1]};
  uint8_t* scratch = pipe->spans[2];
  while (parts[0].rows > 0 || parts[1].rows > 0) {
    for (int k = 0; k < 2; ++k) {
      if (parts[k].skip > 0) {
        --parts[k].skip;
        continue;
      }
      readNext(gc, parts[k], span[k]);
    }
    for (int k = 0; k < 2; ++k) writePending(gc, parts[k], span[k], scratch, count);
  }
  gc->imports.free(gc, back);
}
