// The brief form of a tree, as the RTL printer shows declarations.
#pragma once

#include <cstdio>

#include "fe/infrastructure.h"

void print_tree_brief(FILE* file, const char* prefix, tree node, int indent);
