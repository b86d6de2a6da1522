!!ARBfp1.0
# A predicated multiply-add reading a constant.
TEMP r, s;
PARAM p = program.local[2];
MOVXC r, fragment.color;
MOV s, fragment.color.secondary;
MAD s (NE.y), r, p, s;
MOV result.color, s;
END
