// Pictures of the browser kit: read through the file layer, PNG and JPEG
// decoded by the browser into exact unpremultiplied pixels, BMP and TGA by the
// project's own decoders; then keyed or blended by the same rules as the
// desktop kit, and drawn onto the back buffer by the same code.
#include <cstdlib>
#include <string_view>
#include <memory>
#include <string>
#include <vector>

#include "host/errorlog.h"
#include "host/shift_jis.h"
#include "archive/stream.h"
#include "kit/kit.h"
#include "kit/kit_web_internal.h"
#include "kit/picture.h"

namespace kit {
namespace {

// "画像を読み込めません: " in Shift_JIS: cannot read the picture.
constexpr char kCannotReadPicture[] = "\x89\xe6\x91\x9c\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1: ";

// The PNG header: the signature, then the IHDR chunk (length, type, width,
// height, bit depth, colour type, ...); chunks are length, type, data, CRC.
constexpr size_t kPngSignatureSize = 8;
constexpr size_t kPngChunkHeaderSize = 8;  // length and type
constexpr size_t kPngChunkCrcSize = 4;
constexpr size_t kPngHeaderDataSize = 13;
constexpr size_t kPngWidthOffset = 16;
constexpr size_t kPngHeightOffset = 20;
constexpr size_t kPngColorTypeOffset = 25;
constexpr uint8_t kPngColorBit = 2;
constexpr uint8_t kPngAlphaBit = 4;

struct PngLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t colorType = 0;
  bool hasTransparencyChunk = false;
};

uint32_t ReadBig32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// What the keying rule needs to know of a PNG: its colour type and whether a
// transparency chunk comes before the image data (the only place the format
// allows it).
bool ReadPngLayout(const uint8_t* bytes, size_t size, PngLayout* layout) {
  if (size < kPngSignatureSize + kPngChunkHeaderSize + kPngHeaderDataSize) return false;
  if (ReadBig32(bytes + kPngSignatureSize) != kPngHeaderDataSize ||
      std::string_view(reinterpret_cast<const char*>(bytes) + kPngSignatureSize + 4, 4) != "IHDR") {
    return false;  // IHDR must come first
  }
  layout->width = ReadBig32(bytes + kPngWidthOffset);
  layout->height = ReadBig32(bytes + kPngHeightOffset);
  layout->colorType = bytes[kPngColorTypeOffset];
  size_t at = kPngSignatureSize;
  while (size - at >= kPngChunkHeaderSize) {
    const uint32_t length = ReadBig32(bytes + at);
    const std::string_view type(reinterpret_cast<const char*>(bytes) + at + 4, 4);
    if (type == "IDAT" || type == "IEND") break;
    if (type == "tRNS") layout->hasTransparencyChunk = true;
    const size_t left = size - at - kPngChunkHeaderSize;
    if (length > left || left - length < kPngChunkCrcSize) break;  // cut short: the decoder will refuse it
    at += kPngChunkHeaderSize + size_t{length} + kPngChunkCrcSize;
  }
  return true;
}

bool FitsPictureLimits(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

// PNG and JPEG through the browser. A colour PNG (RGB or palette) with an
// alpha channel or a transparency chunk keeps its alpha and is blended; every
// other picture (JPEG, grey PNG, colour PNG with neither) comes out opaque,
// ready for keying, exactly as the desktop's decoders give it.
bool DecodeInBrowser(const uint8_t* bytes, size_t size, PictureFormat format, Picture* picture) {
  bool keepsAlpha = false;
  PngLayout layout;
  if (format == PictureFormat::kPng) {
    if (!ReadPngLayout(bytes, size, &layout) || !FitsPictureLimits(layout.width, layout.height)) return false;
    const bool isColor = (layout.colorType & kPngColorBit) != 0;
    keepsAlpha = isColor && ((layout.colorType & kPngAlphaBit) != 0 || layout.hasTransparencyChunk);
  }
  int width = 0, height = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> rgba(kitweb_decode_picture(bytes, size, &width, &height), &std::free);
  if (rgba == nullptr || !FitsPictureLimits(width, height)) return false;
  if (format == PictureFormat::kPng && (uint32_t(width) != layout.width || uint32_t(height) != layout.height)) {
    return false;
  }
  picture->width = width;
  picture->height = height;
  picture->blended = keepsAlpha;
  picture->pixels.resize(size_t(width) * height);
  const uint8_t* in = rgba.get();
  for (uint32_t& pixel : picture->pixels) {
    const uint32_t alpha = keepsAlpha ? in[3] : 0xFF;
    pixel = alpha << 24 | uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
    in += 4;
  }
  return true;
}

bool DecodeAny(const std::vector<uint8_t>& bytes, Picture* picture) {
  const PictureFormat format = DetectPictureFormat(bytes.data(), bytes.size());
  if (format == PictureFormat::kPng || format == PictureFormat::kJpeg) {
    Picture decoded;
    if (!DecodeInBrowser(bytes.data(), bytes.size(), format, &decoded)) return false;
    *picture = std::move(decoded);
    return true;
  }
  return DecodePicture(bytes.data(), bytes.size(), picture);
}

uint32_t transparentColor = 0;  // 0xRRGGBB
// Handle h is pictures[h - 1]. Handles are never reused while the kit runs, so
// a stale handle cannot reach a later picture.
std::vector<std::unique_ptr<Picture>> pictures;

bool ReadPicture(const char* path, Picture* picture) {
  std::vector<uint8_t> bytes;
  if (path == nullptr || !ReadWholeFile(path, &bytes) || !DecodeAny(bytes, picture)) {
    if (path != nullptr) {
      WriteErrorLog((std::string(kCannotReadPicture) + path + "\n").c_str());
      kitweb_report_missing(ShiftJisToUtf8(path).c_str());
    }
    return false;
  }
  KeyPicture(picture, transparentColor);
  Picture mask;
  const std::string maskPath = AlphaMaskPath(path);
  if (ReadWholeFile(maskPath.c_str(), &bytes) && DecodeAny(bytes, &mask)) ApplyAlphaMask(picture, mask);
  return true;
}

const Picture* FindPicture(int handle) {
  if (handle < 1 || static_cast<size_t>(handle) > pictures.size()) return nullptr;
  return pictures[handle - 1].get();
}

void Draw(int x, int y, const Picture& picture, bool transparent) {
  uint32_t* target = internal::BackBuffer();
  if (target == nullptr) return;
  DrawPictureOnto(picture, x, y, transparent, target, internal::ScreenWidth(), internal::ScreenHeight());
  internal::AfterDrawing();
}

}  // namespace

int SetTransparentColor(int red, int green, int blue) {
  transparentColor = uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF);
  return 0;
}

int LoadPicture(const char* path) {
  auto picture = std::make_unique<Picture>();
  if (!ReadPicture(path, picture.get())) return -1;
  pictures.push_back(std::move(picture));
  return static_cast<int>(pictures.size());
}

int GetPictureSize(int picture, int* width, int* height) {
  const Picture* found = FindPicture(picture);
  if (found == nullptr) return -1;
  if (width != nullptr) *width = found->width;
  if (height != nullptr) *height = found->height;
  return 0;
}

int DrawPicture(int x, int y, int picture, bool transparent) {
  const Picture* found = FindPicture(picture);
  if (found == nullptr) return -1;
  Draw(x, y, *found, transparent);
  return 0;
}

int LoadAndDrawPicture(int x, int y, const char* path, bool transparent) {
  Picture picture;
  if (!ReadPicture(path, &picture)) return -1;
  Draw(x, y, picture, transparent);
  return 0;
}

namespace internal {

void StartPictures() {
  pictures.clear();
  transparentColor = 0;
}

void EndPictures() { pictures.clear(); }

}  // namespace internal
}  // namespace kit
