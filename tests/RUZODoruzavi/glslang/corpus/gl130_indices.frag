#version 130
// A fragment shader over integers and run-time indices: products,
// quotients, remainders and shifts by constants, a uniform array and a
// vector's component read at a varying index, a local vector written at one.
flat in int selected;
flat in uint bits;
uniform vec4 palette[8];
uniform ivec4 steps;
out vec4 colour;
void main() {
  int i = (selected * 3 + selected / 8 - selected % 4) & 7;
  uint b = (bits * 7u) / 5u + (bits << 2u) + (bits >> 3u);
  vec4 c = palette[i];
  c[i & 3] = float(steps[i & 3]);
  colour = c * float(b & 255u);
}
