#version 130
// Integer and unsigned arithmetic: products, quotients, remainders and
// shifts by constants and by values, bit operations, a switch.
in vec4 position;
uniform int count;
uniform uint mask;
flat out int selected;
flat out uint bits;
void main() {
  int a = count * 12 + count / 4 - count % 8;
  int b = (count << 3) + (count >> 2) + (a & 255) + (a | 16) + (a ^ count);
  uint c = mask * 5u + mask / 3u + mask % 16u + (mask >> 4u) + (mask << uint(count));
  switch (count) {
    case 0:
      selected = a;
      break;
    case 1:
    case 2:
      selected = b;
      break;
    default:
      selected = -b;
      break;
  }
  bits = c & ~mask;
  gl_Position = position * float(a + b);
}
