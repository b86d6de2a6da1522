// ARB vertex and fragment program objects on the hardware side: the record
// behind each GL object, string loads through the assembler, the bindings of
// the built-in state items, the input map, the summaries the GL side and the
// fixed-function keys read, the compile into a hardware shader, and binding.
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "context_access.h"
#include "device/ffx_arb.h"
#include "device/ffx_programs.h"
#include "device/ffx_state_items.h"
#include "device/hw_shader.h"
#include "gl/dirty.h"
#include "gl/program_arb.h"
#include "gl/share_group.h"

namespace {

constexpr uint32_t kTargetFragment = 1;

// Buffer sizes handed to the assembler.
constexpr uint32_t kParameterBufferBytes = kArbMaxParameterRecords * kArbParameterRecordBytes;
constexpr uint32_t kInputBufferBytes = kArbMaxInputDeclarations * 4;
constexpr uint32_t kSamplerEntryBytes = 4;
constexpr uint32_t kSamplerBufferBytes = kArbSamplerEntries * kSamplerEntryBytes;
constexpr uint32_t kTexCoordBufferBytes = kArbTexCoordOutputs * 4;
static_assert(kParameterBufferBytes == 7680 && kInputBufferBytes == 128 &&
              kSamplerBufferBytes == 64 && kTexCoordBufferBytes == 32);

// The device option byte (byte 9 of the chip record): bit 0x4 goes to the
// vertex assembler as its option bit 0, bit 0x10 calls the string hook.
constexpr uint32_t kOptionByteWord = 2, kOptionByteShift = 8;
constexpr uint8_t kOptionVertexAssembler = 0x4;
constexpr uint8_t kOptionStringHook = 0x10;

// The error text the assembler may write and the GL object takes.
constexpr uint32_t kErrorTextBytes =
    kGLProgramARBErrorBytes < kFfArbErrorTextBytes ? kGLProgramARBErrorBytes : kFfArbErrorTextBytes;

// The assembler's error code of too many constant registers.
constexpr int32_t kConstantLimitError = 14;
// Assembler error codes that mean a native limit was exceeded.
constexpr bool isLimitError(int32_t code) { return code == 14 || code == 15 || code == 19; }

// Texture-coordinate code word: eight 3-bit fields, each 2 when the output
// is not written.
constexpr uint32_t kTexCoordCodeDefault = 0x492492;

uint8_t optionByte(const HwContext* hwc) {
  const uint32_t* identity = hwc ? hwc->head.device.chipIdentity : nullptr;
  if (!identity) return 0;
  return uint8_t(__atomic_load_n(&identity[kOptionByteWord], __ATOMIC_RELAXED) >> kOptionByteShift);
}

// The constant lines of a program's binding records: up to the last
// register of the record that reaches furthest.
uint32_t programConstantLines(const FfArbProgram* program) {
  if (!program || !program->parameterRecords) return 0;
  const uint32_t count =
      program->parameterCount <= kArbMaxParameterRecords ? program->parameterCount : 0;
  uint32_t lines = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // A record's first register and register count: its first two u16.
    uint16_t reg, registers;
    const uint8_t* r = program->parameterRecords + i * kArbParameterRecordBytes;
    std::memcpy(&reg, r, 2);
    std::memcpy(&registers, r + 2, 2);
    lines = std::max(lines, uint32_t(reg) + registers);
  }
  return lines;
}


// ---- input declarations -------------------------------------------------------------

struct UsageEntry {
  int8_t baseSlot;  // -1: no attribute slot
  uint32_t bit;
};
constexpr uint32_t kUsageCodes = 24;
constexpr UsageEntry kUsages[kUsageCodes] = {
    {0, 0x1},        // position
    {1, 0x2},        // blend weight
    {16, 0x10000},   // blend indices
    {2, 0x4},        // normal
    {-1, 0},         // point size
    {8, 0x100},      // texture coordinate
    {16, 0x10000},   // tangent
    {-1, 0},  {-1, 0}, {-1, 0},
    {3, 0x8},        // colour
    {5, 0x20},       // fog
    {-1, 0},  {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0},
    {-1, 0x400000},  // private
    {-1, 0},  {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0},
};

// ---- sampler targets ------------------------------------------------------------------

// The assembler's texture-target code (0-8) as the fixed-function target code
// (0 none, 1 1D, 2 2D, 3 3D, 4 cube map, 5 rectangle).
constexpr uint8_t kSamplerTargetCodes[9] = {0, 1, 2, 3, 4, 5, 1, 2, 5};

// ---- parameter records ------------------------------------------------------------------

struct ParameterRecord {
  uint32_t slot;
  uint32_t cls, kind, q1, q2;
  uint8_t indexForm, index, first, last;
  uint8_t matrix;
  uint8_t rowForm, row, firstRow, lastRow;
};

ParameterRecord readRecord(const uint8_t* r) {
  uint16_t slot;
  uint32_t code;
  std::memcpy(&slot, r, 2);
  std::memcpy(&code, r + 4, 4);
  ParameterRecord p;
  p.slot = slot;
  p.cls = code & 0xF;
  p.kind = code >> 4 & 0xFF;
  p.q1 = code >> 12 & 0xFF;
  p.q2 = code >> 20 & 0xFF;
  p.indexForm = r[8];
  p.index = r[9];
  p.first = r[10];
  p.last = r[11];
  p.matrix = r[13];
  p.rowForm = r[20];
  p.row = r[21];
  p.firstRow = r[22];
  p.lastRow = r[23];
  return p;
}

// Binding classes, kinds and qualifiers of the assembler.
enum : uint32_t { kClassParameter = 1, kClassState = 2 };
enum : uint32_t {
  kKindEnv = 5, kKindLocal = 6, kKindMaterial = 7, kKindLight = 8, kKindLightModel = 9,
  kKindLightProduct = 10, kKindTexEnv = 11, kKindFog = 12, kKindDepth = 13, kKindMatrix = 14,
  kKindTexGen = 15, kKindClip = 16, kKindPoint = 17,
};
enum : uint32_t {
  kQAmbient = 3, kQDiffuse = 4, kQSpecular = 5, kQEmission = 6, kQShininess = 7, kQFront = 8,
  kQBack = 9, kQPosition = 10, kQAttenuation = 11, kQSpotDirection = 12, kQHalf = 13,
  kQColor = 14, kQParams = 15, kQRange = 16, kQModelview = 17, kQProjection = 18, kQMvp = 19,
  kQTexture = 20, kQPalette = 21, kQProgram = 22, kQEye = 23, kQObject = 24, kQPlane = 25,
  kQSize = 26,
};
constexpr uint32_t kQSceneColor = 9;                      // second qualifier of a light model
constexpr uint32_t kQModifierFirst = 10, kQModifierLast = 13;  // none, inverse, transpose, invtrans
constexpr uint32_t kQCoordFirst = 14, kQCoordLast = 17;   // texgen s, t, r, q

constexpr uint32_t kMaterialFrontBits[5] = {0x400, 0x800, 0x100, 0x80, 0x200};
constexpr uint32_t kMaterialBackBits[5] = {0x10000, 0x20000, 0x4000, 0x2000, 0x8000};
constexpr uint32_t kLightBits[6] = {0x2, 0x4, 0x8, 0x10, 0x2e0, 0x500};
constexpr uint32_t kProductHalf = 0x40;
constexpr uint32_t kUnitTexEnvColor = 0x4000;
constexpr uint32_t kUnitTexGenS = 0x200;
constexpr uint32_t kMiscFogColor = 0x1, kMiscPointSize = 0xe800000, kMiscPointAttenuation = 0x10000000;
constexpr uint32_t kLightModelFront = 0x1, kLightModelBack = 0x2, kLightModelFogParams = 0x4;
constexpr uint32_t kMaterialLightModelAmbient = 0x4;
constexpr uint32_t kDepthRange = 0x2;
constexpr uint32_t kClipPlanes = 6;
constexpr uint32_t kProgramMatrices = 16;
constexpr uint32_t kTextureMatrices = 8;
constexpr uint32_t kMatrixRows = 4;

// Fills the bindings from a program's parameter records.
class BindingWalk {
 public:
  explicit BindingWalk(FfStateBindings* b) : b_(b) {}

  // False when the record's binding is not recognised: the walk ends there.
  bool take(const ParameterRecord& r) {
    if (r.cls == kClassParameter && (r.kind == kKindEnv || r.kind == kKindLocal))
      return parameter(r);
    if (r.cls != kClassState || r.kind < kKindMaterial || r.kind > kKindPoint) {
      // Not a binding the assembler is known to give: its slot goes under
      // item 0, with no flag bit.
      bind(kFfItemEnv, r.slot);
      return true;
    }
    const bool fogPointDepth = r.kind == kKindFog || r.kind == kKindDepth || r.kind == kKindPoint;
    const bool ok = state(r);
    if (ok) (fogPointDepth ? b_->usesFogPointDepth : b_->usesState) = 1;
    return ok;
  }

 private:
  // Stores the slot of an item; false (nothing stored) when the item lies
  // outside the table or the slot outside the constant file.
  bool bind(uint32_t item, uint32_t slot) {
    if (item >= kFfStateItems || slot >= kFfConstantSlots) return false;
    b_->slot[item] = int32_t(slot);
    return true;
  }

  bool parameter(const ParameterRecord& r) {
    uint32_t first, last;
    if (r.indexForm == 1) {
      first = last = r.index;
    } else if (r.indexForm == 2) {
      first = r.first;
      last = r.last;
    } else {
      return true;  // no index form: nothing bound
    }
    const bool env = r.kind == kKindEnv;
    uint32_t* used = env ? b_->envUsed : b_->localUsed;
    const uint32_t base = env ? kFfItemEnv : kFfItemLocal;
    for (uint32_t i = first; i <= last; ++i)
      if (bind(base + i, r.slot + (i - first))) used[i >> 5] |= 1u << (i & 31);
    return true;
  }

  void raiseLights(uint32_t n, bool mask) {
    if (b_->lightCount < n + 1) b_->lightCount = n + 1;
    if (mask) b_->lightMask |= 1u << n;
  }
  void raiseUnits(uint32_t u) {
    if (b_->unitCount < u + 1) b_->unitCount = u + 1;
    b_->unitMask |= uint64_t(1) << u;
  }

  // (face, property) of a material or light-product binding: a face
  // qualifier first, or the property alone for the front face.
  static void faceAndProperty(const ParameterRecord& r, uint32_t* face, uint32_t* property) {
    if (r.q1 == kQFront || r.q1 == kQBack) {
      *face = r.q1 == kQBack ? 1 : 0;
      *property = r.q2;
    } else {
      *face = 0;
      *property = r.q1;
    }
  }

  bool state(const ParameterRecord& r) {
    const uint32_t n = r.index;  // light, unit or plane number
    switch (r.kind) {
      case kKindMaterial: {
        uint32_t face, q;
        faceAndProperty(r, &face, &q);
        if (q < kQAmbient || q > kQShininess) return false;
        const uint32_t k = q - kQAmbient;
        const uint32_t base = face ? kFfItemMaterialBack : kFfItemMaterialFront;
        if (bind(base + k, r.slot)) b_->materialWord |= (face ? kMaterialBackBits : kMaterialFrontBits)[k];
        return true;
      }
      case kKindLight: {
        uint32_t k;
        switch (r.q1) {
          case kQAmbient: k = kFfItemLightAmbient; break;
          case kQDiffuse: k = kFfItemLightDiffuse; break;
          case kQSpecular: k = kFfItemLightSpecular; break;
          case kQPosition: k = kFfItemLightPosition; break;
          case kQAttenuation: k = kFfItemLightAttenuation; break;
          case kQSpotDirection: k = kFfItemLightSpotDirection; break;
          case kQHalf: k = kFfItemLightHalf; break;
          default: return false;
        }
        if (n >= kFfItemLights || !bind(__glQ7ExcLightItem(n, k), r.slot)) return true;
        if (k == kFfItemLightHalf)
          b_->productWords[n] |= kProductHalf;
        else
          b_->lightWords[n] |= kLightBits[k];
        raiseLights(n, true);
        return true;
      }
      case kKindLightModel:
        if (r.q1 == kQAmbient) {
          if (bind(kFfItemLightModelAmbient, r.slot)) b_->materialWord |= kMaterialLightModelAmbient;
          return true;
        }
        if ((r.q1 == kQFront || r.q1 == kQBack) && r.q2 == kQSceneColor) {
          const bool back = r.q1 == kQBack;
          if (bind(back ? kFfItemSceneColorBack : kFfItemSceneColorFront, r.slot))
            b_->lightModelWord |= back ? kLightModelBack : kLightModelFront;
          return true;
        }
        return false;
      case kKindLightProduct: {
        uint32_t face, q;
        faceAndProperty(r, &face, &q);
        if (q < kQAmbient || q > kQSpecular) return false;
        const uint32_t k = 3 * face + (q - kQAmbient);
        if (n >= kFfItemLights || !bind(__glQ7ExcLightProductItem(n, k), r.slot)) return true;
        b_->productWords[n] |= 1u << k;
        raiseLights(n, false);
        return true;
      }
      case kKindTexEnv:
        if (r.q1 != kQColor) return false;
        if (n < kFfItemTexEnvUnits && bind(kFfItemTexEnvColor + n, r.slot)) {
          b_->unitWords[n] |= kUnitTexEnvColor;
          raiseUnits(n);
        }
        return true;
      case kKindFog:
        if (r.q1 == kQColor) {
          if (bind(kFfItemFogColor, r.slot)) b_->miscWord |= kMiscFogColor;
          return true;
        }
        if (r.q1 == kQParams) {
          if (bind(kFfItemFogParams, r.slot)) b_->lightModelWord |= kLightModelFogParams;
          return true;
        }
        return false;
      case kKindDepth:
        if (r.q1 != kQRange) return false;
        if (bind(kFfItemDepthRange, r.slot)) b_->depthWord |= kDepthRange;
        return true;
      case kKindMatrix: return matrix(r);
      case kKindTexGen: {
        if ((r.q1 != kQEye && r.q1 != kQObject) || r.q2 < kQCoordFirst || r.q2 > kQCoordLast)
          return false;
        const uint32_t c = r.q2 - kQCoordFirst;
        if (n >= kFfItemTexGenUnits ||
            !bind(__glQ7ExcTexGenItem(n, (r.q1 == kQObject ? 4 : 0) + c), r.slot))
          return true;
        b_->unitWords[n] |= uint64_t(kUnitTexGenS) << c;
        raiseUnits(n);
        return true;
      }
      case kKindClip:
        if (r.q1 != kQPlane) return false;
        if (n < kClipPlanes && bind(kFfItemClipPlane + n, r.slot)) b_->clipWord |= 1u << n;
        return true;
      case kKindPoint:
        if (r.q1 == kQSize) {
          if (bind(kFfItemPointSize, r.slot)) b_->miscWord |= kMiscPointSize;
          return true;
        }
        if (r.q1 == kQAttenuation) {
          if (bind(kFfItemPointAttenuation, r.slot)) b_->miscWord |= kMiscPointAttenuation;
          return true;
        }
        return false;
      default: return false;
    }
  }

  bool matrix(const ParameterRecord& r) {
    if (r.q2 < kQModifierFirst || r.q2 > kQModifierLast) return false;
    const uint32_t k = r.q2 - kQModifierFirst;
    const uint32_t m = r.matrix;
    uint32_t base;
    uint32_t* word;
    uint32_t shift;
    switch (r.q1) {
      // Modelview n and palette n sit 16n items further on; modelview n's
      // flags are nibble n of the matrix word.
      case kQModelview: base = kFfItemModelview + kFfItemMatrixBlock * m; word = &b_->matrixWord; shift = 4 * m; break;
      case kQProjection: base = kFfItemProjection; word = &b_->matrixWord; shift = 16; break;
      case kQMvp: base = kFfItemMvp; word = &b_->matrixWord; shift = 20; break;
      case kQPalette: base = kFfItemPalette + kFfItemMatrixBlock * m; word = &b_->matrixWord; shift = 24; break;
      case kQTexture:
        if (m >= kTextureMatrices) return true;
        base = kFfItemTextureMatrix + kFfItemMatrixBlock * m;
        word = &b_->textureMatrixWord;
        shift = 4 * m;
        break;
      case kQProgram:
        if (m >= kProgramMatrices) return true;
        base = kFfItemProgramMatrix + kFfItemMatrixBlock * m;
        word = &b_->programMatrixWords[m / 8];
        shift = 4 * (m % 8);
        break;
      default: return false;
    }
    // A binding whose flag nibble leaves its word, or whose last item leaves
    // the table, stays unbound.
    if (shift + k >= 32 || base + 4 * k + kMatrixRows > kFfStateItems) return true;
    uint32_t first, last;
    if (r.rowForm == 1) {
      first = last = r.row;
    } else if (r.rowForm == 2) {
      first = r.firstRow;
      last = r.lastRow;
    } else {
      return true;  // no row selection: nothing bound
    }
    bool any = false;
    for (uint32_t row = first; row <= last && row < kMatrixRows; ++row)
      any |= bind(base + 4 * k + row, r.slot + (row - first));
    if (any) *word |= (1u << k) << shift;
    return true;
  }

  FfStateBindings* b_;
};

// The contexts of the group share the programs: each one takes the shader
// out of the stages that run it, and one that has the program bound binds
// it again at its next draw.
void forgetShader(GLContext* member, FfArbProgram* program) {
  HwContext* hwc = hwdev::hwOf(member);
  if (!hwc) return;
  HwShaderValidationState& v = hwc->shaderValidation;
  if (v.boundVertex == program->shader) v.boundVertex = nullptr;
  if (v.boundPixel == program->shader) v.boundPixel = nullptr;
  if (v.vertexShader == program->shader) v.vertexShader = nullptr, v.lastVertexId = 0;
  if (v.pixelShader == program->shader) v.pixelShader = nullptr, v.lastPixelId = 0;
  for (uint32_t t = 0; t < 2; ++t) {
    const GLProgramARB* bound = member->programsARB.bound[t];
    if (bound && bound->hwProgram == program)
      __glMarkGroupDirty(member, kGLDirtyProgram, kGLProgramARBChanged << t);
  }
}

// Releases a record's shader, first taking it out of the stages that run it
// in every context of the group.
void destroyShader(GLContext* gc, FfArbProgram* program) {
  if (!program->shader) return;
  HwContext* hwc = hwdev::hwOf(gc);
  if (hwc) {
    forgetShader(gc, program);
    __glForEachSharingContext(
        gc, [](GLContext* member, void* arg) { forgetShader(member, static_cast<FfArbProgram*>(arg)); },
        program);
    __glQ7ExcDestroyShader(hwc, program->shader);
  }
  program->shader = nullptr;
}

// The stages of every context of the group stop reading a record that goes
// away.
void forgetInputMap(GLContext* member, void* arg) {
  HwContext* hwc = hwdev::hwOf(member);
  auto* program = static_cast<FfArbProgram*>(arg);
  if (hwc && hwc->program.vertexInputMap == reinterpret_cast<const uint32_t*>(program->inputMap))
    hwc->program.vertexInputMap = nullptr;
}
void forgetRecord(GLContext* gc, FfArbProgram* program) {
  forgetInputMap(gc, program);
  __glForEachSharingContext(gc, forgetInputMap, program);
}

bool holdsCode(const FfArbProgram* p) {
  return p->parameterRecords || p->inputDeclarations || p->samplerTargets || p->texCoordOutputs ||
         p->tokens || p->shader;
}

void* allocate(GLContext* gc, uint32_t bytes) {
  return gc->imports.malloc ? gc->imports.malloc(nullptr, bytes) : nullptr;
}
void release(GLContext* gc, void* block) {
  if (block && gc->imports.free) gc->imports.free(nullptr, block);
}

}  // namespace

// ---- the string load ------------------------------------------------------------------

void __glQ7ExcProgramStringHook() {}

uint32_t __glQ7ExcCreateProgramARB(GLContext* gc, GLProgramARB* object) {
  if (!object) return 0;
  if (!object->hwProgram && gc->imports.calloc) {
    auto* record = static_cast<FfArbProgram*>(gc->imports.calloc(nullptr, 1, sizeof(FfArbProgram)));
    if (record) {
      record->target = object->target;
      record->errorCode = -1;
      __glQ7ExcResetStateBindings(&record->bindings);
      for (int32_t& e : record->inputMap) e = -1;
      object->hwProgram = record;
    }
  }
  return object->hwProgram ? 1 : 0;
}

uint32_t __glQ7ExcDeleteProgramARB(GLContext* gc, FfArbProgram** record) {
  if (!record || !*record) return 1;
  FfArbProgram* program = *record;
  __glQ7ExcFreeProgramCodeARB(gc, program);
  destroyShader(gc, program);
  forgetRecord(gc, program);
  release(gc, program);
  *record = nullptr;
  return 1;
}

void __glQ7ExcFreeProgramCodeARB(GLContext* gc, FfArbProgram* program) {
  release(gc, program->parameterRecords);
  release(gc, program->inputDeclarations);
  release(gc, program->samplerTargets);
  release(gc, program->texCoordOutputs);
  // Cleared so that a reload failing part-way cannot free them again.
  program->parameterRecords = nullptr;
  program->inputDeclarations = nullptr;
  program->samplerTargets = nullptr;
  program->texCoordOutputs = nullptr;
  program->parameterCount = program->inputCount = program->samplerCount = 0;
  program->texCoordOutputCount = 0;
  if (program->tokens) {
    ArbAssemblyRequest request = {};
    request.tokens = program->tokens;
    request.tokenBytes = program->tokenBytes;
    arb_free_program_code(&request);
  }
  program->tokens = nullptr;
  program->tokenBytes = 0;
}

uint32_t __glQ7ExcProgramStringARB(GLContext* gc, GLProgramARB* object) {
  if (!object || !object->hwProgram) return 0;
  FfArbProgram* program = object->hwProgram;
  HwContext* hwc = hwdev::hwOf(gc);
  if (optionByte(hwc) & kOptionStringHook) __glQ7ExcProgramStringHook();

  __glQ7ExcResetStateBindings(&program->bindings);
  // The previous string's outputs and shader go first (also when the GL
  // object's flag does not say it had one, so that nothing is leaked).
  if ((object->status & kGLProgramARBHasString) || holdsCode(program)) {
    __glQ7ExcFreeProgramCodeARB(gc, program);
    destroyShader(gc, program);
  }

  const uint32_t ok = __glQ7ExcAssembleProgramARB(gc, program, object);
  if (ok && hwc) {
    if (program->target == kTargetFragment)
      __glQ7ExcCompileFragmentProgramARB(gc, hwc, program);
    else
      __glQ7ExcCompileVertexProgramARB(gc, hwc, program);
  }
  return ok;
}

uint32_t __glQ7ExcAssembleProgramARB(GLContext* gc, FfArbProgram* program, GLProgramARB* object) {
  const bool fragment = program->target == kTargetFragment;
  __glQ7ExcFreeProgramCodeARB(gc, program);

  ArbAssemblyRequest request = {};
  request.text = object->string;
  request.textLength = object->string ? object->stringLength : 0;
  request.errorText = program->errorText;
  request.errorTextBytes = kErrorTextBytes;
  request.errorCode = -1;
  request.errorPosition = -1;
  program->errorText[0] = 0;
  request.parameterRecords = static_cast<uint8_t*>(allocate(gc, kParameterBufferBytes));
  request.inputDeclarations = static_cast<uint32_t*>(allocate(gc, kInputBufferBytes));
  // Entries the assembler leaves unwritten read as "none".
  if (fragment) {
    request.samplerTargets = static_cast<uint8_t*>(allocate(gc, kSamplerBufferBytes));
    if (request.samplerTargets) std::memset(request.samplerTargets, 0, kSamplerBufferBytes);
  } else {
    request.texCoordOutputs = static_cast<uint32_t*>(allocate(gc, kTexCoordBufferBytes));
    if (request.texCoordOutputs) std::memset(request.texCoordOutputs, 0, kTexCoordBufferBytes);
    if (optionByte(hwdev::hwOf(gc)) & kOptionVertexAssembler) request.options |= 1;
  }
  if (!request.parameterRecords || !request.inputDeclarations ||
      !(fragment ? static_cast<void*>(request.samplerTargets)
                 : static_cast<void*>(request.texCoordOutputs))) {
    release(gc, request.parameterRecords);
    release(gc, request.inputDeclarations);
    release(gc, request.samplerTargets);
    release(gc, request.texCoordOutputs);
    return 0;
  }

  const int32_t result = fragment ? fp_compile(&request) : vp_compile(&request);
  return __glQ7ExcTakeAssemblyARB(gc, program, object, &request, result);
}

uint32_t __glQ7ExcTakeAssemblyARB(GLContext*, FfArbProgram* program, GLProgramARB* object,
                                  ArbAssemblyRequest* request, int32_t result) {
  const bool fragment = program->target == kTargetFragment;
  bool ok = result == 0;

  // The record owns the buffers from here on; a count beyond its buffer
  // fails the load and uses nothing of that buffer.
  auto checked = [&ok](uint32_t count, uint32_t capacity) {
    if (count <= capacity) return count;
    ok = false;
    return 0u;
  };
  program->parameterRecords = request->parameterRecords;
  program->parameterCount = checked(request->parameterCount, kArbMaxParameterRecords);
  program->inputDeclarations = request->inputDeclarations;
  program->inputCount = checked(request->inputCount, kArbMaxInputDeclarations);
  program->tokens = request->tokens;
  program->tokenBytes = request->tokenBytes;
  if (ok && (!request->tokens || request->tokenBytes < 4 || request->tokenBytes % 4)) ok = false;
  if (fragment) {
    program->samplerTargets = request->samplerTargets;
    program->samplerCount = checked(request->samplerCount, kArbSamplerEntries);
  } else {
    program->texCoordOutputs = request->texCoordOutputs;
    program->texCoordOutputCount = checked(request->texCoordOutputCount, kArbTexCoordOutputs);
  }

  __glQ7ExcMapProgramInputsARB(program, &object->attributeMask, program->inputMap);
  if (fragment) {
    if (const uint8_t* s = program->samplerTargets) {
      for (uint32_t i = 0; i < kArbSamplerEntries; ++i) {
        const uint8_t code = s[i * kSamplerEntryBytes];
        if (code < std::size(kSamplerTargetCodes)) object->samplerTargets[i] = kSamplerTargetCodes[code];
      }
    }
  } else {
    uint32_t word = kTexCoordCodeDefault;
    if (const uint32_t* t = program->texCoordOutputs) {
      for (uint32_t i = 0; i < kArbTexCoordOutputs; ++i) {
        const uint32_t components = uint32_t(std::popcount(t[i] & 0xF));
        if (components) word = (word & ~(7u << (3 * i))) | components << (3 * i);
      }
    }
    object->texCoordCodeWord = word;
  }

  // A vertex program whose bound constants reach past the stage's constant
  // store cannot run: the load fails as one over the constant limit.
  if (ok && !fragment && programConstantLines(program) > kFfConstantSlots) {
    ok = false;
    request->errorCode = kConstantLimitError;
    request->errorPosition = int32_t(std::min<uint32_t>(request->textLength, INT32_MAX));
    const char* message = arb_error_message(kConstantLimitError);
    std::memset(program->errorText, 0, kErrorTextBytes);
    if (message) std::memcpy(program->errorText, message, std::min<size_t>(std::strlen(message), kErrorTextBytes - 1));
  }
  program->errorCode = request->errorCode;
  __glQ7ExcBindParametersARB(program);
  object->underNativeLimits = isLimitError(program->errorCode) ? 0 : 1;
  std::memcpy(object->errorString, program->errorText, kErrorTextBytes);
  object->errorPosition = request->errorPosition;
  return ok ? 1 : 0;
}

void __glQ7ExcMapProgramInputsARB(FfArbProgram* program, uint32_t* attributeMask, int32_t* map) {
  for (uint32_t i = 0; i < kFfInputMapEntries; ++i) map[i] = -1;
  uint32_t mask = 0;
  const uint32_t count = program->inputDeclarations && program->inputCount <= kArbMaxInputDeclarations
                             ? program->inputCount
                             : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t word = program->inputDeclarations[i];
    const uint32_t usage = word & 0xFF, index = word >> 16 & 0xFF;
    if (usage >= kUsageCodes) continue;
    const UsageEntry& e = kUsages[usage];
    // A declaration whose slot or bit lies outside the map or the mask is
    // not entered.
    const uint64_t bit = index < 32 ? uint64_t(e.bit) << index : (e.bit ? ~uint64_t(0) : 0);
    if (bit > 0xFFFFFFFFu) continue;
    if (e.baseSlot >= 0) {
      const uint32_t slot = uint32_t(e.baseSlot) + index;
      if (slot >= kFfInputMapEntries) continue;
      map[slot] = int32_t(i);
    }
    mask |= uint32_t(bit);
  }
  *attributeMask = mask;
}

void __glQ7ExcBindParametersARB(FfArbProgram* program) {
  if (!program->parameterRecords) return;
  const uint32_t count =
      program->parameterCount <= kArbMaxParameterRecords ? program->parameterCount : 0;
  BindingWalk walk(&program->bindings);
  for (uint32_t i = 0; i < count; ++i)
    if (!walk.take(readRecord(program->parameterRecords + i * kArbParameterRecordBytes))) break;
}

void __glQ7ExcCompileVertexProgramARB(GLContext* gc, HwContext* hwc, FfArbProgram* program) {
  destroyShader(gc, program);
  if (program->tokens && program->tokenBytes)
    __glQ7ExcCreateVertexShader(hwc, program->tokens, program->tokenBytes, &program->shader);
}

void __glQ7ExcCompileFragmentProgramARB(GLContext* gc, HwContext* hwc, FfArbProgram* program) {
  destroyShader(gc, program);
  if (program->tokens && program->tokenBytes)
    __glQ7ExcCreateFragmentShader(hwc, program->tokens, program->tokenBytes, &program->shader);
}

// ---- binding and the context's defaults -------------------------------------------------


void __glQ7ExcBindVertexProgramARB(GLContext* gc, HwContext* hwc, FfArbProgram* program) {
  if (!gc->state.enables.vertexProgramARB) return;
  hwc->shaderValidation.boundVertex = program ? program->shader : nullptr;
  hwc->shaderValidation.vertexProgramLines = programConstantLines(program);
  hwc->program.vertexInputMap =
      program ? reinterpret_cast<const uint32_t*>(program->inputMap) : nullptr;
  hwc->program.glslVertex = nullptr;
}

void __glQ7ExcBindFragmentProgramARB(GLContext* gc, HwContext* hwc, FfArbProgram* program) {
  if (!gc->state.enables.fragmentProgramARB) return;
  hwc->shaderValidation.boundPixel = program ? program->shader : nullptr;
  hwc->program.fragmentOutputMap = nullptr;
  hwc->program.glslFragment = nullptr;
}

// The program's environment and local parameters that changed on the GL side.
void __glQ7ExcMapVertexProgramInputsARB(GLContext* gc, HwContext* hwc, FfArbProgram* program) {
  if (program) __glQ7ExcUploadProgramEnvParametersARB(gc, hwc, program);
}
void __glQ7ExcMapFragmentProgramInputsARB(GLContext* gc, HwContext* hwc, FfArbProgram* program) {
  if (program) __glQ7ExcUploadProgramLocalParametersARB(gc, hwc, program);
}

void __glQ7ExcInitDefaultProgramsARB(GLContext* gc, HwContext*) {
  for (GLProgramARB& p : gc->programsARB.defaults) __glQ7ExcCreateProgramARB(gc, &p);
}

void __glQ7ExcFreeProgramsARB(GLContext* gc, HwContext*) {
  // Named programs live in the shared name table, whose teardown runs before
  // this and unbinds them; the defaults live as long as the context.
  for (GLProgramARB& p : gc->programsARB.defaults) __glQ7ExcDeleteProgramARB(gc, &p.hwProgram);
}
