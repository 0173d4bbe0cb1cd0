// The screen under a text prompt shown during POST: over the quiet-boot
// logo the console is in graphics mode, where text output does not show.
// BeginTextPrompt takes a copy of the graphics screen and switches the
// console to text; EndTextPrompt switches back and puts the copy back, so
// that the logo returns as it was. On a text console both do nothing.
#pragma once

#include "uefi/uefi.h"

namespace engine {

struct PromptScreen;

// Null when the console was not in graphics mode (or nothing could be
// saved: the prompt then still shows, and the logo is not put back).
PromptScreen* BeginTextPrompt();
// Releases the copy; null does nothing.
void EndTextPrompt(PromptScreen* saved);
// Releases the copy and leaves the console in text mode (for a prompt
// whose last message stays, as before a halt).
void KeepTextPrompt(PromptScreen* saved);

}  // namespace engine
