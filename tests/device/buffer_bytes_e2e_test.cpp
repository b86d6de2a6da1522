// Buffer object bytes as a client sees them, through Mesa's loader: each row
// is a short sequence of data, sub-data, copy, mapping and draw calls, played
// against a model of the bytes each call must leave. Every draw's fetched
// bytes (its vertices, and its indices for an indexed draw) are read from the
// copies of the buffer objects the stand-in keeps as the draw's submission
// runs, as they are at the draw's place in it; at the end the bytes glGetBufferSubData and a
// read mapping give are compared with the model. Bytes the calls leave
// undefined (storage without data, invalidated ranges, unflushed writes) are
// not compared.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "egl_support.h"

namespace buffer_bytes_e2e {

// Registers and relocation types that bbFetch looks for in the decoded packets. In block 12 it
// reads four registers for each buffer slot from index 0 and two words for each vertex element
// from index 128; in block 2 it reads index 1 as the address and index 2 as the offset. When a
// draw does not fit this layout, the test reports a reason text instead of a byte mismatch.
constexpr uint32_t kVertexBlock = 12;
constexpr uint32_t kIndexBlock = 2;
constexpr uint32_t kVertexBufferRelocation = 3;
constexpr uint32_t kIndexBufferRelocation = 4;
constexpr uint32_t kVertexBytes = 16;  // four floats, the array's stride
constexpr uint32_t kFourFloats = 1;    // the element format of four floats
constexpr size_t kWatchBytes = 65536;  // the stand-in keeps copies of the row's buffers

// The second dword of a submission stands for its hardware context. A submission that can't be
// read, or is shorter than two dwords, gives ~0u, so two such submissions compare as the same
// context.
uint32_t bbContextOf(int submission) {
  QmStandinSubmission s{};
  return qmStandinGetSubmission(submission, &s) == 1 && s.dwordCount > 1 ? s.dwords[1] : ~0u;
}

// The last value and relocation of a register before the draw, across the
// packets of the draw's hardware context.
struct BbWord {
  // Starts at 0, so a masked write with no earlier write before it leaves the bits outside its
  // mask at 0.
  uint32_t value = 0;
  // Belongs to the last write of the register only; a later write without a relocation clears it.
  std::optional<CsPatch> patch;
};
// Replays the register writes in order up to the draw and keeps the running value of one register.
// The result is empty when no write reached the register, which callers must tell apart from a
// written 0.
std::optional<BbWord> bbLastWord(const std::vector<CsPacket>& packets, const CsDraw& draw,
                                 uint32_t block, uint32_t index) {
  std::optional<BbWord> out;
  const uint32_t context = bbContextOf(draw.submission);
  for (const CsRegWrite* w : csFind<CsRegWrite>(packets)) {
    // Stopping here relies on the writes coming in submission and position order; a write after
    // the draw must not count, since it belongs to a later draw.
    if (w->submission > draw.submission ||
        (w->submission == draw.submission && w->pos > draw.pos))
      break;
    // A write covers the indices from w->index up to, not including, w->index + w->count. One of 4
    // registers from 128 covers 128 to 131, and index 131 is then its value number 3.
    if (w->block != block || index < w->index || index >= w->index + w->count) continue;
    // Register state carries over between submissions of one context, so earlier submissions count
    // too, but those of another context are left out. Writes in the draw's own submission need no
    // such check.
    if (w->submission != draw.submission && bbContextOf(w->submission) != context) continue;
    const uint32_t k = index - w->index;
    BbWord r = out.value_or(BbWord{});
    // A masked write replaces just the bits set in its mask. With 0x1234 held, mask 0x00FF and
    // value 0x00AB, the result is 0x12AB. Taking the value whole would lose bits that an earlier
    // write had set.
    r.value = w->masked ? (r.value & ~w->masks[k]) | (w->values[k] & w->masks[k]) : w->values[k];
    r.patch = w->patches[k];
    out = r;
  }
  return out;
}

// The bytes the draw fetches as its submission found them: its
// vertices from the element of four floats with the array's stride, after
// its 16-bit indices when it is indexed.
struct Fetched {
  // The raw index bytes, two for each index; empty for a draw without indices.
  std::vector<uint8_t> indices;
  // Sixteen bytes for each vertex in the order the draw names them, so a repeated index repeats
  // its bytes.
  std::vector<uint8_t> vertices;
  // Empty on success. Otherwise it says why the fetch stopped, and the vectors may hold only part
  // of the bytes, so it has to be checked before they are compared.
  std::string why;
};
Fetched bbFetch(const std::vector<CsPacket>& packets, const CsDraw& draw) {
  Fetched f;
  std::optional<uint32_t> handle;
  uint64_t base = 0;
  // Takes the first of 16 elements that fits and skips the rest. Elements of other formats, or
  // from slots without a usable relocation and a stride of 16, are passed over without an error.
  for (uint32_t d = 0; d < 16 && !handle; ++d) {
    auto w0 = bbLastWord(packets, draw, kVertexBlock, 128 + 2 * d);
    auto w1 = bbLastWord(packets, draw, kVertexBlock, 129 + 2 * d);
    // Bits 8 to 13 of the first element word hold the format and bits 0 to 4 the buffer slot. For
    // example 0x0102 has format 1 and slot 2, so the slot's registers start at index 8.
    if (!w0 || !w1 || ((w0->value >> 8) & 0x3F) != kFourFloats) continue;
    const uint32_t slot = w0->value & 0x1F;
    auto address = bbLastWord(packets, draw, kVertexBlock, 4 * slot);
    auto start = bbLastWord(packets, draw, kVertexBlock, 4 * slot + 1);
    auto stride = bbLastWord(packets, draw, kVertexBlock, 4 * slot + 3);
    // Only the low 12 bits of the stride register are compared. The address must carry a
    // relocation of the vertex buffer type, since the handle for the later reads comes from it.
    if (!address || !address->patch || address->patch->null() || !stride ||
        (stride->value & 0xFFF) != kVertexBytes || address->patch->type != kVertexBufferRelocation)
      continue;
    handle = address->patch->handle;
    // Three offsets add up: the relocation's own, the slot's start register, which counts as 0
    // when it was never written, and the element's offset in its second word. The sum is a byte
    // offset within the object, not a GPU address.
    base = uint64_t(address->patch->offset) + (start ? start->value : 0) + w1->value;
  }
  if (!handle) {
    f.why = "no element of four floats from a vertex buffer";
    return f;
  }
  std::vector<uint32_t> vertices;
  if (draw.indexed()) {
    auto address = bbLastWord(packets, draw, kIndexBlock, 1);
    auto offset = bbLastWord(packets, draw, kIndexBlock, 2);
    // The rows draw with GL_UNSIGNED_SHORT only, so another index size is reported as a failure
    // and not decoded.
    if (draw.indexSize != 2 || !address || !address->patch || address->patch->null() ||
        address->patch->type != kIndexBufferRelocation) {
      f.why = "no 16-bit index buffer";
      return f;
    }
    f.indices.resize(size_t(draw.count) * 2);
    // Reads at the draw's own place in the submission, so an update that comes later in the same
    // submission does not show in the result.
    if (!qmStandinReadSubmittedObject(draw.submission, draw.pos, address->patch->handle,
                             uint64_t(address->patch->offset) + (offset ? offset->value : 0),
                             f.indices.data(), uint32_t(f.indices.size()))) {
      f.why = "indices outside their object";
      return f;
    }
    // Indices are put together low byte first: the bytes 05 00 give vertex 5, and 00 01 give
    // vertex 256.
    for (uint32_t i = 0; i < draw.count; ++i)
      vertices.push_back(uint32_t(f.indices[2 * i]) | uint32_t(f.indices[2 * i + 1]) << 8);
  } else {
    // Without indices the numbers run upward from draw.last, or from 0 when it is empty.
    for (uint32_t i = 0; i < draw.count; ++i) vertices.push_back(draw.last.value_or(0) + i);
  }
  for (uint32_t v : vertices) {
    uint8_t b[kVertexBytes];
    // One read for each vertex, because indices may jump about the buffer. Vertex 5 with base 64
    // is read from bytes 144 to 159.
    if (!qmStandinReadSubmittedObject(draw.submission, draw.pos, *handle, base + uint64_t(v) * kVertexBytes, b, kVertexBytes)) {
      f.why = "vertex " + std::to_string(v) + " outside its object";
      return f;
    }
    f.vertices.insert(f.vertices.end(), b, b + kVertexBytes);
  }
  return f;
}

// The bytes a buffer must hold; undefined ones are not compared.
struct Model {
  // Holds a value even for undefined bytes, so offsets stay the same as in the GL buffer.
  std::vector<uint8_t> bytes;
  // Runs parallel to bytes and must keep the same length; a false entry takes that byte out of the
  // comparison.
  std::vector<bool> defined;
};

// What a draw must fetch: the model's bytes at its call.
struct Expected {
  // Copied out of the model when the draw is called, because later calls of the row change the
  // model while this draw must still have fetched the old bytes.
  std::vector<uint8_t> indices, vertices;
  std::vector<bool> indicesDefined, verticesDefined;
};

// Makes bytes whose origin can be told. The factor 131 is odd, so two seeds less than 256 apart
// differ at each position. As 7 * 256 is a multiple of 256, the i >> 8 term is what keeps the
// pattern from repeating every 256 bytes: with seed 11, byte 0 is 161 and byte 256 is 162. Without
// it, data landing 256 bytes off would go unnoticed.
std::vector<uint8_t> bbPattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t((seed * 131 + i * 7 + (i >> 8)) & 0xFF);
  return v;
}

// The first byte where got differs from a defined byte of want, as text.
std::string bbMismatch(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                       const std::vector<bool>& defined) {
  // Comparing the sizes first keeps the loop below within want and defined, as long as the caller
  // passes those two with equal lengths.
  if (got.size() != want.size())
    return std::to_string(got.size()) + " bytes instead of " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (defined[i] && got[i] != want[i])
      return "byte " + std::to_string(i) + " is " + std::to_string(got[i]) + " instead of " +
             std::to_string(want[i]);
  // The empty text means a match, which is what checkBytes expects.
  return "";
}

// Entry points fetched through eglGetProcAddress by start; they are null until it has run, so no
// row call may come before it.
struct Gl {
  void (*bindBuffer)(GLenum, GLuint);
  void (*bufferData)(GLenum, GLsizeiptr, const void*, GLenum);
  void (*bufferSubData)(GLenum, GLintptr, GLsizeiptr, const void*);
  void (*getBufferSubData)(GLenum, GLintptr, GLsizeiptr, void*);
  void (*copyBufferSubData)(GLenum, GLenum, GLintptr, GLintptr, GLsizeiptr);
  void* (*mapBuffer)(GLenum, GLenum);
  void* (*mapBufferRange)(GLenum, GLintptr, GLsizeiptr, GLbitfield);
  void (*flushMappedBufferRange)(GLenum, GLintptr, GLsizeiptr);
  GLboolean (*unmapBuffer)(GLenum);
  void (*vertexPointer)(GLint, GLenum, GLsizei, const void*);
  void (*enableClientState)(GLenum);
  void (*drawArrays)(GLenum, GLint, GLsizei);
  void (*drawElements)(GLenum, GLsizei, GLenum, const void*);
  void (*flush)();
  GLenum (*getError)();
};

template <typename Fn>
bool bbLoad(Fn& fn, const char* name) {
  // Fn is deduced from the field passed in, so the cast takes that field's signature and the two
  // can't drift apart. The name must still match the field, which nothing checks.
  fn = reinterpret_cast<Fn>(eglGetProcAddress(name));
  return fn != nullptr;
}

// Plays each call twice, once on GL and once on a model of the buffers. draw records what the
// model holds at that moment, settle records what the submitted draws fetched, and finish pairs
// the two lists by position and reads the buffers back. A row needs start before it and finish
// after it, and both the models and the lists are reset by start. The row calls are public because
// the rows are lambdas outside the class.
class BufferBytesE2E : public qmtest::EglTest {
 public:
  // ---- the calls of a row; each updates the model as GL's rules say ----

  // glBufferData of n bytes (a pattern of seed, or none when seed is 0).
  void data(GLuint buffer, size_t n, uint32_t seed, GLenum usage) {
    // Buffer names such as 1 and 2 are used without glGenBuffers; the compatibility profile that
    // start asks for lets a bind create them.
    bind(buffer);
    Model& m = models_[buffer];
    // Seed 0 is reserved for storage without data, so a pattern must use another seed. The model
    // is filled before the GL call because its bytes are the data passed to it.
    if (seed) {
      m.bytes = bbPattern(n, seed);
      m.defined.assign(n, true);
    } else {
      // The zeros only give the store its size. They are marked undefined, so nothing expects the
      // driver to clear the storage.
      m.bytes.assign(n, 0);
      m.defined.assign(n, false);
    }
    gl_.bufferData(GL_ARRAY_BUFFER, GLsizeiptr(n), seed ? m.bytes.data() : nullptr, usage);
    settle();
  }
  // Replaces a range with a fresh pattern that starts over at its first byte. The range must lie
  // inside the model, since write does not check it; rows that test bad ranges go through gl()
  // instead.
  void sub(GLuint buffer, size_t offset, size_t n, uint32_t seed) {
    bind(buffer);
    const std::vector<uint8_t> p = bbPattern(n, seed);
    gl_.bufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(n), p.data());
    write(buffer, offset, p);
    settle();
  }
  // Like sub but with the caller's own bytes, which index data needs: a pattern read as 16-bit
  // indices would point far outside the buffer.
  void subBytes(GLuint buffer, size_t offset, const void* bytes, size_t n) {
    bind(buffer);
    gl_.bufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(n), bytes);
    const auto* b = static_cast<const uint8_t*>(bytes);
    write(buffer, offset, std::vector<uint8_t>(b, b + n));
    settle();
  }
  void copy(GLuint from, GLuint to, size_t fromOffset, size_t toOffset, size_t n) {
    gl_.bindBuffer(GL_COPY_READ_BUFFER, from);
    gl_.bindBuffer(GL_COPY_WRITE_BUFFER, to);
    gl_.copyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, GLintptr(fromOffset),
                          GLintptr(toOffset), GLsizeiptr(n));
    // Copied by value because from and to may be the same buffer: the loop then reads the bytes as
    // they stood before the call, not ones it has just written.
    const Model src = models_[from];
    Model& dst = models_[to];
    for (size_t i = 0; i < n; ++i) {
      dst.bytes[toOffset + i] = src.bytes[fromOffset + i];
      // Whether a byte is defined travels with it, so copying an undefined byte makes the target
      // undefined as well.
      dst.defined[toOffset + i] = src.defined[fromOffset + i];
    }
    settle();
  }
  // glMapBufferRange; the bytes it shows are compared for a read mapping.
  uint8_t* map(GLuint buffer, size_t offset, size_t n, GLbitfield access) {
    bind(buffer);
    auto* p = static_cast<uint8_t*>(
        gl_.mapBufferRange(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(n), access));
    settle();
    EXPECT_NE(p, nullptr);
    // Starts a new record with no writes and no flushes. There is room for one mapping at a time,
    // so a row must unmap before it maps again through this method.
    mapping_ = {buffer, offset, n, access, {}, {}};
    Model& m = models_[buffer];
    if (p && (access & GL_MAP_READ_BIT))
      checkBytes("the read mapping", std::vector<uint8_t>(p, p + n),
                 std::vector<uint8_t>(m.bytes.begin() + offset, m.bytes.begin() + offset + n),
                 std::vector<bool>(m.defined.begin() + offset, m.defined.begin() + offset + n));
    // Done after the read check and before any put. Bytes outside the mapped range become
    // undefined too, and stay so until a later call writes them. Draws recorded earlier keep their
    // own copy and are still compared in full.
    if (access & GL_MAP_INVALIDATE_BUFFER_BIT) m.defined.assign(m.defined.size(), false);
    if (access & GL_MAP_INVALIDATE_RANGE_BIT)
      std::fill(m.defined.begin() + offset, m.defined.begin() + offset + n, false);
    return p;
  }
  // glMapBuffer of the whole buffer.
  uint8_t* mapWhole(GLuint buffer, GLenum access) {
    // Unlike map, nothing is invalidated: bytes the row does not write must keep their values,
    // even with write-only access.
    bind(buffer);
    auto* p = static_cast<uint8_t*>(gl_.mapBuffer(GL_ARRAY_BUFFER, access));
    settle();
    EXPECT_NE(p, nullptr);
    // glMapBuffer takes an enum where glMapBufferRange takes bits; the translation lets put and
    // unmap treat both kinds of mapping alike.
    const GLbitfield bits = access == GL_READ_ONLY    ? GL_MAP_READ_BIT
                            : access == GL_WRITE_ONLY ? GL_MAP_WRITE_BIT
                                                      : GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
    const Model& m = models_[buffer];
    mapping_ = {buffer, 0, m.bytes.size(), bits, {}, {}};
    if (p && (bits & GL_MAP_READ_BIT))
      checkBytes("the read mapping", std::vector<uint8_t>(p, p + m.bytes.size()), m.bytes, m.defined);
    return p;
  }
  // Writes through the mapping at p, offset bytes into the mapped range.
  void put(uint8_t* p, size_t offset, size_t n, uint32_t seed) {
    // A failed mapping has already been reported by map or mapWhole, so the row goes on without
    // writing through null.
    if (!p) return;
    const std::vector<uint8_t> b = bbPattern(n, seed);
    memcpy(p + offset, b.data(), n);
    // Only noted here; the model changes at unmap, when it is known which of the bytes were
    // flushed. The offset counts from the start of the mapping, not of the buffer.
    mapping_.writes.push_back({offset, b});
  }
  void flushRange(size_t offset, size_t n) {
    // GL counts this offset from the start of the mapping as well. The call acts on whatever is
    // bound to GL_ARRAY_BUFFER, so the mapped buffer must still be bound there.
    gl_.flushMappedBufferRange(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(n));
    mapping_.flushed.push_back({offset, n});
    settle();
  }
  // Settles the fate of the noted writes in the order they were made. In the explicit flushing
  // row, 128 bytes are written at 512 and the ranges 0 to 15, 40 to 63 and 127 are flushed, so 41
  // bytes are compared afterwards: 512 to 527, 552 to 575 and 639.
  void unmap(GLuint buffer) {
    bind(buffer);
    EXPECT_EQ(gl_.unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
    settle();
    // Written bytes land; with explicit flushes only the flushed ones, the
    // others written become undefined.
    for (const auto& [offset, b] : mapping_.writes) {
      for (size_t i = 0; i < b.size(); ++i) {
        const size_t at = offset + i;
        // Without the explicit flag each written byte counts as flushed; with it, one of the
        // recorded ranges must contain the byte.
        bool flushed = !(mapping_.access & GL_MAP_FLUSH_EXPLICIT_BIT);
        for (const auto& [fo, fn] : mapping_.flushed) flushed = flushed || (at >= fo && at < fo + fn);
        Model& m = models_[buffer];
        m.bytes[mapping_.offset + at] = b[i];
        // This may also turn a defined byte undefined: after an unflushed write GL promises
        // neither the old value nor the new one.
        m.defined[mapping_.offset + at] = flushed;
      }
    }
    mapping_ = {};
  }
  // A draw of count points from the buffer's vertices starting at offset,
  // and with indices, of 16-bit indices at indexOffset of the same buffer.
  void draw(GLuint buffer, size_t offset, uint32_t count, std::optional<size_t> indexOffset = {}) {
    // Must come before glVertexPointer, which takes its buffer from the GL_ARRAY_BUFFER binding of
    // that moment and reads the pointer as an offset into it.
    bind(buffer);
    gl_.vertexPointer(4, GL_FLOAT, GLsizei(kVertexBytes), reinterpret_cast<const void*>(offset));
    const Model& m = models_[buffer];
    Expected e;
    std::vector<uint32_t> vertices;
    if (indexOffset) {
      gl_.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
      // The index bytes in the model also decide which vertices are expected, so they should be
      // defined and name vertices inside the buffer; nothing here checks that.
      e.indices.assign(m.bytes.begin() + *indexOffset, m.bytes.begin() + *indexOffset + 2 * count);
      e.indicesDefined.assign(m.defined.begin() + *indexOffset,
                              m.defined.begin() + *indexOffset + 2 * count);
      for (uint32_t i = 0; i < count; ++i)
        vertices.push_back(uint32_t(e.indices[2 * i]) | uint32_t(e.indices[2 * i + 1]) << 8);
      gl_.drawElements(GL_POINTS, GLsizei(count), GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(*indexOffset));
    } else {
      // glDrawArrays starts at vertex 0 because the offset is already in the vertex pointer.
      for (uint32_t i = 0; i < count; ++i) vertices.push_back(i);
      gl_.drawArrays(GL_POINTS, 0, GLsizei(count));
    }
    for (uint32_t v : vertices) {
      const size_t at = offset + size_t(v) * kVertexBytes;
      e.vertices.insert(e.vertices.end(), m.bytes.begin() + at, m.bytes.begin() + at + kVertexBytes);
      e.verticesDefined.insert(e.verticesDefined.end(), m.defined.begin() + at,
                               m.defined.begin() + at + kVertexBytes);
    }
    // Appended in call order, the same order in which settle finds the draws; finish pairs the two
    // lists by position.
    expected_.push_back(std::move(e));
    settle();
  }
  // glGetError also clears the error it returns, so each failing call needs its own check straight
  // after it, and finish can expect a clean state.
  void expectError(GLenum want) { EXPECT_EQ(gl_.getError(), want); }

  // Calls a row makes for the misuse cases, which must change nothing.
  Gl& gl() { return gl_; }
  void bind(GLuint buffer) { gl_.bindBuffer(GL_ARRAY_BUFFER, buffer); }

 protected:
  // Prepares one row: a current context, the entry points, then empty records. The && chain stops
  // at the first entry point that can't be found.
  bool start() {
    if (!makeCurrent(qmtest::EglApi::Compat)) return false;
    const bool ok =
        bbLoad(gl_.bindBuffer, "glBindBuffer") && bbLoad(gl_.bufferData, "glBufferData") &&
        bbLoad(gl_.bufferSubData, "glBufferSubData") &&
        bbLoad(gl_.getBufferSubData, "glGetBufferSubData") &&
        bbLoad(gl_.copyBufferSubData, "glCopyBufferSubData") &&
        bbLoad(gl_.mapBuffer, "glMapBuffer") && bbLoad(gl_.mapBufferRange, "glMapBufferRange") &&
        bbLoad(gl_.flushMappedBufferRange, "glFlushMappedBufferRange") &&
        bbLoad(gl_.unmapBuffer, "glUnmapBuffer") && bbLoad(gl_.vertexPointer, "glVertexPointer") &&
        bbLoad(gl_.enableClientState, "glEnableClientState") &&
        bbLoad(gl_.drawArrays, "glDrawArrays") && bbLoad(gl_.drawElements, "glDrawElements") &&
        bbLoad(gl_.flush, "glFlush") && bbLoad(gl_.getError, "glGetError");
    if (!ok) return false;
    gl_.enableClientState(GL_VERTEX_ARRAY);
    // Submits the setup work before the count is taken, so it falls outside the row.
    gl_.flush();
    qmStandinWatchObjects(uint32_t(kWatchBytes));
    first_ = qmStandinSubmissionCount();
    // No submission count is negative, so the first settle always decodes.
    seen_ = -1;
    models_.clear();
    mapping_ = {};
    expected_.clear();
    fetched_.clear();
    return gl_.getError() == GL_NO_ERROR;
  }

  // Reads the bytes of every draw submitted since the last call.
  void settle() {
    // Called after nearly every GL call, so it returns at once when nothing new was submitted.
    if (qmStandinSubmissionCount() == seen_) return;
    seen_ = qmStandinSubmissionCount();
    // Decodes from the row's first submission each time, because a new draw may depend on
    // registers that an earlier submission set. Only the draws beyond those already in fetched_
    // are read.
    const std::vector<CsPacket> packets = csDecodeAll(first_);
    const auto draws = csFind<CsDraw>(packets);
    for (size_t i = fetched_.size(); i < draws.size(); ++i)
      fetched_.push_back(bbFetch(packets, *draws[i]));
  }

  // After the row: every draw fetched what the model held at its call, and
  // each buffer reads back as the model holds it.
  void finish() {
    // Draws may still be waiting unsubmitted; without this flush they would be missing from
    // fetched_ and the counts below would differ.
    gl_.flush();
    settle();
    EXPECT_EQ(gl_.getError(), GLenum(GL_NO_ERROR));
    // Each draw call must have led to exactly one decoded draw. An extra or missing one would
    // shift the pairs, so the check ends here before any are compared.
    ASSERT_EQ(fetched_.size(), expected_.size()) << "draws submitted";
    for (size_t i = 0; i < expected_.size(); ++i) {
      SCOPED_TRACE("draw " + std::to_string(i));
      const Fetched& f = fetched_[i];
      const Expected& e = expected_[i];
      ASSERT_EQ(f.why, "");
      checkBytes("indices", f.indices, e.indices, e.indicesDefined);
      checkBytes("vertices", f.vertices, e.vertices, e.verticesDefined);
    }
    for (const auto& [buffer, m] : models_) {
      SCOPED_TRACE("buffer " + std::to_string(buffer));
      bind(buffer);
      // Sized from the model, so a buffer whose store was replaced by one of another size is read
      // over its new length.
      std::vector<uint8_t> got(m.bytes.size());
      gl_.getBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(got.size()), got.data());
      checkBytes("glGetBufferSubData", got, m.bytes, m.defined);
      // Reads the same bytes a second way, since glGetBufferSubData and a mapping may take
      // different paths through the driver. The unmap at the end leaves the buffer usable for the
      // next row.
      auto* p = static_cast<const uint8_t*>(
          gl_.mapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(got.size()), GL_MAP_READ_BIT));
      ASSERT_NE(p, nullptr);
      checkBytes("the read mapping", std::vector<uint8_t>(p, p + got.size()), m.bytes, m.defined);
      EXPECT_EQ(gl_.unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
    }
    EXPECT_EQ(gl_.getError(), GLenum(GL_NO_ERROR));
  }

  void checkBytes(const char* what, const std::vector<uint8_t>& got,
                  const std::vector<uint8_t>& want, const std::vector<bool>& defined) {
    // A mismatch is recorded without ending the row, so one run shows all the places that differ.
    const std::string m = bbMismatch(got, want, defined);
    EXPECT_EQ(m, "") << what;
  }

 private:
  // Marks the bytes defined as well, since sub-data gives undefined storage a known content. The
  // caller keeps offset and length inside the model.
  void write(GLuint buffer, size_t offset, const std::vector<uint8_t>& b) {
    Model& m = models_[buffer];
    for (size_t i = 0; i < b.size(); ++i) {
      m.bytes[offset + i] = b[i];
      m.defined[offset + i] = true;
    }
  }

  struct Mapping {
    GLuint buffer = 0;
    size_t offset = 0, length = 0;
    GLbitfield access = 0;
    // Offsets from the start of the mapping with the bytes put there; a later entry wins where two
    // overlap.
    std::vector<std::pair<size_t, std::vector<uint8_t>>> writes;
    // Offset and length pairs, also counted from the start of the mapping.
    std::vector<std::pair<size_t, size_t>> flushed;
  };

  Gl gl_{};
  // first_ is the submission count at the row's start, and seen_ the count at the last decoding.
  int first_ = 0, seen_ = -1;
  std::map<GLuint, Model> models_;
  Mapping mapping_;
  // Entry i here and entry i of fetched_ are the same draw.
  std::vector<Expected> expected_;
  std::vector<Fetched> fetched_;
};

struct Row {
  std::string name;
  // Runs after rows() has returned, so the lambdas capture their loop values by copy.
  std::function<void(BufferBytesE2E&)> run;
};

// The largest store a row makes is twice this, 32768 bytes, which is half of kWatchBytes.
constexpr size_t kSize = 16384;  // the buffers' size; 1024 vertices
constexpr uint32_t kDraw = 8;    // vertices a draw reads
// 8 * 16 = 128 bytes.
constexpr size_t kDrawBytes = kDraw * kVertexBytes;

// Builds the list of sequences. Each row gives the buffers it uses a new store with data first, so
// it does not depend on what an earlier row left in them. Different seeds within a row let a draw
// of stale bytes show as a mismatch.
std::vector<Row> rows() {
  std::vector<Row> out;
  const std::pair<GLenum, const char*> usages[] = {
      {GL_STATIC_DRAW, "static draw"},   {GL_STATIC_READ, "static read"},
      {GL_STATIC_COPY, "static copy"},   {GL_DYNAMIC_DRAW, "dynamic draw"},
      {GL_DYNAMIC_READ, "dynamic read"}, {GL_DYNAMIC_COPY, "dynamic copy"},
      {GL_STREAM_DRAW, "stream draw"},   {GL_STREAM_READ, "stream read"},
      {GL_STREAM_COPY, "stream copy"}};
  for (const auto& [usage, name] : usages) {
    out.push_back({std::string("data, ") + name, [usage](BufferBytesE2E& t) {
                     t.data(1, kSize, 11, usage);
                     t.draw(1, 0, kDraw);
                     // The last 8 vertices, bytes 16256 to 16383, show whether the whole store
                     // arrived.
                     t.draw(1, kSize - kDrawBytes, kDraw);
                   }});
    out.push_back({std::string("no data then sub-data, ") + name, [usage](BufferBytesE2E& t) {
                     t.data(1, kSize, 0, usage);
                     // Defines bytes 64 to 191, exactly those the next draw reads; the rest of the
                     // store is not compared.
                     t.sub(1, 64, kDrawBytes, 12);
                     t.draw(1, 64, kDraw);
                   }});
  }

  // Sub-data at the start, the middle and the end, of 1, 3 and 4 KiB + 1 bytes
  // (into a static, a dynamic and a stream buffer), between draws of the bytes
  // it replaces.
  for (auto [n, usage] : {std::pair<size_t, GLenum>{1, GL_STATIC_DRAW},
                          {3, GL_DYNAMIC_DRAW},
                          {4097, GL_STREAM_DRAW}}) {
    for (const auto& [where, offset] : {std::pair<const char*, size_t>{"start", 0},
                                        {"middle", kSize / 2 - 5},
                                        {"end", kSize - n}}) {
      out.push_back({"sub-data of " + std::to_string(n) + " at the " + where,
                     [n = n, usage = usage, offset = offset](BufferBytesE2E& t) {
                       t.data(1, kSize, 13, usage);
                       // Rounds down to a whole vertex so that the draw covers the first changed
                       // byte. The middle offset is 8187, which gives 8176.
                       const size_t at = offset / kVertexBytes * kVertexBytes;
                       // Keeps the draw inside the buffer: one byte written at 16383 rounds down
                       // to 16368, where only one vertex is left, so the draw starts at 16256 and
                       // still covers it.
                       const size_t drawAt = std::min(at, kSize - kDrawBytes);
                       t.draw(1, drawAt, kDraw);
                       t.sub(1, offset, n, 14);
                       t.draw(1, drawAt, kDraw);
                     }});
    }
  }

  // Sub-data after sub-data with no draw between them, then sub-data between
  // draws left unsubmitted: a write that found nothing pending still waits
  // for a draw that comes after it, of this buffer or of another bound
  // between the writes.
  for (const auto& [usage, name] : {std::pair<GLenum, const char*>{GL_STATIC_DRAW, "static"},
                                    {GL_DYNAMIC_DRAW, "dynamic"},
                                    {GL_STREAM_DRAW, "stream"}}) {
    out.push_back({std::string("sub-data runs between draws, ") + name,
                   [usage = usage](BufferBytesE2E& t) {
                     t.data(1, kSize, 60, usage);
                     t.data(2, kSize, 61, usage);
                     // Four writes to one range with nothing drawn between them; the draw after
                     // them must see only the last, seed 65.
                     for (uint8_t seed = 62; seed < 66; ++seed) t.sub(1, 0, kDrawBytes, seed);
                     t.sub(1, kSize / 2, 3 * kDrawBytes, 66);
                     t.draw(1, 0, kDraw);
                     t.sub(1, 0, kDrawBytes, 67);
                     t.draw(1, 0, kDraw);
                     t.sub(1, 0, kDrawBytes, 68);
                     t.sub(2, 0, kDrawBytes, 69);
                     t.draw(2, 0, kDraw);
                     t.sub(2, 0, kDrawBytes, 70);
                     // Buffer 1 is written after buffer 2 although the draw of buffer 2 still
                     // follows, so the two draws below must find seeds 71 and 70.
                     t.sub(1, 0, kDrawBytes, 71);
                     t.draw(1, 0, kDraw);
                     t.draw(2, 0, kDraw);
                     t.sub(1, kSize / 2, kDrawBytes, 72);
                     // No draw reads this last write; only the read back in finish checks it.
                     t.sub(1, 0, kDrawBytes, 73);
                     t.draw(1, kSize / 2, kDraw);
                   }});
  }

  out.push_back({"copy between buffers", [](BufferBytesE2E& t) {
                   t.data(1, kSize, 15, GL_STATIC_DRAW);
                   t.data(2, kSize, 16, GL_DYNAMIC_DRAW);
                   t.draw(2, 1024, kDraw);
                   // Source bytes 4100 to 8196 go to 1024 to 5120. The odd length and the start
                   // off a vertex boundary keep the copy from being a run of whole vertices.
                   t.copy(1, 2, 4096 + 4, 1024, 4097);
                   t.draw(2, 1024, kDraw);
                 }});
  out.push_back({"copy within one buffer", [](BufferBytesE2E& t) {
                   t.data(1, kSize, 17, GL_STATIC_DRAW);
                   t.draw(1, 8192, kDraw);
                   // Bytes 3 to 4098 go to 8192 to 12287, with source and target aligned
                   // differently.
                   t.copy(1, 1, 3, 8192, 4096);
                   t.copy(1, 1, 8192, 8192 - 100, 100);  // touching, not overlapping
                   t.copy(1, 1, 8192, 8192, 64);         // onto itself: no overlap, no change
                   t.draw(1, 8192, kDraw);
                 }});

  // Mappings between a draw of the old bytes and one of the new.
  const std::pair<GLbitfield, const char*> writes[] = {
      {GL_MAP_WRITE_BIT, "write"},
      {GL_MAP_READ_BIT | GL_MAP_WRITE_BIT, "read and write"},
      {GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT, "write, invalidating the range"},
      {GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT, "write, invalidating the buffer"}};
  for (GLenum usage : {GLenum(GL_STATIC_DRAW), GLenum(GL_DYNAMIC_DRAW), GLenum(GL_STREAM_DRAW)}) {
    const std::string u = usage == GL_STATIC_DRAW    ? ", static"
                          : usage == GL_DYNAMIC_DRAW ? ", dynamic"
                                                     : ", stream";
    for (const auto& [access, name] : writes) {
      out.push_back({std::string("map ") + name + u, [usage, access = access](BufferBytesE2E& t) {
                       t.data(1, kSize, 18, usage);
                       t.draw(1, 256, kDraw);
                       // The draw above may still be waiting when the mapping is written, yet it
                       // must fetch seed 18 and the draw after the unmap seed 19.
                       uint8_t* p = t.map(1, 256, kDrawBytes, access);
                       t.put(p, 0, kDrawBytes, 19);
                       t.unmap(1);
                       t.draw(1, 256, kDraw);
                     }});
    }
    out.push_back({"map write, flushing parts explicitly" + u, [usage](BufferBytesE2E& t) {
                     t.data(1, kSize, 20, usage);
                     t.draw(1, 512, kDraw);
                     uint8_t* p = t.map(1, 512, kDrawBytes, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT);
                     t.put(p, 0, kDrawBytes, 21);
                     t.flushRange(0, 16);
                     t.flushRange(40, 24);
                     // A flush of the very last mapped byte, an odd length at an odd offset.
                     t.flushRange(kDrawBytes - 1, 1);
                     t.unmap(1);
                     t.draw(1, 512, kDraw);
                   }});
    // Unsynchronised: the pending draw reads bytes the mapping leaves alone.
    out.push_back({"map write, unsynchronised" + u, [usage](BufferBytesE2E& t) {
                     t.data(1, kSize, 22, usage);
                     t.draw(1, 0, kDraw);
                     // An unsynchronised mapping does not wait for pending draws, so it may only
                     // touch bytes that none of them reads: here 4096 to 4223, while the pending
                     // draw reads 0 to 127.
                     uint8_t* p = t.map(1, 4096, kDrawBytes, GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
                     t.put(p, 0, kDrawBytes, 23);
                     t.unmap(1);
                     t.draw(1, 4096, kDraw);
                     t.draw(1, 0, kDraw);
                   }});
    out.push_back({"map read" + u, [usage](BufferBytesE2E& t) {
                     t.data(1, kSize, 24, usage);
                     t.sub(1, 100, 300, 25);
                     // The range 64 to 1063 holds old bytes on both sides of the new ones at 100
                     // to 399. map does the comparison itself, so the row needs no draw.
                     t.map(1, 64, 1000, GL_MAP_READ_BIT);
                     t.unmap(1);
                   }});
    for (const auto& [access, name] : {std::pair<GLenum, const char*>{GL_READ_ONLY, "read only"},
                                       {GL_WRITE_ONLY, "write only"},
                                       {GL_READ_WRITE, "read write"}}) {
      out.push_back({std::string("glMapBuffer ") + name + u,
                     [usage, access = access](BufferBytesE2E& t) {
                       t.data(1, kSize, 26, usage);
                       t.draw(1, 2048, kDraw);
                       uint8_t* p = t.mapWhole(1, access);
                       // A read-only mapping must not be written, so in that case the second draw
                       // has to fetch the original bytes again.
                       if (access != GL_READ_ONLY) t.put(p, 2048, kDrawBytes, 27);
                       t.unmap(1);
                       t.draw(1, 2048, kDraw);
                     }});
    }
    out.push_back({"orphaning between draws" + u, [usage](BufferBytesE2E& t) {
                     t.data(1, kSize, 28, usage);
                     t.draw(1, 0, kDraw);
                     // Gives the buffer a new store while the draw above may be pending; that draw
                     // must still read seed 28 from the old one. The four draws of this row expect
                     // seeds 28, 29, 30 and 31.
                     t.data(1, kSize, 0, usage);
                     t.sub(1, 0, kDrawBytes, 29);
                     t.draw(1, 0, kDraw);
                     t.data(1, kSize, 0, usage);
                     uint8_t* p = t.map(1, 0, kDrawBytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
                     t.put(p, 0, kDrawBytes, 30);
                     t.unmap(1);
                     t.draw(1, 0, kDraw);
                     t.data(1, kSize, 31, usage);
                     t.draw(1, 0, kDraw);
                   }});
    // Vertices in the first KiB, 16-bit indices at 8 KiB, each updated
    // between indexed draws.
    out.push_back({"one buffer of vertices and indices" + u, [usage](BufferBytesE2E& t) {
                     t.data(1, kSize, 32, usage);
                     // Index 2 comes twice and 63 is the last vertex of the first KiB, bytes 1008
                     // to 1023.
                     const uint16_t first[6] = {5, 0, 63, 2, 2, 7};
                     t.subBytes(1, 8192, first, sizeof first);
                     t.draw(1, 0, 6, 8192);
                     t.sub(1, 5 * kVertexBytes, kVertexBytes, 33);  // vertex 5
                     t.draw(1, 0, 6, 8192);
                     const uint16_t second[3] = {9, 1, 5};
                     // Overwrites the second to fourth index, so the list becomes 5, 9, 1, 5, 2,
                     // 7.
                     t.subBytes(1, 8192 + 2, second, sizeof second);
                     t.draw(1, 0, 6, 8192);
                     // A draw without indices from the same buffer: bytes 32 to 95, which end with
                     // the vertex 5 changed above.
                     t.draw(1, 32, 4);
                   }});

    // New data stores of other sizes between draws: each draw reads its own.
    out.push_back({"new data stores of other sizes between draws" + u, [usage](BufferBytesE2E& t) {
                     t.data(1, kSize, 51, usage);
                     t.draw(1, 0, kDraw);
                     t.data(1, 4096, 52, usage);
                     // The last 128 bytes of the smaller store, 3968 to 4095.
                     t.draw(1, 4096 - kDrawBytes, kDraw);
                     t.data(1, 2 * kSize, 0, usage);
                     t.sub(1, 2 * kSize - kDrawBytes, kDrawBytes, 53);
                     t.draw(1, 2 * kSize - kDrawBytes, kDraw);
                     t.data(1, kSize / 2, 54, usage);
                     t.draw(1, 0, kDraw);
                   }});
    // The whole buffer invalidated through a mapping of a later range: the
    // draw before reads the old bytes elsewhere.
    out.push_back({"map write of a later range, invalidating the buffer" + u, [usage](BufferBytesE2E& t) {
                     t.data(1, kSize, 55, usage);
                     t.draw(1, 0, kDraw);
                     uint8_t* p = t.map(1, 8192, kDrawBytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
                     t.put(p, 0, kDrawBytes, 56);
                     t.unmap(1);
                     t.draw(1, 8192, kDraw);
                   }});
    // A buffer updated again and again between draws by every path in turn,
    // draws left unsubmitted in between.
    out.push_back({"updates by every path in turn" + u, [usage](BufferBytesE2E& t) {
                     t.data(1, kSize, 34, usage);
                     t.data(2, kSize, 35, GL_STATIC_DRAW);
                     for (uint32_t round = 0; round < 2; ++round) {
                       // The second round works 1024 bytes further on, so its unsynchronised range
                       // at 5120 is one that no draw has read yet.
                       const size_t at = 1024 * round;
                       t.draw(1, at, kDraw);
                       uint8_t* p = t.map(1, at, kDrawBytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
                       t.put(p, 0, kDrawBytes, 36 + round);
                       t.unmap(1);
                       t.draw(1, at, kDraw);
                       p = t.map(1, at + 4096, kDrawBytes, GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
                       t.put(p, 0, kDrawBytes, 38 + round);
                       t.unmap(1);
                       t.draw(1, at + 4096, kDraw);
                       // Changes bytes 8 to 31 of the range: the second half of its first vertex
                       // and the whole of its second.
                       t.sub(1, at + 8, 24, 40 + round);
                       t.draw(1, at, kDraw);
                       t.copy(2, 1, 100, at, 40);
                       t.draw(1, at, kDraw);
                       p = t.map(1, at, 64, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT);
                       t.put(p, 0, 64, 42 + round);
                       // Of the 64 bytes written only 16 to 31 are flushed, so the next draw is
                       // compared there and from 64 onward.
                       t.flushRange(16, 16);
                       t.unmap(1);
                       t.draw(1, at, kDraw);
                       // Submits what is left of the round, so the next one starts with no draw
                       // held back.
                       t.gl().flush();
                     }
                   }});  }

  // Misuse GL defines as an error, changing nothing.
  out.push_back({"map of a mapped buffer", [](BufferBytesE2E& t) {
                   t.data(1, kSize, 40, GL_DYNAMIC_DRAW);
                   uint8_t* p = t.map(1, 0, 256, GL_MAP_WRITE_BIT);
                   t.put(p, 0, 16, 41);
                   // The range lies outside the mapped one, but a buffer can have only one
                   // mapping. The refusal must leave the first mapping alive, so the unmap below
                   // still succeeds and bytes 0 to 15 take seed 41.
                   EXPECT_EQ(t.gl().mapBufferRange(GL_ARRAY_BUFFER, 512, 16, GL_MAP_WRITE_BIT), nullptr);
                   t.expectError(GL_INVALID_OPERATION);
                   EXPECT_EQ(t.gl().mapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY), nullptr);
                   t.expectError(GL_INVALID_OPERATION);
                   t.unmap(1);
                   t.draw(1, 0, kDraw);
                 }});
  out.push_back({"sub-data out of range", [](BufferBytesE2E& t) {
                   t.data(1, kSize, 42, GL_STATIC_DRAW);
                   t.draw(1, kSize - kDrawBytes, kDraw);
                   const std::vector<uint8_t> b = bbPattern(64, 43);
                   t.bind(1);
                   // In turn: one byte past the end (16321 + 64 = 16385), a start at the very end,
                   // a negative offset and a negative size.
                   for (auto [offset, n] : {std::pair<GLintptr, GLsizeiptr>{kSize - 63, 64},
                                            {kSize, 1},
                                            {-1, 4},
                                            {0, -1}}) {
                     t.gl().bufferSubData(GL_ARRAY_BUFFER, offset, n, b.data());
                     t.expectError(GL_INVALID_VALUE);
                   }
                   // Covers the last 128 bytes, where a write merely cut off at the buffer's end
                   // would have left its mark.
                   t.draw(1, kSize - kDrawBytes, kDraw);
                 }});
  out.push_back({"copy with overlap inside one buffer", [](BufferBytesE2E& t) {
                   t.data(1, kSize, 44, GL_STATIC_DRAW);
                   t.draw(1, 1024, kDraw);
                   t.gl().bindBuffer(GL_COPY_READ_BUFFER, 1);
                   t.gl().bindBuffer(GL_COPY_WRITE_BUFFER, 1);
                   // Shifts of 100 and 255 bytes both ways with 256 bytes copied; at 255 the two
                   // ranges share a single byte, which is enough for the error.
                   for (auto [from, to] : {std::pair<GLintptr, GLintptr>{1024, 1024 + 100},
                                           {1024 + 100, 1024},
                                           {1024, 1024 + 255},
                                           {1024 + 255, 1024}}) {
                     t.gl().copyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, from, to, 256);
                     t.expectError(GL_INVALID_VALUE);
                   }
                   t.draw(1, 1024, kDraw);
                 }});
  out.push_back({"flush without explicit flushing", [](BufferBytesE2E& t) {
                   t.data(1, kSize, 45, GL_DYNAMIC_DRAW);
                   t.draw(1, 0, kDraw);
                   uint8_t* p = t.map(1, 0, kDrawBytes, GL_MAP_WRITE_BIT);
                   t.put(p, 0, kDrawBytes, 46);
                   // Goes through gl() so that the mapping record does not count it as a flush.
                   // The failed call must not end the mapping or lose its writes, and the draw
                   // after the unmap expects all 128 bytes.
                   t.gl().flushMappedBufferRange(GL_ARRAY_BUFFER, 0, 16);
                   t.expectError(GL_INVALID_OPERATION);
                   t.unmap(1);
                   t.draw(1, 0, kDraw);
                   // Not mapped at all.
                   t.gl().flushMappedBufferRange(GL_ARRAY_BUFFER, 0, 16);
                   t.expectError(GL_INVALID_OPERATION);
                 }});
  out.push_back({"mapping misuse", [](BufferBytesE2E& t) {
                   t.data(1, kSize, 47, GL_DYNAMIC_DRAW);
                   t.data(2, kSize, 48, GL_STATIC_DRAW);
                   t.draw(1, 0, kDraw);
                   t.bind(1);
                   const struct {
                     GLintptr offset;
                     GLsizeiptr length;
                     GLbitfield access;
                     GLenum error;
                   } maps[] = {
                       {0, 64, 0, GL_INVALID_OPERATION},
                       {0, 64, GL_MAP_READ_BIT | GL_MAP_INVALIDATE_RANGE_BIT, GL_INVALID_OPERATION},
                       {0, 64, GL_MAP_READ_BIT | GL_MAP_INVALIDATE_BUFFER_BIT, GL_INVALID_OPERATION},
                       {0, 64, GL_MAP_READ_BIT | GL_MAP_UNSYNCHRONIZED_BIT, GL_INVALID_OPERATION},
                       {0, 64, GL_MAP_READ_BIT | GL_MAP_FLUSH_EXPLICIT_BIT, GL_INVALID_OPERATION},
                       {-1, 64, GL_MAP_WRITE_BIT, GL_INVALID_VALUE},
                       {kSize - 63, 64, GL_MAP_WRITE_BIT, GL_INVALID_VALUE},
                   };
                   // Covers access without read or write, read access with a flag that needs
                   // writing, a negative offset, and a range ending one byte past the buffer.
                   for (const auto& m : maps) {
                     EXPECT_EQ(t.gl().mapBufferRange(GL_ARRAY_BUFFER, m.offset, m.length, m.access), nullptr)
                         << m.access;
                     t.expectError(m.error);
                   }
                   // Each mapping above was refused, so there is nothing to unmap.
                   EXPECT_EQ(t.gl().unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_FALSE));
                   t.expectError(GL_INVALID_OPERATION);
                   // While mapped: flushes outside the range, sub-data and copies
                   // from or into it fail.
                   uint8_t* p = t.map(1, 256, 128, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT);
                   t.put(p, 0, 128, 49);
                   // 120 + 16 = 136 runs past the mapped 128 bytes, although it is well inside the
                   // buffer.
                   t.gl().flushMappedBufferRange(GL_ARRAY_BUFFER, 120, 16);
                   t.expectError(GL_INVALID_VALUE);
                   t.gl().flushMappedBufferRange(GL_ARRAY_BUFFER, -1, 4);
                   t.expectError(GL_INVALID_VALUE);
                   const std::vector<uint8_t> b = bbPattern(16, 50);
                   t.gl().bufferSubData(GL_ARRAY_BUFFER, 0, 16, b.data());
                   t.expectError(GL_INVALID_OPERATION);
                   t.gl().bindBuffer(GL_COPY_READ_BUFFER, 2);
                   t.gl().bindBuffer(GL_COPY_WRITE_BUFFER, 1);
                   t.gl().copyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, 16);
                   t.expectError(GL_INVALID_OPERATION);
                   // The same two bindings with their roles swapped, so that the mapped buffer is
                   // the source this time.
                   t.gl().copyBufferSubData(GL_COPY_WRITE_BUFFER, GL_COPY_READ_BUFFER, 0, 0, 16);
                   t.expectError(GL_INVALID_OPERATION);
                   // The only flush that succeeds, so of the 128 bytes written just 256 to 287 are
                   // compared.
                   t.flushRange(0, 32);
                   t.unmap(1);
                   t.draw(1, 256, kDraw);
                   // Buffer 2 was the target of the refused second copy and must still hold seed
                   // 48.
                   t.draw(2, 0, kDraw);
                 }});
  return out;
}

// A failed start ends the whole test, while a failed check inside finish ends only that row's
// checks and the next row still runs. The trace puts the row's name on each failure.
TEST_F(BufferBytesE2E, EverySequenceLeavesAndDrawsTheBytesGlDefines) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(start());
    row.run(*this);
    finish();
  }
}

}  // namespace buffer_bytes_e2e
