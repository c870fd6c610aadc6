// Drawing surfaces of the generator and the files they are written to.
#pragma once

#include <cairo.h>

#include <string>

struct Rgb {
  double r, g, b;
};

// 0xRRGGBB to cairo's 0..1 channels.
constexpr Rgb Hex(unsigned value) {
  return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}
Rgb Mix(Rgb a, Rgb b, double t);

// One picture being drawn: an ARGB32 surface and its context. A transparent
// canvas starts fully transparent; an opaque one starts black.
class Canvas {
 public:
  Canvas(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() const { return cr_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // RGBA PNG with straight (not premultiplied) alpha.
  bool WritePngWithAlpha(const std::string& path) const;
  // RGB PNG; the alpha channel is dropped.
  bool WriteOpaquePng(const std::string& path) const;
  bool WriteJpeg(const std::string& path, int quality) const;

 private:
  int width_, height_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

void SetColor(cairo_t* cr, Rgb c, double alpha = 1.0);
// Family asked of fontconfig for every text; it falls back to the closest face.
inline constexpr const char* kTextFamily = "DejaVu Sans";
void SelectFont(cairo_t* cr, double pixelSize, bool bold = true);
// Width of `text` in the current font, in pixels.
double TextWidth(cairo_t* cr, const char* text);
// Text whose baseline starts at (x, y), filled with `fill` over an outline of
// `outlineWidth` pixels (none if 0) and an optional soft drop shadow.
void DrawOutlinedText(cairo_t* cr, const char* text, double x, double y, Rgb fill, Rgb outline,
                      double outlineWidth, double shadowOffset = 0);
void DrawCenteredText(cairo_t* cr, const char* text, double centerX, double baselineY, Rgb fill, Rgb outline,
                      double outlineWidth, double shadowOffset = 0);
void RoundedRectangle(cairo_t* cr, double x, double y, double w, double h, double radius);
// A five-pointed star path centred on (x, y).
void StarPath(cairo_t* cr, double x, double y, double outer, double inner, double turn = 0);
