// Pictures: decoding BMP, PNG and JPEG files, the embedded banner, and 24-bit BMP output.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <tuple>
#include <cstdlib>
#include <fstream>

#include "platform/images.h"
#include "platform/picture_scaling.h"
#include "support/media_fixtures.h"
#include "support/memory_limit.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

// Checks the picture decoders and the BMP writer against three kinds of reference: pictures
// written by Qt, pictures saved by the program itself, and BMP files assembled byte by byte from a
// description. Malformed input is then loaded to see that it is refused or gives a repeatable
// result, by loading it twice over differently filled heap memory or in a child process with
// limited address space. The tests share one scratch directory for the whole suite, and one of
// them inspects the listing of that directory. The banner declarations stay outside the unnamed
// namespace, because inside it they would not refer to the linked symbols.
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
  // Rows go in from the top, left to right, and the top byte of each pixel is zero, so the vector
  // can be compared directly with a decoded picture.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.pixels.push_back(Pattern(x, y));
  return p;
}

QImage PatternImage(int w, int h, QImage::Format format) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, 0xFF000000u | Pattern(x, y));
  // Converting to grey or palette format loses colours, so such an image no longer matches Pattern
  // and must be compared with itself.
  return image.convertToFormat(format);
}

}  // namespace

TEST_F(Images, Bmp24RoundTripKeepsEveryPixelAndOddWidths) {
  // Rows of a 24-bit BMP are padded to four bytes. These widths need 1, 2, 3, 1 and 0 padding
  // bytes, so each possible amount occurs.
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
    if (c.exact) { EXPECT_EQ(in.At(40, 16), Pattern(40, 16)); }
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
  // The limit is on the mean error over 64 * 48 * 3 = 9216 channel values, so single pixels may be
  // further off.
  EXPECT_LT(double(total) / (64 * 48 * 3), 6.0);
}

// A run-length BMP (8 or 4 bits per pixel) of w x h whose palette entry i is (i, i / 2, 255 - i).
std::vector<uint8_t> RleBmp(int bits, int w, int h, const std::vector<uint8_t>& stream) {
  const int colours = 1 << bits;
  // File header, 40-byte info header and four-byte palette entries: 1078 bytes for 8 bits per
  // pixel, 118 for 4.
  std::vector<uint8_t> b(54 + 4 * colours, 0);
  // Stores the low n bytes of v in little-endian order, as BMP fields require.
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  // The pixel offset is the size before the stream is appended, whereas the file size at offset 2
  // has to be written after it.
  put(10, uint32_t(b.size()), 4);
  put(14, 40, 4);
  put(18, uint32_t(w), 4);
  put(22, uint32_t(h), 4);
  put(26, 1, 2);
  put(28, uint32_t(bits), 2);
  // Compression 1 is the 8-bit run-length coding and 2 the 4-bit one.
  put(30, bits == 8 ? 1 : 2, 4);
  // Palette entries are stored blue, green, red, zero. Entry 4 becomes the bytes 251, 2, 4, 0 and
  // decodes to 0x0402FB.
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
      // A stream without an end mark still loads, but the picture is flagged as damaged.
      EXPECT_EQ(in.damaged, c.bits == 4) << "only the second stream stops before its end mark";
      for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(in.At(x, 3), colour(c.bottomRow[x])) << c.bits << " bottom row " << x;
        EXPECT_EQ(in.At(x, 2), colour(c.secondRow[x])) << c.bits << " second row " << x;
        // After the absolute run the position is column 3 of the second row. The delta moves it
        // two right and one up, so the single entry 4 lands at column 5 of the third row from the
        // bottom.
        EXPECT_EQ(in.At(x, 1), colour(c.bits == 8 && x == 5 ? 4 : 0)) << c.bits << " third row " << x;
        EXPECT_EQ(in.At(x, 0), colour(0)) << c.bits << " top row " << x;
      }
    }
  }
}

TEST_F(Images, TheBannerDecodes) {
  Picture banner;
  // The size is passed along because the image is decoded straight from memory. Replacing the
  // banner means updating the dimensions below.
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
    // A cut of 8 leaves just the PNG signature, and 20 ends after the width field, before the
    // height.
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
    EXPECT_FALSE(DecodePng(part.data(), part.size(), out)) << cut;
  }
  // A header that claims 100000 x 100000 pixels is refused before anything is allocated for it.
  std::vector<uint8_t> forged = bytes;
  // Width and height are big-endian at offsets 16 and 20; 0x000186A0 is 100000.
  forged[16] = 0x00, forged[17] = 0x01, forged[18] = 0x86, forged[19] = 0xA0;
  forged[20] = 0x00, forged[21] = 0x01, forged[22] = 0x86, forged[23] = 0xA0;
  EXPECT_FALSE(DecodePng(forged.data(), forged.size(), out));
  // A BMP that ends inside its pixel rows.
  std::string bmp = scratch + "/short.bmp";
  ASSERT_TRUE(SaveBmp24(bmp, PatternPicture(64, 64)));
  std::vector<uint8_t> bmpBytes = ReadBytes(bmp);
  // A row takes 192 bytes, so removing 100 leaves one row incomplete. Unlike a run-length stream
  // that stops early, this must be refused.
  bmpBytes.resize(bmpBytes.size() - 100);
  ASSERT_TRUE(WriteBytes(bmp, bmpBytes));
  EXPECT_FALSE(LoadPicture(bmp, out));
  // Random bytes, an empty file and a missing file.
  std::vector<uint8_t> noise(4096);
  // Scrambles the index into fixed noise: index 0 gives 0 and index 1 gives 187, so the file
  // starts with no known picture signature and is the same on each run.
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
  // The old file is far larger than the new one, so leftover bytes at the end would show in the
  // size check.
  ASSERT_TRUE(WriteBytes(target, std::vector<uint8_t>(100000, 0xAA)));
  ASSERT_TRUE(SaveBmp24(target, picture));
  // Rows of 8 pixels take 24 bytes and need no padding, so the file is 54 + 192 = 246 bytes.
  EXPECT_EQ(ReadBytes(target).size(), 54u + 8 * 8 * 3);
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  // A file left with the 0600 mode that mkstemp gives would fail here, and so would a umask that
  // removes group read.
  EXPECT_TRUE(info.st_mode & S_IRGRP) << "a saved picture is readable like any other file";
  // Looks for leftover temporary files named after a target. The scan covers the shared directory,
  // so no other test in this suite may create a name containing ".bmp.".
  for (const std::string& name : ListDirectory(scratch)) EXPECT_EQ(name.find(".bmp."), std::string::npos) << name;
}

namespace {

struct BmpRecipe {
  uint32_t headerSize = 40;  // 12: OS/2 1.x
  int32_t width = 3, height = 2;  // height < 0: rows stored top-down
  int bits = 24;
  uint32_t compression = 0;
  std::vector<uint32_t> palette{};  // 0x00RRGGBB
  std::vector<uint32_t> masks{};    // red, green, blue bit fields
  std::vector<std::vector<uint8_t>> rows{};  // top row first, unpadded
};

std::vector<uint8_t> BmpFile(const BmpRecipe& r) {
  std::vector<uint8_t> b(14 + r.headerSize, 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put(14, r.headerSize, 4);
  // The 12-byte header has 16-bit width and height fields; the longer headers use 32 bits, which
  // also allows the negative height of a top-down picture.
  if (r.headerSize == 12) {
    put(18, uint32_t(r.width), 2), put(20, uint32_t(r.height), 2), put(22, 1, 2), put(24, uint32_t(r.bits), 2);
  } else {
    put(18, uint32_t(r.width), 4), put(22, uint32_t(r.height), 4), put(26, 1, 2), put(28, uint32_t(r.bits), 2);
    put(30, r.compression, 4);
    put(46, uint32_t(r.palette.size()), 4);
  }
  for (size_t i = 0; i < r.masks.size(); ++i) {
    // With a 40-byte header the masks follow it and need extra room. Longer headers already
    // contain fields for them at the same offset.
    if (r.headerSize == 40) b.resize(b.size() + 4);
    put(54 + 4 * i, r.masks[i], 4);
  }
  for (uint32_t c : r.palette) {
    for (int i = 0; i < 3; ++i) b.push_back(uint8_t(c >> (8 * i)));
    // OS/2 1.x palette entries have three bytes, later ones a fourth that is zero.
    if (r.headerSize != 12) b.push_back(0);
  }
  put(10, uint32_t(b.size()), 4);
  // Rounds the row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, and (72 + 31) / 32 *
  // 4 gives 12 bytes.
  const size_t stride = (size_t(r.width) * r.bits + 31) / 32 * 4;
  for (size_t i = 0; i < r.rows.size(); ++i) {
    // Files with positive height store the bottom row first, so the list is walked backwards for
    // them.
    std::vector<uint8_t> row = r.rows[r.height < 0 ? i : r.rows.size() - 1 - i];
    row.resize(stride, 0);
    b.insert(b.end(), row.begin(), row.end());
  }
  put(2, uint32_t(b.size()), 4);
  return b;
}

std::vector<uint8_t> Le16(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> b;
  for (uint16_t v : values) b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
  return b;
}

// Loads the bytes twice, with freshly allocated memory filled with different bytes each time: a decoder that
// lets unwritten memory through gives two different pictures.
struct TwoLoads {
  // Whether each load succeeded; the pictures are worth comparing only where it did.
  bool first, second;
  Picture a, b;
};
TwoLoads LoadWithTwoHeapFills(const std::string& path, const std::vector<uint8_t>& bytes) {
  EXPECT_TRUE(WriteBytes(path, bytes));
  TwoLoads t;
  // With glibc, malloc fills new blocks with the complement of this byte, so the first load sees
  // 0xEE and the second 0x11. Memory from calloc stays zeroed.
  mallopt(M_PERTURB, 0x11);
  t.first = LoadPicture(path, t.a);
  mallopt(M_PERTURB, 0xEE);
  t.second = LoadPicture(path, t.b);
  // The setting is process-wide, so it is switched off again for the tests that follow.
  mallopt(M_PERTURB, 0);
  return t;
}

}  // namespace

TEST_F(Images, EveryBmpVariantDecodesExactly) {
  const uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, grey = 0x808080, white = 0xFFFFFF;
  std::vector<uint32_t> sixteenGreys;
  for (uint32_t i = 0; i < 16; ++i) sixteenGreys.push_back(i * 0x111111);
  struct Case {
    const char* name;
    BmpRecipe recipe;
    std::vector<uint32_t> top, bottom;
  };
  // Narrow channels are widened to eight bits: 0x4210 holds 16 of 31 in each channel and becomes
  // 0x848484, while 0x0020 in 5-6-5 is green 1 of 63 and becomes 4. Index 7 lies beyond the
  // three-colour palette and is expected as black.
  const std::vector<Case> cases = {
      {"OS/2 24-bit", {.headerSize = 12, .rows = {{0, 0, 255, 0, 255, 0, 255, 0, 0}, {128, 128, 128, 0, 0, 0, 255, 255, 255}}},
       {red, green, blue}, {grey, 0, white}},
      {"OS/2 4-bit palette", {.headerSize = 12, .bits = 4, .palette = sixteenGreys, .rows = {{0x12, 0x30}, {0xF0, 0x50}}},
       {0x111111, 0x222222, 0x333333}, {white, 0, 0x555555}},
      {"8-bit palette of 3", {.bits = 8, .palette = {red, green, blue}, .rows = {{2, 1, 0}, {0, 0, 7}}},
       {blue, green, red}, {red, red, 0}},
      {"1-bit", {.bits = 1, .palette = {0, white}, .rows = {{0xA0}, {0x40}}}, {white, 0, white}, {0, white, 0}},
      {"16-bit 5-5-5", {.bits = 16, .rows = {Le16({0x7C00, 0x03E0, 0x001F}), Le16({0x4210, 0, 0x7FFF})}},
       {red, green, blue}, {0x848484, 0, white}},
      {"16-bit 5-6-5 bit fields", {.bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F},
                                    .rows = {Le16({0xF800, 0x07E0, 0x001F}), Le16({0, 0xFFFF, 0x0020})}},
       {red, green, blue}, {0, white, 0x000400}},
      {"32-bit top-down V5 header", {.headerSize = 124, .height = -2, .bits = 32, .compression = 3,
                                      .masks = {0xFF0000, 0xFF00, 0xFF},
                                      .rows = {{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}}},
       {red, green, blue}, {0x030201, 0x060504, 0x090807}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = scratch + "/variant.bmp";
    ASSERT_TRUE(WriteBytes(path, BmpFile(c.recipe)));
    Picture in;
    ASSERT_TRUE(LoadPicture(path, in));
    ASSERT_EQ(in.width, 3);
    ASSERT_EQ(in.height, 2);
    EXPECT_FALSE(in.damaged);
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(in.At(x, 0), c.top[x]) << "top " << x;
      EXPECT_EQ(in.At(x, 1), c.bottom[x]) << "bottom " << x;
    }
  }
}

// Files whose headers disagree with their data: each is refused or decodes to the same picture whatever the
// heap held before.
TEST_F(Images, InconsistentBmpsNeverShowUnwrittenMemory) {
  BmpRecipe big{.width = 40, .height = 30, .bits = 8, .palette = std::vector<uint32_t>(256, 0x336699)};
  for (int y = 0; y < 30; ++y) big.rows.push_back(std::vector<uint8_t>(40, uint8_t(y)));
  BmpRecipe core = big;
  core.headerSize = 12;
  std::vector<std::vector<uint8_t>> damaged;
  std::vector<uint8_t> os2 = BmpFile(core);
  damaged.emplace_back(os2.begin(), os2.end() - 300);  // truncated OS/2 file
  std::vector<uint8_t> bytes = BmpFile(big);
  for (uint32_t headerSize : {41u, 200u, 0x7FFFFFFFu}) {
    damaged.push_back(bytes);
    for (int i = 0; i < 4; ++i) damaged.back()[14 + i] = uint8_t(headerSize >> (8 * i));
  }
  damaged.push_back(bytes);
  damaged.back()[46] = 0xE8, damaged.back()[47] = 0x03;  // 1000 palette entries claimed
  damaged.push_back(bytes);
  damaged.back()[10] = 0x00, damaged.back()[11] = 0x10;  // pixels said to start beyond the data
  damaged.push_back(bytes);
  damaged.back()[10] = 20, damaged.back()[11] = 0;  // pixels said to start inside the header
  damaged.push_back(bytes);
  damaged.back()[22] = 200;  // more rows than the file holds
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    TwoLoads t = LoadWithTwoHeapFills(scratch + "/damaged.bmp", damaged[i]);
    EXPECT_EQ(t.first, t.second);
    if (t.first) { EXPECT_EQ(t.a.pixels, t.b.pixels); }
  }
}

// Tiny files whose headers claim huge pictures are decoded in a child whose address space has room for the
// program and 100 MB more: only the used 320 x 200 part may ever be allocated.
TEST_F(Images, TinyFilesClaimingHugePicturesAllocateLittle) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the cap allows";
#endif
  std::string png = scratch + "/huge.png";
  ASSERT_TRUE(PatternImage(64, 64, QImage::Format_RGB32).save(QString::fromStdString(png), "PNG"));
  std::vector<uint8_t> pngBytes = ReadBytes(png);
  // At four bytes a pixel this size would need about 1 GB, ten times the allowance.
  pngBytes[16] = 0x00, pngBytes[17] = 0x00, pngBytes[18] = 0x3E, pngBytes[19] = 0x80;  // 16000 x 16000
  pngBytes[20] = 0x00, pngBytes[21] = 0x00, pngBytes[22] = 0x3E, pngBytes[23] = 0x80;
  {
    // The header chunk's checksum must match its new content, or libpng stops at once.
    uint32_t crc = 0xFFFFFFFFu;
    // CRC-32 over the chunk type and its 13 data bytes, offsets 12 to 28. The length field before
    // them is not included, and the result is stored big-endian at 29.
    for (size_t i = 12; i < 29; ++i) {
      crc ^= pngBytes[i];
      for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i) pngBytes[29 + i] = uint8_t(crc >> (24 - 8 * i));
  }
  ASSERT_TRUE(WriteBytes(png, pngBytes));
  std::string rle = scratch + "/huge-rle.bmp";
  std::vector<uint8_t> rleBytes = RleBmp(8, 20000, 20000, {4, 1, 0, 0, 4, 2, 0, 1});
  ASSERT_TRUE(WriteBytes(rle, rleBytes));
  ASSERT_LT(pngBytes.size() + rleBytes.size(), 20000u);

  // A child takes the limit because a lowered hard limit cannot be raised again without
  // privileges, and because a failed allocation may end the process.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ifstream status("/proc/self/status");
    long vmKb = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmSize:", 0) == 0) vmKb = std::atol(line.c_str() + 7);
    // VmSize is in kilobytes, so the allowance is added as 100 * 1024 and the sum is scaled to
    // bytes.
    rlimit cap{rlim_t(vmKb + 100 * 1024) * 1024, rlim_t(vmKb + 100 * 1024) * 1024};
    // The child leaves through _exit so that it does not run the test program's exit handlers or
    // flush its copied output buffers. Status 3 means the limit could not be set, 4 that the
    // run-length picture was wrong.
    if (vmKb == 0 || setrlimit(RLIMIT_AS, &cap) != 0) _exit(3);
    Picture a, b;
    // The result is ignored, since the compressed data covers 64 x 64 pixels at most; what matters
    // is that the child survives the call.
    LoadPicture(png, a);
    bool rleLoaded = LoadPicture(rle, b);
    _exit(rleLoaded && b.width == 320 && b.height == 200 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // An uncaught allocation failure aborts the child and is reported here as a signal, not as an
  // exit status.
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A GIF of one image with a 256-colour palette, its pixels as 8-bit codes that never compress (a clear code
// every 250 codes keeps them 9 bits wide), optionally interlaced, with a transparent index, cut to `keep`
// bytes (0: whole).
struct GifRecipe {
  int screenWidth, screenHeight, left, top, width, height;
  bool interlaced = false;
  int transparent = -1;
  size_t keep = 0;
};

std::vector<uint8_t> MakeGif(const GifRecipe& r) {
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
  auto word = [&](int v) {
    g.push_back(uint8_t(v));
    g.push_back(uint8_t(v >> 8));
  };
  word(r.screenWidth);
  word(r.screenHeight);
  g.insert(g.end(), {0xF7, 0, 0});
  for (int c = 0; c < 256; ++c) g.insert(g.end(), {uint8_t(c * 37), uint8_t(255 - c), uint8_t(c * 11 + 5)});
  if (r.transparent >= 0) g.insert(g.end(), {0x21, 0xF9, 4, 1, 0, 0, uint8_t(r.transparent), 0});
  g.push_back(',');
  word(r.left);
  word(r.top);
  word(r.width);
  word(r.height);
  g.push_back(r.interlaced ? 0x40 : 0);
  g.push_back(8);
  std::vector<int> rows;
  if (r.interlaced) {
    for (auto [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
      for (int y = first; y < r.height; y += step) rows.push_back(y);
  } else {
    for (int y = 0; y < r.height; ++y) rows.push_back(y);
  }
  std::vector<uint8_t> data;
  uint32_t bits = 0;
  int count = 0, run = 0;
  auto code = [&](int c) {
    bits |= uint32_t(c) << count;
    for (count += 9; count >= 8; count -= 8, bits >>= 8) data.push_back(uint8_t(bits));
  };
  code(256);
  for (int y : rows)
    for (int x = 0; x < r.width; ++x) {
      if (run++ == 250) {
        code(256);
        run = 1;
      }
      code((x * 7 + y * 13) & 255);
    }
  code(257);
  if (count > 0) data.push_back(uint8_t(bits));
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    g.push_back(uint8_t(n));
    g.insert(g.end(), data.begin() + long(at), data.begin() + long(at + n));
  }
  g.insert(g.end(), {0, ';'});
  if (r.keep) g.resize(r.keep);
  return g;
}

// What Qt's reader gives for the whole file, cut to 320 x 200 as the picture loader cuts it.
std::vector<uint32_t> QtCut(const std::vector<uint8_t>& file, int& width, int& height) {
  QByteArray bytes(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  reader.setClipRect(QRect(0, 0, std::min(size.width(), 320), std::min(size.height(), 200)));
  const QImage image = reader.read().convertToFormat(QImage::Format_RGB32);
  width = image.width(), height = image.height();
  std::vector<uint32_t> pixels;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) pixels.push_back(image.pixel(x, y) & 0xFFFFFF);
  return pixels;
}

// GIFs whose screen is larger than the cut decode on a screen no larger than the cut, yet give what Qt's
// reader gives for the whole screen: images larger or smaller than the screen, placed inside or across it,
// interlaced or not, with a transparent index, whole or cut short. A 35-byte GIF claiming a 4898 x 4898 screen
// and image loads (damaged) within 32 MB above the process.
TEST_F(Images, NothingLostToGifsOfLargeScreens) {
  const GifRecipe cases[] = {
      {640, 480, 0, 0, 640, 480},
      {640, 480, 0, 0, 640, 480, true},
      {1000, 300, 50, 20, 500, 250, false, 9},
      {400, 700, 0, 0, 400, 700, true, -1, 60000},
      {640, 480, 10, 5, 700, 500},
      {640, 480, 10, 5, 700, 500, true},
      {330, 210, 300, 190, 30, 20, false, -1, 900},
      {200, 100, 0, 0, 150, 90},
      {800, 600, 400, 300, 100, 100},
  };
  for (const GifRecipe& c : cases) {
    SCOPED_TRACE(std::to_string(c.screenWidth) + " x " + std::to_string(c.screenHeight) + " image at " +
                 std::to_string(c.left) + "," + std::to_string(c.top) + (c.interlaced ? " interlaced" : "") +
                 (c.keep ? " cut short" : ""));
    const std::vector<uint8_t> file = MakeGif(c);
    int width = 0, height = 0;
    const std::vector<uint32_t> want = QtCut(file, width, height);
    const std::string path = scratch + "/screen.gif";
    ASSERT_TRUE(WriteBytes(path, file));
    Picture picture;
    ASSERT_EQ(LoadPicture(path, picture), !want.empty());
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    EXPECT_TRUE(picture.pixels == want);
  }

  const std::vector<uint8_t> tiny = {'G', 'I', 'F', '8', '9', 'a', 0x22, 0x13, 0x22, 0x13, 0x80, 0, 0, 0, 0, 0, 255, 255,
                                     255, ',', 0, 0, 0, 0, 0x22, 0x13, 0x22, 0x13, 0, 2, 2, 'D', 1, 0, ';'};
  ASSERT_EQ(tiny.size(), 35u);
  const std::string path = scratch + "/tiny.gif";
  ASSERT_TRUE(WriteBytes(path, tiny));
  if (!AddressSpaceCanBeCapped) return;
  const LimitedRun run = RunWithinMemory(size_t(32) << 20, [&] {
    Picture picture;
    const bool loaded = LoadPicture(path, picture);
    return loaded ? std::to_string(picture.width) + " x " + std::to_string(picture.height) : std::string("refused");
  });
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.said, "320 x 200");
}

// The readers left to Qt: damaged JPEG and GIF files decode alike whatever the heap held before, or not at all.
TEST_F(Images, DamagedJpegAndGifNeverShowUnwrittenMemory) {
  std::vector<uint32_t> pixels(96 * 64);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = Pattern(int(i % 96), int(i / 96));
  ASSERT_TRUE(WritePictureFile(scratch + "/q.jpg", 96, 64, pixels, "JPG"));
  ASSERT_TRUE(WriteClip(scratch + "/q.gif", {.container = "gif", .codec = AV_CODEC_ID_GIF,
                                             .pixelFormat = AV_PIX_FMT_RGB8, .width = 96, .height = 64, .frames = 1}));
  int decoded = 0;
  for (const char* name : {"q.jpg", "q.gif"}) {
    const std::vector<uint8_t> original = ReadBytes(scratch + "/" + name);
    for (size_t cut = original.size() / 8; cut < original.size(); cut += original.size() / 8) {
      for (int mutation = 0; mutation < 3; ++mutation) {
        std::vector<uint8_t> bytes(original.begin(), original.begin() + cut);
        if (mutation) bytes[bytes.size() * mutation / 3] ^= 0x5A;
        SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut) + ", mutation " + std::to_string(mutation));
        TwoLoads t = LoadWithTwoHeapFills(scratch + "/damaged-" + name, bytes);
        EXPECT_EQ(t.first, t.second);
        if (t.first && t.second) { EXPECT_EQ(t.a.pixels, t.b.pixels); }
        decoded += t.first;
      }
    }
  }
  EXPECT_GT(decoded, 0) << "some damaged files still decode, so the comparison means something";
}

// A small progressive JPEG whose frame header is made to claim 4898 x 4898 (every coefficient of which the
// reader would keep), and one with 9,000 scans: both refused from their markers, saying why, before Qt's
// reader starts; the picture they were made from still loads.
TEST_F(Images, NothingLostToJpegsBeyondTheDecoderBounds) {
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(PatternImage(32, 32, QImage::Format_RGB32)));
  }
  std::vector<uint8_t> small(bytes.begin(), bytes.end());
  const std::string smallPath = scratch + "/progressive.jpg";
  ASSERT_TRUE(WriteBytes(smallPath, small));
  Picture picture;
  ASSERT_TRUE(LoadPicture(smallPath, picture));

  size_t sof = 0;
  for (size_t i = 2; i + 1 < small.size() && !sof; ++i)
    if (small[i] == 0xFF && small[i + 1] == 0xC2) sof = i;
  ASSERT_GT(sof, 0u) << "a progressive frame header";
  std::vector<uint8_t> huge = small;
  huge[sof + 5] = huge[sof + 7] = 4898 >> 8;
  huge[sof + 6] = huge[sof + 8] = 4898 & 255;

  size_t sos = 0;
  for (size_t i = 2; i + 1 < small.size() && !sos; ++i)
    if (small[i] == 0xFF && small[i + 1] == 0xDA) sos = i;
  ASSERT_GT(sos, 0u);
  const size_t sosLength = size_t(small[sos + 2]) << 8 | small[sos + 3];
  std::vector<uint8_t> scans(small.begin(), small.end() - 2);  // without the end-of-image marker
  for (int k = 0; k < 9000; ++k) scans.insert(scans.end(), small.begin() + long(sos), small.begin() + long(sos + 2 + sosLength));
  scans.push_back(0xFF);
  scans.push_back(0xD9);

  for (const auto& [name, file, said] : {std::tuple{"huge.jpg", huge, "4898 x 4898"}, std::tuple{"scans.jpg", scans, "scans"}}) {
    SCOPED_TRACE(name);
    const std::string path = scratch + "/" + name;
    ASSERT_TRUE(WriteBytes(path, file));
    std::string reason;
    EXPECT_FALSE(LoadPicture(path, picture, &reason));
    EXPECT_NE(reason.find(said), std::string::npos) << reason;
  }
}

// Pictures to be scaled are decoded whole. Under an address space 100 MB above the process, with "Fit": a
// 6000 x 4000 JPEG (colour, grey; a progressive one of 4000 x 3000) is read at a reduced size and scaled, close to its whole
// decode scaled; a 3000 x 2000 one still decodes whole; a 35-byte GIF claiming a 4898 x 4898 screen and a
// 4000 x 3000 PNG are refused saying they are too large. Without the bound the 6000 x 4000 JPEG and the GIF
// take twice what the cap allows.
TEST_F(Images, NothingLostToPicturesDecodedWholeForScaling) {
  // Smooth, so a reduced decode and a whole one scaled give nearly the same frame.
  auto smooth = [](int w, int h, QImage::Format format) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
      auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
      for (int x = 0; x < w; ++x)
        line[x] = 0xFF000000u | uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | uint32_t((x + y) * 127 / (w + h));
    }
    return image.convertToFormat(format);
  };
  auto jpeg = [&](int w, int h, QImage::Format format, bool progressive) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(smooth(w, h, format));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  };
  auto png = [&](int w, int h) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage(w, h, QImage::Format_RGB32).save(&buffer, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  };
  const std::vector<uint8_t> tinyGif = {'G', 'I', 'F', '8', '9', 'a', 0x22, 0x13, 0x22, 0x13, 0x80, 0, 0, 0, 0, 0, 255,
                                        255, 255, ',', 0, 0, 0, 0, 0x22, 0x13, 0x22, 0x13, 0, 2, 2, 'D', 1, 0, ';'};
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* said;  // what the capped load says: the decoded size, or part of the reason
  };
  const Case cases[] = {
      {"colour.jpg", jpeg(6000, 4000, QImage::Format_RGB32, false), "750 x 500"},
      {"grey.jpg", jpeg(6000, 4000, QImage::Format_Grayscale8, false), "750 x 500"},
      {"progressive.jpg", jpeg(4000, 3000, QImage::Format_RGB32, true), "1000 x 750"},
      {"within.jpg", jpeg(3000, 2000, QImage::Format_RGB32, false), "3000 x 2000"},
      {"tiny.gif", tinyGif, "a 4898 x 4898 picture is too large to scale"},
      {"large.png", png(4000, 3000), "a 4000 x 3000 picture is too large to scale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch + "/whole-" + c.name;
    ASSERT_TRUE(WriteBytes(path, c.file));
    // Without a cap: a JPEG's frame against its whole decode, scaled the same way.
    Picture picture, frame;
    std::string reason;
    const bool loaded = LoadPicture(path, picture, &reason, true);
    EXPECT_EQ(loaded, c.said[0] != 'a') << reason;
    if (loaded && picture.width != 3000) {
      ASSERT_TRUE(ScalePicture(picture, PictureScale::Fit, frame));
      QImage whole(QString::fromStdString(path));
      ASSERT_FALSE(whole.isNull());
      whole = whole.convertToFormat(QImage::Format_RGB32);
      Picture wholePicture;
      wholePicture.width = whole.width(), wholePicture.height = whole.height();
      for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) wholePicture.pixels.push_back(whole.pixel(x, y) & 0xFFFFFF);
      Picture wholeFrame;
      ASSERT_TRUE(ScalePicture(wholePicture, PictureScale::Fit, wholeFrame));
      int64_t difference = 0;
      for (size_t i = 0; i < frame.pixels.size(); ++i)
        for (int shift : {0, 8, 16})
          difference += std::abs(int(frame.pixels[i] >> shift & 255) - int(wholeFrame.pixels[i] >> shift & 255));
      EXPECT_LT(double(difference) / double(frame.pixels.size() * 3), 2.0);
      EXPECT_EQ(frame.fileWidth, whole.width());
    }
    if (!AddressSpaceCanBeCapped) continue;
    const LimitedRun run = RunWithinMemory(size_t(100) << 20, [&] {
      Picture decoded, scaled;
      std::string why;
      if (!LoadPicture(path, decoded, &why, true)) return why;
      if (!ScalePicture(decoded, PictureScale::Fit, scaled) || scaled.width != PictureCutWidth) return std::string("not scaled");
      return std::to_string(decoded.width) + " x " + std::to_string(decoded.height);
    });
    EXPECT_TRUE(run.exited);
    EXPECT_NE(run.said.find(c.said), std::string::npos) << run.said;
  }
}
