// The board's on-screen keyboard used with the pointer alone, as a step of
// a pointer session (pointer_session.h): a key is found on the keyboard's
// picture where it is shown, pressed until the keyboard has typed it (it
// looks at the pointer every 20 ms) and let go.
#pragma once

#include <memory>
#include <string>

#include "platform/emu/board/board_services.h"
#include "support/pointer_session.h"

namespace pointertest {

inline void PressKeyboardKey(std::deque<Step>& q, boottest::Board& board, emu::board::OnScreenKeyboardService* keyboard,
                             char16_t key) {
  auto at = std::make_shared<Point>();
  auto lines = std::make_shared<size_t>();
  auto polls = std::make_shared<int>();
  q.push_back([=, &board] {
    *at = {-1, -1};
    for (uint32_t y = 0; y < keyboard->Height() && at->x < 0; y += 2)
      for (uint32_t x = 0; x < keyboard->Width() && at->x < 0; x += 2)
        if (keyboard->KeyAt(x, y) == key && keyboard->KeyAt(x + 12, y + 12) == key)
          *at = {keyboard->x + int32_t(x) + 12, keyboard->y + int32_t(y) + 12};
    EXPECT_GE(at->x, 0) << "no key " << int(key);
    *lines = board->log().Lines().size();
    gConsoles->MovePointer(at->x, at->y, 0);
    return true;
  });
  q.push_back([=] { return gConsoles->MovePointer(at->x, at->y, 1), true; });
  q.push_back([=, &board] {
    const auto& l = board->log().Lines();
    for (size_t i = *lines; i < l.size(); ++i)
      if (l[i].find("osk key") != std::string::npos) return gConsoles->MovePointer(at->x, at->y, 0), true;
    if (++*polls < 40) return false;
    ADD_FAILURE() << "the keyboard typed nothing for " << int(key);
    return true;
  });
}

inline void PressKeyboardKeys(std::deque<Step>& q, boottest::Board& board,
                              emu::board::OnScreenKeyboardService* keyboard, const std::u16string& keys) {
  for (char16_t k : keys) PressKeyboardKey(q, board, keyboard, k);
}

}  // namespace pointertest
