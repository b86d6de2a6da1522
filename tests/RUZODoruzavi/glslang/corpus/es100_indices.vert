// Uniform arrays and vector components at run-time indices.
attribute vec4 position;
uniform vec4 weights[4];
uniform vec4 offsets;
uniform int pick;
varying float picked;
void main() {
  picked = offsets[pick];
  gl_Position = position * weights[pick] + weights[3];
}
