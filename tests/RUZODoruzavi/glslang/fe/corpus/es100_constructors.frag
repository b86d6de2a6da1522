#version 100
// Constructors convert between scalar kinds in ES, where implicit
// conversions are refused.
precision mediump float;
uniform int count;
uniform float level;
uniform bool enabled;
void main() {
  float f = float(count);
  int i = int(level);
  bool b = bool(i);
  vec2 v = vec2(count, i);
  ivec2 w = ivec2(v);
  float e = float(enabled);
  gl_FragColor = vec4(v, float(w.x) * e, b ? f : 0.0);
}
