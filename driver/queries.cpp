// The loader's questions about a screen that need no context: renderer
// identity, version, memory and API versions, and the configuration switches.
#include <cstdlib>
#include <cstring>

#include "driver/screen.h"

namespace {

// Splits "a.b.c" into three decimal numbers; false without both points.
bool parseVersion(const char* text, unsigned int* out) {
  char* end = nullptr;
  const char* p = text;
  for (int i = 0; i < 3; ++i) {
    // Base 10 is given explicitly so that a leading zero does not select octal: "21.00.26" yields
    // 21, 0 and 26.
    out[i] = unsigned(strtoul(p, &end, 10));
    if (i < 2) {
      // Only the first two numbers need a point after them; text after the third is ignored. On
      // failure the numbers read so far remain in out, so callers must check the answer before
      // using them.
      if (*end != '.') return false;
      p = end + 1;
    }
  }
  return true;
}

// Versions are held as ten times the major number plus the minor: 32 becomes 3 and 2, 11 becomes 1
// and 1. Two entries are written.
void splitVersion(int32_t v, unsigned int* values) {
  values[0] = unsigned(v / 10);
  values[1] = unsigned(v % 10);
}

}  // namespace

// Answers 0 when the parameter is known and -1 otherwise. The caller's array needs room for three
// values for the driver version, two for a profile version and one for the rest.
int __driQueryRendererInteger(DriScreen* screen, int parameter, unsigned int* values) {
  const DriverScreen* ds = __driScreenPrivate(screen);
  // A null screen also gives a null ds, so this test covers the direct uses of screen further
  // down.
  if (!ds || !values) return -1;
  switch (parameter) {
    case __DRI2_RENDERER_VENDOR_ID: values[0] = ds->vendorId; return 0;
    case __DRI2_RENDERER_DEVICE_ID: values[0] = ds->deviceId; return 0;
    case __DRI2_RENDERER_VERSION: {
      unsigned int v[3];
      if (!parseVersion(kDriverVersionText, v)) return -1;
      values[0] = v[0];
      values[1] = v[1];
      values[2] = v[2];
      return 0;
    }
    case __DRI2_RENDERER_ACCELERATED: values[0] = 1; return 0;
    // Converts bytes to whole mebibytes, dropping any remainder: 536870912 becomes 512.
    case __DRI2_RENDERER_VIDEO_MEMORY: values[0] = unsigned(ds->videoMemorySize >> 20); return 0;
    case __DRI2_RENDERER_UNIFIED_MEMORY_ARCHITECTURE: values[0] = 1; return 0;
    case __DRI2_RENDERER_PREFERRED_PROFILE:
      // The answer is a mask with the API's bit set, not the API number. Core is preferred as soon
      // as the screen has a core version.
      values[0] = screen->maxGLCoreVersion > 0 ? (1u << __DRI_API_OPENGL_CORE) : (1u << __DRI_API_OPENGL);
      return 0;
    case __DRI2_RENDERER_OPENGL_CORE_PROFILE_VERSION: splitVersion(screen->maxGLCoreVersion, values); return 0;
    case __DRI2_RENDERER_OPENGL_COMPATIBILITY_PROFILE_VERSION:
      splitVersion(screen->maxGLCompatVersion, values);
      return 0;
    case __DRI2_RENDERER_OPENGL_ES_PROFILE_VERSION: splitVersion(screen->maxGLES1Version, values); return 0;
    case __DRI2_RENDERER_OPENGL_ES2_PROFILE_VERSION: splitVersion(screen->maxGLES2Version, values); return 0;
    case __DRI2_RENDERER_HAS_TEXTURE_3D: values[0] = 1; return 0;
    case __DRI2_RENDERER_HAS_FRAMEBUFFER_SRGB: values[0] = 1; return 0;
    case __DRI2_RENDERER_HAS_CONTEXT_PRIORITY: values[0] = 0; return 0;
    default: return -1;
  }
}

// Hands out the stored pointers without copying the text.
int __driQueryRendererString(DriScreen* screen, int parameter, const char** value) {
  const DriverScreen* ds = __driScreenPrivate(screen);
  if (!ds || !value) return -1;
  switch (parameter) {
    case __DRI2_RENDERER_VENDOR_ID: *value = kDriverVendorString; return 0;
    case __DRI2_RENDERER_DEVICE_ID:
      // A chip without a renderer name has no string to hand out.
      if (!ds->rendererName) return -1;
      *value = ds->rendererName;
      return 0;
    default: return -1;
  }
}

// The listed switches all read as off; for another name the answer is -1 and value stays
// untouched.
int __driConfigQueryBool(DriScreen*, const char* name, unsigned char* value) {
  static constexpr const char* kFalseSwitches[] = {
      "glx_disable_oml_sync_control", "glx_disable_sgi_video_sync",
      "glx_disable_ext_buffer_age", "adaptive_sync"};
  if (!name || !value) return -1;
  for (const char* s : kFalseSwitches) {
    if (strcmp(name, s) == 0) {
      *value = 0;
      return 0;
    }
  }
  return -1;
}

int __driConfigQueryInt(DriScreen*, const char* name, int* value) {
  if (!name || !value || strcmp(name, "vblank_mode") != 0) return 0;
  // The environment is read anew on each call. Text that does not start with a number gives 0,
  // whereas an unset variable gives 2.
  const char* env = getenv("VBLANK_MODE");
  *value = env ? int(strtol(env, nullptr, 10)) : 2;
  return 0;
}

int __driConfigQueryString(DriScreen*, const char*, char**) { return 0; }
