// The full-screen pictures, the time frame and the icon. Each Draw function
// paints a whole canvas of the size its picture has in the game.
#pragma once

#include "tools/assetgen/canvas.h"

inline constexpr int kScreenWidth = 800;
inline constexpr int kScreenHeight = 600;

void DrawLoadingScreen(Canvas& canvas);
void DrawTitleScreen(Canvas& canvas);
void DrawPlayBackground(Canvas& canvas);
// Transparent apart from the band across the top that labels time and score.
void DrawTimeFrame(Canvas& canvas);
void DrawGameOverScreen(Canvas& canvas);
void DrawNormalClearedScreen(Canvas& canvas);
void DrawHardClearedScreen(Canvas& canvas);
// The icon on a square `size` pixels wide, on any surface: pictures and the scalable icon.
void DrawIcon(cairo_t* cr, double size);
