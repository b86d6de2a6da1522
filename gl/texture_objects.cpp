// Texture objects: the template and the per-target defaults of a new object,
// its face and level tables, binding a name to a unit's target slot (made on
// the first bind of any name, with the unit's live copy of the sampling
// state written back into the object it replaces), deletion with the
// rebinding of this context's units and the detaching from framebuffers,
// the module's initialise, share and free functions, and the commands
// glBindTexture, glGenTextures, glDeleteTextures, glIsTexture,
// glPrioritizeTextures, glAreTexturesResident, glActiveTexture and
// glClientActiveTexture.
#include "gl/texture_objects.h"
#include "gl/share_group.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/error.h"
#include "gl/nametable.h"
#include "gl/objects.h"
#include "gl/textures.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/dirty_bits.h"
#include "gl_gen/entries.h"

// Keeps named texture objects in a name table that sharing contexts may hold in common, and hangs
// them from slots per unit and target. A bind finds the object or makes it from the context's
// template, moves the slot, writes the unit's live sampling copy into the object that leaves and
// loads it from the one that arrives. Deletion unbinds and detaches first, then destroys at a zero
// reference count; otherwise it flags the object, and the bind that drops the last reference
// finishes the work. The template must be filled before objects are initialised, and the defaults
// must outlast the unbinding at teardown.
UseCountedMutex __glSharedTextureMutex;

namespace {

constexpr uint32_t kPackedSwizzleIdentity = 0x8421;
// What the limits may ask for is kept to what the records can hold: a level
// mask has 32 bits.
constexpr int32_t kMaxLevels = 32;
constexpr int32_t kMaxLayers = 2048;
constexpr uint32_t kClientTextureUnits = 8;

// Set while the last reference of this thread's texture table goes: every
// object still in it is destroyed whatever holds it.
thread_local bool tTableTeardown = false;

// Bits a bind marks in the unit's word: the images and their format, and
// every parameter.
constexpr uint64_t kBindDirtyBits = kGLUnitImages | kGLUnitFormat | kGLUnitParameters;

// Holds the process-wide texture mutex for a scope through the lock and unlock functions the
// context imports. A context that supplies no such functions runs the scope unlocked. Copying is
// deleted so that one lock is matched by one unlock.
class TextureMutexGuard {
 public:
  explicit TextureMutexGuard(GLContext* gc) : gc_(gc) {
    if (gc_->imports.mutexLock) gc_->imports.mutexLock(&__glSharedTextureMutex.mutex);
  }
  ~TextureMutexGuard() {
    if (gc_->imports.mutexUnlock) gc_->imports.mutexUnlock(&__glSharedTextureMutex.mutex);
  }
  TextureMutexGuard(const TextureMutexGuard&) = delete;
  TextureMutexGuard& operator=(const TextureMutexGuard&) = delete;

 private:
  GLContext* gc_;
};

void freeBlock(GLContext* gc, void* block) {
  if (block) gc->imports.free(nullptr, block);
}

// Pairs a GL target enum with the index used for slots, defaults and proxies. Several enums may
// share one index, but an enum should appear once per table, since the search stops at its first
// match.
struct TargetRow {
  uint32_t target;
  uint32_t index;
};

constexpr TargetRow kDesktopTargets[] = {
    {GL_TEXTURE_1D, kGLTexture1D},
    {GL_TEXTURE_2D, kGLTexture2D},
    {GL_TEXTURE_3D, kGLTexture3D},
    {GL_TEXTURE_CUBE_MAP, kGLTextureCubeMap},
    {GL_TEXTURE_CUBE_MAP_POSITIVE_X, kGLTextureCubeMap},
    {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, kGLTextureCubeMap},
    {GL_TEXTURE_CUBE_MAP_POSITIVE_Y, kGLTextureCubeMap},
    {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, kGLTextureCubeMap},
    {GL_TEXTURE_CUBE_MAP_POSITIVE_Z, kGLTextureCubeMap},
    {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, kGLTextureCubeMap},
    {GL_TEXTURE_RECTANGLE, kGLTextureRectangle},
    {GL_TEXTURE_1D_ARRAY, kGLTexture1DArray},
    {GL_TEXTURE_2D_ARRAY, kGLTexture2DArray},
    {GL_TEXTURE_BUFFER, kGLTextureBuffer},
    {GL_TEXTURE_2D_MULTISAMPLE, kGLTexture2DMultisample},
    {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, kGLTexture2DMultisampleArray},
    {GL_TEXTURE_CUBE_MAP_ARRAY, kGLTextureCubeMapArray},
};
constexpr TargetRow kES1Targets[] = {
    {GL_TEXTURE_2D, kGLTexture2D},
    {GL_TEXTURE_RECTANGLE, kGLTextureRectangle},
    {GL_TEXTURE_CUBE_MAP, kGLTextureCubeMap},
    {GL_TEXTURE_EXTERNAL_OES, kGLTextureExternal},
};
constexpr TargetRow kES2Targets[] = {
    {GL_TEXTURE_1D, kGLTexture1D},
    {GL_TEXTURE_2D, kGLTexture2D},
    {GL_TEXTURE_3D, kGLTexture3D},
    {GL_TEXTURE_CUBE_MAP, kGLTextureCubeMap},
    {GL_TEXTURE_1D_ARRAY, kGLTexture1DArray},
    {GL_TEXTURE_2D_ARRAY, kGLTexture2DArray},
    {GL_TEXTURE_BUFFER, kGLTextureBuffer},
    {GL_TEXTURE_2D_MULTISAMPLE, kGLTexture2DMultisample},
    {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, kGLTexture2DMultisampleArray},
    {GL_TEXTURE_CUBE_MAP_ARRAY, kGLTextureCubeMapArray},
    {GL_TEXTURE_EXTERNAL_OES, kGLTextureExternal},
};

// On a miss *index is left as it was, so a caller may read it only after a true result.
template <size_t N>
bool findTarget(const TargetRow (&rows)[N], uint32_t target, uint32_t* index) {
  for (const TargetRow& r : rows)
    if (r.target == target) {
      *index = r.index;
      return true;
    }
  return false;
}

// Targets whose layers get a row each in the face table. 3D textures and cube map arrays are not
// among them, so facesOf gives those a single row.
bool isLayeredTarget(uint32_t target) {
  return target == kGLTexture1DArray || target == kGLTexture2DArray ||
         target == kGLTexture2DMultisampleArray;
}

// These targets have no mipmap chain in GL, so levelsOf gives them one level whatever the limits
// say.
bool isSingleLevelTarget(uint32_t target) {
  return target == kGLTextureBuffer || target == kGLTexture2DMultisample ||
         target == kGLTexture2DMultisampleArray;
}

// Keeps a limit within 1 to hi, so a table has at least one entry even if the limit is still 0 or
// negative. With hi = 2048, a limit of 0 gives 1, 512 stays 512 and 4096 gives 2048.
int32_t clampLimit(int32_t v, int32_t hi) { return v < 1 ? 1 : v > hi ? hi : v; }

// The count becomes the first dimension of the object's image table: six rows for a cube map, one
// per allowed layer for the layered targets, one row otherwise.
uint32_t facesOf(const GLContext* gc, uint32_t target) {
  if (target == kGLTextureCubeMap) return 6;
  if (isLayeredTarget(target)) return uint32_t(clampLimit(gc->limits.maxArrayTextureLayers, kMaxLayers));
  return 1;
}

uint32_t levelsOf(const GLContext* gc, uint32_t target) {
  if (isSingleLevelTarget(target)) return 1;
  return uint32_t(clampLimit(gc->limits.maxMipmapLevels, kMaxLevels));
}

// ---- the unit copy ----

void copyIntoUnit(GLTextureUnitTarget& copy, const GLTextureObject& object) {
  copy.samplerBlock = object.samplerBlock;
  copy.samplerChecksumA = object.samplerChecksumA;
  copy.samplerChecksumB = object.samplerChecksumB;
  copy.params = object.params;
}

// The inverse of copyIntoUnit, and the two must cover the same fields: one copied in but not back
// would lose its changes at the next unbind. boundName belongs to the unit alone and is in
// neither.
void writeBack(GLTextureObject& object, const GLTextureUnitTarget& copy) {
  object.samplerBlock = copy.samplerBlock;
  object.samplerChecksumA = copy.samplerChecksumA;
  object.samplerChecksumB = copy.samplerChecksumB;
  object.params = copy.params;
}

bool listsUnit(const GLTextureObject* object, uint32_t unit) {
  for (const GLTextureObjectNode* n = object->boundUnits; n; n = n->next)
    if (n->datum == unit) return true;
  return false;
}

// A unit joins the object's list once; without memory for the node the
// binding still stands, the list only misses it.
void listUnit(GLContext* gc, GLTextureObject* object, uint32_t unit) {
  // Unbinding does not take a unit off the list, so a texture that returns to a unit finds its old
  // node here. Whoever walks the list must therefore compare the unit's slot with the object
  // before acting on a node.
  if (listsUnit(object, unit)) return;
  auto* node = static_cast<GLTextureObjectNode*>(gc->imports.malloc(nullptr, sizeof(GLTextureObjectNode)));
  if (!node) return;
  node->datum = unit;
  node->release = nullptr;
  node->next = object->boundUnits;
  object->boundUnits = node;
}

void freeUnitNodes(GLContext* gc, GLTextureObject* object) {
  // Each node is unlinked before its callback runs and before it is freed, so the list head does
  // not point at a dead node. The list ends empty.
  while (GLTextureObjectNode* n = object->boundUnits) {
    object->boundUnits = n->next;
    if (n->release) n->release(gc, n->datum);
    freeBlock(gc, n);
  }
}

// ---- storage ----

// Each allocation of level texels is released once: the layers of an array
// level share the block that layer 0 owns.
void freeImages(GLContext* gc, GLTextureObject* object) {
  if (object->images) {
    // A block the slices of an array level share is freed once, through the
    // first slice that still points into it (the device may have let go of
    // others' copies already).
    for (uint32_t l = 0; l < object->allocatedLevels; ++l) {
      for (uint32_t f = 0; f < object->allocatedFaces; ++f) {
        GLTextureImage* image = object->images[f] ? &object->images[f][l] : nullptr;
        if (!image || !image->storage || image->shareCount <= 1) continue;
        // Slice f points f * byteSize into the shared block, so stepping back by that much gives
        // the address that was allocated. With byteSize 4096 and slice 2 as the first still
        // pointing into it, 8192 bytes are subtracted.
        freeBlock(gc, static_cast<uint8_t*>(image->storage) - size_t(f) * image->byteSize);
        // The pointers of the sharing slices are cleared so that none keeps an address inside the
        // freed block. One block serves the level, hence the break after this.
        for (uint32_t g = f; g < object->allocatedFaces; ++g)
          if (object->images[g] && object->images[g][l].shareCount > 1)
            object->images[g][l].storage = nullptr;
        break;
      }
    }
    for (uint32_t f = 0; f < object->allocatedFaces; ++f) {
      GLTextureImage* levels = object->images[f];
      if (!levels) continue;
      for (uint32_t l = 0; l < object->allocatedLevels; ++l) {
        GLTextureImage& image = levels[l];
        // Sharing slices were dealt with above; what is left here is storage that a single image
        // owns, and it can be freed by its own pointer.
        if (image.storage && image.shareCount <= 1) freeBlock(gc, image.storage);
        image.storage = nullptr;
      }
      freeBlock(gc, levels);
    }
    freeBlock(gc, object->images);
  }
  freeBlock(gc, object->cpuCopyMasks);
  // Pointers and counts are reset together, so a second call finds nothing to free and a null
  // images tells callers that there are no tables.
  object->images = nullptr;
  object->cpuCopyMasks = nullptr;
  object->allocatedFaces = 0;
  object->allocatedLevels = 0;
}

// The face table, the level arrays and the level masks; an allocation that
// fails leaves the object without tables (it then has no images).
void allocImages(GLContext* gc, GLTextureObject* object) {
  const uint32_t faces = facesOf(gc, object->targetIndex);
  const uint32_t levels = levelsOf(gc, object->targetIndex);
  object->cpuCopyMasks = static_cast<uint32_t*>(gc->imports.malloc(nullptr, faces * sizeof(uint32_t)));
  object->images = static_cast<GLTextureImage**>(gc->imports.malloc(nullptr, faces * sizeof(GLTextureImage*)));
  if (!object->cpuCopyMasks || !object->images) {
    freeBlock(gc, object->cpuCopyMasks);
    freeBlock(gc, object->images);
    object->cpuCopyMasks = nullptr;
    object->images = nullptr;
    return;
  }
  memset(object->cpuCopyMasks, 0, faces * sizeof(uint32_t));
  // The rows start as null and the counts are set before any row is allocated, because freeImages
  // walks this table when a later row fails. If row 3 of 6 cannot be allocated, it frees rows 0 to
  // 2 and skips the null ones.
  memset(object->images, 0, faces * sizeof(GLTextureImage*));
  object->allocatedFaces = faces;
  object->allocatedLevels = levels;
  // A fresh level reports GL_RGBA where the compatibility state is refused, and the old component
  // count 1 where it is accepted.
  const uint32_t internalFormat = __glTextureLegacyRefused(gc) ? GL_RGBA : 1;
  for (uint32_t f = 0; f < faces; ++f) {
    auto* row = static_cast<GLTextureImage*>(gc->imports.calloc(nullptr, levels, sizeof(GLTextureImage)));
    if (!row) {
      freeImages(gc, object);
      return;
    }
    for (uint32_t l = 0; l < levels; ++l) {
      row[l].internalFormat = internalFormat;
      row[l].stamp = 1;
      row[l].format = nullptr;
    }
    object->images[f] = row;
  }
}

// Runs before the image tables are freed, while the device calls can still see the whole object.
// Each device part is released only if it was made.
void releaseDeviceData(GLContext* gc, GLTextureObject* object) {
  if (object->hwTexture) __glDeviceCall<kDevDeleteTexture>(gc, object);
  if (object->swData) __glSwDeviceCall<kDevReleaseObjectData>(gc, object);
  // The copy of a bound EGL image's description goes with the texture.
  freeBlock(gc, object->eglImageDescription);
  object->eglImageDescription = nullptr;
}

void unlistFromBuffer(GLContext* gc, GLTextureObject* object) {
  GLBufferObject* buffer = object->bufferObject;
  if (!buffer) return;
  // Walks the addresses of the links rather than the nodes, so the first node and a later one are
  // unlinked by the same assignment. The search ends at the first node for this texture.
  for (GLBufferTextureNode** link = &buffer->textureUsers; *link; link = &(*link)->next) {
    if ((*link)->texture != object) continue;
    GLBufferTextureNode* node = *link;
    *link = node->next;
    freeBlock(gc, node);
    break;
  }
  object->bufferObject = nullptr;
}

// Every deletion path here asks for the callback this way, so a table without one of its own still
// destroys texture objects properly.
GLDeleteObjectFn deleteCallback(const GLNameTable* table) {
  return table->deleteObject ? table->deleteObject : &__glDeleteTextureObject;
}

// A delete-pending object that nothing binds any more leaves the name table
// through the table's delete callback.
void removeFromTable(GLContext* gc, GLTextureObject* object) {
  GLNameTable* table = gc->textures.textureNames;
  if (!table) {
    __glDeleteTextureObject(gc, object);
    return;
  }
  // The guard covers both the search and the removal, so the entry found is still the one being
  // cleared when the callback returns.
  GLNameTableGuard guard(table);
  const GLDeleteObjectFn destroy = deleteCallback(table);
  const uint32_t name = object->name;
  if (table->objects) {
    if (name < table->arraySize && table->objects[name] == object) {
      // The callback returns false when the object is still referenced; the entry must then stay,
      // or the object could no longer be found by name. The linked form below follows the same
      // rule.
      if (destroy(gc, object)) table->objects[name] = nullptr;
      return;
    }
  } else if (GLNameEntry** link = __glLookupObjectLink(gc, table, name); link && (*link)->object == object) {
    GLNameEntry* entry = *link;
    if (destroy(gc, object)) {
      *link = entry->next;
      freeBlock(gc, entry);
    }
    return;
  }
  // Not under its name (nothing else can reach it): the name goes and the
  // object is destroyed rather than lost.
  __glReleaseNames(gc, table, name, 1);
  destroy(gc, object);
}

// The object bound to a nonzero name, made on the first bind; null (with
// GL_OUT_OF_MEMORY recorded where memory ran out) when there is none.
GLTextureObject* lookupOrCreate(GLContext* gc, uint32_t target, uint32_t name) {
  // A found object is returned whatever its target, and checking that is left to the caller. A new
  // one comes back with a reference count of 0; the bind that asked for it adds the first
  // reference.
  GLNameTable* table = gc->textures.textureNames;
  if (!table) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  // Lookup and store happen under one guard, so two contexts that bind the same new name at once
  // cannot each make an object for it.
  GLNameTableGuard guard(table);
  if (auto* found = static_cast<GLTextureObject*>(__glLookupObject(gc, table, name))) return found;
  auto* object = static_cast<GLTextureObject*>(gc->imports.calloc(nullptr, 1, sizeof(GLTextureObject)));
  if (!object) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  __glInitTextureObject(gc, object, name, target);
  // An object whose image tables could not be made could never hold an
  // image: the bind fails as a failed allocation of the record does.
  if (!object->images || !__glStoreObject(gc, table, name, object) ||
      !__glMarkNameUsed(gc, table, name)) {
    // The store may have worked and only the marking of the name failed. The entry is taken out
    // again before the record is freed, or the table would keep a pointer to freed memory.
    if (__glLookupObject(gc, table, name) == object) __glStoreObject(gc, table, name, nullptr);
    freeImages(gc, object);
    freeBlock(gc, object);
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  return object;
}

// The units that bind the object hold live copies of its parameters, so the new priority must
// reach them too. Otherwise a unit still holding 1.0 would write that back over a new 0.5 when it
// unbinds.
void markPriority(GLContext* gc, GLTextureObject* object) {
  const uint32_t t = object->targetIndex;
  for (const GLTextureObjectNode* n = object->boundUnits; n; n = n->next) {
    const uint64_t u = n->datum;
    // Nodes can be left over from earlier bindings or come from another context of the share
    // group, so only units of this context that bind the object now are changed.
    if (u >= uint64_t(kGLMaxTextureUnits) || gc->textures.bindings[u].textures[t] != object) continue;
    gc->textures.units[u].target[t].params.priority = object->params.priority;
    __glMarkUnitDirty(gc, int(u), kGLUnitPriority);
  }
}

// Takes no lock itself: callers hold the name table's guard across the lookup and their use of the
// object. Name 0 gives null, since default textures are not in the table.
GLTextureObject* namedObject(GLContext* gc, uint32_t name) {
  GLNameTable* table = gc->textures.textureNames;
  if (!name || !table) return nullptr;
  return static_cast<GLTextureObject*>(__glLookupObject(gc, table, name));
}

}  // namespace

// ---- records ----

uint32_t __glTextureCrc32(const void* data, size_t bytes) {
  // Bitwise CRC-32, low bit first: 0 - (crc & 1) is all ones when the low bit is set and zero when
  // it is not, so the polynomial is applied without a branch. Zero bytes give 0.
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < bytes; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Fills the template that __glInitTextureObject copies whole, so it has to run before any object
// of this context is initialised; later changes do not reach objects already made. The sampling
// values are kept twice, in the sampler block and in the parameters.
void __glInitTextureDefaults(GLContext* gc) {
  GLTextureObject& t = gc->textures.textureTemplate;
  t = GLTextureObject{};
  t.changeStamp = 1;
  GLSamplerParams& s = t.samplerBlock.sampler;
  s.wrapS = s.wrapT = s.wrapR = GL_REPEAT;
  s.minFilter = GL_NEAREST_MIPMAP_LINEAR;
  s.magFilter = GL_LINEAR;
  s.compareMode = GL_NONE;
  s.compareFunc = GL_LEQUAL;
  s.minLod = -1000.0f;
  s.maxLod = 1000.0f;
  s.lodBias = 0.0f;
  s.maxAnisotropy = 1.0f;
  GLTextureSamplerBlock& b = t.samplerBlock;
  b.depthFormat = 0;  // GL_DEPTH_COMPONENT once the checksums are taken
  b.baseLevel = 0;
  b.maxLevel = 1000;
  b.effectiveBaseLevel = 0;
  b.effectiveMaxLevel = 1000;
  b.luminanceFormat = GL_LUMINANCE;
  b.reservedOne = 1;
  GLTextureParams& p = t.params;
  p.wrapS = p.wrapT = p.wrapR = GL_REPEAT;
  p.minFilter = GL_NEAREST_MIPMAP_LINEAR;
  p.magFilter = GL_LINEAR;
  p.priority = 1.0f;
  p.minLod = -1000.0f;
  p.maxLod = 1000.0f;
  p.baseLevel = 0;
  p.maxLevel = 1000;
  p.maxAnisotropy = 1.0f;
  p.generateMipmap = 0;
  p.depthTextureMode = GL_LUMINANCE;
  p.compareMode = GL_NONE;
  p.compareFunc = GL_LEQUAL;
  p.swizzle[0] = GL_RED;
  p.swizzle[1] = GL_GREEN;
  p.swizzle[2] = GL_BLUE;
  p.swizzle[3] = GL_ALPHA;
  p.packedSwizzle = kPackedSwizzleIdentity;
  t.lastLevel = 0;
  t.drawableBuffer = -1;
}

void __glInitTextureObject(GLContext* gc, GLTextureObject* object, uint32_t name, uint32_t target) {
  *object = gc->textures.textureTemplate;
  // Name and target overwrite what the template brought. The reference count stays at the
  // template's 0, and a target once given is what later binds of the name are checked against.
  object->name = name;
  object->targetIndex = target;
  GLTextureParams& p = object->params;
  // Rectangle textures have neither mipmaps nor repeating coordinates in GL, so the template's
  // mipmap filter and GL_REPEAT are replaced.
  if (target == kGLTextureRectangle) {
    p.minFilter = GL_LINEAR;
    p.wrapS = p.wrapT = p.wrapR = GL_CLAMP_TO_EDGE;
  } else if (target == kGLTexture2DMultisample || target == kGLTexture2DMultisampleArray) {
    p.minFilter = p.magFilter = GL_NEAREST;
  }
  object->fixedSampleLocations = 1;  // GL's initial answer for every image
  // A failure here is not reported; it shows only as a null images, which lookupOrCreate and
  // __glTextureStateBuilt test for.
  allocImages(gc, object);
  const auto* words = reinterpret_cast<const uint8_t*>(&object->samplerBlock);
  // The two sums cover neighbouring runs of 32-bit words: A the first kGLSamplerChecksumAWords, B
  // those straight after. Both are taken while depthFormat still has the template's 0, so the
  // assignment below must stay after them.
  object->samplerChecksumB =
      __glTextureCrc32(words + 4 * kGLSamplerChecksumAWords, 4 * kGLSamplerChecksumBWords);
  object->samplerChecksumA = __glTextureCrc32(words, 4 * kGLSamplerChecksumAWords);
  object->samplerBlock.depthFormat = GL_DEPTH_COMPONENT;
}

// The default and proxy textures are members of the context's own state, so this releases what
// they point to but not the record itself. They have name 0, so there is no table entry to remove.
void __glFreeDefaultTexture(GLContext* gc, GLTextureObject* object) {
  if (!object) return;
  releaseDeviceData(gc, object);
  // A buffer of a sharing context outlives this one: it must not list the object.
  unlistFromBuffer(gc, object);
  freeImages(gc, object);
  freeUnitNodes(gc, object);
}

// The API kind picks the table: ES1 and ES2 have their own, anything else uses the desktop one. On
// failure GL_INVALID_ENUM is recorded and *index is not set.
bool __glBindTextureTargetIndex(GLContext* gc, uint32_t target, uint32_t* index) {
  bool found;
  if (gc->apiKind == kGLApiES1)
    found = findTarget(kES1Targets, target, index);
  else if (gc->apiKind == kGLApiES2)
    found = findTarget(kES2Targets, target, index);
  else
    found = findTarget(kDesktopTargets, target, index);
  if (!found) __glSetError(GL_INVALID_ENUM);
  return found;
}

// ---- binding and deletion ----

void __glBindTextureObject(GLContext* gc, uint32_t unit, uint32_t target, uint32_t name) {
  if (unit >= uint32_t(kGLMaxTextureUnits) || target >= uint32_t(kGLTextureTargetCount)) return;
  GLTextureState& ts = gc->textures;
  GLTextureUnitTarget& copy = ts.units[unit].target[target];
  // Binding the name a slot already has ends here, before any flush, dirty bit or device call.
  // This holds for 0 as well.
  if (copy.boundName == name) return;
  // Geometry held back so far belongs to the old binding, so it is sent on before any binding
  // state changes.
  __glFlushHeldGeometry(gc);

  GLTextureObject* object = name ? lookupOrCreate(gc, target, name) : &ts.defaults[target];
  if (!object) return;
  // A name keeps the target of its first bind: if 5 was first bound as a 2D texture, binding it as
  // 3D gives GL_INVALID_OPERATION. The slot has not been touched yet, so the old binding stands.
  if (object->targetIndex != target) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  GLTextureObject*& slot = ts.bindings[unit].textures[target];
  GLTextureObject* previous = slot;
  // The slot moves before the old object is let go. If that object is destroyed below, the
  // deletion then no longer finds it in this slot and does not try to unbind it again.
  slot = object;
  listUnit(gc, object, unit);
  if (previous) {
    // The unit's copy holds the latest parameters, so they must be saved before copyIntoUnit
    // overwrites them. This also comes before the count drops, since the object may be gone
    // afterwards.
    writeBack(*previous, copy);
    // Only named objects are counted; defaults stay at 0. Reaching zero alone does not destroy a
    // texture: it must also have been deleted earlier, otherwise it stays in the table unbound.
    if (previous->name && previous->refCount > 0 && --previous->refCount == 0 &&
        (previous->flags & kGLObjectDeletePending))
      removeFromTable(gc, previous);
  }
  copyIntoUnit(copy, *object);
  copy.boundName = name;
  if (name) ++object->refCount;
  __glMarkUnitDirty(gc, int(unit), kBindDirtyBits);
  // The device is called last, when slot, copy, count and dirty bits already describe the new
  // binding. It runs for default textures and for objects bound before as well.
  __glDeviceCall<kDevCreateTexture>(gc, object);
}

namespace {

// A framebuffer another context of the group has bound for drawing or
// reading, and this one has not: as GL has it, a texture deleted here stays
// attached there (its reference keeps the texture until that context lets
// it go), and that context's framebuffer is not this one's to change.
bool boundOnlyElsewhere(GLContext* gc, const GLFramebufferObject* fb) {
  // This context's own binding decides first. A framebuffer that no context has bound also gives
  // false, so the deletion detaches from it too.
  if (gc->drawFramebuffer == fb || gc->readFramebuffer == fb) return false;
  struct Search {
    const GLFramebufferObject* fb;
    bool found;
  } search{fb, false};
  __glForEachSharingContext(
      gc,
      [](GLContext* member, void* arg) {
        auto* s = static_cast<Search*>(arg);
        if (member->drawFramebuffer == s->fb || member->readFramebuffer == s->fb) s->found = true;
      },
      &search);
  return search.found;
}

}  // namespace

// Returns true when the object is gone and its table entry may go, false when deletion has to
// wait. Say texture 7 is bound once here and once in another context, count 2: the unbind here
// leaves 1, so it is flagged and false is returned. When the other context unbinds it, the count
// reaches 0 and removeFromTable calls this again, which now destroys it.
bool __glDeleteTextureObject(GLContext* gc, void* raw) {
  auto* object = static_cast<GLTextureObject*>(raw);
  if (!object) return true;
  GLTextureState& ts = gc->textures;
  const uint32_t t = object->targetIndex;
  for (const GLTextureObjectNode* n = object->boundUnits; n; n = n->next) {
    const uint64_t u = n->datum;
    if (u >= uint64_t(kGLMaxTextureUnits) || t >= uint32_t(kGLTextureTargetCount)) continue;
    if (ts.bindings[u].textures[t] == object) {
      // The flag is cleared before the unbind. With it set, a count that reaches zero inside the
      // bind would start a second deletion of the object this loop is still using.
      object->flags &= ~kGLObjectDeletePending;
      __glBindTextureObject(gc, uint32_t(u), t, 0);
    }
    if (ts.bindings[u].resolved == object) ts.bindings[u].resolved = nullptr;
  }
  if (object->drawable) __glReleaseDrawableBinding(gc, object->drawable, object->drawableBuffer, object);
  for (GLAttachmentRef* ref = object->framebufferUsers; ref;) {
    // Detaching may unlink this framebuffer's node.
    GLAttachmentRef* next = ref->next;
    GLFramebufferObject* fb = ref->framebuffer;
    if (fb && !boundOnlyElsewhere(gc, fb)) {
      // The same texture can sit on several attachment points, so the scan goes on after a match.
      for (uint32_t p = 0; p < uint32_t(kGLAttachments); ++p) {
        const GLAttachment& a = fb->attachments[p];
        if (a.type != GL_TEXTURE || a.name != object->name) continue;
        // Cleared for the same reason as before the unbind above; it is set again below if
        // references remain.
        object->flags &= ~kGLObjectDeletePending;
        __glAttachTexture(gc, fb, p, nullptr, 0, 0, 0, 0);
      }
    }
    ref = next;
  }
  if (object->hwTexture) __glDeviceCall<kDevUnbindTextureViews>(gc, object);
  // What still counts here are references this context could not drop, such as another context's
  // binding. During the table's teardown they no longer delay destruction, because the table that
  // would find the object again is going away.
  if (object->refCount != 0 && !tTableTeardown) {
    object->flags |= kGLObjectDeletePending;
    return false;
  }
  // The other members of the share group may still name it as a unit's
  // resolved texture, which holds no reference.
  __glForEachSharingContext(
      gc,
      [](GLContext* member, void* arg) {
        for (GLUnitBindings& b : member->textures.bindings)
          if (b.resolved == arg) b.resolved = nullptr;
      },
      object);
  // A deferred object returned above, so the name is given up here only together with the object.
  if (GLNameTable* table = ts.textureNames) __glReleaseNames(gc, table, object->name, 1);
  releaseDeviceData(gc, object);
  unlistFromBuffer(gc, object);
  freeImages(gc, object);
  while (GLAttachmentRef* ref = object->framebufferUsers) {
    // The node leaves the list before its callback runs, so the callback does not meet a node that
    // is about to be freed.
    object->framebufferUsers = ref->next;
    if (ref->release) ref->release(gc, uint64_t(reinterpret_cast<uintptr_t>(ref->framebuffer)));
    freeBlock(gc, ref);
  }
  freeUnitNodes(gc, object);
  freeBlock(gc, object);
  return true;
}

// ---- module hooks ----

void __glInitTextureState(GLContext* gc) {
  GLTextureState& ts = gc->textures;
  gc->activeTextureUnit = 0;
  // A name table that is already there is kept, so its textures survive a repeated initialisation.
  if (!ts.textureNames)
    ts.textureNames = __glNewNameTableOfKind(gc, kGLNamesTextures, &__glDeleteTextureObject);
  for (uint32_t t = 0; t < uint32_t(kGLTextureTargetCount); ++t) {
    GLTextureObject& def = ts.defaults[t];
    // Relies on the template being filled already. Units then point straight at these records, so
    // a slot holds a real object even when name 0 is bound.
    __glInitTextureObject(gc, &def, 0, t);
    for (uint32_t u = 0; u < uint32_t(kGLMaxTextureUnits); ++u) {
      ts.bindings[u].textures[t] = &def;
      GLTextureUnitTarget& copy = ts.units[u].target[t];
      copyIntoUnit(copy, def);
      copy.boundName = 0;
      listUnit(gc, &def, u);
    }
    // Proxies get the same tables as the defaults, but are not put into a unit's slot.
    __glInitTextureObject(gc, &ts.proxies[t], 0, t);
  }
  // The current texture coordinate starts at (0, 0, 0, 1), as GL defines it.
  for (auto& tc : gc->state.current.texCoords) {
    tc[0] = tc[1] = tc[2] = 0.0f;
    tc[3] = 1.0f;
  }
  for (GLUnitBindings& b : ts.bindings) b.resolved = nullptr;
  ts.derivedUnitMasks[0] = ts.derivedUnitMasks[1] = 0;
  ts.derivedWord = -1;
  __glInitTextureEnvironment(gc);
}

// __glInitTextureState returns nothing, so this is how a caller learns that an allocation failed.
// Testing images is enough for the tables, as allocImages leaves it null after any failure.
bool __glTextureStateBuilt(const GLContext* gc) {
  const GLTextureState& ts = gc->textures;
  if (!ts.textureNames) return false;
  for (int t = 0; t < kGLTextureTargetCount; ++t)
    if (!ts.defaults[t].images || !ts.proxies[t].images) return false;
  return true;
}

// Gives up this context's own table and takes a reference on the other's, so names made here
// before are not carried over. Nothing happens if both already use one table; freeing it first
// could then drop the very table to be shared.
void __glShareTextures(GLContext* gc, GLContext* share) {
  GLNameTable* theirs = share->textures.textureNames;
  if (!theirs || gc->textures.textureNames == theirs) return;
  __glFreeNameTable(gc, gc->textures.textureNames);
  gc->textures.textureNames = __glReferenceNameTable(gc, theirs);
}

void __glFreeTextureState(GLContext* gc) {
  GLTextureState& ts = gc->textures;
  // A named object this context still binds is let go like any unbind: one
  // that another context deleted meanwhile goes with its last binding.
  for (uint32_t u = 0; u < uint32_t(kGLMaxTextureUnits); ++u)
    for (uint32_t t = 0; t < uint32_t(kGLTextureTargetCount); ++t) {
      const GLTextureObject* bound = ts.bindings[u].textures[t];
      // Defaults have name 0 and are passed over. Binding 0 also writes the unit's live parameters
      // back, which matters for textures that other contexts go on using.
      if (bound && bound->name) __glBindTextureObject(gc, u, t, 0);
    }
  if (GLNameTable* table = ts.textureNames) {
    bool last;
    {
      GLNameTableGuard guard(table);
      last = table->refCount <= 1;
    }
    // Set only if this context holds the last reference; with others left, the objects must
    // outlive this call. The flag is per thread, so deletions running on other threads keep
    // obeying the reference counts.
    tTableTeardown = last;
    __glFreeNameTable(gc, table);
    tTableTeardown = false;
    ts.textureNames = nullptr;
  }
  // The defaults go after the unbinding and the table, because both may still put a default
  // texture into a slot.
  for (uint32_t t = 0; t < uint32_t(kGLTextureTargetCount); ++t) {
    __glFreeDefaultTexture(gc, &ts.defaults[t]);
    __glFreeDefaultTexture(gc, &ts.proxies[t]);
  }
  for (GLUnitBindings& b : ts.bindings) {
    for (GLTextureObject*& slot : b.textures) slot = nullptr;
    b.resolved = nullptr;
  }
}

// ---- GL commands ----

void __glim_BindTexture(GLenum target, GLuint texture) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  uint32_t index;
  if (!__glBindTextureTargetIndex(gc, target, &index)) return;
  // Taken once the target is known to be valid and held for the whole bind, since the reference
  // count and the unit list of a shared object can be changed from other contexts.
  TextureMutexGuard lock(gc);
  __glBindTextureObject(gc, gc->activeTextureUnit, index, texture);
}

void __glim_GenTextures(GLsizei n, GLuint* textures) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!textures) return;
  if (n < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTable* table = gc->textures.textureNames;
  if (n == 0 || !table) return;
  __glGenObjectNames(gc, table, uint32_t(n), textures);
}

void __glim_DeleteTextures(GLsizei n, const GLuint* textures) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (n < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!textures) return;
  __glFlushHeldGeometry(gc);
  GLNameTable* table = gc->textures.textureNames;
  if (!table) return;
  for (GLsizei i = 0; i < n; ++i) {
    const uint32_t name = textures[i];
    if (name == 0) continue;
    // The mutex is taken anew for each name, so a long list does not keep other threads from
    // binding in between. Name 0 is skipped without an error.
    TextureMutexGuard lock(gc);
    __glDeleteObjectByName(gc, table, name, deleteCallback(table));
  }
}

GLboolean __glim_IsTexture(GLuint texture) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return GL_FALSE;
  GLNameTable* table = gc->textures.textureNames;
  return table && __glIsObject(gc, table, texture) ? GL_TRUE : GL_FALSE;
}

void __glim_PrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  __glFlushHeldGeometry(gc);
  if (n <= 0 || !textures || !priorities) return;
  GLNameTable* table = gc->textures.textureNames;
  if (!table) return;
  // namedObject does not lock, so the guard spans the loop and keeps an object from leaving the
  // table between its lookup and its update.
  GLNameTableGuard guard(table);
  for (GLsizei i = 0; i < n; ++i) {
    GLTextureObject* object = namedObject(gc, textures[i]);
    if (!object) continue;
    const float p = priorities[i];
    ++object->changeStamp;
    // NaN is taken as 0.
    object->params.priority = p > 1.0f ? 1.0f : p >= 0.0f ? p : 0.0f;
    markPriority(gc, object);
  }
}

GLboolean __glim_AreTexturesResident(GLsizei n, const GLuint* textures, GLboolean* residences) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return GL_FALSE;
  if (n <= 0) return GL_TRUE;
  if (!textures || !residences) {
    __glSetError(GL_INVALID_VALUE);
    return GL_FALSE;
  }
  GLNameTable* table = gc->textures.textureNames;
  if (!table) {
    __glSetError(GL_INVALID_VALUE);
    return GL_FALSE;
  }
  GLNameTableGuard guard(table);
  GLboolean all = GL_TRUE;
  for (GLsizei i = 0; i < n; ++i) {
    GLTextureObject* object = namedObject(gc, textures[i]);
    if (!object) {
      __glSetError(GL_INVALID_VALUE);
      // An unknown name ends the call at once; answers already written for earlier names stay in
      // the array.
      return GL_FALSE;
    }
    if (__glDeviceCall<kDevIsTextureResident>(gc, object)) {
      residences[i] = GL_TRUE;
    } else {
      residences[i] = GL_FALSE;
      // One texture that is not resident makes the overall result false, but the loop goes on so
      // that the later entries are filled in too.
      all = GL_FALSE;
    }
  }
  return all;
}

void __glim_ActiveTexture(GLenum texture) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // The subtraction is unsigned, so an enum below GL_TEXTURE0 wraps to a huge number and the
  // single comparison rejects it along with units that are too high.
  const uint32_t unit = uint32_t(texture) - GL_TEXTURE0;
  if (unit >= uint32_t(kGLMaxTextureUnits)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  gc->activeTextureUnit = unit;
  __glDeviceCall<kDevAttribPopped>(gc, unit);
}

void __glim_ClientActiveTexture(GLenum texture) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  const uint32_t unit = uint32_t(texture) - GL_TEXTURE0;
  // The client side has its own, smaller range: GL_TEXTURE7 is the last accepted value here,
  // whatever glActiveTexture allows.
  if (unit >= kClientTextureUnits) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glFlushHeldGeometry(gc);
  gc->vertexArrays.clientActiveTexture = unit;
}
