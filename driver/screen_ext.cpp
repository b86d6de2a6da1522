// The extension records every screen lists: texture from drawable, drawable
// flush, images, and the renderer and configuration queries.
#include "driver/screen.h"

const __DRItexBufferExtension __driTexBufferExtension = {
    {__DRI_TEX_BUFFER, 3},
    __driSetTexBuffer,
    __driSetTexBuffer2,
    __driReleaseTexBuffer,
};

const __DRI2flushExtension __driFlushExtension = {
    {__DRI2_FLUSH, 4},
    __driFlushDrawable,
    __driInvalidateDrawable,
    __driFlushWithFlags,
};

// Version 17: the record ends with createImageFromRenderbuffer2.
const __DRIimageExtension __driImageExtension = {
    {__DRI_IMAGE, 17},
    __driImageFromName,
    __driImageFromRenderbuffer,
    __driImageDestroy,
    __driImageCreate,
    __driImageQuery,
    __driImageDup,
    __driImageValidateUsage,
    __driImageFromNames,
    __driImageFromPlanar,
    __driImageFromTexture,
    __driImageFromFds,
    __driImageFromDmaBufs,
    __driImageBlit,
    __driImageGetCaps,
    __driImageMap,
    __driImageUnmap,
    __driImageCreateWithModifiers,
    __driImageFromDmaBufs2,
    __driImageQueryFormats,
    __driImageQueryModifiers,
    __driImageQueryModifierAttribs,
    __driImageFromRenderbuffer2,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const __DRI2rendererQueryExtension __driRendererQueryExtension = {
    {__DRI2_RENDERER_QUERY, 1},
    __driQueryRendererInteger,
    __driQueryRendererString,
};

namespace {
// Version 1 of the record has three operations; the third answers like the
// string query (0, nothing written). The string slot of later versions gets
// the string query itself.
int configQueryThird(DriScreen* screen, const char* name, float*) {
  return __driConfigQueryString(screen, name, nullptr);
}
}  // namespace

const __DRI2configQueryExtension __driConfigQueryExtension = {
    {__DRI2_CONFIG_QUERY, 1},
    __driConfigQueryBool,
    __driConfigQueryInt,
    configQueryThird,
    __driConfigQueryString,
};

const __DRIextension* __driScreenExtensions[] = {
    &__driTexBufferExtension.base,
    &__driFlushExtension.base,
    &__driImageExtension.base,
    &__driRendererQueryExtension.base,
    &__driConfigQueryExtension.base,
    nullptr,
};
