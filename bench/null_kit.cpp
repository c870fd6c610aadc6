// A kit that does nothing, for timing the game's own logic: every call
// returns at once, pictures have fixed sizes, the pointer stands still and
// the random numbers come from a small fixed generator.
#include "bench/null_kit.h"

#include "kit/kit.h"

namespace null_kit {
int mouseX = 400;
int mouseY = 300;
int buttons = 0;
}  // namespace null_kit

namespace kit {
namespace {
uint32_t randomState = 1;
}  // namespace

int SetArchiveExtension(const char*) { return 0; }
int SetLogEnabled(bool) { return 0; }
int SetWindowCaption(const char*) { return 0; }
int SetWindowed(bool) { return 0; }
int SetScreenMode(int, int, int, int) { return 0; }
int Start() { return 0; }
int End() { return 0; }
int SetTransparentColor(int, int, int) { return 0; }
int SetDrawTargetBackBuffer() { return 0; }
int ClearFrame() { return 0; }
int PresentFrame() { return 0; }
int PumpMessages() { return 0; }
int LoadPicture(const char*) { return 1; }
int GetPictureSize(int picture, int* width, int* height) {
  if (picture == -1) return -1;
  *width = 64;
  *height = 64;
  return 0;
}
int DrawPicture(int, int, int, bool) { return 0; }
int LoadAndDrawPicture(int, int, const char*, bool) { return 0; }
int SetCursorVisible(bool) { return 0; }
int SetTextSize(int) { return 0; }
int DrawText(int, int, int, const char*, ...) { return 0; }
int LoadSound(const char*) { return 1; }
int PlaySoundLooped(int) { return 0; }
int StopSound(int) { return 0; }
int IsKeyHeld(int) { return 0; }
int GetMousePosition(int* x, int* y) {
  *x = null_kit::mouseX;
  *y = null_kit::mouseY;
  return 0;
}
int GetMouseButtons() { return null_kit::buttons; }
int Random(int n) {
  randomState = randomState * 1664525u + 1013904223u;
  return static_cast<int>((uint64_t{randomState} * (static_cast<uint32_t>(n) + 1u)) >> 32);
}

}  // namespace kit
