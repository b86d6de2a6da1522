// The extensions offered per context: the rows switched on at every
// hardware-context creation, by API kind. The tables are process-wide and
// contexts are created on several threads at once, so each creation's
// rewrite (including the clear and re-enable of GL_NV_vdpau_interop around
// the OS check) runs under one lock, on a staged copy whose changed bytes
// alone are written back.
#include "driver/extensions.h"

#include <pthread.h>

#include "driver/device.h"
#include "gl/context.h"

namespace {

// OpenGL ES 2 table, for ES contexts of major version 2.
constexpr const char* kListA[] = {
    "GL_OES_vertex_half_float",
    "GL_OES_depth_texture",
    "GL_OES_stencil8",
    "GL_OES_packed_depth_stencil",
    "GL_OES_vertex_type_10_10_10_2",
    "GL_OES_texture_cube_map",
    "GL_OES_texture_3D",
    "GL_OES_texture_half_float",
    "GL_OES_texture_float",
    "GL_OES_texture_half_float_linear",
    "GL_OES_texture_float_linear",
    "GL_OES_compressed_paletted_texture",
    "GL_OES_framebuffer_object",
    "GL_OES_mapbuffer",
    "GL_OES_EGL_sync",
    "GL_OES_standard_derivatives",
    "GL_OES_texture_npot",
    "GL_OES_blend_equation_separate",
    "GL_OES_blend_func_separate",
    "GL_OES_blend_subtract",
    "GL_OES_stencil_wrap",
    "GL_OES_mirrored_repeat",
    "GL_OES_element_index_uint",
    "GL_OES_depth24",
    "GL_OES_required_internalformat",
    "GL_EXT_texture_format_BGRA8888",
    "GL_EXT_texture_type_2_10_10_10_REV",
    "GL_EXT_texture_compression_dxt1",
    "GL_EXT_texture_compression_q7tc",
    "GL_EXT_framebuffer_sRGB",
    "GL_EXT_texture_filter_anisotropic",
    "GL_EXT_unpack_subimage",
    "GL_EXT_pack_float",
    "GL_EXT_bgra",
    "GL_EXT_occlusion_query_boolean",
    "GL_EXT_robustness",
    "GL_EXT_color_buffer_half_float",
    "GL_EXT_color_buffer_float",
    "GL_EXT_shadow_samplers",
    "GL_EXT_texture_rg",
    "GL_EXT_sRGB",
    "GL_EXT_texture_storage",
    "GL_EXT_multi_draw_arrays",
    "GL_EXT_read_format_bgra",
    "GL_EXT_debug_label",
    "GL_Q7_q7tc",
    "GL_Q7_player_interface",
    "GL_Q7_texture_2dbitblt_upload_copy",
    "GL_Q7_rgbx_bgrx",
    "GL_Q7_rgb10_a2_snorm",
    "GL_Q7_Draw_Instanced",
    "GL_Q7_transform_feedback",
    "GL_Q7_occlusion_query",
    "GL_Q7_uniform_query_object",
    "GL_Q7_Instanced_Arrays",
    "GL_Q7_mrt",
    "GL_Q7_DrawCoverage",
    "GL_Q7_performance_analyzer",
    "GL_Q7_player_command",
    "GL_Q7_mapbuffer",
    "GL_Q7_samper_objects",
    "GL_Q7_framebuffer_multisample",
    "GL_Q7_perf_counter",
    "GL_Q7_tex_mem_flag_cacheable",
    "GL_Q7_tex_mem_flag_secure",
    "GL_Q7_tex_query_tex_completeness",
    "GL_Q7_force_tex_resident_and_upload",
    "GL_OES_rgb8_rgba8",
    "GL_OES_fbo_render_mipmap",
    "GL_Q7_Shader_binary",
    "GL_EXT_multisampled_render_to_texture",
    "GL_EXT_framebuffer_blit",
    "GL_EXT_discard_framebuffer",
    "GL_EXT_texture_buffer",
    "GL_EXT_draw_buffers",
    "GL_EXT_draw_elements_base_vertex",
    "GL_OES_texture_border_clamp",
    "GL_EXT_texture_border_clamp",
    "GL_OES_texture_storage_multisample_2d_array",
    "GL_OES_sample_shading",
};

// Desktop table, every context.
constexpr const char* kListB[] = {
    "GL_Q7_q7tc",
    "GL_EXT_compiled_vertex_array",
    "GL_EXT_texture_env_add",
    "GL_ARB_multitexture",
    "GL_ARB_transpose_matrix",
    "GL_ARB_multisample",
    "GL_ARB_texture_env_add",
    "GL_ARB_texture_cube_map",
    "GL_ARB_texture_compression",
    "GL_ARB_texture_border_clamp",
    "GL_ARB_point_parameters",
    "GL_ARB_texture_env_combine",
    "GL_ARB_texture_env_crossbar",
    "GL_ARB_texture_env_dot3",
    "GL_ARB_texture_mirrored_repeat",
    "GL_ARB_depth_texture",
    "GL_ARB_shadow",
    "GL_ARB_shadow_ambient",
    "GL_ARB_window_pos",
    "GL_ARB_vertex_program",
    "GL_ARB_fragment_program",
    "GL_ARB_vertex_buffer_object",
    "GL_ARB_occlusion_query",
    "GL_ARB_texture_non_power_of_two",
    "GL_ARB_point_sprite",
    "GL_ARB_texture_rectangle",
    "GL_ARB_half_float_pixel",
    "GL_ARB_texture_float",
    "GL_EXT_abgr",
    "GL_EXT_blend_color",
    "GL_EXT_polygon_offset",
    "GL_EXT_texture",
    "GL_EXT_texture3D",
    "GL_EXT_subtexture",
    "GL_EXT_histogram",
    "GL_EXT_convolution",
    "GL_EXT_texture_object",
    "GL_EXT_packed_pixels",
    "GL_SGIS_texture_lod",
    "GL_EXT_rescale_normal",
    "GL_EXT_vertex_array",
    "GL_SGIS_generate_mipmap",
    "GL_SGIS_texture_edge_clamp",
    "GL_SGIS_texture_border_clamp",
    "GL_EXT_blend_minmax",
    "GL_EXT_blend_subtract",
    "GL_EXT_point_parameters",
    "GL_EXT_draw_range_elements",
    "GL_EXT_bgra",
    "GL_EXT_separate_specular_color",
    "GL_EXT_secondary_color",
    "GL_EXT_multi_draw_arrays",
    "GL_EXT_fog_coord",
    "GL_EXT_texture_env_combine",
    "GL_EXT_blend_func_separate",
    "GL_EXT_stencil_wrap",
    "GL_NV_texgen_reflection",
    "GL_EXT_texture_lod_bias",
    "GL_EXT_texture_filter_anisotropic",
    "GL_NV_blend_square",
    "GL_EXT_texture_compression_q7tc",
    "GL_EXT_texture_env_dot3",
    "GL_ATI_texture_mirror_once",
    "GL_NV_texture_rectangle",
    "GL_ATI_fragment_shader",
    "GL_ATI_vertex_array_object",
    "GL_EXT_vertex_shader",
    "GL_ATI_element_array",
    "GL_EXT_shadow_funcs",
    "GL_EXT_stencil_two_side",
    "GL_ATI_texture_env_combine3",
    "GL_ATI_separate_stencil",
    "GL_EXT_depth_bounds_test",
    "GL_EXT_blend_equation_separate",
    "GL_KTX_buffer_region",
    "GL_WIN_swap_hint",
    "GL_EXT_color_table",
    "GL_SGI_color_matrix",
    "GL_EXT_texture_cube_map",
    "GL_EXT_texture_edge_clamp",
    "GL_ARB_imaging",
    "GL_EXT_texture_compression_rgtc",
    "GL_EXT_texture_integer",
    "GL_EXT_packed_float",
    "GL_Q7_performance_analyzer",
    "GL_EXT_packed_depth_stencil",
    "GL_ARB_texture_compression_rtgc",
    "GL_ARB_compatibility",
    "GL_ARB_vertex_type_2_10_10_10_rev",
    "GL_OES_EGL_image",
};

// Desktop table, every context; GL_ARB_texture_swizzle is enabled with it.
constexpr const char* kListC[] = {
    "GL_ARB_shader_objects",
    "GL_ARB_vertex_shader",
    "GL_ARB_fragment_shader",
    "GL_ARB_shading_language_100",
    "GL_ARB_fragment_program_shadow",
    "GL_ARB_draw_buffers",
    "GL_ARB_pixel_buffer_object",
    "GL_ARB_draw_instanced",
    "GL_ARB_framebuffer_object",
    "GL_ARB_framebuffer_sRGB",
    "WGL_ARB_framebuffer_sRGB",
    "GL_ARB_geometry_shader4",
    "GL_EXT_copy_texture",
    "GL_EXT_color_subtable ",
    "GL_EXT_paletted_texture",
    "GL_ATI_draw_buffers",
    "GL_OES_compressed_paletted_texture",
    "GL_EXT_pixel_buffer_object",
    "GL_EXT_framebuffer_object",
    "GL_EXT_framebuffer_blit",
    "GL_EXT_bindable_uniform",
    "GL_EXT_framebuffer_multisample",
    "GL_EXT_texture_compression_latc",
    "GL_EXT_gpu_shader4",
    "GL_EXT_texture_array",
    "GL_EXT_geometry_shader4",
    "GL_EXT_draw_buffers2",
    "GL_EXT_texture_buffer_object",
    "GL_EXT_texture_sRGB",
    "GL_EXT_texture_shared_exponent",
    "GL_EXT_gpu_program_parameters",
    "GL_EXT_draw_instanced",
    "GL_ARB_color_buffer_float",
    "GL_EXT_timer_query",
    "GL_EXT_transform_feedback",
    "GL_ARB_map_buffer_range",
    "GL_ARB_texture_buffer_object",
    "GL_ARB_half_float_vertex",
    "GL_ARB_texture_rg",
    "GL_ARB_vertex_array_object",
    "GL_EXT_framebuffer_sRGB",
    "WGL_EXT_framebuffer_sRGB",
    "GL_ARB_depth_buffer_float",
    "GL_ARB_uniform_buffer_object",
    "GL_ARB_copy_buffer",
    "GL_ARB_vertex_array_bgra",
    "GL_EXT_vertex_array_bgra",
    "GL_ARB_provoking_vertex",
    "GL_ARB_depth_clamp",
    "GL_ARB_seamless_cube_map",
    "GL_ARB_sync",
    "GL_ARB_draw_elements_base_vertex",
    "GL_ARB_texture_multisample",
    "GL_ARB_sampler_objects",
    "GL_ARB_instanced_arrays",
    "GL_ARB_occlusion_query2",
    "GL_ARB_shader_bit_encoding",
    "GL_ARB_texture_rgb10_a2ui",
    "GL_ARB_texture_storage",
    "GL_ARB_explicit_attrib_location",
};

// Adjacent string literals merge when a comma is left out, which would silently lose two names and
// create a bogus one. The entry count then drops by one and the build stops here. Adding or
// removing a name means updating the number as well.
static_assert(sizeof kListA / sizeof *kListA == 80);
// This list and kListA share names such as GL_EXT_bgra. That is no clash, because the two are
// applied to different tables, and a change to one does not carry over to the other.
static_assert(sizeof kListB / sizeof *kListB == 90);
// Applied to the same table as kListB, so the split between the two does not affect which rows end
// up enabled. It shows only in __glQ7ExcOfferedList, which hands them out separately.
static_assert(sizeof kListC / sizeof *kListC == 60);

// Changes one row of the given table, found by name. A name the table does not hold is skipped
// without an error, so a misspelled entry in the lists above compiles and runs but enables
// nothing.
void setByName(uint32_t table, const char* name, uint8_t enabled) {
  const int32_t row = __glFindExtensionRow(table, name);
  // The row is signed because a negative value means not found; the cast to unsigned is valid only
  // after this test.
  if (row >= 0) __glSetExtensionEnabled(table, uint32_t(row), enabled);
}

// Taking the array by reference lets the compiler deduce N, so no count can disagree with the
// list. A plain pointer would not compile here.
template <size_t N>
void enableAll(uint32_t table, const char* const (&names)[N]) {
  // Rows are only switched on. A row that is already on, or a name listed twice, simply gets the
  // same value again, so the order of names has no effect.
  for (const char* name : names) setByName(table, name, 1);
}

}  // namespace

// Hands out a pointer to one of the constant arrays and its entry count. The caller must not free
// it, and it stays valid while the module is loaded. The lists are fixed names, not the current
// state of the tables: GL_ARB_texture_swizzle is enabled below but appears in none of them. Since
// the data never changes, no lock is needed.
GLExtensionList __glQ7ExcOfferedList(uint32_t list) {
  switch (list) {
    case kOfferedES2:
      return {kListA, uint32_t(sizeof kListA / sizeof *kListA)};
    case kOfferedDesktop:
      return {kListB, uint32_t(sizeof kListB / sizeof *kListB)};
    case kOfferedDesktopMore:
      return {kListC, uint32_t(sizeof kListC / sizeof *kListC)};
    // An unknown selector gives a null pointer with a count of 0, so a caller looping up to the
    // count does nothing and never touches the pointer.
    default:
      return {nullptr, 0};
  }
}

// Applies the rows for one new context to tables shared by the whole process. The sequence is
// lock, begin the rewrite, change rows, end the rewrite, unlock, and every row change belongs
// between begin and end. The effect outlasts the context: nothing here switches the listed rows
// off again when it goes away.
void __glQ7ExcEnableExtensions(GLContext* gc, HwContext* hw) {
  // Leaves before the lock is taken, so there is nothing to release on this path. A return added
  // further down would have to end the rewrite and unlock first.
  if (!gc) return;
  __glLockExtensionTables();
  __glBeginExtensionRewrite();
  // Both conditions must hold. An ES context with major version 3, or a desktop context whose
  // major version happens to be 2, leaves the ES 2 table as it stands. Rows enabled there by an
  // earlier ES 2 context stay on.
  if (gc->configES && gc->configESMajor == 2) enableAll(kExtTableES2, kListA);
  // Runs for ES contexts too: the desktop rows do not depend on the API kind.
  enableAll(kExtTableDesktop, kListB);
  enableAll(kExtTableDesktop, kListC);
  // Set on its own because no list above contains it.
  setByName(kExtTableDesktop, "GL_ARB_texture_swizzle", 1);
  // Cleared on every creation so that the decision starts fresh. Otherwise a row switched on for
  // an earlier context would still be on when the check below declines it, or when there is no
  // check at all.
  setByName(kExtTableDesktop, "GL_NV_vdpau_interop", 0);
  // The check is an optional import. It runs with the table lock held and the rewrite open, so a
  // callback that created another context on this thread would arrive at the same lock again.
  if (gc->imports.osCheck) {
    // The leading part of the HwContext holds its application flags.
    const auto* head = reinterpret_cast<const HwContextHead*>(hw);
    // Without a HwContext the check still runs, with null in place of the application flags, so an
    // implementation has to cope with both arguments being null.
    gc->imports.osCheck(gc, hw, head ? head->appFlags : nullptr);
  }
  // Has to come before the unlock, so that the write-back finishes while other creations are still
  // kept out. For example, if the interop row was on, is cleared above and then enabled again by
  // the check, its staged byte ends up equal to the live one and is not written, so readers do not
  // see it flicker off.
  __glEndExtensionRewrite();
  __glUnlockExtensionTables();
}
