!!ARBfp1.0
OPTION ARB_draw_buffers;
# Three colour outputs, one written in two halves.
OUTPUT second = result.color[1];
TEMP t;
MUL t, fragment.color, fragment.color.secondary;
MOV result.color[0], t;
MOV second, fragment.color;
MOV result.color[2].xy, t;
MOV result.color[2].zw, fragment.color;
END
