// Fixture files written in memory: PNG and JPEG through libpng and libjpeg,
// BMP, TGA and WAV by hand.
#pragma once

#include <cstdio>  // jpeglib.h uses size_t and FILE without declaring them

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fixtures {

struct PngOptions {
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<uint8_t> paletteAlpha;  // tRNS of a palette picture
  bool hasTransparentColor = false;   // tRNS of a grey or RGB picture
  png_color_16 transparentColor{};
};

inline void AppendPngBytes(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// `rows` holds each row's samples in PNG order, packed as the format packs them.
inline std::vector<uint8_t> EncodePng(int width, int height, const std::vector<std::vector<uint8_t>>& rows,
                                      const PngOptions& options) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, AppendPngBytes, nullptr);
  png_set_IHDR(png, info, width, height, options.bitDepth, options.colorType,
               options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!options.palette.empty()) {
    png_set_PLTE(png, info, options.palette.data(), static_cast<int>(options.palette.size()));
  }
  if (!options.paletteAlpha.empty()) {
    png_set_tRNS(png, info, options.paletteAlpha.data(), static_cast<int>(options.paletteAlpha.size()), nullptr);
  }
  if (options.hasTransparentColor) {
    png_color_16 color = options.transparentColor;
    png_set_tRNS(png, info, nullptr, 0, &color);
  }
  png_write_info(png, info);
  if (options.bitDepth == 16) png_set_swap(png);  // rows below are given little-endian
  std::vector<png_bytep> pointers;
  for (const auto& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// 0xRRGGBB pixels as an 8-bit RGB PNG.
inline std::vector<uint8_t> EncodeRgbPng(int width, int height, const std::vector<uint32_t>& pixels) {
  std::vector<std::vector<uint8_t>> rows(height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = pixels[y * width + x];
      rows[y].insert(rows[y].end(), {uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)});
    }
  }
  return EncodePng(width, height, rows, PngOptions());
}

// 0xAARRGGBB pixels as an 8-bit RGBA PNG.
inline std::vector<uint8_t> EncodeRgbaPng(int width, int height, const std::vector<uint32_t>& pixels,
                                          bool interlaced = false) {
  std::vector<std::vector<uint8_t>> rows(height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = pixels[y * width + x];
      rows[y].insert(rows[y].end(),
                     {uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel), uint8_t(pixel >> 24)});
    }
  }
  PngOptions options;
  options.colorType = PNG_COLOR_TYPE_RGBA;
  options.interlaced = interlaced;
  return EncodePng(width, height, rows, options);
}

// 0xRRGGBB pixels as a JPEG of the best quality; `grey` writes one channel, the green.
inline std::vector<uint8_t> EncodeJpeg(int width, int height, const std::vector<uint32_t>& pixels,
                                       bool grey = false) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = pixels[y * width + x];
      if (grey) {
        row[x] = uint8_t(pixel >> 8);
      } else {
        row[x * 3] = uint8_t(pixel >> 16), row[x * 3 + 1] = uint8_t(pixel >> 8), row[x * 3 + 2] = uint8_t(pixel);
      }
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return out;
}

inline void PutLittle(std::vector<uint8_t>* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

struct BmpOptions {
  int bitsPerPixel = 24;
  bool topDown = false;
  uint32_t compression = 0;
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<uint32_t> masks;    // red, green, blue for bit fields
};

// `rows` holds each stored row's bytes, top row first; they are padded and
// stored bottom-up unless `topDown`. With run-length compression `rows` holds
// one element: the whole coded stream.
inline std::vector<uint8_t> EncodeBmp(int width, int height, std::vector<std::vector<uint8_t>> rows,
                                      const BmpOptions& options) {
  std::vector<uint8_t> data;
  if (options.compression == 1 || options.compression == 2) {
    data = rows[0];
  } else {
    if (!options.topDown) std::reverse(rows.begin(), rows.end());
    for (auto& row : rows) {
      while (row.size() % 4 != 0) row.push_back(0);
      data.insert(data.end(), row.begin(), row.end());
    }
  }
  const uint32_t tableBytes = uint32_t(options.palette.size() * 4 + options.masks.size() * 4);
  const uint32_t dataOffset = 14 + 40 + tableBytes;
  std::vector<uint8_t> out = {'B', 'M'};
  PutLittle(&out, dataOffset + uint32_t(data.size()), 4);
  PutLittle(&out, 0, 4);
  PutLittle(&out, dataOffset, 4);
  PutLittle(&out, 40, 4);
  PutLittle(&out, uint32_t(width), 4);
  PutLittle(&out, uint32_t(options.topDown ? -height : height), 4);
  PutLittle(&out, 1, 2);
  PutLittle(&out, uint32_t(options.bitsPerPixel), 2);
  PutLittle(&out, options.compression, 4);
  PutLittle(&out, uint32_t(data.size()), 4);
  PutLittle(&out, 2835, 4);
  PutLittle(&out, 2835, 4);
  PutLittle(&out, uint32_t(options.palette.size()), 4);
  PutLittle(&out, 0, 4);
  for (uint32_t mask : options.masks) PutLittle(&out, mask, 4);
  for (uint32_t color : options.palette) PutLittle(&out, color & 0xFFFFFF, 4);  // B, G, R, 0
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// 0xRRGGBB pixels as a 24-bit BMP.
inline std::vector<uint8_t> EncodeRgbBmp(int width, int height, const std::vector<uint32_t>& pixels) {
  std::vector<std::vector<uint8_t>> rows(height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = pixels[y * width + x];
      rows[y].insert(rows[y].end(), {uint8_t(pixel), uint8_t(pixel >> 8), uint8_t(pixel >> 16)});
    }
  }
  return EncodeBmp(width, height, rows, BmpOptions());
}

// 16-bit mono PCM WAV of a square wave.
inline std::vector<uint8_t> EncodeWav(int sampleCount, int sampleRate = 22050) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  PutLittle(&out, 36 + sampleCount * 2, 4);
  for (char c : std::string("WAVEfmt ")) out.push_back(uint8_t(c));
  PutLittle(&out, 16, 4);
  PutLittle(&out, 1, 2);  // PCM
  PutLittle(&out, 1, 2);  // mono
  PutLittle(&out, sampleRate, 4);
  PutLittle(&out, sampleRate * 2, 4);
  PutLittle(&out, 2, 2);
  PutLittle(&out, 16, 2);
  for (char c : std::string("data")) out.push_back(uint8_t(c));
  PutLittle(&out, sampleCount * 2, 4);
  for (int i = 0; i < sampleCount; ++i) PutLittle(&out, (i / 50) % 2 == 0 ? 8000 : uint16_t(-8000), 2);
  return out;
}

}  // namespace fixtures
