// Kit operations that both window kits make the same way, whatever shows the
// frames: the settings handed to the file layer and the error log, the clear,
// the expansion of text, random numbers, and the rules for captions and
// screen modes.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>

#include "archive/stream.h"
#include "host/code_page.h"
#include "host/errorlog.h"
#include "host/shift_jis.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace kit {
namespace {

constexpr int32_t kMaxScreenSide = 8192;
constexpr size_t kMaxCaptionBytes = 255;
constexpr size_t kMaxTextBytes = 2048;  // the expanded text, its terminating NUL included

// Seeded by each kit's start.
std::mt19937 randomGenerator;

}  // namespace

int SetArchiveExtension(const char* extension) { return ::SetArchiveExtension(extension); }

int SetLogEnabled(bool enabled) {
  SetErrorLogEnabled(enabled);
  return 0;
}

int ClearFrame() {
  uint32_t* target = internal::BackBuffer();
  if (target != nullptr) std::fill_n(target, size_t(internal::ScreenWidth()) * internal::ScreenHeight(), 0);
  internal::AfterDrawing();
  return 0;
}

int DrawText(int x, int y, int color, const char* format, ...) {
  if (!internal::HasFont() || format == nullptr || internal::BackBuffer() == nullptr) return -1;
  char expanded[kMaxTextBytes];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(expanded, sizeof expanded, format, arguments);
  va_end(arguments);
  if (length < 0) return -1;
  const std::string text = ShiftJisToUtf8(std::string_view(expanded, std::min<size_t>(length, kMaxTextBytes - 1)));
  if (text.empty()) return 0;
  if (!internal::DrawTextLine(text, x, y, static_cast<uint32_t>(color) & 0xFFFFFF)) return -1;
  internal::AfterDrawing();
  return 0;
}

int Random(int n) {
  const uint32_t range = static_cast<uint32_t>(n) + 1u;  // 32-bit, as the generator's output
  return static_cast<int>((uint64_t{randomGenerator()} * range) >> 32);
}

namespace internal {

void SeedRandom(uint32_t seed) { randomGenerator.seed(seed); }

std::string CutCaption(const char* caption) {
  std::string text(caption, std::min(std::strlen(caption), kMaxCaptionBytes + 1));
  if (text.size() > kMaxCaptionBytes) text.resize(CharacterPrefixLength(text, kMaxCaptionBytes));
  return text;
}

bool IsValidScreenMode(int width, int height, int bitsPerPixel) {
  if (width < 1 || height < 1 || width > kMaxScreenSide || height > kMaxScreenSide) return false;
  return bitsPerPixel == 16 || bitsPerPixel == 32;
}

}  // namespace internal
}  // namespace kit
