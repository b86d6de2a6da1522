// The link's declaration encoders, until they are built: nothing is declared.
#include "interface/token_encoder.h"

int EncodeVertexExecutable(ProgramObject*, ms_CodeBuffer*) { return 0; }
int EncodeGeometryExecutable(ProgramObject*, ms_CodeBuffer*) { return 0; }
int EncodeFragmentExecutable(ProgramObject*, ms_CodeBuffer*) { return 0; }
