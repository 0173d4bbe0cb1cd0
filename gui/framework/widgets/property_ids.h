// The property ids of the screen tables that every control understands
// (class-specific ids are named by their classes).
#pragma once

#include <stdint.h>

namespace gui {

enum PropertyId : uint32_t {
  kPropX = 301,
  kPropY = 302,
  kPropWidth = 303,
  kPropHeight = 304,
  kPropForegroundColor = 305,
  kPropBackgroundColor = 306,
  kPropExtraData = 308,
  kPropFontFile = 309,
  kPropFontSize = 310,
  kPropTextAlignX = 312,
  kPropImageFileNormal = 313,
  kPropTextColorFocused = 314,
  kPropTextColorDisabled = 315,
  kPropTextColorHovered = 316,
  kPropTextColorHoveredFocused = 317,
  kPropInnerX = 322,
  kPropInnerY = 323,
  kPropImageFileFocused = 324,
  kPropImageFileHovered = 326,
  kPropImageFileHoveredFocused = 327,
  kPropTextAlignY = 328,  // label, button: vertical alignment / anchor
  kPropAlpha = 329,
  kPropAutoHeight = 330,
  kPropAutoWidth = 331,
  kPropAutoSize = 332,
  kPropTextX = 333,  // button: text view x
  kPropFocusable = 335,
  kPropBackgroundColorFocused = 336,
  kPropBackgroundColorHovered = 337,
  kPropBackgroundColorHoveredFocused = 338,
  kPropBackgroundColorDisabled = 339,
  kPropLayoutValue1 = 340,  // 340-347: layout values 1-8
  kPropLayoutValue8 = 347,
  kPropTrackActive = 366,
  kPropImageResNormal = 367,
  kPropImageResFocused = 368,
  kPropImageResHovered = 370,
  kPropImageResHoveredFocused = 371,
  kPropImageIdNormal = 372,
  kPropImageIdFocused = 373,
  kPropImageIdHovered = 375,
  kPropImageIdHoveredFocused = 376,
  kPropIconResNormal = 377,  // 377-381: icon GUIDs of slots 5-9
  kPropIconResDisabled = 381,
  kPropIconIdNormal = 382,  // 382-386: icon ids of slots 5-9
  kPropIconIdDisabled = 386,
  kPropDrawFill = 393,
  kPropDrawFrame = 394,
  kPropDrawShadow = 395,
  kPropKeyForwarding = 409,
  kPropFrameColorNormal = 1000,  // 1000-1004: frame colours by state
  kPropFrameColorLast = 1004,
  kPropFillColorNormal = 1005,  // 1005-1009: fill colours by state
  kPropFillColorLast = 1009,
  kPropTextColorActive = 1024,
};

}  // namespace gui
