#version 140
// Desktop 1.40 fragment stage: a packed block of light parameters, an
// array of structs, a rectangle lookup and the row-major unit default.
layout(row_major) uniform;

struct Spot {
  vec3 position;
  vec3 direction;
  float cutoff;
};

layout(packed) uniform Lights {
  Spot spots[4];
  int spotCount;
  mat3 basis;
};

uniform sampler2DRect mask;

in vec3 viewNormal;
in vec4 tinted;
in float height;

out vec4 colour;

float spotTerm(Spot s, vec3 p) {
  float c = dot(normalize(p - s.position), normalize(s.direction));
  return c > s.cutoff ? (c - s.cutoff) / (1.0 - s.cutoff) : 0.0;
}

void main() {
  vec3 p = basis * vec3(gl_FragCoord.xy, height);
  float light = 0.0;
  for (int i = 0; i < spotCount; ++i) {
    light += spotTerm(spots[i], p);
    if (light >= 1.0)
      break;
  }
  float m = texture(mask, gl_FragCoord.xy).r;
  colour = vec4(tinted.rgb * light * m * max(dot(viewNormal, vec3(0.0, 0.0, 1.0)), 0.0), 1.0);
}
