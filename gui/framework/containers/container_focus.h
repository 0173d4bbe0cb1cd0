// Focus walks the containers share: a child's own focusable view (itself,
// or inside it through its focus child, then its children), and the walk
// over a row of siblings that visits each sibling at most once.
#pragma once

#include <stdint.h>

namespace gui {

class CView;

// The focusable view within `child` alone (not its siblings): the child
// itself when it has an owner and is focusable, visible and enabled, else
// the last (backward) or first (forward) focusable inside it, searched
// from its focus child first; null for a hidden child or when none.
CView* FocusableWithin(CView* child, bool backward);

// Walks the siblings of `from` (backward or forward), starting at its
// neighbour; with `wrap` the walk continues from the other end of the row
// and ends at the latest on `from` itself (`from` is then tried last).
// `from` null walks the whole row of `row`'s children from the end the
// direction starts at (with `from` given, its own parent is the row). The first focusable found, or null; *wrapped
// tells whether the walk had to wrap to find it.
CView* WalkSiblings(CView* row, CView* from, bool backward, bool wrap, bool* wrapped = nullptr);

// The direct child of `row` on the way from `row` down to `descendant`;
// null when `descendant` is not below `row`.
CView* ChildTowards(CView* row, CView* descendant);

}  // namespace gui
