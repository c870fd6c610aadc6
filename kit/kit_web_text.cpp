// Text of the browser kit: one default face (the gothic face shipped with the
// site, then the browser's Japanese gothic faces), drawn with monochrome
// glyphs onto the back buffer.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "host/errorlog.h"
#include "host/shift_jis.h"
#include "kit/kit.h"
#include "kit/kit_web_internal.h"

namespace kit {
namespace {

constexpr int kDefaultTextSize = 16;
constexpr size_t kMaxTextBytes = 2048;  // the expanded text, its terminating NUL included

// "フォントが見つかりません" in Shift_JIS: no font was found.
constexpr char kNoFont[] = "\x83\x74\x83\x48\x83\x93\x83\x67\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";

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
  char expanded[kMaxTextBytes];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(expanded, sizeof expanded, format, arguments);
  va_end(arguments);
  if (length < 0) return -1;
  const std::string text = ShiftJisToUtf8(std::string_view(expanded, std::min<size_t>(length, kMaxTextBytes - 1)));
  if (text.empty()) return 0;
  kitweb_draw_text(text.c_str(), x, y, color & 0xFFFFFF, textSize, target, internal::ScreenWidth(),
                   internal::ScreenHeight());
  internal::AfterDrawing();
  return 0;
}

namespace internal {

void StartText() {
  textSize = kDefaultTextSize;
  if (kitweb_start_text() != 0) WriteErrorLog(kNoFont);
}

void EndText() {}

}  // namespace internal
}  // namespace kit
