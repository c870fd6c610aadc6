#include "tools/assetgen/screens.h"

#include <cmath>
#include <cstdint>

#include "tools/assetgen/sprites.h"

namespace {

// Where the game draws its numbers over these pictures, at text size 50.
constexpr double kTimeNumberX = 180;
constexpr double kScoreNumberX = 550;
constexpr double kBandHeight = 50;

const char* const kBackToTitle = "Space: back to the title";

// A fixed-seed generator, so that scattered details land in the same places on every run.
class Scatter {
 public:
  explicit Scatter(uint32_t seed) : state_(seed) {}
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) / 16777216.0;
  }
  double Between(double low, double high) { return low + (high - low) * Next(); }

 private:
  uint32_t state_;
};

void VerticalGradient(cairo_t* cr, double x, double y, double w, double h, Rgb top, Rgb bottom) {
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, y, 0, y + h);
  cairo_pattern_add_color_stop_rgb(gradient, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(gradient, 1, bottom.r, bottom.g, bottom.b);
  cairo_rectangle(cr, x, y, w, h);
  cairo_set_source(cr, gradient);
  cairo_fill(cr);
  cairo_pattern_destroy(gradient);
}

void Sunburst(cairo_t* cr, double cx, double cy, int rays, Rgb color, double alpha) {
  for (int i = 0; i < rays; ++i) {
    const double a0 = i * 2 * M_PI / rays, a1 = a0 + M_PI / rays;
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, cx + 1200 * std::cos(a0), cy + 1200 * std::sin(a0));
    cairo_line_to(cr, cx + 1200 * std::cos(a1), cy + 1200 * std::sin(a1));
    cairo_close_path(cr);
  }
  SetColor(cr, color, alpha);
  cairo_fill(cr);
}

void Cloud(cairo_t* cr, double x, double y, double scale, double alpha) {
  const double puffs[5][3] = {{0, 0, 22}, {24, -12, 26}, {52, -4, 24}, {74, 4, 18}, {36, 8, 20}};
  for (const auto& p : puffs) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + p[0] * scale, y + p[1] * scale, p[2] * scale, 0, 2 * M_PI);
  }
  cairo_set_source_rgba(cr, 1, 1, 1, alpha);
  cairo_fill(cr);
}

// A rolling hill line across the screen, filled down to `bottom`.
void Hills(cairo_t* cr, double baseY, double amplitude, double phase, double bottom, Rgb top, Rgb low) {
  cairo_move_to(cr, 0, bottom);
  for (int x = 0; x <= kScreenWidth; x += 10) {
    const double y =
        baseY - amplitude * (0.6 * std::sin(x * 0.009 + phase) + 0.4 * std::sin(x * 0.023 + phase * 2.3));
    cairo_line_to(cr, x, y);
  }
  cairo_line_to(cr, kScreenWidth, bottom);
  cairo_close_path(cr);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, baseY - amplitude, 0, bottom);
  cairo_pattern_add_color_stop_rgb(gradient, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(gradient, 1, low.r, low.g, low.b);
  cairo_set_source(cr, gradient);
  cairo_fill(cr);
  cairo_pattern_destroy(gradient);
}

void Flower(cairo_t* cr, double x, double y, double size, Rgb petals) {
  for (int i = 0; i < 5; ++i) {
    const double a = i * 2 * M_PI / 5;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + size * std::cos(a), y + size * std::sin(a), size * 0.75, 0, 2 * M_PI);
  }
  SetColor(cr, petals, 0.9);
  cairo_fill(cr);
  cairo_arc(cr, x, y, size * 0.6, 0, 2 * M_PI);
  SetColor(cr, Hex(0xFFC928));
  cairo_fill(cr);
}

// Sky, far hills and a striped lawn from `horizon` down.
void Meadow(cairo_t* cr, double horizon, uint32_t seed) {
  VerticalGradient(cr, 0, 0, kScreenWidth, horizon + 40, Hex(0x6FBDF2), Hex(0xD9F1FF));
  Scatter scatter(seed);
  for (int i = 0; i < 4; ++i) {
    Cloud(cr, scatter.Between(i * 200, i * 200 + 120), scatter.Between(70, horizon - 50),
          scatter.Between(0.7, 1.1), 0.85);
  }
  Hills(cr, horizon - 20, 28, 1.3, horizon + 60, Hex(0xA9D8B8), Hex(0x8CC7A0));
  Hills(cr, horizon + 5, 16, 4.1, kScreenHeight, Hex(0xB5DA83), Hex(0xCFE59B));
  const double lawnTop = horizon + 20;
  for (int band = 0; band < 12; ++band) {
    // Mowed stripes widen toward the viewer.
    const double t0 = band / 12.0, t1 = (band + 1) / 12.0;
    const double y0 = lawnTop + (kScreenHeight - lawnTop) * t0 * t0;
    const double y1 = lawnTop + (kScreenHeight - lawnTop) * t1 * t1;
    cairo_rectangle(cr, 0, y0, kScreenWidth, y1 - y0);
    SetColor(cr, band % 2 ? Hex(0xB9D886) : Hex(0xC6E195), 0.7);
    cairo_fill(cr);
  }
  const Rgb petals[3] = {Hex(0xFFFFFF), Hex(0xFFB3C8), Hex(0xC9B8FF)};
  for (int i = 0; i < 46; ++i) {
    const double y = scatter.Between(lawnTop + 10, kScreenHeight - 6);
    const double depth = (y - lawnTop) / (kScreenHeight - lawnTop);
    Flower(cr, scatter.Between(8, kScreenWidth - 8), y, 2 + 3 * depth, petals[i % 3]);
  }
  for (int i = 0; i < 60; ++i) {
    const double x = scatter.Between(0, kScreenWidth), y = scatter.Between(lawnTop, kScreenHeight);
    const double h = 4 + 8 * (y - lawnTop) / (kScreenHeight - lawnTop);
    cairo_move_to(cr, x - 3, y);
    cairo_line_to(cr, x - 4, y - h);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + 1, y - h * 1.2);
    cairo_move_to(cr, x + 3, y);
    cairo_line_to(cr, x + 5, y - h);
  }
  SetColor(cr, Hex(0x7FAE58), 0.8);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
}

void Vignette(cairo_t* cr, double strength) {
  cairo_pattern_t* shade = cairo_pattern_create_radial(400, 300, 250, 400, 300, 560);
  cairo_pattern_add_color_stop_rgba(shade, 0, 0, 0, 0, 0);
  cairo_pattern_add_color_stop_rgba(shade, 1, 0, 0, 0, strength);
  cairo_rectangle(cr, 0, 0, kScreenWidth, kScreenHeight);
  cairo_set_source(cr, shade);
  cairo_fill(cr);
  cairo_pattern_destroy(shade);
}

// The game's name, in chunky outlined letters with a warm gradient.
void Logo(cairo_t* cr, double centerX, double baselineY, double size, double tilt) {
  cairo_save(cr);
  cairo_translate(cr, centerX, baselineY);
  cairo_rotate(cr, tilt);
  SelectFont(cr, size);
  const char* name = "Zubbobash";
  const double x = -TextWidth(cr, name) / 2;
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, x + size * 0.05, size * 0.07);
  cairo_text_path(cr, name);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
  cairo_set_line_width(cr, size * 0.2);
  cairo_stroke_preserve(cr);
  cairo_fill(cr);
  cairo_move_to(cr, x, 0);
  cairo_text_path(cr, name);
  SetColor(cr, Hex(0x4A1A05));
  cairo_set_line_width(cr, size * 0.18);
  cairo_stroke_preserve(cr);
  SetColor(cr, Hex(0xFFFFFF));
  cairo_set_line_width(cr, size * 0.07);
  cairo_stroke_preserve(cr);
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, -size * 0.75, 0, 0);
  cairo_pattern_add_color_stop_rgb(fill, 0, 1.0, 0.93, 0.35);
  cairo_pattern_add_color_stop_rgb(fill, 0.55, 1.0, 0.62, 0.10);
  cairo_pattern_add_color_stop_rgb(fill, 1, 0.92, 0.30, 0.06);
  cairo_set_source(cr, fill);
  cairo_fill(cr);
  cairo_pattern_destroy(fill);
  cairo_restore(cr);
}

void PlaceCreature(cairo_t* cr, int kind, bool defeated, double x, double y, double scale) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  DrawCreature(cr, kind, defeated, kCreatureSizes[kind].width * scale, kCreatureSizes[kind].height * scale);
  cairo_restore(cr);
}

void PlaceHammer(cairo_t* cr, bool striking, double x, double y, double scale, double turn = 0) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, turn);
  cairo_scale(cr, scale, scale);
  DrawHammer(cr, striking);
  cairo_restore(cr);
}

// A key cap ending at x, then what the key does, on the baseline y.
void KeyRow(cairo_t* cr, double x, double y, const char* key, const char* meaning) {
  SelectFont(cr, 24);
  const double capWidth = TextWidth(cr, key) + 26;
  RoundedRectangle(cr, x - capWidth, y - 28, capWidth, 38, 8);
  cairo_pattern_t* cap = cairo_pattern_create_linear(0, y - 28, 0, y + 10);
  cairo_pattern_add_color_stop_rgb(cap, 0, 1, 1, 1);
  cairo_pattern_add_color_stop_rgb(cap, 1, 0.78, 0.80, 0.86);
  cairo_set_source(cr, cap);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(cap);
  SetColor(cr, Hex(0x1B1F33));
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);
  SetColor(cr, Hex(0x1B1F33));
  cairo_move_to(cr, x - capWidth + 13, y);
  cairo_show_text(cr, key);
  SelectFont(cr, 26);
  DrawOutlinedText(cr, meaning, x + 22, y, Hex(0xFFFFFF), Hex(0x1B1F33), 2.5);
}

void Confetti(cairo_t* cr, uint32_t seed, int count, double alpha) {
  Scatter scatter(seed);
  const Rgb colors[5] = {Hex(0xFF4F6A), Hex(0xFFD93B), Hex(0x4FC3FF), Hex(0x7BE36B), Hex(0xC38BFF)};
  for (int i = 0; i < count; ++i) {
    cairo_save(cr);
    cairo_translate(cr, scatter.Between(0, kScreenWidth), scatter.Between(0, kScreenHeight));
    cairo_rotate(cr, scatter.Between(0, M_PI));
    cairo_rectangle(cr, -5, -2.5, 10, 5);
    SetColor(cr, colors[i % 5], alpha);
    cairo_fill(cr);
    cairo_restore(cr);
  }
}

void Firework(cairo_t* cr, double x, double y, double radius, Rgb color) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < 24; ++i) {
    const double a = i * 2 * M_PI / 24;
    cairo_move_to(cr, x + radius * 0.3 * std::cos(a), y + radius * 0.3 * std::sin(a));
    cairo_line_to(cr, x + radius * std::cos(a), y + radius * std::sin(a));
  }
  SetColor(cr, color, 0.85);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  for (int i = 0; i < 24; ++i) {
    const double a = (i + 0.5) * 2 * M_PI / 24;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + radius * 1.12 * std::cos(a), y + radius * 1.12 * std::sin(a), 2.2, 0, 2 * M_PI);
  }
  SetColor(cr, Mix(color, Hex(0xFFFFFF), 0.5), 0.9);
  cairo_fill(cr);
}

void Trophy(cairo_t* cr, double cx, double top, double scale) {
  cairo_save(cr);
  cairo_translate(cr, cx, top);
  cairo_scale(cr, scale, scale);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  const Rgb outline = Hex(0x5A3A00);
  for (int side = -1; side <= 1; side += 2) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, side * 42, 30, 16, 0, 2 * M_PI);
    cairo_new_sub_path(cr);
    cairo_arc_negative(cr, side * 42, 30, 9, 2 * M_PI, 0);
    SetColor(cr, Hex(0xF2B51C));
    cairo_fill_preserve(cr);
    SetColor(cr, outline);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
  }
  cairo_move_to(cr, -46, 0);
  cairo_line_to(cr, 46, 0);
  cairo_curve_to(cr, 46, 50, 26, 72, 8, 76);
  cairo_line_to(cr, 8, 96);
  cairo_line_to(cr, 30, 106);
  cairo_line_to(cr, -30, 106);
  cairo_line_to(cr, -8, 96);
  cairo_line_to(cr, -8, 76);
  cairo_curve_to(cr, -26, 72, -46, 50, -46, 0);
  cairo_close_path(cr);
  cairo_pattern_t* gold = cairo_pattern_create_linear(-46, 0, 46, 0);
  cairo_pattern_add_color_stop_rgb(gold, 0, 0.85, 0.55, 0.05);
  cairo_pattern_add_color_stop_rgb(gold, 0.35, 1.0, 0.93, 0.45);
  cairo_pattern_add_color_stop_rgb(gold, 1, 0.80, 0.50, 0.04);
  cairo_set_source(cr, gold);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(gold);
  SetColor(cr, outline);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  RoundedRectangle(cr, -36, 106, 72, 18, 4);
  SetColor(cr, Hex(0x6B3F1D));
  cairo_fill_preserve(cr);
  SetColor(cr, outline);
  cairo_stroke(cr);
  StarPath(cr, 0, 32, 16, 7);
  SetColor(cr, Hex(0xFFF6C8));
  cairo_fill(cr);
  cairo_restore(cr);
}

// A flat panel: the game writes the score on it, so it carries no detail.
void PlainPanel(cairo_t* cr, double x, double y, double w, double h, Rgb fill, Rgb border) {
  RoundedRectangle(cr, x, y, w, h, 12);
  SetColor(cr, fill);
  cairo_fill_preserve(cr);
  SetColor(cr, border);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
}

}  // namespace

void DrawLoadingScreen(Canvas& canvas) {
  cairo_t* cr = canvas.cr();
  VerticalGradient(cr, 0, 0, kScreenWidth, kScreenHeight, Hex(0x14204A), Hex(0x3A2466));
  Scatter scatter(7);
  for (int i = 0; i < 90; ++i) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, scatter.Between(0, kScreenWidth), scatter.Between(0, kScreenHeight), scatter.Between(0.6, 1.8),
              0, 2 * M_PI);
  }
  cairo_set_source_rgba(cr, 1, 1, 0.9, 0.7);
  cairo_fill(cr);
  Logo(cr, 400, 250, 92, -0.04);
  constexpr double kScale = 0.9;
  double x = 170;
  for (int kind = 0; kind < kCreatureKinds; ++kind) {
    const double hop = (kind % 2) ? -14 : 0;
    PlaceCreature(cr, kind, false, x, 380 - kCreatureSizes[kind].height * kScale + hop, kScale);
    x += kCreatureSizes[kind].width * kScale + 22;
  }
  SelectFont(cr, 34);
  DrawCenteredText(cr, "Loading...", 400, 470, Hex(0xFFFFFF), Hex(0x14204A), 3);
  for (int i = 0; i < 3; ++i) {
    cairo_arc(cr, 370 + i * 30, 510, 7, 0, 2 * M_PI);
    SetColor(cr, Hex(0xFFD23C), 0.4 + 0.3 * i);
    cairo_fill(cr);
  }
}

void DrawTitleScreen(Canvas& canvas) {
  cairo_t* cr = canvas.cr();
  Meadow(cr, 250, 11);
  Sunburst(cr, 400, 120, 24, Hex(0xFFF6C0), 0.22);
  Logo(cr, 400, 150, 112, -0.05);
  SelectFont(cr, 24);
  DrawCenteredText(cr, "Whack them all before they get away!", 400, 205, Hex(0xFFFFFF), Hex(0x1B3A66), 3);

  // A parade of all five kinds, and the hammer about to come down.
  double x = 40;
  for (int kind = 0; kind < kCreatureKinds; ++kind) {
    PlaceCreature(cr, kind, false, x, 330 - kCreatureSizes[kind].height, 1.0);
    x += kCreatureSizes[kind].width + 18;
  }
  PlaceHammer(cr, false, 560, 196, 1.5);
  PlaceCreature(cr, 1, true, 640, 330 - kCreatureSizes[1].height * 1.2, 1.2);

  RoundedRectangle(cr, 200, 352, 400, 232, 18);
  cairo_set_source_rgba(cr, 0.08, 0.10, 0.22, 0.72);
  cairo_fill_preserve(cr);
  SetColor(cr, Hex(0xFFD23C));
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  KeyRow(cr, 330, 400, "Enter", "Normal game");
  KeyRow(cr, 330, 450, "K", "Hard game");
  KeyRow(cr, 330, 500, "D / Esc", "Quit");
  SelectFont(cr, 24);
  DrawCenteredText(cr, "Click to strike!", 400, 560, Hex(0xFFE35A), Hex(0x1B1F33), 2.5);
}

void DrawPlayBackground(Canvas& canvas) {
  cairo_t* cr = canvas.cr();
  Meadow(cr, 150, 23);
  Vignette(cr, 0.25);
}

void DrawTimeFrame(Canvas& canvas) {
  cairo_t* cr = canvas.cr();
  cairo_rectangle(cr, 0, 0, kScreenWidth, kBandHeight);
  cairo_pattern_t* band = cairo_pattern_create_linear(0, 0, 0, kBandHeight);
  cairo_pattern_add_color_stop_rgba(band, 0, 0.10, 0.12, 0.30, 0.90);
  cairo_pattern_add_color_stop_rgba(band, 1, 0.05, 0.06, 0.18, 0.80);
  cairo_set_source(cr, band);
  cairo_fill(cr);
  cairo_pattern_destroy(band);
  cairo_rectangle(cr, 0, kBandHeight - 3, kScreenWidth, 3);
  SetColor(cr, Hex(0xFFC83C));
  cairo_fill(cr);

  // Dark wells under the numbers the game draws.
  const double wells[2][2] = {{kTimeNumberX - 8, 170}, {kScoreNumberX - 8, kScreenWidth - kScoreNumberX + 2}};
  for (const auto& well : wells) {
    RoundedRectangle(cr, well[0], 2, well[1], kBandHeight - 5, 8);
    SetColor(cr, Hex(0x05060C), 0.92);
    cairo_fill_preserve(cr);
    SetColor(cr, Hex(0x4A5280));
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
  }

  // A clock before the time label.
  cairo_arc(cr, 30, 24, 15, 0, 2 * M_PI);
  SetColor(cr, Hex(0xFFF3C4));
  cairo_fill_preserve(cr);
  SetColor(cr, Hex(0xC98A12));
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  cairo_move_to(cr, 30, 24);
  cairo_line_to(cr, 30, 14);
  cairo_move_to(cr, 30, 24);
  cairo_line_to(cr, 37, 27);
  SetColor(cr, Hex(0x1B1F33));
  cairo_set_line_width(cr, 2.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
  SelectFont(cr, 30);
  DrawOutlinedText(cr, "TIME", 54, 36, Hex(0xFFE35A), Hex(0x1B1F33), 2);
  const double scoreLabelX = kScoreNumberX - 16 - TextWidth(cr, "SCORE");
  DrawOutlinedText(cr, "SCORE", scoreLabelX, 36, Hex(0xFF8A8A), Hex(0x1B1F33), 2);
  StarPath(cr, scoreLabelX - 22, 24, 13, 5.5);
  SetColor(cr, Hex(0xFFD23C));
  cairo_fill_preserve(cr);
  SetColor(cr, Hex(0x8A5A00));
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
}

void DrawGameOverScreen(Canvas& canvas) {
  cairo_t* cr = canvas.cr();
  VerticalGradient(cr, 0, 0, kScreenWidth, kScreenHeight, Hex(0x1C0A24), Hex(0x5A1A2E));
  Hills(cr, 470, 20, 2.0, kScreenHeight, Hex(0x2C1030), Hex(0x140612));
  Scatter scatter(31);
  for (int i = 0; i < 40; ++i) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, scatter.Between(0, kScreenWidth), scatter.Between(90, 420), scatter.Between(0.6, 1.6), 0,
              2 * M_PI);
  }
  cairo_set_source_rgba(cr, 1, 0.9, 0.95, 0.5);
  cairo_fill(cr);
  PlainPanel(cr, 436, 8, 356, 76, Hex(0x12060E), Hex(0x6A2A3C));

  SelectFont(cr, 100);
  DrawCenteredText(cr, "GAME OVER", 400, 250, Hex(0xFF4A3C), Hex(0x2A0508), 6, 6);
  SelectFont(cr, 28);
  DrawCenteredText(cr, "The zubbos got away...", 400, 305, Hex(0xF5D8E0), Hex(0x2A0508), 2.5);

  // The whole gang running off to the right, and the hammer left behind.
  double x = 150;
  for (int kind = 0; kind < kCreatureKinds; ++kind) {
    PlaceCreature(cr, kind, false, x, 480 - kCreatureSizes[kind].height + (kind % 2) * 10, 1.0);
    x += kCreatureSizes[kind].width + 30;
  }
  PlaceHammer(cr, false, 30, 470, 1.0, -0.75);
  SelectFont(cr, 26);
  DrawCenteredText(cr, kBackToTitle, 400, 565, Hex(0xFFFFFF), Hex(0x2A0508), 2.5);
}

void DrawNormalClearedScreen(Canvas& canvas) {
  cairo_t* cr = canvas.cr();
  Meadow(cr, 300, 47);
  Sunburst(cr, 400, 170, 28, Hex(0xFFFFFF), 0.25);
  Confetti(cr, 5, 140, 0.9);
  SelectFont(cr, 76);
  DrawCenteredText(cr, "NORMAL CLEAR!", 400, 150, Hex(0xFFD93B), Hex(0x173A7A), 7, 5);
  SelectFont(cr, 30);
  DrawCenteredText(cr, "Well whacked! The meadow is safe.", 400, 205, Hex(0xFFFFFF), Hex(0x173A7A), 3);

  // The defeated kinds of the mode, and the hammer resting on the heap.
  PlaceCreature(cr, 2, true, 310, 440 - kCreatureSizes[2].height * 1.6, 1.6);
  PlaceCreature(cr, 0, true, 210, 440 - kCreatureSizes[0].height * 1.6, 1.6);
  PlaceCreature(cr, 1, true, 450, 440 - kCreatureSizes[1].height * 1.6, 1.6);
  PlaceHammer(cr, false, 540, 250, 1.6, 0.3);

  PlainPanel(cr, 34, 538, 400, 80, Hex(0xFFF8E6), Hex(0x2E63C9));
  SelectFont(cr, 22);
  DrawOutlinedText(cr, kBackToTitle, 470, 578, Hex(0x173A7A), Hex(0xFFFFFF), 3);
}

void DrawHardClearedScreen(Canvas& canvas) {
  cairo_t* cr = canvas.cr();
  VerticalGradient(cr, 0, 0, kScreenWidth, kScreenHeight, Hex(0x070B24), Hex(0x2A1450));
  Scatter scatter(77);
  for (int i = 0; i < 120; ++i) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, scatter.Between(0, kScreenWidth), scatter.Between(0, 460), scatter.Between(0.5, 1.7), 0,
              2 * M_PI);
  }
  cairo_set_source_rgba(cr, 1, 1, 0.92, 0.75);
  cairo_fill(cr);
  Firework(cr, 130, 120, 70, Hex(0xFF5A7A));
  Firework(cr, 680, 110, 80, Hex(0x5AD0FF));
  Firework(cr, 610, 330, 50, Hex(0xFFD93B));
  Firework(cr, 170, 350, 45, Hex(0x8CFF6A));
  Hills(cr, 500, 14, 0.7, kScreenHeight, Hex(0x1A1238), Hex(0x0A0818));

  // A glow behind the trophy.
  cairo_pattern_t* glow = cairo_pattern_create_radial(400, 330, 10, 400, 330, 170);
  cairo_pattern_add_color_stop_rgba(glow, 0, 1, 0.9, 0.4, 0.55);
  cairo_pattern_add_color_stop_rgba(glow, 1, 1, 0.9, 0.4, 0);
  cairo_arc(cr, 400, 330, 170, 0, 2 * M_PI);
  cairo_set_source(cr, glow);
  cairo_fill(cr);
  cairo_pattern_destroy(glow);
  Trophy(cr, 400, 240, 1.3);
  PlaceCreature(cr, 3, true, 190, 500 - kCreatureSizes[3].height * 1.3, 1.3);
  PlaceCreature(cr, 4, true, 510, 500 - kCreatureSizes[4].height * 1.3, 1.3);

  SelectFont(cr, 90);
  DrawCenteredText(cr, "HARD CLEAR!", 400, 140, Hex(0xFFD23C), Hex(0x3A1A00), 7, 5);
  SelectFont(cr, 28);
  DrawCenteredText(cr, "Not one zubbo stood a chance!", 400, 200, Hex(0xFFFFFF), Hex(0x070B24), 3);

  PlainPanel(cr, 34, 538, 400, 80, Hex(0x0B1024), Hex(0x3CC85A));
  SelectFont(cr, 22);
  DrawOutlinedText(cr, kBackToTitle, 470, 578, Hex(0xFFFFFF), Hex(0x070B24), 3);
}

void DrawIcon(cairo_t* cr, double size) {
  cairo_save(cr);
  const double s = size / 128.0;
  cairo_scale(cr, s, s);
  RoundedRectangle(cr, 4, 4, 120, 120, 24);
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 4, 0, 124);
  cairo_pattern_add_color_stop_rgb(sky, 0, 0.44, 0.74, 0.95);
  cairo_pattern_add_color_stop_rgb(sky, 0.62, 0.85, 0.95, 1.0);
  cairo_pattern_add_color_stop_rgb(sky, 0.63, 0.72, 0.86, 0.50);
  cairo_pattern_add_color_stop_rgb(sky, 1, 0.62, 0.80, 0.42);
  cairo_set_source(cr, sky);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(sky);
  cairo_save(cr);
  cairo_clip(cr);
  PlaceCreature(cr, 1, false, 10, 40, 1.45);
  PlaceHammer(cr, false, 44, -6, 0.95);
  cairo_restore(cr);
  RoundedRectangle(cr, 4, 4, 120, 120, 24);
  SetColor(cr, Hex(0x1B3A66));
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
  cairo_restore(cr);
}
