// The generic state queries: one central routine gathers the values of a
// parameter name in the kind they are held in and converts them once into
// the kind the typed getter asks for.
#include "gl/query.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "gl/drawable.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl_gen/entries.h"
#include "gl/attrib_stack.h"
#include "gl/core_state.h"
#include "gl/enable.h"
#include "gl/matrix.h"
#include "gl/name_index.h"
#include "gl/strings.h"
#include "gl/texture_image.h"
#include "gl_gen/query_table.h"

// The glIsEnabled body of the enable module.
GLboolean __glim_IsEnabled(GLenum cap);

namespace {

// Every answer fits: 200 values of at most 8 bytes.
inline constexpr uint32_t kScratchValues = 200;

// Raw storage that the accessors view as one kind or another. All views start at the same byte, so
// a row has to be written through the view that matches the kind reported for it. Nothing is
// initialised here: a row must write as many values as it counts.
struct Scratch {
  // Sized for the widest kind: 200 64-bit values fill the 1600 bytes, while 200 floats or ints use
  // the first 800. The alignment is what lets the 64-bit view start at byte 0.
  alignas(8) unsigned char bytes[kScratchValues * 8];
  float* f() { return reinterpret_cast<float*>(bytes); }
  int32_t* i() { return reinterpret_cast<int32_t*>(bytes); }
  int64_t* l() { return reinterpret_cast<int64_t*>(bytes); }
  uint8_t* b() { return bytes; }
};

// What a row gathered: the kind and count of the values in the scratch
// array; count -1 when the query was refused (its error recorded).
struct Gathered {
  // The kind the bytes were written in, passed on as the source kind of the conversion. A computed
  // row may choose it itself, apart from the kind in its table row.
  uint32_t kind;
  // Zero is a valid count and differs from -1: nothing is converted, yet the query is not treated
  // as refused.
  int32_t count;
};

// Name 0 is the window system's framebuffer in GL, and a null pointer counts the same. A true
// answer also proves drawFramebuffer is not null, which callers rely on when they dereference it
// without a further test.
bool drawsToObject(const GLContext* gc) {
  return gc->drawFramebuffer && gc->drawFramebuffer->name != 0;
}

// Kept apart from the draw test because GL lets the draw and read bindings name different
// framebuffers. As there, true implies a pointer that can be dereferenced.
bool readsFromObject(const GLContext* gc) {
  return gc->readFramebuffer && gc->readFramebuffer->name != 0;
}

// No range check is made here. Each use applies the bound of the array it indexes: 8 in
// unitCoords, the number of texture stacks in stackOf, the number of binding slots in the sampler
// case.
uint32_t activeUnit(const GLContext* gc) { return gc->activeTextureUnit; }

// Units past those that keep current texture coordinates answer (0, 0, 0, 1).
void unitCoords(const float (*coords)[4], uint32_t unit, float* out) {
  static constexpr float kDefault[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // Unit 7 copies coords[7], while unit 8 and above copy the default. Without the test a high
  // active unit would index beyond the units that keep coordinates.
  std::memcpy(out, unit < 8 ? coords[unit] : kDefault, 4 * sizeof(float));
}

void colorRow(const float* stored, bool clamp, float* out) {
  std::memcpy(out, stored, 4 * sizeof(float));
  if (clamp) __glClampToUnit4(out);
}

// One lookup serves the depth, matrix and transposed names of a stack. The function only ever sets
// *refused to true, so the caller must start it at false, and it returns null only together with
// that flag.
GLMatrixStack* stackOf(GLContext* gc, uint32_t pname, bool* refused) {
  GLMatrixState& m = gc->matrices;
  switch (pname) {
    case GL_MODELVIEW_STACK_DEPTH:
    case GL_MODELVIEW_MATRIX:
    case GL_TRANSPOSE_MODELVIEW_MATRIX:
      return &m.modelviewStack;
    case GL_PROJECTION_STACK_DEPTH:
    case GL_PROJECTION_MATRIX:
    case GL_TRANSPOSE_PROJECTION_MATRIX:
      return &m.projectionStack;
    case GL_TEXTURE_STACK_DEPTH:
    case GL_TEXTURE_MATRIX:
    case GL_TRANSPOSE_TEXTURE_MATRIX:
      // The active unit can lie beyond the units that own a matrix stack. Such a query is refused
      // rather than answered from another unit; computed turns the refusal into
      // GL_INVALID_OPERATION.
      if (activeUnit(gc) >= static_cast<uint32_t>(kGLMatrixTextureStacks)) {
        *refused = true;
        return nullptr;
      }
      return &m.textureStacks[activeUnit(gc)];
    default:
      // Every name without a case above lands on the colour stack, so a name for another stack
      // needs its own case before its row is routed here.
      return &m.colorStack;
  }
}

// stackOf finds the same stack for the plain and the transposed name, so this test alone decides
// the layout written. GL hands out matrices column by column; the transposed names ask for them
// row by row.
bool transposed(uint32_t pname) {
  return pname == GL_TRANSPOSE_MODELVIEW_MATRIX || pname == GL_TRANSPOSE_PROJECTION_MATRIX ||
         pname == GL_TRANSPOSE_TEXTURE_MATRIX || pname == GL_TRANSPOSE_CURRENT_MATRIX_ARB;
}

// The array record a vertex-array row reads: attribute slot by name family.
const GLVertexArrayRecord* arrayRecord(const GLContext* gc, uint32_t pname) {
  const GLVertexArrayState* s = gc->vertexArrays.currentArrayState;
  // Without a current array state there is no record to read. arrayField turns the null into an
  // answer of 0, with no error recorded.
  if (!s) return nullptr;
  switch (pname) {
    case GL_VERTEX_ARRAY_SIZE:
    case GL_VERTEX_ARRAY_TYPE:
    case GL_VERTEX_ARRAY_STRIDE:
    case GL_VERTEX_ARRAY_BUFFER_BINDING:
      return &s->arrays[0];
    case GL_NORMAL_ARRAY_TYPE:
    case GL_NORMAL_ARRAY_STRIDE:
    case GL_NORMAL_ARRAY_BUFFER_BINDING:
      // Slots follow the attribute numbering of the arrays member, not the order of these cases:
      // no name here selects slot 1, so the numbering goes from 0 to 2.
      return &s->arrays[2];
    case GL_COLOR_ARRAY_SIZE:
    case GL_COLOR_ARRAY_TYPE:
    case GL_COLOR_ARRAY_STRIDE:
    case GL_COLOR_ARRAY_BUFFER_BINDING:
      return &s->arrays[3];
    case GL_SECONDARY_COLOR_ARRAY_SIZE:
    case GL_SECONDARY_COLOR_ARRAY_TYPE:
    case GL_SECONDARY_COLOR_ARRAY_STRIDE:
    case GL_SECONDARY_COLOR_ARRAY_BUFFER_BINDING:
      return &s->arrays[4];
    case GL_FOG_COORD_ARRAY_TYPE:
    case GL_FOG_COORD_ARRAY_STRIDE:
    case GL_FOG_COORD_ARRAY_BUFFER_BINDING:
      return &s->arrays[5];
    case GL_EDGE_FLAG_ARRAY_STRIDE:
      return &s->arrays[6];
    case GL_INDEX_ARRAY_TYPE:
    case GL_INDEX_ARRAY_STRIDE:
      return &s->arrays[7];
    default:  // the texture-coordinate rows: client active unit
      // The mask keeps the slot between 8 and 15. Client unit 3 reads slot 11; a unit of 9 would
      // wrap to slot 9 instead of leaving that range.
      return &s->arrays[8 + (gc->vertexArrays.clientActiveTexture & 7)];
  }
}

int32_t arrayField(const GLContext* gc, uint32_t pname) {
  const GLVertexArrayRecord* r = arrayRecord(gc, pname);
  if (!r) return 0;
  // The record's address tells which slot arrayRecord chose, which spares a second switch over the
  // colour names. Dereferencing currentArrayState is valid here because a non-null record can only
  // have come from it.
  const bool colorArray = r == &gc->vertexArrays.currentArrayState->arrays[3] ||
                          r == &gc->vertexArrays.currentArrayState->arrays[4];
  // A colour record with this type value is reported through two names that must agree: its size
  // answers GL_BGRA and its type GL_UNSIGNED_BYTE. In slots other than 3 and 4 the same value
  // would be returned as it stands.
  const bool bgra = colorArray && r->type == 0x140F;
  switch (pname) {
    case GL_VERTEX_ARRAY_SIZE:
    case GL_COLOR_ARRAY_SIZE:
    case GL_SECONDARY_COLOR_ARRAY_SIZE:
    case GL_TEXTURE_COORD_ARRAY_SIZE:
      return bgra ? GL_BGRA : r->size;
    case GL_VERTEX_ARRAY_TYPE:
    case GL_NORMAL_ARRAY_TYPE:
    case GL_COLOR_ARRAY_TYPE:
    case GL_SECONDARY_COLOR_ARRAY_TYPE:
    case GL_FOG_COORD_ARRAY_TYPE:
    case GL_INDEX_ARRAY_TYPE:
    case GL_TEXTURE_COORD_ARRAY_TYPE:
      return static_cast<int32_t>(bgra ? GL_UNSIGNED_BYTE : r->type);
    case GL_VERTEX_ARRAY_BUFFER_BINDING:
    case GL_NORMAL_ARRAY_BUFFER_BINDING:
    case GL_COLOR_ARRAY_BUFFER_BINDING:
    case GL_SECONDARY_COLOR_ARRAY_BUFFER_BINDING:
    case GL_FOG_COORD_ARRAY_BUFFER_BINDING:
    case GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING:
      return static_cast<int32_t>(r->bufferName);
    default:  // strides, as the application gave them
      return static_cast<int32_t>(r->stride);
  }
}

int32_t channelBits(const GLContext* gc, uint32_t pname) {
  // A framebuffer object's attachment formats are not kept on this side
  // yet: it answers no bits.
  if (drawsToObject(gc)) return 0;
  const DriConfig& c = gc->config;
  switch (pname) {
    case GL_RED_BITS: return c.redBits;
    case GL_GREEN_BITS: return c.greenBits;
    case GL_BLUE_BITS: return c.blueBits;
    case GL_ALPHA_BITS: return c.alphaBits;
    case GL_DEPTH_BITS: return c.depthBits;
    // Stencil is the fallback, so a further channel name needs its own case or it would answer the
    // stencil bits.
    default: return c.stencilBits;
  }
}

// GL_IMPLEMENTATION_COLOR_READ_TYPE / _FORMAT; false when nothing can be read.
bool colorReadFormat(GLContext* gc, uint32_t pname, int32_t* out) {
  if (readsFromObject(gc)) {
    GLFramebufferObject* fb = gc->readFramebuffer;
    __glDeviceCall<kDevCheckReadFramebuffer>(gc, fb);
    // Attachment records are not kept on this side yet, so no attachment
    // can be shown to exist: nothing is readable.
    return false;
  }
  // A window read needs both a drawable to read and a selected read buffer. On a false return *out
  // is left unwritten, so the caller must not count it as a value.
  if (!gc->readDrawable || gc->state.colorBuffer.readBuffer == GL_NONE) return false;
  *out = pname == GL_IMPLEMENTATION_COLOR_READ_TYPE ? GL_UNSIGNED_BYTE : GL_RGBA;
  return true;
}

// A null list asks for the number of formats only; with scratch space the same call supplies the
// names as well. Both queries pass through here so that the reported number and the list length
// are limited alike.
int32_t compressedFormats(GLContext* gc, int32_t* list) {
  const int32_t n = __glDeviceCall<kDevGetCompressedTexFormats>(gc, list);
  // A negative result becomes 0 and a result of 250 becomes 200. The lower limit matters to
  // gatherAndConvert, which takes a negative count to mean a refused query whose error is already
  // recorded.
  return n < 0 ? 0 : (n > static_cast<int32_t>(kScratchValues) ? kScratchValues : n);
}

// For these rows index is a case number; field rows pass it to the member reader and constant rows
// use it as a table offset. A case writes scratch through one view and must return that view's
// kind, since the converter has nothing else to tell it how to read the bytes.
Gathered computed(GLContext* gc, const GLQueryRow& row, Scratch& s, uint32_t clamp) {
  const uint32_t pname = row.pname;
  const GLCoreState& st = gc->state;
  // iv and fv point at the same bytes, so a case should fill one of them, not both.
  int32_t* iv = s.i();
  float* fv = s.f();
  // The usual answer of the integer cases. Its count comes from the table row, so that count has
  // to equal the number of ints the case writes.
  const Gathered ints{kGLValueInt, row.count};
  switch (row.index) {
    case kGLQueryActiveTexture:
      // The units are kept as plain indices, while GL reports them as enum names: unit 2 answers
      // GL_TEXTURE2.
      iv[0] = static_cast<int32_t>(GL_TEXTURE0 + (pname == GL_ACTIVE_TEXTURE
                                                      ? gc->activeTextureUnit
                                                      : gc->vertexArrays.clientActiveTexture));
      return ints;
    case kGLQueryAlphaRef:
      fv[0] = st.colorBuffer.alphaRef;
      if (clamp) fv[0] = fv[0] < 0.0f ? 0.0f : (fv[0] > 1.0f ? 1.0f : fv[0]);
      // Normalized is told apart from plain float because GL spreads such values over the whole
      // integer range for an integer getter instead of rounding them. Returning kGLValueFloat here
      // would change what the integer getter sees.
      return {kGLValueNormalized, 1};
    case kGLQueryArrayField:
      iv[0] = arrayField(gc, pname);
      return ints;
    case kGLQueryAttribStackDepth:
      iv[0] = pname == GL_ATTRIB_STACK_DEPTH ? __glAttribStackDepth(gc) : __glClientAttribStackDepth(gc);
      return ints;
    case kGLQueryNameStackDepth: {
      const GLSelectionState& sel = gc->selection;
      // The difference of the two pointers is itself the depth, so nameTop equal to nameStack
      // means an empty stack. The matrix stacks count differently and add one.
      iv[0] = sel.nameStack && sel.nameTop ? static_cast<int32_t>(sel.nameTop - sel.nameStack) : 0;
      return ints;
    }
    case kGLQueryBlendColor:
      colorRow(st.colorBuffer.blendColor, clamp, fv);
      return {kGLValueNormalized, 4};
    case kGLQueryFogColor:
      colorRow(st.fog.color, clamp, fv);
      return {kGLValueNormalized, 4};
    case kGLQueryClearColor: {
      float c[4];
      // The copy takes the first 16 bytes of the member as four floats by their bit pattern, with
      // no conversion from whatever type the member is declared with.
      std::memcpy(c, st.colorBuffer.clearColor, sizeof c);
      colorRow(c, clamp, fv);
      return {kGLValueNormalized, 4};
    }
    case kGLQueryChannelBits:
      iv[0] = channelBits(gc, pname);
      return ints;
    case kGLQueryColorReadFormat:
      if (!colorReadFormat(gc, pname, iv)) {
        __glSetError(GL_INVALID_OPERATION);
        // The error is recorded before -1 is returned: gatherAndConvert adds none of its own when
        // it sees a negative count.
        return {kGLValueInt, -1};
      }
      return ints;
    case kGLQueryCompressedFormats:
      if (pname == GL_NUM_COMPRESSED_TEXTURE_FORMATS) {
        iv[0] = compressedFormats(gc, nullptr);
        return ints;
      }
      // The list length is known only after the device call, so the count comes from there and not
      // from the row. A list of no formats returns 0 and is not an error.
      return {kGLValueInt, compressedFormats(gc, iv)};
    case kGLQueryContextFlags:
      iv[0] = gc->version.forwardCompatible ? GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT : 0;
      return ints;
    case kGLQueryContextProfileMask:
      iv[0] = gc->version.core ? GL_CONTEXT_CORE_PROFILE_BIT : GL_CONTEXT_COMPATIBILITY_PROFILE_BIT;
      return ints;
    case kGLQueryCurrentMatrix:
      // Clearing first means that any entry the matrix helper does not write reads as 0 and not as
      // leftover stack bytes.
      std::memset(fv, 0, 16 * sizeof(float));
      if (pname == GL_CURRENT_MATRIX_ARB)
        __glGetCurrentMatrix(gc, fv);
      else
        __glGetTransposeCurrentMatrix(gc, fv);
      return {kGLValueFloat, 16};
    case kGLQueryCurrentMatrixDepth:
      iv[0] = __glGetCurrentMatrixStackDepth(gc);
      return ints;
    case kGLQueryCurrentProgram:
      // With no current program the answer is 0, the name GL reserves for none.
      iv[0] = st.shading.currentProgram ? static_cast<int32_t>(st.shading.currentProgram->header.name) : 0;
      return ints;
    case kGLQueryCurrentTexCoords:
      unitCoords(st.current.texCoords, activeUnit(gc), fv);
      return {kGLValueFloat, 4};
    case kGLQueryRasterTexCoords:
      unitCoords(st.raster.texCoords, activeUnit(gc), fv);
      return {kGLValueFloat, 4};
    case kGLQueryDoubleBuffer:
      // Only one byte is written, so the kind must be boolean. Reading it back as an int would
      // take in three bytes that were never set.
      s.b()[0] = gc->config.doubleBufferMode != 0;
      return {kGLValueBoolean, 1};
    case kGLQueryDrawBuffer: {
      // GL_DRAW_BUFFER is another name for entry 0, and GL_DRAW_BUFFER3 gives 3. The subtraction
      // is unsigned, so a name below GL_DRAW_BUFFER0 would wrap to a huge index and fail the range
      // test that follows.
      const uint32_t i = pname == GL_DRAW_BUFFER ? 0 : pname - GL_DRAW_BUFFER0;
      // Both bounds are needed: the context's limit decides what is valid to report, and 8 bounds
      // the index into the arrays. With a limit of 4, GL_DRAW_BUFFER5 answers GL_NONE without an
      // error.
      if (i >= static_cast<uint32_t>(gc->limits.maxDrawBuffers) || i >= 8)
        iv[0] = GL_NONE;
      else
        iv[0] = static_cast<int32_t>(drawsToObject(gc) ? gc->drawFramebuffer->drawBuffers[i]
                                                       : st.colorBuffer.drawBuffers[i]);
      return ints;
    }
    case kGLQueryReadBuffer:
      iv[0] = static_cast<int32_t>(readsFromObject(gc) ? gc->readFramebuffer->readBuffer
                                                       : st.colorBuffer.readBuffer);
      return ints;
    case kGLQueryElementArrayBinding: {
      const GLVertexArrayObject* vao = gc->vertexArrays.boundVertexArrayObject;
      // The element buffer binding belongs to the vertex array object while one is bound, and to
      // slot 1 of the context's own bindings otherwise. Reading the context slot alone would miss
      // the object's buffer.
      iv[0] = static_cast<int32_t>(vao ? vao->elementBufferName : gc->objects.bufferBindings[1].name);
      return ints;
    }
    case kGLQueryElementTypeATI:
      iv[0] = gc->vertexArrays.currentArrayState
                  ? static_cast<int32_t>(gc->vertexArrays.currentArrayState->elementATIType)
                  : 0;
      return ints;
    case kGLQueryFloatColorMode:
      // This case looks at whichever framebuffer is attached, including one named 0, rather than
      // asking drawsToObject. The comparison reduces the flag to 0 or 1.
      iv[0] = gc->drawFramebuffer ? gc->drawFramebuffer->floatColor != 0 : 0;
      return ints;
    case kGLQueryFramebufferBinding: {
      const GLFramebufferObject* fb =
          pname == GL_DRAW_FRAMEBUFFER_BINDING ? gc->drawFramebuffer : gc->readFramebuffer;
      iv[0] = fb ? static_cast<int32_t>(fb->name) : 0;
      return ints;
    }
    case kGLQueryIntegerColorMode:
      s.b()[0] = drawsToObject(gc) && gc->drawFramebuffer->integerColor;
      return {kGLValueBoolean, 1};
    case kGLQueryMap1GridDomain:
      fv[0] = gc->evaluators.grid1.u1;
      fv[1] = gc->evaluators.grid1.u2;
      return {kGLValueFloat, 2};
    case kGLQueryMap2GridDomain: {
      const GLEvalGrid2& g = gc->evaluators.grid2;
      // GL's order for the two-dimensional grid: both u limits first, then both v limits.
      fv[0] = g.u1, fv[1] = g.u2, fv[2] = g.v1, fv[3] = g.v2;
      return {kGLValueFloat, 4};
    }
    case kGLQueryMap2GridSegments:
      iv[0] = gc->evaluators.grid2.nu;
      iv[1] = gc->evaluators.grid2.nv;
      return {kGLValueInt, 2};
    case kGLQueryMaxLodBias:
      fv[0] = static_cast<float>(gc->limits.maxTextureLodBias);
      return {kGLValueFloat, 1};
    case kGLQueryMaxRenderbufferSize:
      // A size both dimensions take.
      iv[0] = std::min(gc->limits.maxRenderbufferWidth, gc->limits.maxRenderbufferHeight);
      return ints;
    case kGLQueryMaxViewportDims:
      iv[0] = gc->limits.maxViewportWidth;
      iv[1] = gc->limits.maxViewportHeight;
      return {kGLValueInt, 2};
    case kGLQueryPolygonMode:
      // Front comes before back, and both are reported even when they are equal, so the caller's
      // array needs room for two values.
      iv[0] = static_cast<int32_t>(st.polygon.polygonModeFront);
      iv[1] = static_cast<int32_t>(st.polygon.polygonModeBack);
      return {kGLValueInt, 2};
    case kGLQueryRasterPosition: {
      std::memcpy(fv, st.raster.position, 4 * sizeof(float));
      const GLDrawable* d = gc->drawDrawable;
      // For a window the stored y is turned over against the drawable's height: with a height of
      // 600, a stored 100 answers 500. Framebuffer objects and drawables without windowFlag answer
      // y as stored.
      if (!drawsToObject(gc) && d && d->windowFlag) fv[1] = static_cast<float>(d->height) - fv[1];
      return {kGLValueFloat, 4};
    }
    case kGLQuerySamplerBinding: {
      const uint32_t u = activeUnit(gc);
      // A unit beyond the binding slots has no sampler and answers 0. The texture binding cases
      // below fall back to unit 0 instead.
      const GLSamplerObject* smp = u < kGLTextureUnits ? gc->textures.bindings[u].sampler : nullptr;
      iv[0] = smp ? static_cast<int32_t>(smp->name) : 0;
      return ints;
    }
    case kGLQuerySamples: {
      // Attachment sample counts are not kept on this side yet: an object
      // answers none.
      const int32_t samples = drawsToObject(gc) ? 0 : gc->config.samples;
      const int32_t buffers = drawsToObject(gc) ? 0 : gc->config.sampleBuffers;
      iv[0] = pname == GL_SAMPLES ? samples : buffers;
      return ints;
    }
    case kGLQuerySrgbCapable:
      iv[0] = drawsToObject(gc) ? 0 : gc->config.sRGBCapable;
      return ints;
    case kGLQueryStackDepth:
    case kGLQueryStackMatrix: {
      // Has to start at false, because stackOf raises the flag but never lowers it.
      bool refused = false;
      GLMatrixStack* stack = stackOf(gc, pname, &refused);
      // Must come before any use of stack, which is null when the lookup was refused.
      if (refused) {
        __glSetError(GL_INVALID_OPERATION);
        return {kGLValueInt, -1};
      }
      if (row.index == kGLQueryStackDepth) {
        // top points at the record in use, not past it, hence the added one: top equal to records
        // is a depth of 1. A stack whose top is null answers 0.
        iv[0] = stack->top ? static_cast<int32_t>(stack->top - stack->records) + 1 : 0;
        return ints;
      }
      // If the stack has no top record these zeros are the answer, so the caller gets a zero
      // matrix and not an identity. Clearing also keeps uninitialised scratch out of the
      // conversion.
      std::memset(fv, 0, 16 * sizeof(float));
      if (stack->top) {
        if (transposed(pname))
          __glTransposeMatrix(fv, stack->top->matrix.m);
        else
          std::memcpy(fv, stack->top->matrix.m, 16 * sizeof(float));
      }
      return {kGLValueFloat, 16};
    }
    case kGLQueryStencilFace: {
      // The comparison yields the index: 1 for the back face when GL_BACK is active, otherwise 0.
      // The effective faces are a copy, current here because getParameterIn refreshes them for the
      // names that readsStencilFaces covers; a new stencil name read from them must be covered
      // there too.
      const GLStencilFace& f = st.stencil.stencilEffective[st.stencil.activeStencilFace == GL_BACK];
      switch (pname) {
        case GL_STENCIL_FUNC: iv[0] = static_cast<int32_t>(f.func); break;
        case GL_STENCIL_VALUE_MASK: iv[0] = static_cast<int32_t>(f.valueMask); break;
        case GL_STENCIL_FAIL: iv[0] = static_cast<int32_t>(f.failOp); break;
        case GL_STENCIL_PASS_DEPTH_FAIL: iv[0] = static_cast<int32_t>(f.depthFailOp); break;
        case GL_STENCIL_PASS_DEPTH_PASS: iv[0] = static_cast<int32_t>(f.depthPassOp); break;
        default: iv[0] = f.ref; break;
      }
      return ints;
    }
    case kGLQueryTextureBinding: {
      // The name the active unit records for the target.
      uint32_t target;
      switch (pname) {
        case GL_TEXTURE_BINDING_1D: target = kGLTexture1D; break;
        case GL_TEXTURE_BINDING_3D: target = kGLTexture3D; break;
        case GL_TEXTURE_BINDING_RECTANGLE: target = kGLTextureRectangle; break;
        case GL_TEXTURE_BINDING_CUBE_MAP: target = kGLTextureCubeMap; break;
        case GL_TEXTURE_BINDING_1D_ARRAY: target = kGLTexture1DArray; break;
        case GL_TEXTURE_BINDING_2D_ARRAY: target = kGLTexture2DArray; break;
        case GL_TEXTURE_BINDING_BUFFER: target = kGLTextureBuffer; break;
        case GL_TEXTURE_BINDING_2D_MULTISAMPLE: target = kGLTexture2DMultisample; break;
        case GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY: target = kGLTexture2DMultisampleArray; break;
        default: target = kGLTexture2D; break;
      }
      // An active unit past the last texture unit is answered from unit 0, which keeps the index
      // within the units array.
      const uint32_t unit = gc->activeTextureUnit < uint32_t(kGLMaxTextureUnits) ? gc->activeTextureUnit : 0;
      iv[0] = static_cast<int32_t>(gc->textures.units[unit].target[target].boundName);
      return ints;
    }
    case kGLQueryTextureBufferData: {
      // The buffer texture of the active unit: its buffer, or its format.
      const uint32_t unit = gc->activeTextureUnit < uint32_t(kGLMaxTextureUnits) ? gc->activeTextureUnit : 0;
      const GLTextureObject* t = gc->textures.bindings[unit].textures[kGLTextureBuffer];
      // Any link of the chain may be null: no texture bound, no buffer attached or no image
      // allocated each answer 0 without an error.
      if (pname == GL_TEXTURE_BUFFER_DATA_STORE_BINDING)
        iv[0] = t && t->bufferObject ? static_cast<int32_t>(t->bufferObject->name) : 0;
      else
        iv[0] = t && t->images && t->images[0] ? static_cast<int32_t>(t->images[0][0].requestedFormat) : 0;
      return ints;
    }
    case kGLQueryUniformVectors: {
      const int32_t v = pname == GL_MAX_VERTEX_UNIFORM_VECTORS ? gc->limits.maxVertexUniformComponents
                        : pname == GL_MAX_FRAGMENT_UNIFORM_VECTORS
                            ? gc->limits.maxFragmentUniformComponents
                            : gc->limits.maxVaryingFloats;
      // Limits are kept in single components, while these names count four-component vectors: 1024
      // components answer 256. The division drops a remainder, so 1026 also answers 256.
      iv[0] = static_cast<int32_t>(static_cast<uint32_t>(v) / 4u);
      return ints;
    }
    default:
      // An index without a case answers no values: no error is recorded and the count is 0, so no
      // scratch byte is offered for conversion.
      return {kGLValueInt, 0};
  }
}

// For constant rows index is the offset of the first value, and count entries are read from there
// on. The table holds doubles whatever the row's kind, and a double represents any 32-bit integer
// exactly.
void constants(const GLQueryRow& row, Scratch& s) {
  const double* v = &__glQueryConstants[row.index];
  for (uint32_t k = 0; k < row.count; ++k) {
    switch (row.kind) {
      case kGLValueFloat:
      case kGLValueNormalized: s.f()[k] = static_cast<float>(v[k]); break;
      case kGLValueBoolean: s.b()[k] = v[k] != 0.0; break;
      case kGLValueInt64: s.l()[k] = static_cast<int64_t>(v[k]); break;
      // The step through 64 bits matters for unsigned constants. Converting 4294967295.0 directly
      // to int32_t is undefined, as it does not fit; by way of int64_t it becomes -1, the same 32
      // bits.
      default: s.i()[k] = static_cast<int32_t>(static_cast<int64_t>(v[k])); break;
    }
  }
}

// Whether values held in kind answer a getter of resultKind unchanged: the
// generic conversion copies them as they are.
constexpr bool sameRepresentation(uint32_t kind, uint32_t resultKind) {
  switch (resultKind) {
    case kGLValueInt: return kind == kGLValueInt;
    case kGLValueInt64: return kind == kGLValueInt64;
    // Normalized values are plain floats in memory, so a float getter can copy them. They do not
    // match in the integer case above, because there GL rescales them.
    case kGLValueResultFloat: return kind == kGLValueFloat || kind == kGLValueNormalized;
    // Boolean and double getters end up here, so they go through the conversion even when the row
    // itself is held as boolean.
    default: return false;
  }
}

// The values of a row gathered into scratch space and converted to the
// getter's kind: out of line, so the straight copy of a member that the
// query flow below makes keeps a small frame.
[[gnu::noinline]] int32_t gatherAndConvert(GLContext* gc, const GLQueryRow& row, uint32_t pname,
                                           void* out, uint32_t resultKind) {
  Scratch s;
  // The row's own kind and count stand for the capability, field and constant sources; only a
  // computed row replaces them.
  Gathered g{row.kind, row.count};
  switch (row.source) {
    case kGLQueryFromCapability:
      if (!__glCapabilityAnsweredByApi(gc, pname)) {
        // The name has a row but is no capability of this context's API, so it is reported just
        // like an unknown name.
        __glSetErrorOn(gc, GL_INVALID_ENUM);
        return -1;
      }
      // One byte is stored, so a capability row's kind in the table must be boolean for the
      // conversion to read it correctly.
      s.b()[0] = __glim_IsEnabled(pname) != GL_FALSE;
      break;
    case kGLQueryFromField:
      __glQueryReadField(gc, row.index, s.bytes);
      break;
    case kGLQueryConstant:
    case kGLQueryInitialOnly:
      constants(row, s);
      break;
    default:
      // The clamp decision is made once here and handed to every computed row; only the colour
      // rows and the alpha reference use it.
      g = computed(gc, row, s, __glGetClampReadColor(gc));
      break;
  }
  // Must precede the conversion, where the count is cast to unsigned: -1 would become 4294967295
  // values.
  if (g.count < 0) return -1;
  __glConvertStateValues(s.bytes, g.kind, out, resultKind, static_cast<uint32_t>(g.count));
  return g.count;
}

// Query flow: Begin/End test, pending work, then the row. Returns the count
// written to out, -1 when nothing was written.
// The names answered from the effective stencil faces, which the query
// brings up to date first (the delta update keeps its own copy in step).
constexpr bool readsStencilFaces(uint32_t pname) {
  // The ranges rest on the GL values of these names lying next to each other. Another name that
  // fell inside a range would merely cause an extra refresh, whereas a stencil name left out could
  // be answered from old faces.
  return (pname >= GL_STENCIL_FUNC && pname <= GL_STENCIL_WRITEMASK) ||
         (pname >= GL_STENCIL_BACK_FUNC && pname <= GL_STENCIL_BACK_PASS_DEPTH_PASS) ||
         (pname >= GL_STENCIL_BACK_REF && pname <= GL_STENCIL_BACK_WRITEMASK);
}

// getParameterIn runs it for a caller that holds the context and has made
// the Begin/End test.
int32_t getParameterIn(GLContext* gc, uint32_t pname, void* out, uint32_t resultKind) {
  // All pending work is settled before the row is looked up, because a field row copies context
  // memory directly. Reading first would return values from before the held geometry or the
  // deferred updates.
  __glFlushHeldGeometry(gc);
  if (gc->state.deferredFlags) __glApplyDeferredCurrent(gc);
  if (readsStencilFaces(pname)) __glRefreshStencilState(gc);

  const GLQueryRow* row = __glFindQueryRow(pname);
  if (!row) {
    // An unknown name records the error and leaves out untouched.
    __glSetErrorOn(gc, GL_INVALID_ENUM);
    return -1;
  }
  // A member asked for in the kind it is held in is copied straight out.
  if (row->source == kGLQueryFromField && out && sameRepresentation(row->kind, resultKind)) {
    __glQueryReadField(gc, row->index, out);
    // The table's count is returned although the reader did the copying. __glimES1_GetFixedv
    // depends on it to know how many floats to convert.
    return row->count;
  }
  return gatherAndConvert(gc, *row, pname, out, resultKind);
}

// A typed getter's query, whose count no caller reads: the usual one (no
// geometry held, nothing deferred, a member asked for in the kind it is held
// in) goes straight to the member's copy; any other runs the whole flow.
[[gnu::noinline]] void getTypedFully(GLContext* gc, uint32_t pname, void* out,
                                     uint32_t resultKind) {
  getParameterIn(gc, pname, out, resultKind);
}

[[gnu::always_inline]] inline void getTyped(GLContext* gc, uint32_t pname, void* out,
                                            uint32_t resultKind) {
  // The Begin/End refusal has already run in the caller, so a state other than outside here is one
  // that getParameterIn's flush has to settle first. Stencil names leave the short path as well,
  // since their faces need the refresh.
  if (gc->beginEndState != kGLOutsideBeginEnd || gc->state.deferredFlags ||
      readsStencilFaces(pname)) [[unlikely]]
    return getTypedFully(gc, pname, out, resultKind);
  const GLQueryRow* row = __glFindQueryRow(pname);
  if (row && row->source == kGLQueryFromField && out && sameRepresentation(row->kind, resultKind))
    return __glQueryReadField(gc, row->index, out);
  // Unknown names, computed rows and changes of kind end here. The row is looked up a second time
  // in the full flow, which also records any error.
  return getTypedFully(gc, pname, out, resultKind);
}

// The entry for getters without a legacy list. With no current context it returns -1 silently, as
// there is no context to record an error on.
int32_t getParameter(uint32_t pname, void* out, uint32_t resultKind) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return -1;
  return getParameterIn(gc, pname, out, resultKind);
}

// Whether pname is one of Names: a chain of comparisons with constants,
// which the compiler turns into a few range and bit tests.
template <const auto& Names, size_t... K>
constexpr bool listedIn(uint32_t pname, std::index_sequence<K...>) {
  return ((pname == Names[K]) || ...);
}

// The legacy names of each typed getter, refused by the compatibility test.
template <const auto& Names>
bool legacyRefused(GLContext* gc, uint32_t pname) {
  if (gc->apiKind != kGLApiDesktop) return false;
  // The list is tested first, so the compatibility test is made only for names on this getter's
  // own list.
  if (!listedIn<Names>(pname, std::make_index_sequence<std::size(Names)>()) ||
      !__glLegacyNameRefused(gc))
    return false;
  // The name is known but not allowed, so the error is GL_INVALID_VALUE; GL_INVALID_ENUM is kept
  // for names that are unknown to the API.
  __glSetError(GL_INVALID_VALUE);
  return true;
}

// Each list applies only to the getters instantiated with it. GL_EDGE_FLAG is tested when asked
// for as a boolean; the integer and float getters do not find it in their lists and answer it as
// usual.
constexpr uint32_t kLegacyBoolean[] = {GL_CURRENT_RASTER_POSITION_VALID, GL_EDGE_FLAG};
constexpr uint32_t kLegacyInteger[] = {GL_CURRENT_RASTER_INDEX, GL_RED_BITS,   GL_GREEN_BITS,
                                       GL_BLUE_BITS,            GL_ALPHA_BITS, GL_DEPTH_BITS,
                                       GL_STENCIL_BITS,         GL_MAX_TEXTURE_UNITS};
constexpr uint32_t kLegacyFloat[] = {
    GL_CURRENT_COLOR,         GL_CURRENT_NORMAL,           GL_CURRENT_TEXTURE_COORDS,
    GL_CURRENT_RASTER_COLOR,  GL_CURRENT_RASTER_TEXTURE_COORDS, GL_CURRENT_RASTER_POSITION,
    GL_CURRENT_RASTER_DISTANCE, GL_CURRENT_FOG_COORD,      GL_CURRENT_SECONDARY_COLOR,
    GL_CURRENT_RASTER_SECONDARY_COLOR};

// A legacy name asked of a desktop context: refused by the compatibility
// test, else answered.
template <const auto& Legacy>
[[gnu::noinline]] void getLegacyName(GLContext* gc, uint32_t pname, void* out, uint32_t kind) {
  // A refused name ends the query here with the error recorded and nothing written to out.
  if (legacyRefused<Legacy>(gc, pname)) return;
  getParameterIn(gc, pname, out, kind);
}

// A typed getter: the context, the Begin/End test, the legacy names (out of
// line), then the query.
template <const auto& Legacy>
[[gnu::always_inline]] inline void getTypedParameterIn(GLContext* gc, uint32_t pname, void* out,
                                                       uint32_t kind) {
  // Comes before the legacy test, so a call between Begin and End records that error alone and
  // never reaches the name's own checks.
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (gc->apiKind == kGLApiDesktop &&
      listedIn<Legacy>(pname, std::make_index_sequence<std::size(Legacy)>())) [[unlikely]]
    return getLegacyName<Legacy>(gc, pname, out, kind);
  getTyped(gc, pname, out, kind);
}

template <const auto& Legacy>
[[gnu::always_inline]] inline void getTypedParameter(uint32_t pname, void* out, uint32_t kind) {
  // Without a current context the call does nothing: params keeps its contents and no error is
  // recorded.
  if (GLContext* gc = __glCurrentContext()) getTypedParameterIn<Legacy>(gc, pname, out, kind);
}

// kGLValueResultFloat names what the getter wants, not how a value is held. sameRepresentation
// accepts both float and normalized rows for it, so either can be copied directly.
void getFloats(uint32_t pname, float* params) {
  getTypedParameter<kLegacyFloat>(pname, params, kGLValueResultFloat);
}

// The state names of desktop GL that no GL ES defines (nor an extension the
// ES tables advertise): colour index, display lists, accumulation,
// evaluators, feedback and selection, pixel maps and transfer, the imaging
// subset, attribute stacks, raster positions and the desktop-only features.
constexpr uint32_t kDesktopOnlyNames[] = {
    GL_CURRENT_INDEX, GL_CURRENT_RASTER_COLOR, GL_CURRENT_RASTER_INDEX,
    GL_CURRENT_RASTER_TEXTURE_COORDS, GL_CURRENT_RASTER_POSITION,
    GL_CURRENT_RASTER_POSITION_VALID, GL_CURRENT_RASTER_DISTANCE, GL_LINE_STIPPLE_PATTERN,
    GL_LINE_STIPPLE_REPEAT, GL_LIST_MODE, GL_MAX_LIST_NESTING, GL_LIST_BASE, GL_LIST_INDEX,
    GL_POLYGON_MODE, GL_EDGE_FLAG, GL_LIGHT_MODEL_LOCAL_VIEWER, GL_COLOR_MATERIAL_FACE,
    GL_COLOR_MATERIAL_PARAMETER, GL_FOG_INDEX, GL_ACCUM_CLEAR_VALUE, GL_ATTRIB_STACK_DEPTH,
    GL_CLIENT_ATTRIB_STACK_DEPTH, GL_AUX_BUFFERS, GL_INDEX_CLEAR_VALUE, GL_INDEX_WRITEMASK,
    GL_INDEX_MODE, GL_RGBA_MODE, GL_DOUBLEBUFFER, GL_STEREO, GL_RENDER_MODE,
    GL_POLYGON_SMOOTH_HINT, GL_PIXEL_MAP_I_TO_I_SIZE, GL_PIXEL_MAP_S_TO_S_SIZE,
    GL_PIXEL_MAP_I_TO_R_SIZE, GL_PIXEL_MAP_I_TO_G_SIZE, GL_PIXEL_MAP_I_TO_B_SIZE,
    GL_PIXEL_MAP_I_TO_A_SIZE, GL_PIXEL_MAP_R_TO_R_SIZE, GL_PIXEL_MAP_G_TO_G_SIZE,
    GL_PIXEL_MAP_B_TO_B_SIZE, GL_PIXEL_MAP_A_TO_A_SIZE, GL_UNPACK_SWAP_BYTES,
    GL_UNPACK_LSB_FIRST, GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST, GL_MAP_COLOR, GL_MAP_STENCIL,
    GL_INDEX_SHIFT, GL_INDEX_OFFSET, GL_RED_SCALE, GL_RED_BIAS, GL_ZOOM_X, GL_ZOOM_Y,
    GL_GREEN_SCALE, GL_GREEN_BIAS, GL_BLUE_SCALE, GL_BLUE_BIAS, GL_ALPHA_SCALE, GL_ALPHA_BIAS,
    GL_DEPTH_SCALE, GL_DEPTH_BIAS, GL_MAX_EVAL_ORDER, GL_MAX_PIXEL_MAP_TABLE,
    GL_MAX_ATTRIB_STACK_DEPTH, GL_MAX_NAME_STACK_DEPTH, GL_MAX_CLIENT_ATTRIB_STACK_DEPTH,
    GL_INDEX_BITS, GL_ACCUM_RED_BITS, GL_ACCUM_GREEN_BITS, GL_ACCUM_BLUE_BITS,
    GL_ACCUM_ALPHA_BITS, GL_NAME_STACK_DEPTH, GL_MAP1_GRID_DOMAIN, GL_MAP1_GRID_SEGMENTS,
    GL_MAP2_GRID_DOMAIN, GL_MAP2_GRID_SEGMENTS, GL_FEEDBACK_BUFFER_SIZE,
    GL_FEEDBACK_BUFFER_TYPE, GL_SELECTION_BUFFER_SIZE, GL_POST_CONVOLUTION_RED_SCALE,
    GL_POST_CONVOLUTION_GREEN_SCALE, GL_POST_CONVOLUTION_BLUE_SCALE,
    GL_POST_CONVOLUTION_ALPHA_SCALE, GL_POST_CONVOLUTION_RED_BIAS,
    GL_POST_CONVOLUTION_GREEN_BIAS, GL_POST_CONVOLUTION_BLUE_BIAS,
    GL_POST_CONVOLUTION_ALPHA_BIAS, GL_TEXTURE_BINDING_1D, GL_PACK_SKIP_IMAGES,
    GL_PACK_IMAGE_HEIGHT, GL_INDEX_ARRAY_TYPE, GL_INDEX_ARRAY_STRIDE, GL_EDGE_FLAG_ARRAY_STRIDE,
    GL_COLOR_MATRIX, GL_COLOR_MATRIX_STACK_DEPTH, GL_MAX_COLOR_MATRIX_STACK_DEPTH,
    GL_POST_COLOR_MATRIX_RED_SCALE, GL_POST_COLOR_MATRIX_GREEN_SCALE,
    GL_POST_COLOR_MATRIX_BLUE_SCALE, GL_POST_COLOR_MATRIX_ALPHA_SCALE,
    GL_POST_COLOR_MATRIX_RED_BIAS, GL_POST_COLOR_MATRIX_GREEN_BIAS,
    GL_POST_COLOR_MATRIX_BLUE_BIAS, GL_POST_COLOR_MATRIX_ALPHA_BIAS,
    GL_LIGHT_MODEL_COLOR_CONTROL, GL_CONTEXT_FLAGS, GL_FOG_COORD_SRC, GL_CURRENT_FOG_COORD,
    GL_FOG_COORD_ARRAY_TYPE, GL_FOG_COORD_ARRAY_STRIDE, GL_CURRENT_SECONDARY_COLOR,
    GL_SECONDARY_COLOR_ARRAY_SIZE, GL_SECONDARY_COLOR_ARRAY_TYPE,
    GL_SECONDARY_COLOR_ARRAY_STRIDE, GL_CURRENT_RASTER_SECONDARY_COLOR,
    GL_TRANSPOSE_MODELVIEW_MATRIX, GL_TRANSPOSE_PROJECTION_MATRIX, GL_TRANSPOSE_TEXTURE_MATRIX,
    GL_TEXTURE_COMPRESSION_HINT, GL_TEXTURE_BINDING_RECTANGLE, GL_MAX_RECTANGLE_TEXTURE_SIZE,
    GL_PRIMITIVE_RESTART_INDEX_NV, GL_MAX_PROGRAM_MATRIX_STACK_DEPTH_ARB,
    GL_MAX_PROGRAM_MATRICES_ARB, GL_CURRENT_MATRIX_STACK_DEPTH_ARB, GL_CURRENT_MATRIX_ARB,
    GL_PROGRAM_ERROR_POSITION_ARB, GL_ELEMENT_ARRAY_TYPE_ATI, GL_RGBA_FLOAT_MODE_ARB,
    GL_MAX_TEXTURE_COORDS, GL_DEPTH_BOUNDS_EXT, GL_INDEX_ARRAY_BUFFER_BINDING,
    GL_EDGE_FLAG_ARRAY_BUFFER_BINDING, GL_SECONDARY_COLOR_ARRAY_BUFFER_BINDING,
    GL_FOG_COORD_ARRAY_BUFFER_BINDING, GL_TRANSPOSE_CURRENT_MATRIX_ARB, GL_CLAMP_VERTEX_COLOR,
    GL_CLAMP_FRAGMENT_COLOR, GL_CLAMP_READ_COLOR, GL_NUM_FRAGMENT_REGISTERS_ATI,
    GL_NUM_FRAGMENT_CONSTANTS_ATI, GL_NUM_PASSES_ATI, GL_NUM_INSTRUCTIONS_PER_PASS_ATI,
    GL_NUM_INSTRUCTIONS_TOTAL_ATI, GL_NUM_INPUT_INTERPOLATOR_COMPONENTS_ATI,
    GL_NUM_LOOPBACK_COMPONENTS_ATI, GL_COLOR_ALPHA_PAIRING_ATI, GL_MAX_GEOMETRY_UNIFORM_BLOCKS,
    GL_MAX_COMBINED_GEOMETRY_UNIFORM_COMPONENTS, GL_TEXTURE_BINDING_1D_ARRAY,
    GL_MAX_GEOMETRY_TEXTURE_IMAGE_UNITS, GL_TEXTURE_BUFFER_FORMAT_ARB,
    GL_RGBA_SIGNED_COMPONENTS_EXT, GL_POINT_SPRITE_COORD_ORIGIN, GL_RGBA_INTEGER_MODE_EXT,
    GL_FRAMEBUFFER_SRGB_CAPABLE_EXT, GL_MAX_GEOMETRY_VARYING_COMPONENTS_ARB,
    GL_MAX_VERTEX_VARYING_COMPONENTS_ARB, GL_MAX_GEOMETRY_UNIFORM_COMPONENTS,
    GL_MAX_GEOMETRY_OUTPUT_VERTICES, GL_MAX_GEOMETRY_TOTAL_OUTPUT_COMPONENTS,
    GL_MAX_VERTEX_BINDABLE_UNIFORMS_EXT, GL_MAX_FRAGMENT_BINDABLE_UNIFORMS_EXT,
    GL_MAX_GEOMETRY_BINDABLE_UNIFORMS_EXT, GL_MAX_BINDABLE_UNIFORM_SIZE_EXT,
    GL_UNIFORM_BUFFER_BINDING_EXT, GL_QUADS_FOLLOW_PROVOKING_VERTEX_CONVENTION,
    GL_PROVOKING_VERTEX, GL_PRIMITIVE_RESTART_INDEX, GL_MAX_GEOMETRY_INPUT_COMPONENTS,
    GL_MAX_GEOMETRY_OUTPUT_COMPONENTS, GL_CONTEXT_PROFILE_MASK};

// The fixed-function state of GL ES 1, which GL ES 2 and 3 do not define.
constexpr uint32_t kES1OnlyNames[] = {
    GL_CURRENT_COLOR, GL_CURRENT_NORMAL, GL_CURRENT_TEXTURE_COORDS, GL_POINT_SIZE,
    GL_POINT_SIZE_RANGE, GL_LINE_WIDTH_RANGE, GL_LIGHT_MODEL_TWO_SIDE, GL_LIGHT_MODEL_AMBIENT,
    GL_SHADE_MODEL, GL_FOG_DENSITY, GL_FOG_START, GL_FOG_END, GL_FOG_MODE, GL_FOG_COLOR,
    GL_MATRIX_MODE, GL_MODELVIEW_STACK_DEPTH, GL_PROJECTION_STACK_DEPTH, GL_TEXTURE_STACK_DEPTH,
    GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX, GL_TEXTURE_MATRIX, GL_ALPHA_TEST_FUNC,
    GL_ALPHA_TEST_REF, GL_BLEND_DST, GL_BLEND_SRC, GL_LOGIC_OP_MODE,
    GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT, GL_LINE_SMOOTH_HINT, GL_FOG_HINT,
    GL_MAX_LIGHTS, GL_MAX_CLIP_PLANES, GL_MAX_MODELVIEW_STACK_DEPTH,
    GL_MAX_PROJECTION_STACK_DEPTH, GL_MAX_TEXTURE_STACK_DEPTH, GL_VERTEX_ARRAY_SIZE,
    GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_STRIDE, GL_NORMAL_ARRAY_TYPE, GL_NORMAL_ARRAY_STRIDE,
    GL_COLOR_ARRAY_SIZE, GL_COLOR_ARRAY_TYPE, GL_COLOR_ARRAY_STRIDE,
    GL_TEXTURE_COORD_ARRAY_SIZE, GL_TEXTURE_COORD_ARRAY_TYPE, GL_TEXTURE_COORD_ARRAY_STRIDE,
    GL_POINT_SIZE_MIN, GL_POINT_SIZE_MAX, GL_POINT_FADE_THRESHOLD_SIZE,
    GL_POINT_DISTANCE_ATTENUATION, GL_CLIENT_ACTIVE_TEXTURE, GL_MAX_TEXTURE_UNITS,
    GL_VERTEX_ARRAY_BUFFER_BINDING, GL_NORMAL_ARRAY_BUFFER_BINDING,
    GL_COLOR_ARRAY_BUFFER_BINDING, GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING};

// The programmable-pipeline state of GL ES 2 and 3, which GL ES 1 does not
// define: shaders, separate blending and stencil, draw buffers, and what
// GL ES 3 adds.
constexpr uint32_t kES2OnlyNames[] = {
    GL_READ_BUFFER, GL_BLEND_COLOR, GL_BLEND_EQUATION, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS,
    GL_PACK_SKIP_PIXELS, GL_UNPACK_SKIP_IMAGES,
    GL_UNPACK_IMAGE_HEIGHT, GL_TEXTURE_BINDING_3D, GL_MAX_3D_TEXTURE_SIZE, GL_BLEND_DST_RGB,
    GL_BLEND_SRC_RGB, GL_BLEND_DST_ALPHA, GL_BLEND_SRC_ALPHA, GL_MAX_ELEMENTS_VERTICES,
    GL_MAX_ELEMENTS_INDICES, GL_MAJOR_VERSION, GL_MINOR_VERSION, GL_VERTEX_ARRAY_BINDING,
    GL_STENCIL_BACK_FUNC, GL_STENCIL_BACK_FAIL, GL_STENCIL_BACK_PASS_DEPTH_FAIL,
    GL_STENCIL_BACK_PASS_DEPTH_PASS, GL_MAX_DRAW_BUFFERS, GL_DRAW_BUFFER0, GL_DRAW_BUFFER1,
    GL_DRAW_BUFFER2, GL_DRAW_BUFFER3, GL_DRAW_BUFFER4, GL_DRAW_BUFFER5, GL_DRAW_BUFFER6,
    GL_DRAW_BUFFER7, GL_DRAW_BUFFER8, GL_DRAW_BUFFER9, GL_DRAW_BUFFER10, GL_DRAW_BUFFER11,
    GL_DRAW_BUFFER12, GL_DRAW_BUFFER13, GL_DRAW_BUFFER14, GL_DRAW_BUFFER15,
    GL_BLEND_EQUATION_ALPHA, GL_MAX_VERTEX_ATTRIBS, GL_MAX_TEXTURE_IMAGE_UNITS,
    GL_PIXEL_PACK_BUFFER_BINDING, GL_PIXEL_UNPACK_BUFFER_BINDING, GL_MAX_ARRAY_TEXTURE_LAYERS,
    GL_MIN_PROGRAM_TEXEL_OFFSET, GL_MAX_PROGRAM_TEXEL_OFFSET, GL_SAMPLER_BINDING,
    GL_MAX_VERTEX_UNIFORM_BLOCKS, GL_MAX_FRAGMENT_UNIFORM_BLOCKS, GL_MAX_COMBINED_UNIFORM_BLOCKS,
    GL_MAX_UNIFORM_BUFFER_BINDINGS, GL_MAX_UNIFORM_BLOCK_SIZE,
    GL_MAX_COMBINED_VERTEX_UNIFORM_COMPONENTS, GL_MAX_COMBINED_FRAGMENT_UNIFORM_COMPONENTS,
    GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, GL_MAX_FRAGMENT_UNIFORM_COMPONENTS,
    GL_MAX_VERTEX_UNIFORM_COMPONENTS, GL_MAX_VARYING_FLOATS, GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS,
    GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, GL_FRAGMENT_SHADER_DERIVATIVE_HINT, GL_CURRENT_PROGRAM,
    GL_TEXTURE_BINDING_2D_ARRAY, GL_TEXTURE_BUFFER, GL_MAX_TEXTURE_BUFFER_SIZE,
    GL_TEXTURE_BINDING_BUFFER, GL_TEXTURE_BUFFER_DATA_STORE_BINDING,
    GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_COMPONENTS,
    GL_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS, GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS,
    GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, GL_STENCIL_BACK_REF, GL_STENCIL_BACK_VALUE_MASK,
    GL_STENCIL_BACK_WRITEMASK, GL_MAX_ELEMENT_INDEX, GL_SHADER_BINARY_FORMATS,
    GL_NUM_SHADER_BINARY_FORMATS, GL_SHADER_COMPILER, GL_MAX_VERTEX_UNIFORM_VECTORS,
    GL_MAX_VARYING_VECTORS, GL_MAX_FRAGMENT_UNIFORM_VECTORS, GL_MAX_SAMPLE_MASK_WORDS,
    GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, GL_TEXTURE_BINDING_2D_MULTISAMPLE,
    GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY, GL_MAX_COLOR_TEXTURE_SAMPLES,
    GL_MAX_DEPTH_TEXTURE_SAMPLES, GL_MAX_INTEGER_SAMPLES, GL_MAX_SERVER_WAIT_TIMEOUT,
    GL_MAX_VERTEX_OUTPUT_COMPONENTS, GL_MAX_FRAGMENT_INPUT_COMPONENTS};

// The length is deduced from the array, so the lists can grow without a count to maintain. The
// search is linear and a name found in no list costs a full pass.
template <size_t N>
constexpr bool namedIn(const uint32_t (&names)[N], uint32_t pname) {
  for (uint32_t n : names)
    if (n == pname) return true;
  return false;
}

// Whether the GL ES API of the context defines a state name that is no
// capability.
bool esDefines(const GLContext* gc, uint32_t pname) {
  // The desktop list is shared by both GL ES kinds and is consulted first. The other two lists
  // each describe one kind and are used to refuse the name on the opposite one.
  if (namedIn(kDesktopOnlyNames, pname)) return false;
  // GL_READ_BUFFER is refused on ES 1 and accepted on ES 2; GL_FOG_MODE is the reverse. A name in
  // none of the lists counts as defined, so a new table row that GL ES lacks has to be added to a
  // list or it will be answered there.
  return gc->apiKind == kGLApiES1 ? !namedIn(kES2OnlyNames, pname) : !namedIn(kES1OnlyNames, pname);
}

// A name of the state queries that the GL ES context's API does not define
// is an unknown name there: another API's capability (or a name answered as
// one), desktop GL's own state, and the state of the other GL ES.
bool refusedByApi(GLContext* gc, uint32_t pname) {
  if (gc->apiKind == kGLApiDesktop) return false;
  // The row may be null. An unlisted unknown name then passes this test as defined, and
  // getParameterIn records GL_INVALID_ENUM when it finds no row.
  const GLQueryRow* row = __glFindQueryRow(pname);
  const bool capability =
      __glFindCapability(pname) || (row && row->source == kGLQueryFromCapability);
  // Capabilities never consult the name lists: the enable module's own answer for the API decides.
  // This covers names known as capabilities as well as rows that merely take their value from one.
  const bool defined = capability ? __glCapabilityAnsweredByApi(gc, pname) : esDefines(gc, pname);
  if (defined) return false;
  __glSetErrorOn(gc, GL_INVALID_ENUM);
  return true;
}

// The typed getters of the GL ES contexts.
template <const auto& Legacy>
void getTypedParameterES(uint32_t pname, void* out, uint32_t kind) {
  GLContext* gc = __glCurrentContext();
  // refusedByApi has already recorded the error when it returns true, so the getter only has to
  // stop.
  if (!gc || refusedByApi(gc, pname)) return;
  getTypedParameterIn<Legacy>(gc, pname, out, kind);
}

}  // namespace

// ---- shared services ----

const GLQueryRow* __glFindQueryRow(uint32_t pname) {
  // The index is a compile-time constant built from kGLQueryNames. The position it finds is used
  // directly in __glQueryRows, so both tables must stay in the same order.
  static constexpr GLNameIndex<uint16_t> kIndex = GLNameIndexOf<uint16_t, kGLQueryNames>::kIndex;
  const int32_t i = kIndex.find(pname);
  // The pointer refers to the shared row table, so callers neither free it nor need to copy the
  // row. Null means the name is in no row.
  return i < 0 ? nullptr : &__glQueryRows[i];
}

// The count is dropped, so a caller learns neither how many values were written nor whether the
// query was refused. The buffer must have room for the whole answer to pname.
void __glGetParameter(uint32_t pname, void* out, uint32_t resultKind) {
  getParameter(pname, out, resultKind);
}

uint32_t __glGetClampReadColor(GLContext* gc) {
  const GLFramebufferObject* fb = drawsToObject(gc) ? gc->drawFramebuffer : nullptr;
  // Integer colour is never clamped, whatever the setting says, so this test comes before the
  // setting is read.
  if (fb && fb->integerColor) return 0;
  // The drawable configuration keeps no floating-point colour flag: window
  // buffers hold fixed-point colour.
  const uint8_t floatColor = fb ? fb->floatColor : 0;
  const uint32_t setting = gc->state.colorBuffer.clampFragmentColor;
  // Under GL_FIXED_ONLY the buffer decides: a floating-point framebuffer object gives 0 and
  // anything else, windows included, gives 1.
  if (setting == GL_FIXED_ONLY) return floatColor ? 0 : 1;
  // The remaining settings serve as the answer themselves; callers test only for non-zero.
  return setting;
}

void __glClampToUnit4(float v[4]) {
  // Each component is limited on its own: -0.25 becomes 0, 1.5 becomes 1 and 0.5 stays. A NaN
  // fails both comparisons and is left as it is.
  for (int k = 0; k < 4; ++k) v[k] = v[k] < 0.0f ? 0.0f : (v[k] > 1.0f ? 1.0f : v[k]);
}

void __glRefreshStencilState(GLContext* gc) {
  GLStencilState& st = gc->state.stencil;
  const GLEnableState& e = gc->state.enables;
  // The two-sided faces apply only while both the stencil test and its two-side switch are
  // enabled; otherwise the separately set faces are in effect.
  const GLStencilFace* src =
      (e.stencilTest && e.stencilTestTwoSide) ? st.stencilExtTwoSide : st.stencilSeparate;
  // Both faces are copied whichever is active, because the query indexes either one. The copy does
  // not follow later changes, so this must run after such a change and before stencilEffective is
  // read.
  st.stencilEffective[0] = src[0];
  st.stencilEffective[1] = src[1];
}

int32_t __glFloatToFixed(float v) {
  // Fixed point here has 16 fraction bits: 1.5 becomes 98304. In double precision the product of a
  // float and 65536 is exact, so the range tests below see the true value.
  const double x = static_cast<double>(v) * 65536.0;
  // A NaN compares false with both limits and would otherwise reach the final cast, which is
  // undefined for it.
  if (std::isnan(x)) return 0;
  // Values out of range saturate: 40000.0 scales to 2621440000 and answers 2147483647.
  if (x >= 2147483647.0) return 2147483647;
  // The lowest int is written as a difference because the literal 2147483648 does not fit in an
  // int.
  if (x <= -2147483648.0) return -2147483647 - 1;
  // The cast drops the fraction towards zero, so a scaled value of -0.65 gives 0 and not -1.
  return static_cast<int32_t>(x);
}

// ---- typed getters ----

void __glim_GetBooleanv(GLenum pname, GLboolean* params) {
  getTypedParameter<kLegacyBoolean>(pname, params, kGLValueBoolean);
}

void __glim_GetIntegerv(GLenum pname, GLint* params) {
  getTypedParameter<kLegacyInteger>(pname, params, kGLValueInt);
}

// Every API kind runs the one body, on the context the dispatcher fetched.
void __glexec_GetIntegerv(GLenum pname, GLint* params) {
  GLContext* gc = __glCurrentContext();
  // An apiKind beyond the ones up to kGLApiES2 is ignored without an error, just like a missing
  // context.
  if (!gc || gc->apiKind > kGLApiES2) return;
  getTypedParameterIn<kLegacyInteger>(gc, pname, params, kGLValueInt);
}

// The ES 1 and ES 2 entries share one body. The rules applied follow the apiKind of the current
// context, not the entry point that was called.
void __glimES1_GetBooleanv(GLenum pname, GLboolean* params) {
  getTypedParameterES<kLegacyBoolean>(pname, params, kGLValueBoolean);
}
void __glimES2_GetBooleanv(GLenum pname, GLboolean* params) {
  getTypedParameterES<kLegacyBoolean>(pname, params, kGLValueBoolean);
}
void __glimES1_GetIntegerv(GLenum pname, GLint* params) {
  getTypedParameterES<kLegacyInteger>(pname, params, kGLValueInt);
}
void __glimES2_GetIntegerv(GLenum pname, GLint* params) {
  getTypedParameterES<kLegacyInteger>(pname, params, kGLValueInt);
}

void __glim_GetFloatv(GLenum pname, GLfloat* params) { getFloats(pname, params); }
void __glimES1_GetFloatv(GLenum pname, GLfloat* params) {
  getTypedParameterES<kLegacyFloat>(pname, params, kGLValueResultFloat);
}
void __glimES2_GetFloatv(GLenum pname, GLfloat* params) {
  getTypedParameterES<kLegacyFloat>(pname, params, kGLValueResultFloat);
}

void __glim_GetInteger64v(GLenum pname, GLint64* params) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc)) return;
  // The 64-bit getters have no legacy list, so after the Begin/End test they go straight to the
  // query flow.
  getParameterIn(gc, pname, params, kGLValueInt64);
}
void __glimES2_GetInteger64v(GLenum pname, GLint64* params) {
  GLContext* gc = __glCurrentContext();
  // The order of the tests matters: each refusal records its own error and the chain stops at the
  // first. The context must be checked first, as the other two use it.
  if (!gc || __glRefuseInsideBeginEnd(gc) || refusedByApi(gc, pname)) return;
  getParameterIn(gc, pname, params, kGLValueInt64);
}

// No row is copied directly for a double getter, as sameRepresentation knows no match for it; the
// values pass through scratch and are converted.
void __glim_GetDoublev(GLenum pname, GLdouble* params) { getParameter(pname, params, kGLValueDouble); }

void __glimES1_GetFixedv(GLenum pname, GLfixed* params) {
  GLContext* gc = __glCurrentContext();
  if (!gc || __glRefuseInsideBeginEnd(gc) || refusedByApi(gc, pname)) return;
  // As large as the scratch array of the query flow, so any answer that fits there fits here as
  // well.
  float values[kScratchValues];
  const int32_t n = getParameterIn(gc, pname, values, kGLValueResultFloat);
  // A refused query returns -1, so the loop does not run and params stays untouched. Otherwise
  // each float is converted on its own: 0.5 is stored as 32768.
  for (int32_t k = 0; k < n; ++k) params[k] = __glFloatToFixed(values[k]);
}
