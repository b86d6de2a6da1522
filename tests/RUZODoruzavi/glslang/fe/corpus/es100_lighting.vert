// Per-vertex lighting for ES 1.00: a light array in uniforms, a loop with
// break and continue, out and inout parameters, overloads.
precision highp float;

struct Light {
  vec4 position;
  vec3 colour;
  float range;
};

const int kLights = 4;
uniform Light lights[4];
uniform int lightCount;
uniform mat4 modelView;
uniform mat4 projection;
uniform mat3 normalMatrix;
uniform vec3 ambient;

attribute vec4 position;
attribute vec3 normal;
attribute vec2 texCoord;

varying vec3 colour;
varying vec2 uv;
varying float fogFactor;

float attenuate(float distance, float range) {
  float t = clamp(1.0 - distance / range, 0.0, 1.0);
  return t * t;
}

vec3 attenuate(vec3 c, float distance, float range) {
  return c * attenuate(distance, range);
}

void lightOne(in Light light, in vec3 p, in vec3 n, out vec3 diffuse, inout float weight) {
  vec3 l = light.position.xyz - p * light.position.w;
  float d = length(l);
  l = normalize(l);
  float lambert = max(dot(n, l), 0.0);
  diffuse = attenuate(light.colour * lambert, d, light.range);
  weight += lambert;
}

void main() {
  vec4 eye = modelView * position;
  vec3 n = normalize(normalMatrix * normal);
  vec3 sum = ambient;
  float weight = 0.0;
  for (int i = 0; i < kLights; i++) {
    if (i >= lightCount)
      break;
    if (lights[i].range <= 0.0)
      continue;
    vec3 diffuse;
    lightOne(lights[i], eye.xyz, n, diffuse, weight);
    sum += diffuse;
  }
  colour = sum / max(weight, 1.0);
  uv = texCoord * vec2(1.0, -1.0) + vec2(0.0, 1.0);
  fogFactor = clamp(exp2(-0.05 * length(eye.xyz)), 0.0, 1.0);
  gl_Position = projection * eye;
  gl_PointSize = 1.0;
}
