#version 150
// Clip distances and a varying for a geometry shader to read.
in vec4 position;
out vec4 shade;
void main() {
  shade = position * 0.5;
  gl_ClipDistance[0] = position.x;
  gl_ClipDistance[2] = position.y;
  gl_Position = position;
}
