// CPictureWindowControl: a small movable window that shows the screen of
// an outside component (the on-screen keyboard, OnScreenKeyboardProtocol)
// as the picture of an inner view, under a title strip. Refresh matches
// the window to the component's place and size and shows its pixels; the
// user drags the window by its frame (a press on the picture does not
// move it), and on the drop the window is kept on the screen and the
// component is told where its picture now lies.
//
// Not made from screen tables: its owner creates it and gives it the
// component (or Refresh locates it).
//
// Outside input: the component's size must be within the screen and not
// 0, or Refresh changes nothing; a fetch asks it to fill a buffer of
// exactly width x height x 4 bytes (sized in 64 bits), and a buffer it
// hands back instead is shown and stays the component's; the window frees
// only the buffer it allocated. Pixels given by the caller for a known
// component must cover its width x height.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gui/framework/widgets/control_base.h"
#include "uefi/board/on_screen_keyboard.h"

namespace gui {

inline constexpr char kPictureWindowClass[] = "CPictureWindowControl";
inline constexpr uint32_t kPictureWindowFrameColor = 0xFFF08040;
inline constexpr uint32_t kPictureWindowPictureColor = 0xFFEFEFEF;
inline constexpr uint32_t kPictureWindowTitleHeight = 15;
inline constexpr int32_t kPictureWindowBorder = 2;

class CPictureWindowControl : public CControlBase {
 public:
  explicit CPictureWindowControl(CView* parent);

  void OnPointerDown(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerUp(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view) override;
  void OnMovedX() override;
  void OnMovedY() override;
  void OnResizedWidth() override;
  void OnResizedHeight() override;
  CView* GetContentView() override { return pictureView; }

  // Matches the window to the component and shows a picture: the
  // component's own pixels when `fetch`, else `pixels` (`size` bytes).
  // Without a component only the picture is shown. False when the
  // component's answers were refused or memory ran out.
  bool Refresh(bool fetch, const void* pixels, size_t size);

  OnScreenKeyboardProtocol* component = nullptr;  // located on the first refresh when null
  CView* pictureView = nullptr;                   // in the inner view
  uint32_t titleHeight = kPictureWindowTitleHeight;
  uint8_t moving = 0;     // from a press to its release
  uint8_t overFrame = 0;  // the pointer is on the frame, not the picture

 private:
  void PlacePicture();
};

}  // namespace gui
