/*
 * Fills and shows the one message page, modal or not. String ids and a command code are written
 * into its nodes, and a pressed button's handler reads the code back from its own action and
 * passes it to the yes or no dispatcher. A modal call runs the page's loop and then reads
 * MessageBoxAnswer, while OpenMessageBox returns as soon as the page is shown. As all boxes share
 * these nodes, a new box overwrites the last one; the save and restore pair brings an earlier
 * content back.
 */
#include "gui/setup/dialogs/message_box.h"

#include "engine/core/strings.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/control_base.h"
#include "gui/framework/widgets/property_ids.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/dialog_state.h"
#include "gui/setup/dialogs/exit_commands.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tables/property_list.h"
#include "gui/setup/tables/screen_scale.h"
#include "gui/setup/tree/ui_tree.h"
#include "resources/strings/string_ids.h"

namespace gui {

namespace {

// The page shows the program's own strings whatever a record's handle
// says; the static records leave it null.
constexpr MessageBoxRecord Box(UINT16 title, UINT16 message) { return {0, title, 0, nullptr, message, {}}; }

// The strings the text-giving boxes write their texts into, made once
// each and then rewritten.
struct TextTemplate {
  UINT16 title;
  UINT16 message;
};
TextTemplate gIdTextTemplate;  // a title id, a text
TextTemplate gTextsTemplate;   // two texts

constexpr INT32 kOneButtonX = 480;  // the Ok of a one-button box, in the middle

// The page's nodes are 65 for the title, 66 for the message, 67 for the first button and 68 for
// the second.
UiNode* Node(UINT32 id) { return FindNodeById(MessageBoxRoot, id); }

// The cast relies on the node's parameter block being a MessageButtonParameter, as it is for the
// two buttons. A missing node, action or block gives null, which SetCommand skips.
MessageButtonParameter* Button(UiNode* node) {
  return node && node->Action ? static_cast<MessageButtonParameter*>(node->Action->Parameter) : nullptr;
}

void SetCommand(UiNode* node, MessageBoxCommand command) {
  if (MessageButtonParameter* p = Button(node)) p->Command = UINT32(command);
}

// A missing action or parameter block reads as None, so callers need no check of their own.
MessageBoxCommand CommandOf(const ActionRecord* action) {
  if (!action || !action->Parameter) return MessageBoxCommand::None;
  return MessageBoxCommand(static_cast<const MessageButtonParameter*>(action->Parameter)->Command);
}

// The two buttons' texts and command, and the box's one- or two-button
// layout (a one-button box's Ok in the middle, its second button gone).
void FillButtons(UINT16 first, UINT16 second, MessageBoxCommand command, bool oneButton) {
  UiNode* a = Node(67);
  UiNode* b = Node(68);
  SetNodeStringId(a, first);
  SetNodeStringId(b, second);
  // Both buttons carry the same code; which one was pressed is told by the handler that runs, not
  // by the code.
  SetCommand(a, command);
  SetCommand(b, command);
  if (CControlBase* c = NodeControl(b)) c->SetState(oneButton ? kControlHidden : kControlNormal);
  // The pending work must follow the state set above: none for a hidden button, a full update for
  // one that comes back after a one-button box.
  if (b) b->PendingWork = oneButton ? kWorkNone : kWorkFullUpdate;
  if (CControlBase* c = NodeControl(a); c && c->GetView()) {
    // The view's X may still be the middle from an earlier one-button box, so the two-button place
    // is read from the node's property list, or is 0 without that property. It is used as it
    // stands; only the constant 480 goes through the layout scale.
    const PropertyListEntry* x = a ? FindProperty(a->PropertyList, kPropX) : nullptr;
    INT32 place = x ? *reinterpret_cast<const INT32*>(x->value) : 0;
    c->GetView()->SetX(oneButton ? ScaleSigned(kOneButtonX, LayoutScaleX) : place);
  }
}

void FillTexts(UINT16 title, UINT16 message) {
  SetNodeStringId(Node(65), title);
  SetNodeStringId(Node(66), message);
}

}  // namespace

const MessageBoxRecord kLoadPreviousValuesBox =
    Box(fw::str::kStrLoadPreviousValuesTitle, fw::str::kStrLoadPreviousValuesBoxQuestion);
const MessageBoxRecord kLoadFailSafeDefaultsBox =
    Box(fw::str::kStrLoadFailSafeDefaultsTitle, fw::str::kStrLoadFailSafeDefaultsBoxQuestion);
const MessageBoxRecord kLoadOptimizedDefaultsBox =
    Box(fw::str::kStrLoadOptimizedDefaultsTitle, fw::str::kStrLoadOptimizedDefaultsBoxQuestion);
const MessageBoxRecord kSaveValuesBox = Box(fw::str::kStrSaveValuesTitle, fw::str::kStrSaveValuesBoxQuestion);
const MessageBoxRecord kSaveAndExitBox = Box(fw::str::kStrSaveAndExitTitle, fw::str::kStrSaveAndExitBoxQuestion);
const MessageBoxRecord kExitWithoutSavingBox =
    Box(fw::str::kStrExitWithoutSavingTitle, fw::str::kStrExitWithoutSavingBoxQuestion);
const MessageBoxRecord kSaveAndResetBox = Box(fw::str::kStrSaveAndResetTitle, fw::str::kStrSaveAndResetBoxQuestion);
const MessageBoxRecord kResetWithoutSavingBox =
    Box(fw::str::kStrResetWithoutSavingTitle, fw::str::kStrResetWithoutSavingBoxQuestion);
const MessageBoxRecord kSaveUserDefaultsBox =
    Box(fw::str::kStrSaveUserDefaultsTitle, fw::str::kStrSaveValuesBoxQuestion);
const MessageBoxRecord kRestoreUserDefaultsBox =
    Box(fw::str::kStrRestoreUserDefaultsTitle, fw::str::kStrRestoreUserDefaultsBoxQuestion);
const MessageBoxRecord kInvalidPasswordBox = Box(fw::str::kStrErrorTitle, fw::str::kStrInvalidPassword);
const MessageBoxRecord kClearOldPasswordBox = Box(fw::str::kStrWarningTitle, fw::str::kStrClearOldPassword);
const MessageBoxRecord kGeneralHelpBox = Box(fw::str::kStrGeneralHelp, fw::str::kStrAdvancedKeyHelp);
const MessageBoxRecord kNoValidFileBox = Box(fw::str::kStrErrorTitle, fw::str::kStrNoValidFile);

UINT32 MessageBoxAnswer;

void FillMessageBox(const MessageBoxRecord* msg, MessageBoxCommand command) {
  // The root's command is compared as well, so the nodes are written only when the root really is
  // the message page.
  if (!msg || !MessageBoxRoot || !MessageBoxRoot->Action || MessageBoxRoot->Action->Command != kCommandMessageRoot)
    return;
  FillTexts(msg->TitleStringId, msg->MessageStringId);
  FillButtons(fw::str::kStrOk, fw::str::kStrCancel, command, false);
}

void OpenMessageBox(const MessageBoxRecord* msg, MessageBoxCommand command) {
  if (!MessageBoxRoot) return;
  FillMessageBox(msg, command);
  // A box opened from another box keeps the earlier return page. If frame A opens a box and that
  // box opens a second, DialogReturnPage is still A; without the test it would be the message page
  // itself.
  if (CurrentPage != MessageBoxRoot) DialogReturnPage = CurrentPage;
  ShowPage(MessageBoxRoot, nullptr);
}

UINT32 ShowMessagePage(const MessageBoxRecord* msg, UINT8 type) {
  // Preset to Cancel, so a box that ends without a button storing an answer counts as refused. The
  // same 1 is returned at once when there is no page or record, without asking.
  MessageBoxAnswer = 1;
  if (!MessageBoxRoot || !msg) return MessageBoxAnswer;
  FillTexts(msg->TitleStringId, msg->MessageStringId);
  if (type == kMessageBoxYesNo)
    FillButtons(fw::str::kStrYes, fw::str::kStrNo, MessageBoxCommand::ModalAnswer, false);
  else
    FillButtons(fw::str::kStrOk, fw::str::kStrCancel, MessageBoxCommand::ModalAnswer, type == kMessageBoxOk);
  // Must be taken before the loop, which makes the message page the current one.
  UiNode* under = CurrentPage;
  RunModalPage(MessageBoxRoot, Node(67));
  // The next box gets the two-button layout again.
  if (type == kMessageBoxOk) FillButtons(fw::str::kStrOk, fw::str::kStrCancel, MessageBoxCommand::ModalAnswer, false);
  // Inside another dialog's loop that dialog's page comes back, not the
  // frame under both.
  if (ModalDialogActive && under && under != MessageBoxRoot)
    ShowPage(under, nullptr);
  else
    ShowCurrentFrame();
  return MessageBoxAnswer;
}

EFI_STATUS ShowMessageBoxIdText(UINT16 titleId, const CHAR16* message, UINT8 type, UINT8* answer) {
  SetProgramString(&gIdTextTemplate.message, message);
  // The record may live on the stack: ShowMessagePage copies its ids into the page and returns
  // only after the box has ended.
  MessageBoxRecord box = Box(titleId, gIdTextTemplate.message);
  UINT32 a = ShowMessagePage(&box, type);
  if (answer) *answer = UINT8(a);
  return EFI_SUCCESS;
}

// The status says nothing about the answer: without the page it is still EFI_SUCCESS, and the
// answer is 1.
EFI_STATUS ShowMessageBoxIds(UINT16 titleId, UINT16 messageId, UINT8 type, UINT8* answer) {
  MessageBoxRecord box = Box(titleId, messageId);
  UINT32 a = ShowMessagePage(&box, type);
  if (answer) *answer = UINT8(a);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GuiShowMessageBox(const CHAR16* title, const CHAR16* message, UINT8 type, UINT8* answer) {
  // These two strings are separate from the one ShowMessageBoxIdText rewrites, so neither function
  // changes the other's text.
  SetProgramString(&gTextsTemplate.title, title);
  SetProgramString(&gTextsTemplate.message, message);
  MessageBoxRecord box = Box(gTextsTemplate.title, gTextsTemplate.message);
  UINT32 a = ShowMessagePage(&box, type);
  if (answer) *answer = UINT8(a);
  return EFI_SUCCESS;
}

// Reads the content back from the nodes, the one place where it is kept, so it must run before
// another box is filled. False means nothing was read; with a valid pointer the content is then
// empty.
bool SaveMessageBoxContent(MessageBoxContent* content) {
  if (!content) return false;
  *content = {};
  if (!MessageBoxRoot) return false;
  auto id = [](UINT32 node) {
    UiNode* n = Node(node);
    return n && n->Action && n->Action->Parameter ? static_cast<GuiItemParameter*>(n->Action->Parameter)->StringId
                                                  : UINT16(0);
  };
  content->title = id(65);
  content->message = id(66);
  content->first = id(67);
  content->second = id(68);
  // The first button's code stands for both, as FillButtons gives them the same one.
  content->command = Node(67) ? CommandOf(Node(67)->Action) : MessageBoxCommand::None;
  CControlBase* b = NodeControl(Node(68));
  // The layout is not stored anywhere; a hidden second button is what marks a one-button box.
  content->oneButton = b && b->GetState() == kControlHidden;
  return true;
}

// Only fills the nodes; showing the page again is left to the caller.
void RestoreMessageBoxContent(const MessageBoxContent& content) {
  if (!MessageBoxRoot) return;
  FillTexts(content.title, content.message);
  FillButtons(content.first, content.second, content.command, content.oneButton);
}

MessageBoxCommand MessageBoxPageCommand() {
  UiNode* a = FindNodeById(MessageBoxRoot, 67);
  return a ? CommandOf(a->Action) : MessageBoxCommand::None;
}

namespace screens {

// Escape on a button reaches its handler as a dismissal: the box ends as
// Escape ends it, without the button's command.
void MessageBoxYesHandler() {
  if (CurrentActivation().event == kEventDismiss) return OnEscapeKey();
  // The code comes from the activated action, so this one handler serves every box, whatever
  // command it was filled with.
  RunMessageBoxYes(CommandOf(CurrentActivation().action));
}
void MessageBoxNoHandler() {
  if (CurrentActivation().event == kEventDismiss) return OnEscapeKey();
  RunMessageBoxNo(CommandOf(CurrentActivation().action));
}
// Events other than a dismissal are dropped, so activating the page itself gives no answer.
void MessageBoxRootHandler() {
  if (CurrentActivation().event == kEventDismiss) OnEscapeKey();
}

}  // namespace screens
}  // namespace gui
