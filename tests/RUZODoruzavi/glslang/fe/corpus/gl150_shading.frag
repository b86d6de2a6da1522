#version 150
// Desktop 1.50 fragment stage: a named std140 block with a matrix array,
// structs with arrays, a matrix loop and an integer switch.
struct Layer {
  vec4 tint;
  float weights[3];
};

layout(std140) uniform Material {
  Layer layers[3];
  mat2 rotations[2];
  int mode;
} material;

uniform sampler2D albedo;

in vec2 uv;
in float shade;

out vec4 colour;

vec4 layerColour(Layer l, vec2 at) {
  vec4 c = vec4(0.0);
  for (int i = 0; i < 3; i++)
    c += texture(albedo, at * float(i + 1)) * l.weights[i];
  return c * l.tint;
}

void main() {
  vec2 at = uv;
  for (int r = 0; r < 2; r++)
    at = material.rotations[r] * at;
  vec4 c;
  switch (material.mode) {
    case 0:
      c = layerColour(material.layers[0], at);
      break;
    case 1:
      c = layerColour(material.layers[1], at) + layerColour(material.layers[2], at);
      break;
    default:
      c = vec4(shade);
  }
  colour = c * shade;
}
