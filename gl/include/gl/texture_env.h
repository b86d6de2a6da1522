// The texture environment and texture-coordinate generation of the texture
// units (glTexEnv*, glTexGen* and their queries). The state lives in
// gc->textures.units[u].env and .texGen[c]; the commands work on the active
// unit.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct GLContext;

// Initial environment and coordinate generation in all 48 units.
void __glInitTextureEnvironment(GLContext* gc);

// The shared body of the set commands: validates target, pname and value
// (params as floats, four for GL_TEXTURE_ENV_COLOR), flushes held geometry,
// stores into the active unit and marks the field's unit bit.
void __glSetTexEnv(GLContext* gc, uint32_t target, uint32_t pname, const float* params);

// Command bodies the dispatchers and the GL ES 1 forms call.
void __glim_TexEnvf(GLenum target, GLenum pname, GLfloat param);
void __glim_TexEnvfv(GLenum target, GLenum pname, const GLfloat* params);
void __glim_TexEnvi(GLenum target, GLenum pname, GLint param);
void __glim_TexEnviv(GLenum target, GLenum pname, const GLint* params);
void __glim_TexEnvx(GLenum target, GLenum pname, GLfixed param);
void __glim_GetTexEnvfv(GLenum target, GLenum pname, GLfloat* params);
void __glim_GetTexEnviv(GLenum target, GLenum pname, GLint* params);
void __glim_TexGenf(GLenum coord, GLenum pname, GLfloat param);
void __glim_TexGeni(GLenum coord, GLenum pname, GLint param);
void __glim_TexGenx(GLenum coord, GLenum pname, GLfixed param);
void __glim_TexGenfv(GLenum coord, GLenum pname, const GLfloat* params);
void __glim_TexGeniv(GLenum coord, GLenum pname, const GLint* params);
void __glim_TexGenxv(GLenum coord, GLenum pname, const GLfixed* params);
void __glim_GetTexGenfv(GLenum coord, GLenum pname, GLfloat* params);
void __glim_GetTexGeniv(GLenum coord, GLenum pname, GLint* params);
void __glim_GetTexGenxv(GLenum coord, GLenum pname, GLfixed* params);
