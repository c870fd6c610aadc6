// The sprites of the play screen: creatures, hammer, heart. They are also
// drawn, scaled, on the title and results screens.
#pragma once

#include <cairo.h>

inline constexpr int kCreatureKinds = 5;

struct SpriteSize {
  int width, height;
};

// Kinds 1 to 5 (index 0 to 4) grow with their toughness. The alive and the
// defeated picture of a kind share one size.
inline constexpr SpriteSize kCreatureSizes[kCreatureKinds] = {{56, 52}, {64, 59}, {72, 66}, {80, 74}, {90, 83}};
// The game centres the hammer on the pointer.
inline constexpr SpriteSize kHammerSize = {96, 96};
inline constexpr SpriteSize kHeartSize = {40, 40};

// Draws creature `kind` (0 to 4) into the box (0, 0, width, height) of the
// current user space, facing right.
void DrawCreature(cairo_t* cr, int kind, bool defeated, double width, double height);
// Draws the hammer into a kHammerSize box; `striking` swings its head down
// over the strike area, left of and below the box's centre.
void DrawHammer(cairo_t* cr, bool striking);
void DrawHeart(cairo_t* cr, double size);
