// KORIWebSelected: what a model object answers to take part in its own
// selection: it learns when it is selected and unselected, and may hand out
// manipulators whose drags it follows. Not thread-safe.
#pragma once

#include "KORInterface.h"

class KORCommand;
class KORNotification;
class KORRawCollPV;
class KORVizViewer;

// Select: the object is now selected by `selector`. It appends its
//   manipulators (KORManipulator*, borrowed: the object keeps them alive
//   until Unselect) to `manipulators`, an empty list, and may set
//   `reserved`, whose value nobody reads. A failure means: no manipulators.
// Unselect: the object is no longer selected.
// Manipulate: one of its manipulators (`manipulator`) is dragged;
//   `notification` is the drag notification, `viewer` the viewer.
#define KORIWebSelected_OPERATIONS(OP)                                                                       \
  OP(HRESULT, Select, (KORCommand * selector, KORRawCollPV * manipulators, void*& reserved),                 \
     (selector, manipulators, reserved))                                                                     \
  OP(HRESULT, Unselect, (), ())                                                                              \
  OP(HRESULT, Manipulate, (KORCommand * manipulator, KORNotification * notification, KORVizViewer * viewer), \
     (manipulator, notification, viewer))

KOR_DECLARE_INTERFACE(KORIWebSelected, 0xf37372c53229f980ull, 0xc8f6d1acb9416771ull, KORIWebSelected_OPERATIONS)
