// CTarnSetupPageContainer (node type 2011): hosts the pages built from the
// setup engine's forms. It moves no focus itself and takes no key: Left
// and Right anywhere inside go to the page's header row of tabs (its
// first child owned by a CHorizontalListContainer), vertical movement is
// left to the nested containers, and when the focus enters one of its
// nested page containers the owner gets event 30 with the user data of
// the control now focused as the value itself.
//
// Left and Right that the header row posts back while it handles them
// (a row that does not wrap, at its first or last tab) are not bounced
// to it again.
#pragma once

#include "gui/framework/containers/page_container.h"

namespace gui {

inline constexpr char kSetupPageContainerClass[] = "CTarnSetupPageContainer";

class CTarnSetupPageContainer : public CPageContainer {
 public:
  explicit CTarnSetupPageContainer(CView* parent);

  bool OnKey(engine::KeyAction) override { return false; }
  void OnNotify(uint32_t code) override;

  // The header row's view, or null.
  CView* HeaderRow() const;

 private:
  bool inHeaderRow_ = false;
};

}  // namespace gui
