// The shell: start-up, asset loading, the frame loop and the screen states.
#pragma once

#include <cstdint>

// Held as a plain 32-bit integer: every value not listed makes the shell leave.
enum ScreenState : int32_t {
  Title = 0,
  NormalPlay = 10,
  HardPlay = 11,
  GameOver = 20,
  NormalCleared = 21,
  HardCleared = 22,
  Leave = 99,
};

// Every text is drawn at one size; colours are 0xRRGGBB.
inline constexpr int32_t kTextSize = 50;
inline constexpr int32_t kRed = 0xFF0000;
inline constexpr int32_t kGreen = 0x00FF00;
inline constexpr int32_t kBlue = 0x0000FF;
inline constexpr int32_t kYellow = 0xFFFF00;

struct PictureAsset {
  int32_t handle;  // -1 when the load failed
  int32_t width;   // as the kit reported it at load; 0 for a failed load
  int32_t height;
};

// Every picture and tune but the creatures', loaded once at start-up.
struct Assets {
  PictureAsset title;
  PictureAsset back;
  PictureAsset time;
  PictureAsset heart;
  PictureAsset hammer[2];  // raised, striking
  PictureAsset gameOver;
  PictureAsset normalCleared;
  PictureAsset hardCleared;
  int32_t normalTune;  // sound handles, -1 when the load failed
  int32_t hardTune;
};

extern int32_t screenState;
extern Assets assets;

// The whole program: -1 when the kit fails to start, else 0 once the loop ends.
int RunGame();

// The kit's settings, its start, the key colour and the back buffer as the
// draw target: the start-up before anything is shown. False when the kit
// cannot start.
bool StartKit();
void LoadAssets();
void RunScreenStep();
