#include "gui/setup/pages/browser_actions.h"

#include "engine/forms/callbacks.h"
#include "engine/forms/page_access.h"
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/frame/engine_forms.h"
#include "gui/setup/frame/page_switch.h"
#include "gui/setup/pages/setup_pages.h"
#include "gui/setup/rows/page_rows.h"
#include "gui/setup/tree/page_state.h"

namespace gui {

namespace {

// After a FORM_SUBMIT_EXIT or FORM_DISCARD_EXIT the page is left: a
// sub-page goes back to its parent; a top page (under the main form, the
// root page or none) stays, since leaving it would leave setup, which the
// driver did not ask for.
void LeaveCurrentPage() {
  const engine::PageInfo* page = EnginePageAt(CurrentEnginePageId);
  if (!page) return;
  UINT16 parent = page->ParentPageIndex;
  if (parent > 1 && parent != MainPageIndex()) ShowPageByIndex(parent);
}

}  // namespace

EFI_STATUS HandleBrowserActionRequest(EFI_BROWSER_ACTION_REQUEST request) {
  EFI_STATUS status = EFI_SUCCESS;
  switch (request) {
    case EFI_BROWSER_ACTION_REQUEST_RESET: RunExitCommand(UINT64(ExitCommand::ResetWithoutSaving)); break;
    case EFI_BROWSER_ACTION_REQUEST_SUBMIT: RunExitCommand(UINT64(ExitCommand::SaveAndExit)); break;
    case EFI_BROWSER_ACTION_REQUEST_EXIT: RunExitCommand(UINT64(ExitCommand::ExitWithoutSaving)); break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT:
    case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY:
      status = engine::SubmitFormValues(CurrentEnginePageId);
      if (EFI_ERROR(status))
        ReportSetupFailure(u"The page's values were not stored", status);
      else if (request == EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT)
        LeaveCurrentPage();
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT:
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD:
      engine::gCallbackValueDiscarded = 1;
      engine::DiscardFormValues(CurrentEnginePageId);
      PageTextsStale = 1;
      if (request == EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT) LeaveCurrentPage();
      break;
    default: break;
  }
  engine::ClearVisitedPages();
  return status;
}

}  // namespace gui
