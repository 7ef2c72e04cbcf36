// KORVizCursor: the cursor set of a viewer. The viewer asks it to show the
// cursor of a style; a derived class brings its own cursors. Not
// thread-safe.
#pragma once

#include "KORTypes.h"

class KOR_EXPORT KORVizCursor {
 public:
  // A cursor style: 1 the arrow, then the viewer's other cursors.
  typedef int KORVizStyle;

  KORVizCursor() = default;
  KORVizCursor(const KORVizCursor&) = delete;
  KORVizCursor& operator=(const KORVizCursor&) = delete;
  virtual ~KORVizCursor();

  // Shows the cursor of `style`; gives the style now in force. This base
  // shows nothing and gives `style`.
  virtual KORVizStyle ChangeCursor(KORVizStyle style);
};
