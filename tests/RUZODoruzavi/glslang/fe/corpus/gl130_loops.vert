#version 130
#extension GL_EXT_gpu_shader4 : enable
// Desktop 1.30: unsigned and bitwise arithmetic, switch, for, while and do
// loops with break and continue, interpolation qualifiers.
in vec4 position;
in uint flags;
in ivec2 cell;
uniform uint mask;
uniform int steps;
uniform float amplitude;

flat out uint selected;
smooth out vec3 wave;
noperspective out float screenDepth;
out float clip[2];

int countBits(uint v) {
  int n = 0;
  while (v != 0u) {
    n += int(v & 1u);
    v >>= 1u;
  }
  return n;
}

float waveAt(float x, int terms) {
  float sum = 0.0;
  int k = 0;
  do {
    if (k % 2 == 1) {
      k++;
      continue;
    }
    sum += sin(x * float(k + 1)) / float(k + 1);
    k++;
  } while (k < terms);
  return sum;
}

void main() {
  uint picked = flags & mask;
  switch (countBits(picked)) {
    case 0:
      selected = 0u;
      break;
    case 1:
    case 2:
      selected = picked << 1u;
      break;
    default:
      selected = ~picked ^ 0xffu;
      break;
  }
  vec3 w = vec3(0.0);
  for (int i = 0; i < 3; i++) {
    if (i == steps)
      break;
    for (int j = 0; j < 8; j++) {
      if ((j & 1) == 0)
        continue;
      w[i] += waveAt(position[i] + float(j), steps) * amplitude;
    }
  }
  wave = w;
  ivec2 shifted = cell * 4 | ivec2(1, 2);
  vec4 p = position + vec4(vec2(shifted), 0.0, 0.0) * 0.001;
  clip[0] = p.x;
  clip[1] = -p.x;
  screenDepth = p.z / p.w;
  gl_Position = p;
}
