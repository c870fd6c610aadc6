#include "tools/assetgen/sprites.h"

#include <cmath>

#include "tools/assetgen/canvas.h"

namespace {

// Creatures are designed in a 100 x 92 frame, scaled to their picture.
constexpr double kFrameWidth = 100;
constexpr double kFrameHeight = 92;
constexpr double kOutline = 3;
constexpr double kDefeatedSquash = 0.72;

struct Look {
  Rgb base, light, dark, outline, belly;
};

const Look kLooks[kCreatureKinds] = {
    {Hex(0x5CCB4E), Hex(0xC4F7A8), Hex(0x2F8A30), Hex(0x173F1A), Hex(0xE6FFCF)},
    {Hex(0x45A3EE), Hex(0xC2E6FF), Hex(0x2160B3), Hex(0x122F5E), Hex(0xDDF1FF)},
    {Hex(0xFFAE34), Hex(0xFFE8A0), Hex(0xD0661A), Hex(0x5C2C08), Hex(0xFFF1C8)},
    {Hex(0xA45BDF), Hex(0xE2C2FF), Hex(0x642BA0), Hex(0x2E0F52), Hex(0xEAD8FF)},
    {Hex(0xD8363A), Hex(0xFF9C8C), Hex(0x861519), Hex(0x3A0608), Hex(0xFFC9B8)},
};

struct Body {
  double cx, cy, rx, ry;
};

const Body kBodies[kCreatureKinds] = {
    {48, 58, 36, 29}, {48, 55, 38, 32}, {47, 54, 39, 33}, {48, 55, 42, 32}, {48, 53, 43, 34}};

void Ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

void FillAndOutline(cairo_t* cr, Rgb fill, Rgb outline, double width = kOutline) {
  SetColor(cr, fill);
  cairo_fill_preserve(cr);
  SetColor(cr, outline);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

// The toughest kinds are bulkier: a squarer body outline.
void BodyPath(cairo_t* cr, int kind) {
  const Body& b = kBodies[kind];
  if (kind < 3) {
    Ellipse(cr, b.cx, b.cy, b.rx, b.ry);
    return;
  }
  const double exponent = kind == 3 ? 2.5 : 2.9;
  cairo_new_sub_path(cr);
  for (int i = 0; i < 96; ++i) {
    const double t = i * 2 * M_PI / 96;
    const double c = std::cos(t), s = std::sin(t);
    const double x = b.cx + b.rx * std::copysign(std::pow(std::fabs(c), 2 / exponent), c);
    const double y = b.cy + b.ry * std::copysign(std::pow(std::fabs(s), 2 / exponent), s);
    cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
}

void ShadedBody(cairo_t* cr, int kind) {
  const Look& look = kLooks[kind];
  const Body& b = kBodies[kind];
  BodyPath(cr, kind);
  cairo_pattern_t* shade =
      cairo_pattern_create_radial(b.cx - b.rx * 0.35, b.cy - b.ry * 0.45, 2, b.cx, b.cy, b.rx * 1.15);
  cairo_pattern_add_color_stop_rgb(shade, 0, look.light.r, look.light.g, look.light.b);
  cairo_pattern_add_color_stop_rgb(shade, 0.45, look.base.r, look.base.g, look.base.b);
  cairo_pattern_add_color_stop_rgb(shade, 1, look.dark.r, look.dark.g, look.dark.b);
  cairo_set_source(cr, shade);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(shade);
  SetColor(cr, look.outline);
  cairo_set_line_width(cr, kOutline);
  cairo_stroke(cr);

  cairo_save(cr);
  BodyPath(cr, kind);
  cairo_clip(cr);
  Ellipse(cr, b.cx + b.rx * 0.2, b.cy + b.ry * 0.55, b.rx * 0.55, b.ry * 0.42);
  SetColor(cr, look.belly, 0.55);
  cairo_fill(cr);
  cairo_restore(cr);
  Ellipse(cr, b.cx - b.rx * 0.45, b.cy - b.ry * 0.5, b.rx * 0.16, b.ry * 0.11);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.75);
  cairo_fill(cr);
}

void Feet(cairo_t* cr, int kind) {
  const Look& look = kLooks[kind];
  const Body& b = kBodies[kind];
  const double footY = b.cy + b.ry - 3;
  const double rx = 9 + kind, ry = 5.5;
  Ellipse(cr, b.cx - b.rx * 0.45, footY, rx, ry);
  FillAndOutline(cr, look.dark, look.outline, 2.5);
  Ellipse(cr, b.cx + b.rx * 0.35, footY, rx, ry);
  FillAndOutline(cr, look.dark, look.outline, 2.5);
}

// Parts behind the body: spikes and horns.
void BackParts(cairo_t* cr, int kind) {
  const Look& look = kLooks[kind];
  const Body& b = kBodies[kind];
  if (kind == 2) {
    for (int i = 0; i < 5; ++i) {
      const double angle = M_PI * (1.05 + 0.16 * i);
      const double bx = b.cx + b.rx * 0.92 * std::cos(angle), by = b.cy + b.ry * 0.92 * std::sin(angle);
      const double tx = b.cx + (b.rx + 13) * std::cos(angle - 0.12);
      const double ty = b.cy + (b.ry + 13) * std::sin(angle - 0.12);
      const double nx = -std::sin(angle) * 7, ny = std::cos(angle) * 7;
      cairo_move_to(cr, bx - nx, by - ny);
      cairo_line_to(cr, tx, ty);
      cairo_line_to(cr, bx + nx, by + ny);
      cairo_close_path(cr);
      FillAndOutline(cr, Hex(0xFFF3D6), look.outline, 2.5);
    }
  }
  if (kind == 4) {
    // Horns curve up and back from the crown.
    for (int side = 0; side < 2; ++side) {
      const double rootX = side == 0 ? 30 : 66, rootY = b.cy - b.ry + 11;
      const double lean = side == 0 ? -1 : 0.6;
      cairo_move_to(cr, rootX - 8, rootY + 4);
      cairo_curve_to(cr, rootX - 10 + lean * 4, rootY - 10, rootX - 4 + lean * 10, rootY - 22, rootX + lean * 14,
                     rootY - 27);
      cairo_curve_to(cr, rootX + 2 + lean * 4, rootY - 16, rootX + 6, rootY - 8, rootX + 9, rootY + 2);
      cairo_close_path(cr);
      cairo_pattern_t* bone = cairo_pattern_create_linear(0, rootY - 27, 0, rootY + 4);
      cairo_pattern_add_color_stop_rgb(bone, 0, 1.0, 0.98, 0.88);
      cairo_pattern_add_color_stop_rgb(bone, 1, 0.78, 0.68, 0.52);
      cairo_set_source(cr, bone);
      cairo_fill_preserve(cr);
      cairo_pattern_destroy(bone);
      SetColor(cr, look.outline);
      cairo_set_line_width(cr, 2.5);
      cairo_stroke(cr);
    }
  }
}

// Parts over the body: sprout, antennae, helmet, armour.
void FrontParts(cairo_t* cr, int kind) {
  const Look& look = kLooks[kind];
  const Body& b = kBodies[kind];
  const double top = b.cy - b.ry;
  switch (kind) {
    case 0: {
      cairo_move_to(cr, b.cx - 2, top + 3);
      cairo_curve_to(cr, b.cx - 3, top - 6, b.cx + 2, top - 10, b.cx + 1, top - 14);
      SetColor(cr, look.outline);
      cairo_set_line_width(cr, 2.5);
      cairo_stroke(cr);
      for (int side = -1; side <= 1; side += 2) {
        cairo_save(cr);
        cairo_translate(cr, b.cx + 1, top - 12);
        cairo_rotate(cr, side * 0.5);
        Ellipse(cr, side * 9, -2, 9, 4.5);
        cairo_restore(cr);
        FillAndOutline(cr, Hex(0x8FE36A), look.outline, 2);
      }
      break;
    }
    case 1:
      for (int side = 0; side < 2; ++side) {
        const double rootX = side == 0 ? 38 : 60;
        const double tipX = rootX + (side == 0 ? -8 : 10), tipY = top - 14;
        cairo_move_to(cr, rootX, top + 4);
        cairo_curve_to(cr, rootX, top - 6, tipX, tipY + 8, tipX, tipY);
        SetColor(cr, look.outline);
        cairo_set_line_width(cr, 2.5);
        cairo_stroke(cr);
        Ellipse(cr, tipX, tipY, 5, 5);
        FillAndOutline(cr, Hex(0xFFE45C), look.outline, 2);
      }
      break;
    case 3: {
      // A steel helmet with a rim and rivets.
      cairo_move_to(cr, 12, top + 14);
      cairo_curve_to(cr, 14, top - 14, 82, top - 14, 86, top + 14);
      cairo_close_path(cr);
      cairo_pattern_t* steel = cairo_pattern_create_linear(20, top - 10, 70, top + 16);
      cairo_pattern_add_color_stop_rgb(steel, 0, 0.95, 0.97, 1.0);
      cairo_pattern_add_color_stop_rgb(steel, 0.5, 0.66, 0.70, 0.78);
      cairo_pattern_add_color_stop_rgb(steel, 1, 0.40, 0.43, 0.52);
      cairo_set_source(cr, steel);
      cairo_fill_preserve(cr);
      cairo_pattern_destroy(steel);
      SetColor(cr, look.outline);
      cairo_set_line_width(cr, kOutline);
      cairo_stroke(cr);
      RoundedRectangle(cr, 8, top + 10, 82, 8, 4);
      FillAndOutline(cr, Hex(0x7D8494), look.outline, 2.5);
      for (int i = 0; i < 5; ++i) {
        Ellipse(cr, 18 + i * 15.5, top + 14, 2, 2);
        SetColor(cr, Hex(0xE8ECF4));
        cairo_fill(cr);
      }
      break;
    }
    case 4: {
      // A studded iron band across the chest.
      cairo_save(cr);
      BodyPath(cr, kind);
      cairo_clip(cr);
      cairo_rectangle(cr, 0, b.cy + 8, kFrameWidth, 10);
      cairo_pattern_t* iron = cairo_pattern_create_linear(0, b.cy + 8, 0, b.cy + 18);
      cairo_pattern_add_color_stop_rgb(iron, 0, 0.62, 0.62, 0.66);
      cairo_pattern_add_color_stop_rgb(iron, 1, 0.28, 0.28, 0.32);
      cairo_set_source(cr, iron);
      cairo_fill_preserve(cr);
      cairo_pattern_destroy(iron);
      SetColor(cr, look.outline);
      cairo_set_line_width(cr, 2);
      cairo_stroke(cr);
      for (int i = 0; i < 7; ++i) {
        Ellipse(cr, 12 + i * 12.5, b.cy + 13, 2.2, 2.2);
        SetColor(cr, Hex(0xF1F1F4));
        cairo_fill(cr);
      }
      cairo_restore(cr);
      // A scar over the far eye.
      cairo_move_to(cr, 80, b.cy - 30);
      cairo_line_to(cr, 88, b.cy - 12);
      SetColor(cr, look.outline);
      cairo_set_line_width(cr, 2);
      cairo_stroke(cr);
      break;
    }
    default:
      break;
  }
}

struct Eye {
  double x, y, rx, ry;
};

void EyePair(int kind, Eye eyes[2]) {
  const Body& b = kBodies[kind];
  const double y = b.cy - b.ry * 0.28;
  const double size = kind == 0 ? 1.1 : 1.0 - 0.04 * kind;
  eyes[0] = {b.cx + b.rx * 0.30, y, 8.5 * size, 10.5 * size};
  eyes[1] = {b.cx + b.rx * 0.72, y - 1, 7 * size, 9.5 * size};
}

void AliveFace(cairo_t* cr, int kind) {
  const Look& look = kLooks[kind];
  const Body& b = kBodies[kind];
  Eye eyes[2];
  EyePair(kind, eyes);
  for (const Eye& e : eyes) {
    Ellipse(cr, e.x, e.y, e.rx, e.ry);
    FillAndOutline(cr, kind == 4 ? Hex(0xFFE35A) : Hex(0xFFFFFF), look.outline, 2);
    if (kind == 4) {
      Ellipse(cr, e.x + e.rx * 0.3, e.y + 1, e.rx * 0.22, e.ry * 0.7);  // a slit pupil
    } else {
      Ellipse(cr, e.x + e.rx * 0.35, e.y + e.ry * 0.1, e.rx * 0.55, e.ry * 0.55);
    }
    SetColor(cr, Hex(0x141018));
    cairo_fill(cr);
    Ellipse(cr, e.x + e.rx * 0.5, e.y - e.ry * 0.25, e.rx * 0.18, e.rx * 0.18);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    cairo_fill(cr);
  }
  if (kind >= 2) {
    // Brows slope down toward the nose: the tougher, the angrier.
    const double slope = 2 + kind * 1.5;
    for (const Eye& e : eyes) {
      cairo_move_to(cr, e.x - e.rx - 1, e.y - e.ry - 3 - slope / 2);
      cairo_line_to(cr, e.x + e.rx + 1, e.y - e.ry - 3 + slope / 2);
    }
    SetColor(cr, look.outline);
    cairo_set_line_width(cr, 3 + kind * 0.4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
  }
  if (kind <= 1) {
    Ellipse(cr, eyes[0].x - 6, eyes[0].y + 14, 5, 3);
    cairo_set_source_rgba(cr, 1, 0.45, 0.55, 0.55);
    cairo_fill(cr);
  }
  const double mx = b.cx + b.rx * 0.55, my = b.cy + b.ry * 0.25;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  switch (kind) {
    case 0:
      cairo_arc(cr, mx, my - 4, 8, 0.25 * M_PI, 0.8 * M_PI);
      SetColor(cr, look.outline);
      cairo_set_line_width(cr, 2.5);
      cairo_stroke(cr);
      break;
    case 1:
      Ellipse(cr, mx, my, 6, 5);
      FillAndOutline(cr, Hex(0x5A1020), look.outline, 2);
      Ellipse(cr, mx, my + 2.5, 3.5, 2);
      SetColor(cr, Hex(0xFF7A90));
      cairo_fill(cr);
      break;
    case 2:
      cairo_move_to(cr, mx - 9, my + 1);
      cairo_curve_to(cr, mx - 3, my - 2, mx + 3, my - 2, mx + 9, my + 2);
      SetColor(cr, look.outline);
      cairo_set_line_width(cr, 2.5);
      cairo_stroke(cr);
      cairo_move_to(cr, mx + 1, my - 1);
      cairo_line_to(cr, mx + 5, my - 0.5);
      cairo_line_to(cr, mx + 3, my + 5);
      cairo_close_path(cr);
      FillAndOutline(cr, Hex(0xFFFFFF), look.outline, 1.2);
      break;
    default: {
      // A wide grin of teeth; the toughest kind adds fangs.
      const double w = kind == 3 ? 13 : 15;
      RoundedRectangle(cr, mx - w, my - 5, 2 * w, 10, 4);
      FillAndOutline(cr, Hex(0xFFFFF4), look.outline, 2.2);
      for (int i = 1; i < 4; ++i) {
        cairo_move_to(cr, mx - w + i * w / 2, my - 5);
        cairo_line_to(cr, mx - w + i * w / 2, my + 5);
      }
      cairo_move_to(cr, mx - w, my);
      cairo_line_to(cr, mx + w, my);
      SetColor(cr, look.outline);
      cairo_set_line_width(cr, 1.2);
      cairo_stroke(cr);
      if (kind == 4) {
        for (int side = -1; side <= 1; side += 2) {
          cairo_move_to(cr, mx + side * w * 0.6 - 3, my + 4);
          cairo_line_to(cr, mx + side * w * 0.6, my + 11);
          cairo_line_to(cr, mx + side * w * 0.6 + 3, my + 4);
          cairo_close_path(cr);
          FillAndOutline(cr, Hex(0xFFFFFF), look.outline, 1.5);
        }
      }
      break;
    }
  }
}

void DazedFace(cairo_t* cr, int kind) {
  const Look& look = kLooks[kind];
  const Body& b = kBodies[kind];
  Eye eyes[2];
  EyePair(kind, eyes);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (const Eye& e : eyes) {
    const double r = e.rx * 0.75;
    cairo_move_to(cr, e.x - r, e.y - r);
    cairo_line_to(cr, e.x + r, e.y + r);
    cairo_move_to(cr, e.x + r, e.y - r);
    cairo_line_to(cr, e.x - r, e.y + r);
  }
  SetColor(cr, look.outline);
  cairo_set_line_width(cr, 3.2);
  cairo_stroke(cr);
  // A wobbly open mouth with the tongue hanging out.
  const double mx = b.cx + b.rx * 0.5, my = b.cy + b.ry * 0.3;
  cairo_move_to(cr, mx - 10, my);
  for (int i = 1; i <= 8; ++i) {
    cairo_line_to(cr, mx - 10 + i * 2.5, my + ((i % 2) ? -2.5 : 1.5));
  }
  SetColor(cr, look.outline);
  cairo_set_line_width(cr, 2.2);
  cairo_stroke(cr);
  cairo_move_to(cr, mx + 1, my);
  cairo_curve_to(cr, mx + 1, my + 11, mx + 10, my + 11, mx + 9, my);
  cairo_close_path(cr);
  FillAndOutline(cr, Hex(0xFF6F86), look.outline, 1.8);
}

void DizzyStars(cairo_t* cr, int kind, double squash) {
  const Body& b = kBodies[kind];
  const double top = kFrameHeight - (kFrameHeight - (b.cy - b.ry)) * squash - 8;
  const double xs[3] = {b.cx - 20, b.cx + 4, b.cx + 27};
  const double ys[3] = {top + 2, top - 3, top + 3};
  for (int i = 0; i < 3; ++i) {
    StarPath(cr, xs[i], ys[i], 6.5, 2.8, 0.3 * i);
    FillAndOutline(cr, Hex(0xFFE53B), Hex(0x7A4A00), 1.5);
  }
}

}  // namespace

void DrawCreature(cairo_t* cr, int kind, bool defeated, double width, double height) {
  cairo_save(cr);
  cairo_scale(cr, width / kFrameWidth, height / kFrameHeight);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  if (defeated) {
    // Flattened against the ground: squashed from the feet up and spread.
    cairo_save(cr);
    cairo_translate(cr, kFrameWidth / 2, kFrameHeight);
    cairo_scale(cr, 1.06, kDefeatedSquash);
    cairo_translate(cr, -kFrameWidth / 2, -kFrameHeight);
  }
  BackParts(cr, kind);
  Feet(cr, kind);
  ShadedBody(cr, kind);
  FrontParts(cr, kind);
  if (defeated) {
    DazedFace(cr, kind);
    cairo_restore(cr);
    DizzyStars(cr, kind, kDefeatedSquash);
  } else {
    AliveFace(cr, kind);
  }
  cairo_restore(cr);
}

void DrawHammer(cairo_t* cr, bool striking) {
  // The hammer is built around its head's centre; the head's axis runs along
  // y and the handle leaves it along +x.
  constexpr double kHeadHalfLength = 21, kHeadRadius = 19, kHandleLength = 56;
  cairo_save(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  if (striking) {
    cairo_translate(cr, 35.5, 60.5);
    cairo_rotate(cr, -25 * M_PI / 180);
  } else {
    cairo_translate(cr, 36, 33);
    cairo_rotate(cr, 52 * M_PI / 180);
  }
  const Rgb outline = Hex(0x3A1E0A);

  // Handle, with a wrapped grip at its end.
  RoundedRectangle(cr, kHeadRadius - 4, -5, kHandleLength - kHeadRadius + 4, 10, 4);
  cairo_pattern_t* wood = cairo_pattern_create_linear(0, -5, 0, 5);
  cairo_pattern_add_color_stop_rgb(wood, 0, 0.93, 0.74, 0.46);
  cairo_pattern_add_color_stop_rgb(wood, 1, 0.66, 0.42, 0.18);
  cairo_set_source(cr, wood);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(wood);
  SetColor(cr, outline);
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);
  RoundedRectangle(cr, kHandleLength - 18, -6, 18, 12, 4);
  FillAndOutline(cr, Hex(0x2E63C9), outline, 2.5);
  for (int i = 1; i < 4; ++i) {
    cairo_move_to(cr, kHandleLength - 18 + i * 4.5, -6);
    cairo_line_to(cr, kHandleLength - 18 + i * 4.5 - 2, 6);
  }
  SetColor(cr, Hex(0x8FB5FF));
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);

  // Head: a barrel with a band round its middle and a face at each end.
  cairo_rectangle(cr, -kHeadRadius, -kHeadHalfLength, 2 * kHeadRadius, 2 * kHeadHalfLength);
  cairo_pattern_t* barrel = cairo_pattern_create_linear(-kHeadRadius, 0, kHeadRadius, 0);
  cairo_pattern_add_color_stop_rgb(barrel, 0, 0.62, 0.08, 0.10);
  cairo_pattern_add_color_stop_rgb(barrel, 0.35, 1.0, 0.40, 0.36);
  cairo_pattern_add_color_stop_rgb(barrel, 1, 0.55, 0.05, 0.08);
  cairo_set_source(cr, barrel);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(barrel);
  SetColor(cr, outline);
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);
  cairo_rectangle(cr, -kHeadRadius, -5, 2 * kHeadRadius, 10);
  FillAndOutline(cr, Hex(0xFFD23C), outline, 2);
  for (int end = -1; end <= 1; end += 2) {
    cairo_save(cr);
    cairo_translate(cr, 0, end * kHeadHalfLength);
    cairo_scale(cr, kHeadRadius, 5);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    FillAndOutline(cr, end > 0 ? Hex(0xC91E24) : Hex(0xFF8A80), outline, 2);
  }
  RoundedRectangle(cr, -12, -kHeadHalfLength + 7, 5, 2 * kHeadHalfLength - 14, 2.5);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
  cairo_fill(cr);

  if (striking) {
    // Impact lines fanning out from the striking face.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 5; ++i) {
      const double angle = M_PI * (0.05 + 0.225 * i);
      const double c = std::cos(angle), s = std::sin(angle);
      cairo_move_to(cr, c * 23, kHeadHalfLength + s * 6);
      cairo_line_to(cr, c * 30, kHeadHalfLength + s * 9);
    }
    SetColor(cr, Hex(0xFFF07A), 0.95);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

void DrawHeart(cairo_t* cr, double size) {
  cairo_save(cr);
  cairo_scale(cr, size / 40, size / 40);
  cairo_move_to(cr, 20, 35);
  cairo_curve_to(cr, 6, 26, 2, 18, 3, 12);
  cairo_curve_to(cr, 4, 5, 14, 1, 20, 10);
  cairo_curve_to(cr, 26, 1, 36, 5, 37, 12);
  cairo_curve_to(cr, 38, 18, 34, 26, 20, 35);
  cairo_close_path(cr);
  cairo_pattern_t* red = cairo_pattern_create_radial(13, 11, 1, 20, 18, 22);
  cairo_pattern_add_color_stop_rgb(red, 0, 1.0, 0.62, 0.66);
  cairo_pattern_add_color_stop_rgb(red, 0.4, 0.94, 0.16, 0.26);
  cairo_pattern_add_color_stop_rgb(red, 1, 0.58, 0.03, 0.12);
  cairo_set_source(cr, red);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(red);
  SetColor(cr, Hex(0x3E0610));
  cairo_set_line_width(cr, 2.4);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  cairo_save(cr);
  cairo_translate(cr, 11, 11);
  cairo_rotate(cr, -0.6);
  cairo_scale(cr, 4, 2.4);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
  cairo_fill(cr);
  cairo_restore(cr);
}
