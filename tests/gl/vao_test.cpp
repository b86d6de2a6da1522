// Vertex array objects: creation on first bind, glIs/glGen/glDelete, the
// buffer references a named object holds and the deferred deletion of a
// buffer the application deleted while an object still used it.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include "../driver/context_test_support.h"
#include "api_gen/slot_numbers.h"
#include "gl_gen/entries.h"
#include "gl/nametable.h"
#include "gl/objects.h"
#include "gl/vertex_array.h"

namespace {

// Reset in SetUp. It tells a buffer that was really destroyed from one whose deletion is still
// waiting for a last reference.
int gBuffersFreed = 0;
// The buffer table's own callback, counting the buffers it destroys.
bool freeBuffer(GLContext* gc, void* object) {
  // The result is false when the buffer was not destroyed, and then the count stays as it is.
  const bool gone = __glDeleteBufferObject(gc, object);
  gBuffersFreed += gone;
  return gone;
}

class VaoTest : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    // Replaces the table's callback after the context exists, so deletions made through the buffer
    // table are counted from here on.
    gc->objects.bufferNames->deleteObject = freeBuffer;
    gBuffersFreed = 0;
  }
  void TearDown() override {
    // The context must go before the block count is read, since it still owns memory until then.
    // Every test in this fixture therefore checks for leaks as well.
    __glDestroyContext(gc);
    EXPECT_EQ(qmctx::gLiveBlocks.load(), 0) << "blocks left after destruction";
    ContextEnv::TearDown();
  }
  GLBufferObject* bindArrayBuffer(uint32_t name) {
    // The buffer stays bound after the return, so the binding point holds one reference that the
    // counts in the tests include.
    __glexec_BindBuffer(GL_ARRAY_BUFFER, name);
    return static_cast<GLBufferObject*>(gc->objects.bufferBindings[0].object);
  }
  void deleteBufferByApp(GLBufferObject* b) {
    // The entry point wants the address of a name, and the copy does not depend on b, which the
    // call may destroy.
    const uint32_t name = b->name;
    __glexec_DeleteBuffers(1, &name);
  }
  GLContext* gc = nullptr;
};

TEST_F(VaoTest, BindCreatesAndSwitchesTheArrayState) {
  GLVertexArrayContext& va = gc->vertexArrays;
  EXPECT_EQ(va.currentArrayState, &va.defaultArrayState);
  // No buffer is bound, so 0x40 is a plain client address. It is never read and only marks object
  // 0's state, to be found again at the end.
  __glim_VertexPointer(2, GL_FLOAT, 0, reinterpret_cast<const void*>(0x40));
  EXPECT_EQ(__glim_IsVertexArray(7), 0);

  // Cleared so that the flags checked below come from the bind alone.
  va.arrayPathFlags = 0;
  __glim_BindVertexArray(7);
  ASSERT_NE(va.boundVertexArrayObject, nullptr);
  EXPECT_EQ(va.boundVertexArrayName, 7u);
  EXPECT_EQ(va.currentArrayState, &va.boundVertexArrayObject->state);
  EXPECT_EQ(va.currentArrayState->arrays[0].size, 4) << "fresh defaults";
  // Four floats of 4 bytes, tightly packed, give 16.
  EXPECT_EQ(va.currentArrayState->arrays[0].effectiveStride, 16u);
  EXPECT_EQ(va.arrayPathFlags, 0x7u);
  EXPECT_EQ(gc->outsideBlock.slots[kSlotArrayElement], reinterpret_cast<GLEntryPoint>(&__glLazyArrayElement));
  EXPECT_EQ(__glim_IsVertexArray(7), 1);

  // Binding the bound name again does nothing.
  va.arrayPathFlags = 0;
  // A null marker: if the second bind did its work again, it would write the slot and the check
  // would see it.
  gc->outsideBlock.slots[kSlotArrayElement] = nullptr;
  __glim_BindVertexArray(7);
  EXPECT_EQ(va.arrayPathFlags, 0u);
  EXPECT_EQ(gc->outsideBlock.slots[kSlotArrayElement], nullptr);

  // A named object takes no client arrays.
  __glim_VertexPointer(3, GL_FLOAT, 0, reinterpret_cast<const void*>(0x80));
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_OPERATION));
  gc->errorCode = 0;
  __glim_InterleavedArrays(GL_V3F, 0, reinterpret_cast<const void*>(0x80));
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_OPERATION));
  gc->errorCode = 0;

  // Deleting the bound object gives object 0 back as it was.
  const uint32_t names[] = {7, 99};
  __glim_DeleteVertexArrays(2, names);
  EXPECT_EQ(va.boundVertexArrayName, 0u);
  EXPECT_EQ(va.boundVertexArrayObject, nullptr);
  EXPECT_EQ(va.currentArrayState, &va.defaultArrayState);
  EXPECT_EQ(va.defaultArrayState.arrays[0].pointer, reinterpret_cast<const void*>(0x40));
  EXPECT_EQ(__glim_IsVertexArray(7), 0);
  EXPECT_EQ(gc->errorCode, 0u);
}

TEST_F(VaoTest, GenReservesNamesWithoutObjects) {
  uint32_t names[3] = {};
  __glim_GenVertexArrays(3, names);
  EXPECT_EQ(names[0], 1u);
  EXPECT_EQ(names[2], 3u);
  EXPECT_EQ(__glim_IsVertexArray(names[1]), 0) << "generated, never bound";
  __glim_GenVertexArrays(-1, names);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_VALUE));
  gc->errorCode = 0;
  __glim_DeleteVertexArrays(-1, names);
  EXPECT_EQ(gc->errorCode, 0u);
  gc->beginEndState = kGLInsideBeginEnd;
  EXPECT_EQ(__glim_IsVertexArray(1), 0);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_OPERATION));
  // Put back before TearDown destroys the context.
  gc->beginEndState = kGLOutsideBeginEnd;
}

TEST_F(VaoTest, ArrayBuffersAreCountedPerSlot) {
  GLBufferObject* b = bindArrayBuffer(5);
  ASSERT_NE(b, nullptr);
  __glim_VertexPointer(3, GL_FLOAT, 0, nullptr);  // object 0's arrays count too
  EXPECT_EQ(b->refCount, 2) << "the binding and the array";
  // Object 0 is not a vertex array object, so its arrays raise the count without adding a node to
  // the list.
  EXPECT_EQ(b->vaoRefs, nullptr);

  __glim_BindVertexArray(1);
  GLVertexArrayObject* vao = gc->vertexArrays.boundVertexArrayObject;
  gc->vertexArrays.arrayPathFlags = 0;
  __glim_VertexPointer(3, GL_FLOAT, 0, nullptr);
  __glim_NormalPointer(GL_FLOAT, 0, reinterpret_cast<const void*>(12));
  // One for the binding, one for object 0's array and one each for the named object's vertex and
  // normal arrays.
  EXPECT_EQ(b->refCount, 4);
  ASSERT_NE(b->vaoRefs, nullptr);
  EXPECT_EQ(b->vaoRefs->object, vao);
  EXPECT_EQ(b->vaoRefs->next, nullptr) << "one node per object";
  // Bit 0 is the vertex array and bit 2 the normal array.
  EXPECT_EQ(vao->state.bufferMask, 0x5u);
  EXPECT_EQ(vao->state.buffers[0], b);
  EXPECT_TRUE(gc->vertexArrays.arrayPathFlags & kGLArrayFormatChanged) << "client memory to buffer";

  // Moving one slot to another buffer moves its reference.
  GLBufferObject* c = bindArrayBuffer(6);
  __glim_VertexPointer(3, GL_FLOAT, 0, nullptr);
  EXPECT_EQ(b->refCount, 2) << "object 0's array and the object's normal array";
  EXPECT_EQ(c->refCount, 2) << "the binding and the object's vertex array";
  EXPECT_EQ(vao->state.buffers[0], c);

  // The application deletes b while object 0 is bound: object 0's array
  // lets it go, and b lives on until object 1 does too.
  __glim_BindVertexArray(0);
  deleteBufferByApp(b);
  EXPECT_EQ(gBuffersFreed, 0);
  EXPECT_EQ(b->refCount, 1);
  EXPECT_EQ(gc->vertexArrays.defaultArrayState.buffers[0], nullptr);
  const uint32_t name = 1;
  // Deleting the object drops b from 1 to 0, which destroys it at last, and c from 2 to 1.
  __glim_DeleteVertexArrays(1, &name);
  EXPECT_EQ(gBuffersFreed, 1);
  EXPECT_EQ(c->refCount, 1) << "the binding";
  EXPECT_EQ(c->vaoRefs, nullptr);
  EXPECT_EQ(__glLookupObject(gc, gc->objects.bufferNames, 5), nullptr);
  EXPECT_EQ(__glLookupObject(gc, gc->objects.bufferNames, 6), c) << "not deleted by the application";
}

TEST_F(VaoTest, ADeletedBufferGoesWithItsLastSlotAndTheElementBinding) {
  GLBufferObject* b = bindArrayBuffer(9);
  __glim_BindVertexArray(3);
  GLVertexArrayObject* vao = gc->vertexArrays.boundVertexArrayObject;
  __glim_VertexPointer(3, GL_FLOAT, 0, nullptr);
  __glexec_BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 9);
  EXPECT_EQ(vao->elementBuffer, b);
  EXPECT_EQ(b->refCount, 4) << "two points, the object's array and its element buffer";
  __glim_BindVertexArray(0);
  deleteBufferByApp(b);
  EXPECT_EQ(b->refCount, 2) << "the points let it go";
  EXPECT_EQ(gBuffersFreed, 0);

  // The object must be bound again, because the element buffer binding belongs to the bound
  // object.
  __glim_BindVertexArray(3);
  __glexec_BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  EXPECT_EQ(vao->elementBuffer, nullptr);
  EXPECT_EQ(b->refCount, 1);
  EXPECT_EQ(gBuffersFreed, 0);
  // Slot 0 is the only thing still holding b. Pointing it at another buffer releases that
  // reference, and b is destroyed inside the pointer call with no further delete.
  bindArrayBuffer(10);
  __glim_VertexPointer(3, GL_FLOAT, 0, nullptr);  // the last use of b goes here
  EXPECT_EQ(gBuffersFreed, 1);
}

}  // namespace
