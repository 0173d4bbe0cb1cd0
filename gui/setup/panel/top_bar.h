// The advanced frame's top-bar and bottom-bar buttons that open the
// setup's tools: hot-key help, search, the language list and the log of
// last modified settings. The first three explain themselves in the
// window manager's tooltip while the pointer is over them.
//
// AttachTopBar gives the frame's buttons these handlers (FrameButtons,
// advanced_frame.h) while the setup pages run; each runs with the button's action record and event as
// CurrentActivation(): no value is an activation, a value of 0 the pointer entering, 1 the pointer leaving.
#pragma once

#include "uefi/types.h"

namespace gui {

// The tooltip of a top-bar button: placed 32 pixels below the pointer
// (at 1024 x 768; scaled), 115 x 25; moved in from the right edge when it
// would pass it and above the pointer when it (textHeight when its text
// makes it taller) would pass the bottom edge.
struct TooltipPlace {
  INT32 X, Y, Width, Height;
};
TooltipPlace PlaceTooltip(INT32 pointerX, INT32 pointerY, UINT32 screenWidth, UINT32 screenHeight,
                          INT32 textHeight = 0);

// Shows the tooltip with a UI string at the pointer, or hides it.
void ShowButtonTooltip(UINT16 stringId);
void HideButtonTooltip();

// The tooltip texts.
inline constexpr UINT16 kStringHotKeysTip = 9500;  // "Display the hot keys list."
inline constexpr UINT16 kStringSearchTip = 194;    // "Search"
inline constexpr UINT16 kStringLanguageTip = 525;  // "Select your preferred language"

// The language button's property set in the frame.
inline constexpr UINT32 kSetLanguageButton = 30738;

void OnHotKeysButton();
void OnSearchButton();
void OnLanguageButton();
void OnLastModifiedButton();

void AttachTopBar();
void DetachTopBar();

}  // namespace gui
