// The splay tree: every search first splays the key towards the root with
// single and double rotations; the in-order walk keeps its own stack, so a
// tree of any shape is walked without deep recursion.
#include "fe/containers.h"
#include "fe/infrastructure.h"
#include "fe/thread_record.h"

namespace {

// A size that is not positive becomes a request for zero bytes, because a negative one cast to
// size_t would be enormous.
void* allocateNode(int32_t size, void*) {
  return compiler_xalloc(size > 0 ? static_cast<size_t>(size) : 0);
}
void deallocateNode(void* memory, void*) { compiler_xfree(memory); }

// Rotates child c above parent p in the link that points to p.
void rotate(splay_tree_node** link, splay_tree_node* p, splay_tree_node* c) {
  if (c == p->left) {
    p->left = c->right;
    c->right = p;
  } else {
    p->right = c->left;
    c->left = p;
  }
  *link = c;
}

// On return the root of a non-empty tree is either the key's own node or a direct in-order
// neighbour of the key. The put and the before and after searches rely on this.
void splay(splay_tree_state* t, splay_tree_key key) {
  while (t->root) {
    splay_tree_node* n = t->root;
    const int32_t c1 = t->compare(key, n->key);
    if (c1 == 0) return;
    splay_tree_node* c = c1 < 0 ? n->left : n->right;
    if (!c) return;
    const int32_t c2 = t->compare(key, c->key);
    // The search ends at c, on a match or because c has no child on the key's side, so one
    // rotation finishes the job.
    if (c2 == 0 || (c2 < 0 && !c->left) || (c2 > 0 && !c->right)) {
      rotate(&t->root, n, c);
      return;
    }
    // This is the address of n's link, so after the first rotation it holds the grandchild, which
    // the second rotation lifts to the root.
    splay_tree_node** inner = c1 < 0 ? &n->left : &n->right;
    rotate(inner, c, c2 < 0 ? c->left : c->right);
    rotate(&t->root, n, *inner);
  }
}

}  // namespace

splay_tree_state* splay_tree_create(splay_tree_compare_fn compare,
                                    splay_tree_release_key_fn releaseKey,
                                    splay_tree_release_value_fn releaseValue) {
  auto* t = static_cast<splay_tree_state*>(
      allocateNode(static_cast<int32_t>(sizeof(splay_tree_state)), nullptr));
  if (!t) return nullptr;
  *t = {nullptr, compare, releaseKey, releaseValue, allocateNode, deallocateNode, nullptr};
  return t;
}

// With 2 at the root over 1 and 3, node 1 is lifted above 2 and the nodes are then freed in the
// order 1, 2, 3.
void splay_tree_delete(splay_tree_state* t) {
  if (!t) return;
  // Each node's left subtree is rotated away until it has none.
  splay_tree_node* n = t->root;
  while (n) {
    if (n->left) {
      splay_tree_node* l = n->left;
      n->left = l->right;
      l->right = n;
      n = l;
      continue;
    }
    splay_tree_node* right = n->right;
    if (t->releaseKey) t->releaseKey(n->key);
    if (t->releaseValue) t->releaseValue(n->value);
    t->deallocate(n, t->allocatorData);
    n = right;
  }
  t->deallocate(t, t->allocatorData);
}

splay_tree_node* splay_tree_put(splay_tree_state* t, splay_tree_key key, splay_tree_value value) {
  splay(t, key);
  // The arguments are swapped compared with splay, so r below zero means that the root lies below
  // the key.
  const int32_t r = t->root ? t->compare(t->root->key, key) : 0;
  if (t->root && r == 0) {
    // For a key already present the node and its stored key stay, and only the value is released
    // and replaced.
    if (t->releaseValue) t->releaseValue(t->root->value);
    t->root->value = value;
    return t->root;
  }
  auto* n = static_cast<splay_tree_node*>(
      t->allocate(static_cast<int32_t>(sizeof(splay_tree_node)), t->allocatorData));
  // No link has changed yet, so a failed allocation leaves every entry in place.
  if (!n) return nullptr;
  *n = {key, value, nullptr, nullptr};
  if (splay_tree_node* old = t->root) {
    // The root is the key's neighbour, so its subtree on the key's side lies wholly beyond the key
    // and can move to the new node in one piece.
    if (r < 0) {
      n->left = old;
      n->right = old->right;
      old->right = nullptr;
    } else {
      n->right = old;
      n->left = old->left;
      old->left = nullptr;
    }
  }
  t->root = n;
  return n;
}

// Even a failed search reshapes the tree; a node that is found is always the new root.
splay_tree_node* splay_tree_find(splay_tree_state* t, splay_tree_key key) {
  splay(t, key);
  return t->root && t->compare(t->root->key, key) == 0 ? t->root : nullptr;
}

splay_tree_node* splay_tree_find_before(splay_tree_state* t, splay_tree_key key) {
  splay(t, key);
  if (!t->root) return nullptr;
  // A root below the key is already the nearest one below; otherwise the answer is the rightmost
  // node of the left subtree.
  if (t->compare(t->root->key, key) < 0) return t->root;
  splay_tree_node* n = t->root->left;
  while (n && n->right) n = n->right;
  return n;
}

splay_tree_node* splay_tree_find_after(splay_tree_state* t, splay_tree_key key) {
  splay(t, key);
  if (!t->root) return nullptr;
  if (t->compare(t->root->key, key) > 0) return t->root;
  splay_tree_node* n = t->root->right;
  while (n && n->left) n = n->left;
  return n;
}

// Visits in ascending key order and stops at the first nonzero result, which it returns. The
// callback must not search or change this tree, because a splay would move links the walk still
// has to follow.
int32_t splay_tree_visit_all(splay_tree_state* t, splay_tree_visit_fn visit, void* data) {
  splay_tree_node** stack = nullptr;
  size_t depth = 0, capacity = 0;
  int32_t result = 0;
  splay_tree_node* n = t->root;
  while (n || depth) {
    while (n) {
      if (depth == capacity) {
        const size_t grown = capacity ? capacity * 2 : 64;
        // The stack is held while the walk runs: the callback and the
        // growth may end the work.
        auto* bigger = static_cast<splay_tree_node**>(
            compiler_xrealloc(stack, grown * sizeof(splay_tree_node*)));
        // The old block is still owned here when the growth fails, so it is dropped and freed
        // before the walk gives up.
        if (!bigger) {
          compiler_drop_block(stack);
          compiler_xfree(stack);
          return 0;
        }
        compiler_drop_block(stack);
        stack = bigger;
        capacity = grown;
        compiler_hold_block(stack);
      }
      stack[depth++] = n;
      n = n->left;
    }
    n = stack[--depth];
    result = visit(n, data);
    if (result) break;
    n = n->right;
  }
  compiler_drop_block(stack);
  compiler_xfree(stack);
  return result;
}
