// What the parts of the SDL kit (window and frames, pictures, text, sound)
// share with each other. Not part of the kit's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kit::internal {

// The back buffer: 0x00RRGGBB pixels, rows top to bottom.
uint32_t* BackBuffer();
int32_t ScreenWidth();
int32_t ScreenHeight();
bool IsStarted();
// Drawing calls this after changing the back buffer: while the front screen is
// the draw target, the change is shown at once.
void AfterDrawing();

// Shift_JIS (code page 932) to UTF-8; a byte that does not convert becomes '?'.

// Reads a whole file through the file layer (archives first, then the plain file).

// Handles pending window events, then blocks while the window is inactive or
// minimised and not closed.
void WaitWhileInactive();

// Parts started and ended with the kit. Text and sound failing to start leave
// their calls working as no-ops.
void StartPictures();
void EndPictures();
bool StartText();
void EndText();
bool StartSound();
void EndSound();
// The sounds playing when the window goes inactive, and exactly those, resume.
void PauseSounds();
void ResumeSounds();

}  // namespace kit::internal
