// The texel fetch functions, until they are built: each writes nothing.
#include "pixel/tex_fetch.h"

// The two layout lists expand through these macros into one empty fetch function for each name and
// layout pairing, so a call leaves the caller's texel bytes as they were.
#define QM_TEX_FETCH_DEFINE(name, L) \
  void name##_##L(const GLTextureImage*, const GLTextureObject*, int32_t, int32_t, int32_t, uint8_t*) {}
#define QM_TEX_FETCH_DEFINE_FULL(L)         \
  QM_TEX_FETCH_DEFINE(__glFetchTexel2D, L)  \
  QM_TEX_FETCH_DEFINE(__glFetchTexel2DBorder, L) \
  QM_TEX_FETCH_DEFINE(__glFetchTexel3D, L)  \
  QM_TEX_FETCH_DEFINE(__glFetchTexel3DBorder, L)
// Block layouts get the plain 2D fetch alone.
#define QM_TEX_FETCH_DEFINE_BLOCK(L) QM_TEX_FETCH_DEFINE(__glFetchTexel2D, L)

QM_TEX_FETCH_FULL_LAYOUTS(QM_TEX_FETCH_DEFINE_FULL)
QM_TEX_FETCH_BLOCK_LAYOUTS(QM_TEX_FETCH_DEFINE_BLOCK)

void __glFetchTexelNop(const GLTextureImage*, const GLTextureObject*, int32_t, int32_t, int32_t,
                       uint8_t*) {}
