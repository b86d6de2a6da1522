// TEMPORARY stand-in for the tree printer's brief form, until the tree dump
// is merged: it prints the tree's address.
#include "fe/print_tree.h"

void print_tree_brief(FILE* file, const char* prefix, tree node, int) {
  if (!file) return;
  fprintf(file, "%s <%p>", prefix ? prefix : "", static_cast<void*>(node));
}
