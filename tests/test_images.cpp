// Pictures: decoding BMP, PNG and JPEG files, the embedded banner, and 24-bit BMP output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <cstdlib>

#include "platform/images.h"
#include "support/media_fixtures.h"

extern const unsigned char BannerPng[];
extern const std::size_t BannerPngSize;

namespace {

std::string scratch;

class Images : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { scratch = MakeScratchDirectory("pelkora-images"); }
  static void TearDownTestSuite() { RemoveTree(scratch); }
};

// Every channel differs from pixel to pixel and from row to row; smooth enough for JPEG to keep it close.
uint32_t Pattern(int x, int y) { return uint32_t((x * 5) & 255) << 16 | uint32_t((y * 7) & 255) << 8 | ((x + y) * 3 & 255); }

Picture PatternPicture(int w, int h) {
  Picture p;
  p.width = w;
  p.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.pixels.push_back(Pattern(x, y));
  return p;
}

QImage PatternImage(int w, int h, QImage::Format format) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, 0xFF000000u | Pattern(x, y));
  return image.convertToFormat(format);
}

}  // namespace

TEST_F(Images, Bmp24RoundTripKeepsEveryPixelAndOddWidths) {
  for (int w : {1, 2, 3, 37, 320}) {
    Picture out = PatternPicture(w, 23), in;
    std::string path = scratch + "/round.bmp";
    ASSERT_TRUE(SaveBmp24(path, out));
    ASSERT_TRUE(LoadPicture(path, in)) << w;
    EXPECT_EQ(in.width, w);
    EXPECT_EQ(in.height, 23);
    EXPECT_EQ(in.pixels, out.pixels) << "width " << w;
  }
}

TEST_F(Images, PngDecodesTrueColourGreyAndPaletteFiles) {
  struct Case {
    QImage::Format format;
    bool exact;
  };
  for (Case c : {Case{QImage::Format_RGB32, true}, Case{QImage::Format_ARGB32, true},
                 Case{QImage::Format_Grayscale8, false}, Case{QImage::Format_Indexed8, false}}) {
    QImage written = PatternImage(41, 17, c.format);
    std::string path = scratch + "/picture.png";
    ASSERT_TRUE(written.save(QString::fromStdString(path), "PNG"));
    Picture in;
    ASSERT_TRUE(LoadPicture(path, in)) << c.format;
    ASSERT_EQ(in.width, 41);
    ASSERT_EQ(in.height, 17);
    QImage expected = written.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 41; ++x) ASSERT_EQ(in.At(x, y), expected.pixel(x, y) & 0xFFFFFF) << c.format << " " << x << "," << y;
    if (c.exact) EXPECT_EQ(in.At(40, 16), Pattern(40, 16));
  }
}

TEST_F(Images, JpegDecodesCloseToWhatWasWritten) {
  std::string path = scratch + "/picture.jpg";
  ASSERT_TRUE(PatternImage(64, 48, QImage::Format_RGB32).save(QString::fromStdString(path), "JPG", 95));
  Picture in;
  ASSERT_TRUE(LoadPicture(path, in));
  ASSERT_EQ(in.width, 64);
  ASSERT_EQ(in.height, 48);
  long total = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      uint32_t a = in.At(x, y), b = Pattern(x, y);
      for (int s = 0; s < 24; s += 8) total += std::abs(int((a >> s) & 255) - int((b >> s) & 255));
    }
  EXPECT_LT(double(total) / (64 * 48 * 3), 6.0);
}

// A run-length BMP (8 or 4 bits per pixel) of w x h whose palette entry i is (i, i / 2, 255 - i).
std::vector<uint8_t> RleBmp(int bits, int w, int h, const std::vector<uint8_t>& stream) {
  const int colours = 1 << bits;
  std::vector<uint8_t> b(54 + 4 * colours, 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  put(10, uint32_t(b.size()), 4);
  put(14, 40, 4);
  put(18, uint32_t(w), 4);
  put(22, uint32_t(h), 4);
  put(26, 1, 2);
  put(28, uint32_t(bits), 2);
  put(30, bits == 8 ? 1 : 2, 4);
  for (int i = 0; i < colours; ++i) put(54 + 4 * i, uint32_t(255 - i) | uint32_t(i / 2) << 8 | uint32_t(i) << 16, 4);
  b.insert(b.end(), stream.begin(), stream.end());
  b[0] = 'B', b[1] = 'M';
  put(2, uint32_t(b.size()), 4);
  return b;
}

// Pixels a run-length stream skips (end of line, delta, end of picture, a stream that stops early) show
// palette entry 0, the same on every load, never whatever memory held before.
TEST_F(Images, RunLengthBmpsGiveEntryZeroWhereTheStreamSkips) {
  auto colour = [](int i) { return uint32_t(i) << 16 | uint32_t(i / 2) << 8 | uint32_t(255 - i); };
  struct Case {
    int bits;
    std::vector<uint8_t> stream;
    std::vector<int> bottomRow, secondRow;  // palette entries, left to right, of the two bottom rows
  } cases[] = {
      // 3 x entry 5, end of line; absolute 7 9 11, delta (+2, +1), 1 x entry 4, end of picture.
      {8, {3, 5, 0, 0, 0, 3, 7, 9, 11, 0, 0, 2, 2, 1, 1, 4, 0, 1}, {5, 5, 5, 0, 0, 0}, {7, 9, 11, 0, 0, 0}},
      // 5 pixels alternating entries 1 and 2, end of line, absolute 3 4 5, then the stream stops.
      {4, {5, 0x12, 0, 0, 0, 3, 0x34, 0x50}, {1, 2, 1, 2, 1, 0}, {3, 4, 5, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::string path = scratch + "/rle.bmp";
    ASSERT_TRUE(WriteBytes(path, RleBmp(c.bits, 6, 4, c.stream)));
    for (int load = 0; load < 3; ++load) {
      Picture in;
      ASSERT_TRUE(LoadPicture(path, in)) << c.bits;
      ASSERT_EQ(in.width, 6);
      ASSERT_EQ(in.height, 4);
      for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(in.At(x, 3), colour(c.bottomRow[x])) << c.bits << " bottom row " << x;
        EXPECT_EQ(in.At(x, 2), colour(c.secondRow[x])) << c.bits << " second row " << x;
        EXPECT_EQ(in.At(x, 1), colour(c.bits == 8 && x == 5 ? 4 : 0)) << c.bits << " third row " << x;
        EXPECT_EQ(in.At(x, 0), colour(0)) << c.bits << " top row " << x;
      }
    }
  }
}

TEST_F(Images, TheBannerDecodes) {
  Picture banner;
  ASSERT_TRUE(DecodePng(BannerPng, BannerPngSize, banner));
  EXPECT_EQ(banner.width, 1166);
  EXPECT_EQ(banner.height, 46);
}

TEST_F(Images, DamagedAndForgedFilesFailWithoutCrashing) {
  std::string png = scratch + "/damaged.png";
  ASSERT_TRUE(PatternImage(64, 64, QImage::Format_RGB32).save(QString::fromStdString(png), "PNG"));
  std::vector<uint8_t> bytes = ReadBytes(png);
  Picture out;
  // Cut inside the pixel data, and cut inside the header.
  for (size_t cut : {bytes.size() / 2, size_t(20), size_t(8)}) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
    EXPECT_FALSE(DecodePng(part.data(), part.size(), out)) << cut;
  }
  // A header that claims 100000 x 100000 pixels is refused before anything is allocated for it.
  std::vector<uint8_t> forged = bytes;
  forged[16] = 0x00, forged[17] = 0x01, forged[18] = 0x86, forged[19] = 0xA0;
  forged[20] = 0x00, forged[21] = 0x01, forged[22] = 0x86, forged[23] = 0xA0;
  EXPECT_FALSE(DecodePng(forged.data(), forged.size(), out));
  // A BMP that ends inside its pixel rows.
  std::string bmp = scratch + "/short.bmp";
  ASSERT_TRUE(SaveBmp24(bmp, PatternPicture(64, 64)));
  std::vector<uint8_t> bmpBytes = ReadBytes(bmp);
  bmpBytes.resize(bmpBytes.size() - 100);
  ASSERT_TRUE(WriteBytes(bmp, bmpBytes));
  EXPECT_FALSE(LoadPicture(bmp, out));
  // Random bytes, an empty file and a missing file.
  std::vector<uint8_t> noise(4096);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 2654435761u >> 13);
  ASSERT_TRUE(WriteBytes(scratch + "/noise.bin", noise));
  ASSERT_TRUE(WriteBytes(scratch + "/empty.bmp", {}));
  EXPECT_FALSE(LoadPicture(scratch + "/noise.bin", out));
  EXPECT_FALSE(LoadPicture(scratch + "/empty.bmp", out));
  EXPECT_FALSE(LoadPicture(scratch + "/missing.png", out));
}

TEST_F(Images, FailedBmpSaveLeavesNoFileAndASaveReplacesTheOldFile) {
  Picture picture = PatternPicture(8, 8);
  EXPECT_FALSE(SaveBmp24(scratch + "/no-such-directory/out.bmp", picture));
  Picture empty;
  EXPECT_FALSE(SaveBmp24(scratch + "/empty-picture.bmp", empty));

  std::string target = scratch + "/replaced.bmp";
  ASSERT_TRUE(WriteBytes(target, std::vector<uint8_t>(100000, 0xAA)));
  ASSERT_TRUE(SaveBmp24(target, picture));
  EXPECT_EQ(ReadBytes(target).size(), 54u + 8 * 8 * 3);
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IRGRP) << "a saved picture is readable like any other file";
  for (const std::string& name : ListDirectory(scratch)) EXPECT_EQ(name.find(".bmp."), std::string::npos) << name;
}
