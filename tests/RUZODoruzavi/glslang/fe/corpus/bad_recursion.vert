#version 120
uniform mat4 transform;
attribute vec4 position;
float falloff(float d);
float attenuate(float d) { return d > 1.0 ? falloff(d * 0.5) : d; }
float falloff(float d) { return attenuate(d) * 0.5; }
void main() {
  gl_Position = transform * position * falloff(position.w);
}
