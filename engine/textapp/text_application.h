// The engine's text-mode form browser: one UiApplication holding a UiPage
// per engine page; each page divides the text screen into six UiFrames
// (title bar, menu bar, main control list, item help, key help, bottom
// line), and each frame holds the control objects it makes from the
// page's control records (text_controls.h). The application's hot keys
// (F1 help, F2 previous values, F3 optimized defaults, F4 save and exit)
// and the pointer's hot areas act on all pages.
//
// It runs over the engine's live tables: the same pages, controls and
// working variable cache as the graphical setup, saving through the same
// save routine. Nothing in the product creates it: a host (a test
// harness, a demo) creates it on the board's text console and calls
// RunOnce in its own loop until Leaving().
#pragma once

#include "base/pool.h"
#include "engine/core/setup_data.h"
#include "engine/textapp/text_controls.h"
#include "engine/textui/input_action.h"
#include "uefi/uefi.h"

namespace engine {

class UiApplication;

// The six frames of a screen size, in row order (types 1, 4, 0, 2, 3, 5).
inline constexpr UINTN kFrameCount = 6;
// The layout of the current screen size: 100 x 31 or 80 x 24 (any other
// size takes the 80-column layout). Also sets the value column.
const TextFrameLayout* SetTextFrameLayout();
const TextFrameLayout* ActiveTextFrameLayout();

class UiFrame : public fw::PoolObject {
 public:
  ~UiFrame();
  EFI_STATUS Initialize(const TextFrameLayout& layout, UINT16 pageIndex);
  // Fills the frame by its type: the page's controls (main), a subtitle
  // (title, help, key help, bottom line) or the menu bar.
  EFI_STATUS Fill(const PageInfo* page);
  // Makes and adds the control of a record (EFI_UNSUPPORTED for a kind
  // without a class; a control that fails to initialise is destroyed).
  EFI_STATUS AddControl(const ControlInfo* record);
  EFI_STATUS Draw();
  EFI_STATUS HandleAction(InputAction& action);

  BOOLEAN FocusControl(UINTN index);
  EFI_STATUS MoveFocus(BOOLEAN up);
  EFI_STATUS ScrollPageUp();
  EFI_STATUS ScrollPageDown();

  UINT32 Type() const { return layout_.Type; }
  const TextFrameLayout& Layout() const { return layout_; }
  UINTN Count() const { return count_; }
  UiControl* Control(UINTN i) const { return i < count_ ? controls_[i] : nullptr; }
  UiControl* Focused() const { return focused_ < count_ ? controls_[focused_] : nullptr; }
  UINTN FirstVisible() const { return first_; }
  UINTN LastVisible() const { return last_; }
  BOOLEAN ScrollBarShown() const { return scrollBar_; }
  // The subtitle of a title frame shows this string.
  void SetTitleText(EFI_HII_HANDLE handle, UINT16 id);

 private:
  static constexpr UINTN kNone = ~static_cast<UINTN>(0);
  BOOLEAN Counted(UINTN i) const;
  UINTN HeightOf(UINTN i) const;
  UINTN Rows() const { return layout_.Height > 2 * layout_.Boxed ? layout_.Height - 2u * layout_.Boxed : 1; }
  void ComputeLastFrom(UINTN first);
  void ComputeFirstFrom(UINTN last);
  void MakeVisible(UINTN index);
  BOOLEAN FocusFirstIn(UINTN from, UINTN to);
  void DrawScrollBar(UINTN total, UINTN above, UINTN shown);

  TextFrameLayout layout_{};
  UINT16 pageIndex_ = 0;
  UiControl** controls_ = nullptr;
  UINTN count_ = 0;
  UINTN skipped_ = 0;
  UINTN focused_ = kNone;
  UINTN first_ = 0, last_ = 0;
  BOOLEAN scrollBar_ = FALSE;
  // Synthetic records of the frame's own controls (owned).
  ControlInfo* own_ = nullptr;
};

class UiPage : public fw::PoolObject {
 public:
  ~UiPage();
  EFI_STATUS Initialize(const PageInfo* page);
  EFI_STATUS Draw();
  EFI_STATUS HandleAction(InputAction& action);
  // The frame of a type (null when the layout has none).
  UiFrame* FrameOfType(UINT32 type) const;
  UINT16 PageIndex() const { return header_.PageIndex; }
  UINT16 ParentPageIndex() const { return header_.ParentPageIndex; }
  const PageInfo& Header() const { return header_; }
  BOOLEAN Editing() const;

 private:
  // The header and, when the page has controls, its first control offset
  // (never more than the record holds).
  PageInfo header_{};
  UINT32 firstOffset_ = 0;
  UiFrame* frames_[kFrameCount] = {};
};

// A function key of the application: its key and handler.
struct TextHotKey {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftPattern;
  void (*Handler)(UiApplication* application);
};

class UiApplication : public fw::PoolObject {
 public:
  // The one application (null while none exists).
  static UiApplication* Current();
  // Creates the application over the engine's page list, with the given
  // hot keys (null: the legend's F1-F4). Null when memory runs out or an
  // application exists already.
  static UiApplication* Create(const TextHotKey* hotKeys = nullptr, UINTN hotKeyCount = 0);
  ~UiApplication();

  // One pass of the browser: the current page drawn and flushed, one
  // action taken and handled. EFI_NOT_READY when no action came.
  EFI_STATUS RunOnce();
  EFI_STATUS HandleAction(InputAction& action);
  BOOLEAN Leaving() const { return leave_; }

  UINTN CurrentPageIndex() const { return current_; }
  UiPage* CurrentPage() const { return current_ < pageCount_ ? pages_[current_] : nullptr; }
  UiPage* PageAt(UINTN index) const { return index < pageCount_ ? pages_[index] : nullptr; }
  UINTN PageCount() const { return pageCount_; }
  InputAction* Input() const { return input_; }

  // Page changes (the control messages, Escape, the menu bar): the new
  // page is drawn on the next pass.
  void GoToPage(UINTN index, UINT32 kind);
  // Escape from the current page: back to the page it was entered from,
  // or its parent; on a top page, Exit Without Saving.
  EFI_STATUS LeaveCurrentPage();
  void SetLeave(BOOLEAN leave) { leave_ = leave; }
  void MarkRedraw() { redraw_ = TRUE; }
  // The page history: RecordPageVisit and GetPreviousPage.
  EFI_STATUS RecordPageVisit(UINTN from, UINTN to);
  EFI_STATUS GetPreviousPage(UINTN page, UINTN* previous) const;
  void ClearPageHistory();
  // The pages rebuilt from the tables (after a form set changed).
  EFI_STATUS RebuildPages();

 private:
  UiApplication() = default;
  EFI_STATUS Initialize(const TextHotKey* hotKeys, UINTN hotKeyCount);
  EFI_STATUS AddPage(const PageInfo* page);
  void FreePages();
  BOOLEAN HotClick(InputAction& action);

  InputAction* input_ = nullptr;
  UINTN current_ = 0;
  UiPage** pages_ = nullptr;
  UINTN pageCount_ = 0;
  const TextHotKey* hotKeys_ = nullptr;
  UINTN hotKeyCount_ = 0;
  BOOLEAN redraw_ = TRUE;
  BOOLEAN leave_ = FALSE;
  UINT32 pageChangeKind_ = 0;
  UINT16* history_ = nullptr;
  UINTN historyCount_ = 0, historyCapacity_ = 0;
};

// TRUE when a key is one of the application's hot keys (a frame leaves
// those to the application).
BOOLEAN IsHotKey(const KeyRecord& key);

}  // namespace engine
