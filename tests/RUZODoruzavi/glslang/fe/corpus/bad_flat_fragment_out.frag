#version 130
flat out vec4 colour;
void main() {
  colour = vec4(1.0);
}
