// Faults found in the picture decoders by fuzzing, each from its minimised
// reproducer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kit/picture.h"

namespace {

// An 8-bit BMP of 3 x 2 pixels whose pixel data starts at offset 11, inside
// its own header, so that no palette entry lies before it. The entries left
// out were transparent black, and a keyed picture must be opaque throughout.
TEST(PictureRegression, BmpPaletteCutShortByThePixelDataIsOpaque) {
  const std::vector<uint8_t> bmp = {
      0x42, 0x4d, 0x4e, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00,
      0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xa6, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x13, 0x0b, 0x00, 0x00, 0x0b, 0x60, 0x60, 0x40, 0xd3, 0x02, 0x03, 0x02, 0x03,
  };
  Picture picture;
  ASSERT_TRUE(DecodePicture(bmp.data(), bmp.size(), &picture));
  EXPECT_EQ(picture.width, 3);
  EXPECT_EQ(picture.height, 2);
  EXPECT_FALSE(picture.blended);
  for (const uint32_t pixel : picture.pixels) EXPECT_EQ(pixel, 0xFF000000u) << std::hex << pixel;
}

}  // namespace
