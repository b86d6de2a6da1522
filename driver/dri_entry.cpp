// The module's front door: the exported symbols, the four driver extension
// records and the driver operation record the common layer forwards to.
#include <cstdio>

#include "driver/dri_common.h"
#include "driver/dri_driver.h"

// The entries are positional and must keep the order in which DriDriverVtable declares its
// members. The seventh and twelfth are null because this driver supplies no function for them.
const DriDriverVtable __driDriverVtable = {
    __driScreenInit,     __driScreenDestroy,   __driContextCreate,
    __driContextDestroy, __driDrawableCreate,  __driDrawableDestroy,
    nullptr,             __driContextBind,     __driContextUnbind,
    __driBufferAllocate, __driBufferRelease,   nullptr,
};

// Returns null instead of a config list, so a screen created while the stub record is installed
// gets no configs, and the reason goes to stderr.
static const DriConfig** __driStubScreenInit(DriScreen*) {
  fputs("An updated DRI driver loader (libGL.so or X Server) is required for this Mesa driver.\n",
        stderr);
  return nullptr;
}

// Screen init is the sole entry filled in. It yields no configs, so nothing should go on to call
// the null entries after it.
const DriDriverVtable __driStubDriverVtable = {
    __driStubScreenInit, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,             nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Starts at the stub and is redirected to the real record both by the load-time constructor and by
// the exported getter.
const DriDriverVtable* __driGlobalDriverVtable = &__driStubDriverVtable;

const __DRIcoreExtension __driCoreExtension = {
    {__DRI_CORE, 1},
    nullptr,
    __driCoreDestroyScreen,
    __driCoreGetExtensions,
    __driCoreGetConfigAttrib,
    __driCoreIndexConfigAttrib,
    nullptr,
    __driCoreDestroyDrawable,
    __driCoreSwapBuffers,
    __driCommonCreateContext,
    __driCoreCopyContext,
    __driCoreDestroyContext,
    __driCoreBindContext,
    __driCoreUnbindContext,
};

const __DRIimageDriverExtension __driImageDriverExtension = {
    {__DRI_IMAGE_DRIVER, 1},
    __driCommonCreateScreen,
    __driCommonCreateDrawable,
    __driCommonCreateContextAttribs,
    __driCommonGetApiMask,
};

const __DRIdri2Extension __driDri2Extension = {
    {__DRI_DRI2, 4},
    __driDri2CreateScreen,
    __driCommonCreateDrawable,
    __driCommonCreateContext,
    __driCommonGetApiMask,
    __driCommonCreateContextForApi,
    __driDri2AllocateBuffer,
    __driDri2ReleaseBuffer,
    __driCommonCreateContextAttribs,
    __driCommonCreateScreen,
};

static const __DriverAPIRec __driDriverApi = {__driDriverVtable};

const __DRIDriverVtableExtension __driVtableExtension = {
    {__DRI_DRIVER_VTABLE, 1},
    &__driDriverApi,
};

extern "C" {

// The null entry ends the list for a loader walking it, so new records go before it. Each element
// points at the base member, whose name and version identify the full record.
const __DRIextension* __driDriverExtensions[] = {
    &__driCoreExtension.base,
    &__driImageDriverExtension.base,
    &__driDri2Extension.base,
    &__driVtableExtension.base,
    nullptr,
};

const __DRIextension** __driDriverGetExtensions_qm(void) {
  // Repeats the constructor's assignment, which is harmless, so the real record is in place before
  // the caller sees the list.
  __driGlobalDriverVtable = &__driDriverVtable;
  return __driDriverExtensions;
}

}  // extern "C"

// Replace the stub record as soon as the module is loaded, so a loader that
// reads __driDriverExtensions directly still gets working screens.
__attribute__((constructor)) static void __driSetDriverVtable() {
  __driGlobalDriverVtable = &__driDriverVtable;
}
