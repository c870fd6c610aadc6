// Text of the browser kit: one default face (the gothic face shipped with the
// site, then the browser's Japanese gothic faces), drawn with monochrome
// glyphs onto the back buffer.
#include <cstdarg>
#include <string>

#include "host/errorlog.h"
#include "kit/kit.h"
#include "kit/kit_web_internal.h"

namespace kit {
namespace {

constexpr int kDefaultTextSize = 16;

int textSize = kDefaultTextSize;

}  // namespace

// The size is the character height in pixels; the page turns it into the
// face's own units once per draw, so a change costs nothing here.
int SetTextSize(int size) {
  if (size < 1) return -1;
  textSize = size;
  return 0;
}

int DrawText(int x, int y, int color, const char* format, ...) {
  uint32_t* target = internal::BackBuffer();
  if (format == nullptr || target == nullptr) return -1;
  std::string text;
  va_list arguments;
  va_start(arguments, format);
  const bool expanded = internal::ExpandText(format, arguments, &text);
  va_end(arguments);
  if (!expanded) return -1;
  if (text.empty()) return 0;
  kitweb_draw_text(text.c_str(), x, y, color & 0xFFFFFF, textSize, target, internal::ScreenWidth(),
                   internal::ScreenHeight());
  internal::AfterDrawing();
  return 0;
}

namespace internal {

void StartText() {
  textSize = kDefaultTextSize;
  if (kitweb_start_text() != 0) WriteErrorLog(internal::kNoFont);
}

void EndText() {}

}  // namespace internal
}  // namespace kit
