#version 130
// The 1.30 fragment partner of the integer shader.
flat in int selected;
flat in uint bits;
out vec4 colour;
void main() {
  colour = vec4(float(selected), float(bits), 0.0, 1.0);
}
