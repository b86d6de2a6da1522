// GLSL programs on the hardware side: the hardware shaders of a linked
// program, built once per link serial from the compiler's stage executables;
// the program's allocations dropped from the engines' tables when it is put
// in use; and the source prefixes two applications need.
#include <cstring>

#include "context_access.h"
#include "device/buffers.h"
#include "device/hw_program.h"
#include "device/hw_shader.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/uniform_storage.h"
#include "hwlayer/resource.h"
#include "hwlayer/stage_registers.h"
#include "interface/compiler.h"
#include "platform/appprofile.h"
#include "platform/cm.h"
#include "shaderbackend/compiled_shader.h"

namespace {

using hwdev::hwOf;
using hwdev::release;
using hwdev::zeroAlloc;

constexpr uint32_t kAppBitEncodingSource = 115;
constexpr uint32_t kAppVersion150Source = 122;
constexpr uint32_t kBitEncodingSourceLength = 54508;
constexpr char kVersionTag[] = "#version";
constexpr char kBitEncodingPrefix[] =
    "#version 150\r#extension GL_ARB_shader_bit_encoding: enable\r";
constexpr char kVersion150Prefix[] = "#version 150\r";

uint32_t applicationCode(const HwContext* hwc) {
  const HwAppRecord* app = hwc ? hwc->head.device.appRecord : nullptr;
  return app ? app->applicationId : 0;
}

// The stage's executable from the compiler; null when the program has no
// such stage (stage word 0) or its executable holds no tokens.
using ExecutableEntry = ShaderExecutable* (*OGL_CompilerInterface::*)(ProgramObject*);
const ShaderExecutable* executableOf(ExecutableEntry entry, ProgramObject* program) {
  auto get = __glCompilerInterface.*entry;
  const ShaderExecutable* e = get && program ? get(program) : nullptr;
  if (!e || e->stage == kExecutableStageNone || !e->tokens || !e->length) return nullptr;
  return e->length <= UINT32_MAX / 4 ? e : nullptr;
}

// Every member of the share group forgets a shader before it goes: another
// member that drew with the program keeps it as its current GLSL stage and
// in its stage selection, and would read it at its next draw.
void forgetInGroup(GLContext* gc, const HwShader* shader) {
  hwdev::forEachGroupHw(gc, [shader](HwContext* member) {
    HwProgramState& ps = member->program;
    for (HwShader** stage : {&ps.glslVertex, &ps.glslGeometry, &ps.glslFragment})
      if (*stage == shader) *stage = nullptr;
    __glQ7ExcForgetShader(member, shader);
  });
}

void destroyShaders(GLContext* gc, HwContext* hwc, HwProgram* p) {
  for (HwShader** s : {&p->vertex, &p->geometry, &p->fragment}) {
    if (*s) forgetInGroup(gc, *s);
    __glQ7ExcDestroyShader(hwc, *s);
    *s = nullptr;
  }
  p->built = 0;
  p->linkSerial = 0;
}

using CreateFn = uint32_t (*)(HwContext*, const uint32_t*, uint32_t, HwShader**);
struct StageBuild {
  int stage;              // GLShaderStage
  ExecutableEntry entry;  // the compiler entry of its executable
  CreateFn create;
  HwShader* HwProgram::*shader;
};
constexpr StageBuild kStages[] = {
    {kGLStageVertex, &OGL_CompilerInterface::GetVertexExecutable, __glQ7ExcCreateVertexShader,
     &HwProgram::vertex},
    {kGLStageGeometry, &OGL_CompilerInterface::GetGeometryExecutable, __glQ7ExcCreateGeometryShader,
     &HwProgram::geometry},
    {kGLStageFragment, &OGL_CompilerInterface::GetFragmentExecutable, __glQ7ExcCreateFragmentShader,
     &HwProgram::fragment},
};

uint32_t link(GLContext* gc, GLProgramObject* program) {
  HwContext* hwc = hwOf(gc);
  if (!hwc || !program) return 0;
  HwProgram* p = program->hwProgram;
  if (p) {
    if (p->linkSerial == program->linkSerial) return 0;
    destroyShaders(gc, hwc, p);
  } else {
    p = static_cast<HwProgram*>(zeroAlloc(hwc, 1, sizeof(HwProgram)));
    if (!p) return 0;
    program->hwProgram = p;
  }
  // A program that is not linked has nothing to build, even when an older
  // link had been built.
  if (!program->linkSerial) return 0;
  for (const StageBuild& s : kStages) {
    if (!program->hasStage[s.stage]) continue;
    const ShaderExecutable* e =
        executableOf(s.entry, static_cast<ProgramObject*>(program->header.compilerObject));
    if (!e || !s.create(hwc, e->tokens, e->length * 4, &(p->*s.shader))) {
      // Nothing of this call survives: the record stays unbuilt.
      destroyShaders(gc, hwc, p);
      return 0;
    }
  }
  p->built = 1;
  p->linkSerial = program->linkSerial;
  return 1;
}

void removeAllocation(CommandManager* cm, const __SvcAllocation* allocation) {
  if (cm && allocation) cmRemoveAllocation(cm, 0, allocation);
}

// Every allocation of every resource on the holder's list (the holder
// included).
void removeHolderAllocations(CommandManager* cm, HwResourceRecord* holder) {
  if (!holder) return;
  HwResourceRecord* r = holder;
  do {
    if (const CilResource* res = r->resource)
      for (uint32_t i = 0; res->allocations && i < res->allocationCount; ++i)
        removeAllocation(cm, res->allocations[i].allocation);
    r = r->next;
  } while (r && r != holder);
}

}  // namespace

uint32_t __glQ7ExcProgramNop(GLContext*) { return 1; }

uint32_t __glQ7ExcLinkProgram(GLContext* gc, GLProgramObject* program, void*, uint32_t* built) {
  const uint32_t result = link(gc, program);
  if (built) *built = result;
  return result;
}

uint32_t __glQ7ExcIsProgramLinked(GLContext*, GLProgramObject* program) {
  return program && program->hwProgram && program->hwProgram->built ? 1 : 0;
}

void __glQ7ExcDeleteProgram(GLContext* gc, HwProgram** record) {
  HwContext* hwc = hwOf(gc);
  if (!hwc || !record || !*record) return;
  destroyShaders(gc, hwc, *record);
  release(hwc, *record);
  *record = nullptr;
}

uint32_t __glQ7ExcUseProgram(GLContext* gc, GLProgramObject* program) {
  HwContext* hwc = hwOf(gc);
  CommandManager* cm = hwc ? hwc->head.commandManager : nullptr;
  if (!cm || !program) return 1;
  if (const HwProgram* p = program->hwProgram) {
    for (const HwShader* s : {p->vertex, p->geometry, p->fragment}) {
      const ScCompiledShader* v = s && s->compileState ? s->compileState->currentVariant : nullptr;
      if (v) removeAllocation(cm, v->codeAllocation.allocation);
    }
  }
  for (auto& stage : program->uniformSlots)
    for (const GLBindableUniformSlot& slot : stage) {
      const auto* handle = static_cast<const GLUniformHandle*>(slot.handle);
      const GLBufferObject* storage = handle ? handle->storage : nullptr;
      if (storage && storage->hw) removeHolderAllocations(cm, storage->hw->holder);
    }
  return 1;
}

void __glQ7ExcShaderSource(GLContext* gc, char** text, uint32_t length) {
  if (!gc || !text || !*text || !std::strncmp(*text, kVersionTag, sizeof kVersionTag - 1)) return;
  const uint32_t app = applicationCode(hwOf(gc));
  const char* prefix = nullptr;
  if (app == kAppBitEncodingSource && length == kBitEncodingSourceLength)
    prefix = kBitEncodingPrefix;
  else if (app == kAppVersion150Source)
    prefix = kVersion150Prefix;
  if (!prefix || !gc->imports.malloc) return;
  const size_t p = std::strlen(prefix), n = std::strlen(*text);
  auto* out = static_cast<char*>(gc->imports.malloc(nullptr, p + n + 1));
  if (!out) return;  // the source stays as it was
  std::memcpy(out, prefix, p);
  std::memcpy(out + p, *text, n + 1);
  if (gc->imports.free) gc->imports.free(nullptr, *text);
  *text = out;
}
