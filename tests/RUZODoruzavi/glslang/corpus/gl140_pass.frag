#version 140
// The 1.40 fragment partner.
in vec4 shade;
out vec4 colour;
void main() {
  colour = shade;
}
