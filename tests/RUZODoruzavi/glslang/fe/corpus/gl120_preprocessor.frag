#version 120
// Preprocessor-heavy shader: object and function macros, pasting and
// stringising, nested conditionals, defined, #undef, #line and the
// predefined macros.
#define QUALITY 3
#define SAMPLES (QUALITY * 2 + 1)
#define SQUARE(x) ((x) * (x))
#define CAT(a, b) a##b
#define UNIFORM(type, name) uniform type CAT(u_, name);
#define TAP(i) texture2D(u_image, uv + offset * float(i - SAMPLES / 2))

#if defined(GL_ES) || __VERSION__ < 120
#error this shader wants desktop 1.20
#elif QUALITY > 2 && defined(QUALITY)
#define BLUR 1
#else
#define BLUR 0
#endif

UNIFORM(sampler2D, image)
UNIFORM(vec2, step)
UNIFORM(float, gain)

#ifdef BLUR
#if BLUR
#define KERNEL(i) (1.0 / float(SQUARE(i) + 1))
#else
#define KERNEL(i) 1.0
#endif
#endif

#define TEMPORARY 1
#undef TEMPORARY
#ifndef TEMPORARY
#define TEMPORARY_GONE 1
#endif

#line 100
void main() {
  vec2 uv = gl_TexCoord[0].st;
  vec2 offset = u_step;
  vec4 sum = vec4(0.0);
  float norm = 0.0;
  for (int i = 0; i < SAMPLES; i++) {
    float k = KERNEL(i - SAMPLES / 2);
    sum += TAP(i) * k;
    norm += k;
  }
#if TEMPORARY_GONE && __LINE__ > 100
  sum *= u_gain;
#endif
  gl_FragColor = sum / norm;
}
