// The simplifier's rules, until they are built: they know no simpler form.
#include "fe/crx.h"
#include "fe/emit_rtl.h"
#include "fe/infrastructure.h"
#include "fe/rtl_core.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
#include "fe/simplify_rtx.h"

rtx simplify_unary_rtx(rtx_code, machine_mode, rtx, machine_mode) { return nullptr; }
rtx simplify_binary_operation(rtx_code, machine_mode, rtx, rtx) { return nullptr; }
