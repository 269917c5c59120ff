// Picture import: "Open Image" into the frame at FirstFrame, with its requester, and the failure paths.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>

#include "core/choices.h"
#include "core/state.h"
#include "core/status.h"
#include "matching/matching_state.h"
#include "media/image_import.h"
#include "media/import_choice.h"
#include "media/media_state.h"
#include "platform/platform_state.h"
#include "platform/requesters.h"
#include "support/media_fixtures.h"
#include "support/state_fixture.h"

namespace {

// Writes generated pictures to a scratch directory, imports them through LoadImageFile or
// OpenImage, and compares the frame planes and status field 8 with what the pixel functions
// predict. The directory path is shared by the whole suite: it is set before the first test and
// its tree removed after the last. The frame planes and settings are global program state, so the
// fixture puts them into a known condition before each test. A partly covered frame also depends
// on the picture loaded before it, which makes the order of loads inside a test significant.
std::string scratch;

using PixelFunction = std::function<uint32_t(int, int)>;

uint32_t PatternA(int x, int y) { return uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | uint32_t((x ^ y) & 255); }
uint32_t PatternB(int x, int y) { return 0x102030u + uint32_t(x + 3 * y); }
uint32_t Black(int, int) { return 0; }

// The save is checked with EXPECT because ASSERT macros need a void function, so the path is
// returned even when saving failed.
std::string WritePicture(const std::string& name, int w, int h, const PixelFunction& pixel, const char* format) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, 0xFF000000u | pixel(x, y));
  std::string path = scratch + "/" + name;
  EXPECT_TRUE(image.save(QString::fromStdString(path), format, 100));
  return path;
}

uint32_t Loaded(int f, int x, int y) { return LoadedFrames[size_t(f) * FramePixels + y * FrameWidth + x]; }

// Frame f holds `inside` in its top-left w x h and `outside` elsewhere, in the loaded and source planes and, in
// colour mode, the work plane.
::testing::AssertionResult FrameHolds(int f, int w, int h, const PixelFunction& inside, const PixelFunction& outside) {
  for (int y = 0; y < FrameHeight; ++y)
    for (int x = 0; x < FrameWidth; ++x) {
      size_t i = size_t(f) * FramePixels + y * FrameWidth + x;
      uint32_t want = (x < w && y < h) ? inside(x, y) : outside(x, y);
      if (LoadedFrames[i] != want || SourceFrames[i] != want || (ColourMode && WorkFrames[i] != want))
        return ::testing::AssertionFailure() << "frame " << f << " at " << x << "," << y << ": " << std::hex
                                             << LoadedFrames[i] << " instead of " << want;
    }
  return ::testing::AssertionSuccess();
}

class ImageImport : public StateTest {
 protected:
  static void SetUpTestSuite() { scratch = MakeScratchDirectory("pelkora-image-import"); }
  static void TearDownTestSuite() { RemoveTree(scratch); }
  void SetUp() override {
    StateTest::SetUp();
    SetStatusField(8, "");
    // Every test starts with a black load image, as after start-up.
    ColourMode = 1;
    ASSERT_TRUE(LoadImageFile(WritePicture("black.bmp", 320, 200, Black, "BMP")));
    ResetState();
    SetStatusField(8, "");
  }
  void TearDown() override { InstallRequester(nullptr); }
};

}  // namespace

TEST_F(ImageImport, LargePictureGivesItsTopLeftInEveryFormat) {
  ColourMode = 1;
  struct Case {
    const char* name;
    const char* format;
  };
  for (Case c : {Case{"big.bmp", "BMP"}, Case{"big.png", "PNG"}}) {
    std::string path = WritePicture(c.name, 640, 400, PatternA, c.format);
    ASSERT_TRUE(LoadImageFile(path)) << c.name;
    EXPECT_TRUE(FrameHolds(0, 320, 200, PatternA, Black)) << c.name;
    EXPECT_EQ(StatusField(8), "Loaded:" + path + "           ");
  }
  // JPEG is lossy: the frame is close to the picture.
  ASSERT_TRUE(LoadImageFile(WritePicture("big.jpg", 640, 400, [](int x, int y) { return 0x808080u + (x / 64); }, "JPG")));
  EXPECT_NEAR(int(Loaded(0, 100, 100) >> 16), 0x81, 3);
  EXPECT_NEAR(int(Loaded(0, 300, 10) & 255), 0x84, 3);
}

TEST_F(ImageImport, SmallPictureIsDrawnOverThePreviousOne) {
  ColourMode = 1;
  ASSERT_TRUE(LoadImageFile(WritePicture("small.png", 100, 100, PatternB, "PNG")));
  EXPECT_TRUE(FrameHolds(0, 100, 100, PatternB, Black)) << "black around the first picture";
  ASSERT_TRUE(LoadImageFile(WritePicture("full.bmp", 320, 200, PatternA, "BMP")));
  FirstFrame = 1;
  ASSERT_TRUE(LoadImageFile(scratch + "/small.png"));
  EXPECT_TRUE(FrameHolds(1, 100, 100, PatternB, PatternA)) << "the previous picture around a smaller one";
}

// Each fixture is colour `inner` with a band of `band` that "Fill" cuts away exactly (rows above and below for the
// 640 x 480 picture, the 8 rows above and 9 below the centre 63 of the 100 x 80 one). "Fit" keeps the whole
// picture inside black bars of the computed width; "Fill" covers the frame with the centre; "Top-left" takes the
// corner, a small picture sitting on what the frame held before (a full-frame pattern here).
TEST_F(ImageImport, ScalingModesOn640x480And100x80) {
  ColourMode = 1;
  const uint32_t inner = 0x3060A0, band = 0xF0E010;
  struct Case {
    int w, h, bandTop, bandBottom;  // the picture and its cut-away bands
    PictureScale scale;
    int x, y, width, height;  // where the picture lands in the frame
  };
  const Case cases[] = {
      {640, 480, 40, 40, PictureScale::Fit, 26, 0, 267, 200},
      {640, 480, 40, 40, PictureScale::Fill, 0, 0, 320, 200},
      {640, 480, 40, 40, PictureScale::TopLeft, 0, 0, 320, 200},
      {100, 80, 8, 9, PictureScale::Fit, 35, 0, 250, 200},
      {100, 80, 8, 9, PictureScale::Fill, 0, 0, 320, 200},
      {100, 80, 8, 9, PictureScale::TopLeft, 0, 0, 100, 80},
  };
  const std::string full = WritePicture("pattern.bmp", 320, 200, PatternA, "BMP");
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.w) + " x " + std::to_string(c.h) + " mode " + std::to_string(int(c.scale));
    const std::string path = WritePicture(std::to_string(c.w) + ".png", c.w, c.h, [&](int, int y) {
      return y < c.bandTop || y >= c.h - c.bandBottom ? band : inner;
    }, "PNG");
    ImportScale = int(PictureScale::TopLeft);
    ASSERT_TRUE(LoadImageFile(full));
    ImportScale = int(c.scale);
    std::pair<int, int> size;
    ASSERT_TRUE(LoadImageFile(path, nullptr, &size)) << what;
    EXPECT_EQ(size, std::make_pair(c.w, c.h));
    int banded = 0;
    for (int y = 0; y < FrameHeight; ++y)
      for (int x = 0; x < FrameWidth; ++x) {
        const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
        const uint32_t p = Loaded(0, x, y);
        if (!inside) {
          const uint32_t want = c.scale == PictureScale::TopLeft ? PatternA(x, y) : 0;
          ASSERT_EQ(p, want) << what << " outside at " << x << "," << y;
        } else if (p != inner) {
          ++banded;
        }
      }
    // Fill cut the bands away; Fit and Top-left keep them (Top-left: the 40 rows of the top band, or both bands
    // of the small picture whole).
    if (c.scale == PictureScale::Fill) {
      EXPECT_EQ(banded, 0) << what;
    } else if (c.scale == PictureScale::Fit) {
      EXPECT_GT(banded, c.width * 10) << what;
    } else {
      EXPECT_EQ(banded, c.w == 640 ? 320 * 40 : 100 * 17) << what;
    }
    EXPECT_EQ(Loaded(0, c.x + c.width / 2, c.y + c.height / 2), inner) << what;
  }
  // A picture of the frame's size is stored as it is in every mode.
  for (PictureScale scale : {PictureScale::Fit, PictureScale::Fill}) {
    ImportScale = int(scale);
    ASSERT_TRUE(LoadImageFile(full));
    EXPECT_TRUE(FrameHolds(0, 320, 200, PatternA, Black));
  }
}

// "Open Image" asks how a picture goes in only when it is not 320 x 200, with its size; the choice is kept for
// the next picture, and a cancel loads nothing.
TEST_F(ImageImport, OpenImageAsksForTheScaleOfAPictureOfAnotherSize) {
  ColourMode = 1;
  const std::string full = WritePicture("full.png", 320, 200, PatternA, "PNG");
  const std::string wide = WritePicture("wide.png", 640, 480, [](int, int) { return 0x445566u; }, "PNG");
  std::vector<ImportChoice> asked;
  bool answer = true;
  InstallImportChoice([&](ImportChoice& c) {
    asked.push_back(c);
    c.scale = PictureScale::Fill;
    return answer;
  });
  std::string chosen;
  InstallRequester([&chosen](const RequesterCall&) { return std::optional<std::string>(chosen); });
  chosen = full;
  OpenImage();
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(FrameHolds(0, 320, 200, PatternA, Black));
  answer = false;
  chosen = wide;
  OpenImage();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].width, 640);
  EXPECT_EQ(asked[0].height, 480);
  EXPECT_FALSE(asked[0].clip);
  EXPECT_EQ(asked[0].scale, PictureScale::TopLeft);
  EXPECT_TRUE(FrameHolds(0, 320, 200, PatternA, Black)) << "cancelled";
  EXPECT_EQ(ImportScale, int(PictureScale::TopLeft));
  answer = true;
  OpenImage();
  EXPECT_EQ(ImportScale, int(PictureScale::Fill));
  EXPECT_TRUE(FrameHolds(0, 320, 200, [](int, int) { return 0x445566u; }, Black));
  InstallImportChoice(nullptr);
}

TEST_F(ImageImport, GrayscaleLoadFillsTheStartFrameWithUnadjustedLumas) {
  Contrast = 150.0f;  // not applied to a frame other than the current one
  FirstFrame = 4;
  std::string path = WritePicture("white.bmp", 320, 200, [](int, int) { return 0xFFFFFFu; }, "BMP");
  ASSERT_TRUE(LoadImageFile(path));
  EXPECT_TRUE(FrameHolds(4, 320, 200, [](int, int) { return 0xFFFFFFu; }, Black));
  // Frame 4 starts at word 4 * GreyFrameWords.
  for (int j = 0; j < GreyFrameWords; ++j) ASSERT_EQ(WorkFrames[4 * GreyFrameWords + j], 0xDBDBDBDBu) << j;
  EXPECT_TRUE(FrameHolds(0, 0, 0, Black, Black)) << "the shown frame 0 is untouched";
  for (int j = 0; j < GreyFrameWords; ++j) ASSERT_EQ(WorkFrames[j], 0u);
}

TEST_F(ImageImport, UndecodableFilesLeaveEveryFrameAsItWas) {
  ColourMode = 1;
  ASSERT_TRUE(LoadImageFile(WritePicture("kept.bmp", 320, 200, PatternA, "BMP")));
  // Truncated at half its length, or (keep 0) with every byte after the signature overwritten. A JPEG cut
  // inside its scan data still decodes into a partial picture, which counts as loaded; cut in its header it
  // does not decode.
  struct Case {
    const char* name;
    const char* format;
    double keep;
  };
  for (Case c : {Case{"a.bmp", "BMP", 0.5}, Case{"b.bmp", "BMP", 0}, Case{"a.png", "PNG", 0.5},
                 Case{"b.png", "PNG", 0}, Case{"a.jpg", "JPG", 0.002}, Case{"b.jpg", "JPG", 0}}) {
    std::string path = WritePicture(c.name, 320, 200, PatternB, c.format);
    std::vector<uint8_t> bytes = ReadBytes(path);
    if (c.keep > 0) {
      bytes.resize(size_t(bytes.size() * c.keep));
    } else {
      for (size_t i = 4; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37);
    }
    ASSERT_TRUE(WriteBytes(path, bytes));
    EXPECT_FALSE(LoadImageFile(path)) << c.name;
    EXPECT_TRUE(FrameHolds(0, 320, 200, PatternA, Black)) << c.name;
    EXPECT_EQ(StatusField(8), "Could not load:" + path) << c.name;
  }
}

TEST_F(ImageImport, OpenImageAsksOnceAndMarksTheSourceLoadedEvenWhenCancelled) {
  ColourMode = 1;
  std::vector<RequesterCall> calls;
  std::optional<std::string> answer;
  InstallRequester([&](const RequesterCall& call) {
    calls.push_back(call);
    return answer;
  });
  OpenImage();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].save);
  EXPECT_EQ(calls[0].title, "Choose an image");
  EXPECT_EQ(calls[0].defaultName, "");
  EXPECT_EQ(calls[0].filter, "BMP (*.bmp)|*.bmp|PNG (*.png)|*.png|JPEG (*.jpg)|*.jpg|All files (*.*)|*.*");
  EXPECT_EQ(SourceLoaded, 1);
  EXPECT_TRUE(FrameHolds(0, 0, 0, Black, Black));

  answer = WritePicture("chosen.png", 320, 200, PatternB, "PNG");
  OpenImage();
  EXPECT_TRUE(FrameHolds(0, 320, 200, PatternB, Black));
}

// The window's "Open Image" says a picture is damaged when Qt's JPEG reader complained while decoding it (a
// file cut short), without any message handler installed first, as in the windows; a whole file says "Loaded:".
TEST_F(ImageImport, OpenImageSaysATruncatedJpegIsDamaged) {
  const std::string whole = WritePicture("whole.jpg", 320, 200, PatternA, "JPG");
  std::vector<uint8_t> bytes = ReadBytes(whole);
  bytes.resize(bytes.size() / 2);
  const std::string cut = scratch + "/cut.jpg";
  ASSERT_TRUE(WriteBytes(cut, bytes));
  std::string chosen;
  InstallRequester([&chosen](const RequesterCall&) { return std::optional<std::string>(chosen); });
  for (const auto& [path, said] : {std::pair{whole, "Loaded:"}, std::pair{cut, "Loaded (damaged):"}, std::pair{whole, "Loaded:"}}) {
    chosen = path;
    OpenImage();
    EXPECT_EQ(StatusField(8), said + path + "           ");
  }
}

