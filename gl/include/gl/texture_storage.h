// Immutable texture storage, multisample images, buffer textures, EGL images
// and window-system drawables bound as textures: the level operations of
// glTexStorage, the multisample parameters, and the release of images that
// came from outside the GL. The commands' bodies are reached through the
// dispatch tables; the context exports __glBindTexImage and
// __glReleaseTexImage are declared in gl/objects.h and
// __glReleaseDrawableBinding in gl/texture_objects.h.
#pragma once

#include <cstdint>

#include "api_gen/gl_types.h"

struct GLContext;
struct GLTextureObject;
struct GLBufferObject;

// Bodies whose dispatchers (and ES 2 forwarders) are generated.
void __glim_TexStorage2D(GLenum target, GLsizei levels, GLenum internalFormat, GLsizei width,
                         GLsizei height);
void __glim_TexStorage3D(GLenum target, GLsizei levels, GLenum internalFormat, GLsizei width,
                         GLsizei height, GLsizei depth);
void __glim_GetMultisamplefv(GLenum pname, GLuint index, GLfloat* val);
void __glim_SampleMaski(GLuint index, GLbitfield mask);
void __glim_TexBuffer(GLenum target, GLenum internalFormat, GLuint buffer);
// After glBufferData gave the buffer a new data store: each buffer texture
// that uses it takes the new size and is attached to the new storage.
void __glReattachBufferTextures(GLContext* gc, GLBufferObject* buffer);
void __glim_EGLImageTargetTexture2DOES(GLenum target, GLeglImageOES image);

// One level of immutable storage: the active unit's texture of target (a 2D
// target, a cube face or GL_TEXTURE_2D_MULTISAMPLE; GL_TEXTURE_3D or
// GL_TEXTURE_2D_ARRAY for the 3D forms) gets the level defined with its
// storage, and the device is told. False after the error that refused it.
// The depth of a 2D array is its layer count, at most the array-layer limit.
bool __glTexStorageLevel2D(GLContext* gc, uint32_t target, int32_t level, uint32_t internalFormat,
                           int32_t width, int32_t height);
bool __glTexStorageLevel3D(GLContext* gc, uint32_t target, int32_t level, uint32_t internalFormat,
                           int32_t width, int32_t height, int32_t depth);
bool __glTexStorageCompressedLevel2D(GLContext* gc, uint32_t target, int32_t level,
                                     uint32_t internalFormat, int32_t width, int32_t height);
bool __glTexStorageCompressedLevel3D(GLContext* gc, uint32_t target, int32_t level,
                                     uint32_t internalFormat, int32_t width, int32_t height,
                                     int32_t depth);

// GL_ALPHA, GL_RGB, GL_RGBA, GL_LUMINANCE and GL_LUMINANCE_ALPHA, which
// glTexStorage refuses.
bool __glIsUnsizedBaseFormat(uint32_t internalFormat);

// Stores a multisample texture's sample count and fixed-locations flag.
void __glSetMultisampleParams(GLTextureObject* texture, uint32_t samples, uint8_t fixedLocations);

// Drops every level that came from outside (a drawable's buffer or an EGL
// image): the device lets the borrowed storage go, the drawable's levels are
// emptied and the texture forgets its drawable. Answers true.
bool __glReleaseTexStorage(GLContext* gc, GLTextureObject* texture);
