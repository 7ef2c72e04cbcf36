// KORIWebPSNode: the place of a model object in the product structure: its
// father, its children, and the reference object it is an instance of (a
// part or a product shared by several instances). Not thread-safe.
#pragma once

#include "KORInterface.h"
#include "KORPtr.h"

class KORRawCollPV;

// GetFather: the father node, with one reference for the caller; E_FAIL and
//   null at the root.
// GetChildCount: the number of children.
// GetChild: the child at `position` (from 1), with one reference for the
//   caller; E_FAIL and null out of range.
// AddChild: appends `child` (the node takes a reference); E_FAIL for null
//   or a child already there.
// RemoveChild: removes `child` and releases the node's reference; E_FAIL
//   when it is not a child.
// GetReference: the reference object, with one reference for the caller;
//   E_FAIL and null when the node has none.
// GetChildren: appends the children, in order, to `children`. The pointers
//   are borrowed (no reference for the caller): they stay valid while the
//   node keeps its children. S_OK.
#define KORIWebPSNode_OPERATIONS(OP)                                               \
  OP(HRESULT, GetFather, (KORBaseUnknown * &father), (father))                     \
  OP(HRESULT, GetChildCount, (int& count), (count))                                \
  OP(HRESULT, GetChild, (int position, KORBaseUnknown*& child), (position, child)) \
  OP(HRESULT, AddChild, (KORBaseUnknown * child), (child))                         \
  OP(HRESULT, RemoveChild, (KORBaseUnknown * child), (child))                      \
  OP(HRESULT, GetReference, (KORBaseUnknown * &reference), (reference))            \
  OP(HRESULT, GetChildren, (KORRawCollPV & children), (children))

KOR_DECLARE_INTERFACE(KORIWebPSNode, 0x6cba2ff9560d40e5ull, 0xafcd872438cb6053ull, KORIWebPSNode_OPERATIONS)

// A holder of one reference on a product-structure node.
using KORIWebPSNode_var = KORPtr<KORIWebPSNode>;
