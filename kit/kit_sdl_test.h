// Test seams of the SDL kit: what the kit tests read back or fix in advance.
// The game never includes this header.
#pragma once

#include <cstdint>

namespace kit::test {

// The back buffer, 0x00RRGGBB pixels, ScreenWidth() per row; nullptr while the kit is not started.
const uint32_t* BackBufferPixels();
int32_t ScreenWidth();
int32_t ScreenHeight();
void FillBackBuffer(uint32_t color);

void SeedRandom(uint32_t seed);

// The font file text is drawn with; "" when no usable face was found.
const char* DefaultFontPath();

bool IsSoundPlaying(int sound);  // some voice of the sound plays (paused voices count)
bool IsSoundPaused(int sound);   // some voice of the sound is paused

}  // namespace kit::test
