!!ARBfp1.0
OPTION ARB_fog_exp;
TEMP c;
TEX c, fragment.texcoord[0], texture[0], 2D;
MUL result.color, c, fragment.color;
END
