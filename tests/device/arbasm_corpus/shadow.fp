!!ARBfp1.0
OPTION ARB_fragment_program_shadow;
# Shadow sampling and a rectangle texture.
ATTRIB tc = fragment.texcoord[2];
PARAM bias = { 0, 0, 0.002, 0 };
TEMP s, t;
ADD t, tc, bias;
TEX s, t, texture[3], SHADOW2D;
TEX t, tc, texture[4], RECT;
MUL result.color, s, t;
END
