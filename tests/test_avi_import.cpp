// Clip import: the video file layer on FFmpeg and "Open AVI" into the FrameStore.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "core/block_pixels.h"
#include "core/state.h"
#include "core/status.h"
#include "matching/matching_state.h"
#include "media/avi_import.h"
#include "media/import_choice.h"
#include "media/media_state.h"
#include "platform/avifile.h"
#include "platform/images.h"
#include "platform/picture_scaling.h"
#include "platform/platform_state.h"
#include "platform/requesters.h"
#include "support/media_fixtures.h"
#include "support/memory_limit.h"
#include "support/state_fixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

namespace {

// The clips are written once per suite and only read by the tests. Files that tests add to this
// directory disappear with it at the end.
std::string scratch;    // clips of the whole suite
std::string clip100;    // 100 frames, 320 x 200, FFV1 in AVI
std::string clip10;     // 10 frames
std::string rawClip10;  // 10 frames, uncompressed BGR in AVI

// Frames lie one after another, each with its top row first.
uint32_t Loaded(int f, int x, int y) { return LoadedFrames[size_t(f) * FramePixels + y * FrameWidth + x]; }

// True when frame f of the FrameStore holds clip frame c exactly (colour mode: all three planes).
::testing::AssertionResult HoldsClipFrame(int f, int c, int width = FrameWidth, int height = FrameHeight) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      size_t i = size_t(f) * FramePixels + y * FrameWidth + x;
      uint32_t want = ClipPixel(c, x, y);
      if (LoadedFrames[i] != want || SourceFrames[i] != want || (ColourMode && WorkFrames[i] != want))
        return ::testing::AssertionFailure() << "frame " << f << " pixel " << x << "," << y << " is " << std::hex
                                             << LoadedFrames[i] << ", clip frame " << c << " has " << want;
    }
  return ::testing::AssertionSuccess();
}

// Untouched means all zero, so this only works for frames that nothing has been loaded into since
// the state was reset. WorkFrames is not looked at.
bool FrameUntouched(int f) {
  for (int i = 0; i < FramePixels; ++i)
    if (LoadedFrames[size_t(f) * FramePixels + i] || SourceFrames[size_t(f) * FramePixels + i]) return false;
  return true;
}

class AviImportTest : public StateTest {
 protected:
  static void SetUpTestSuite() {
    scratch = MakeScratchDirectory("pelkora-clips");
    clip100 = scratch + "/hundred.avi";
    clip10 = scratch + "/ten.avi";
    rawClip10 = scratch + "/raw.avi";
    ASSERT_TRUE(WriteClip(clip100, {.container = "avi", .pixelFormat = AV_PIX_FMT_BGR0, .frames = 100}));
    ASSERT_TRUE(WriteClip(clip10, {.container = "avi", .pixelFormat = AV_PIX_FMT_BGR0, .frames = 10}));
    ASSERT_TRUE(WriteClip(rawClip10, {.container = "avi", .codec = AV_CODEC_ID_RAWVIDEO,
                                      .pixelFormat = AV_PIX_FMT_BGR24, .frames = 10}));
  }
  static void TearDownTestSuite() { RemoveTree(scratch); }
  void SetUp() override {
    StateTest::SetUp();
    ColourMode = 1;
    ClearStatusFields();
  }
};

TEST_F(AviImportTest, FileLayerDeliversBottomUpBgrFramesInOrder) {
  AVIFileInit();
  AviFile* file = nullptr;
  ASSERT_EQ(AVIFileOpen(&file, clip10.c_str(), AviShareDenyWrite, nullptr), AviOk);
  AviStream* stream = nullptr;
  ASSERT_EQ(AVIFileGetStream(file, &stream, AviStreamTypeVideo, 0), AviOk);
  AviStream* second = nullptr;
  // The clip has a single video stream, so index 1 must fail and leave the pointer null.
  EXPECT_NE(AVIFileGetStream(file, &second, AviStreamTypeVideo, 1), AviOk);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(AVIStreamStart(stream), 0);
  EXPECT_EQ(AVIStreamLength(stream), 10);
  AviGetFrame* decoder = AVIStreamGetFrameOpen(stream, AviBestDisplayFormat);
  ASSERT_NE(decoder, nullptr);
  // Ascending, then a step back (restarts decoding), then past the end.
  for (int position : {0, 1, 7, 2, 9}) {
    auto* frame = static_cast<const uint8_t*>(AVIStreamGetFrame(decoder, position));
    ASSERT_NE(frame, nullptr) << position;
    AviBitmapInfoHeader h;
    // A frame is a 40-byte header followed directly by the pixels. Copying the header out avoids
    // reading it through a cast byte pointer.
    std::memcpy(&h, frame, sizeof h);
    EXPECT_EQ(h.size, 40u);
    EXPECT_EQ(h.width, 320);
    EXPECT_EQ(h.height, 200);
    EXPECT_EQ(h.bitCount, 24);
    EXPECT_EQ(h.compression, 0u);
    // 320 x 3 = 960 is already a multiple of 4, so these rows have no padding.
    EXPECT_EQ(h.sizeImage, 960u * 200);
    // Rows are stored bottom-up: the first bytes after the header are picture row 199, and row 0
    // starts 199 rows further on.
    const uint8_t* bottomLeft = frame + 40;
    const uint8_t* topRight = frame + 40 + 199 * 960 + 319 * 3;
    uint32_t want = ClipPixel(position, 0, 199);
    // The bytes come as blue, green, red; joined with the lowest first they form the same
    // 0x00RRGGBB word as ClipPixel.
    EXPECT_EQ(bottomLeft[0] | bottomLeft[1] << 8 | bottomLeft[2] << 16, int(want)) << position;
    want = ClipPixel(position, 319, 0);
    EXPECT_EQ(topRight[0] | topRight[1] << 8 | topRight[2] << 16, int(want)) << position;
  }
  // The stream starts at 0 and has 10 frames, so 9 is the last valid position.
  EXPECT_EQ(AVIStreamGetFrame(decoder, 10), nullptr);
  EXPECT_EQ(AVIStreamGetFrame(decoder, -1), nullptr);
  AVIStreamGetFrameClose(decoder);

  // A decoder that cuts every frame to its top-left 17 x 8 pixels.
  decoder = AVIStreamGetFrameOpen(stream, AviBestDisplayFormat, 17, 8);
  ASSERT_NE(decoder, nullptr);
  auto* cut = static_cast<const uint8_t*>(AVIStreamGetFrame(decoder, 3));
  ASSERT_NE(cut, nullptr);
  AviBitmapInfoHeader h;
  std::memcpy(&h, cut, sizeof h);
  EXPECT_EQ(h.width, 17);
  EXPECT_EQ(h.height, 8);
  // 17 x 3 = 51 bytes, rounded up to 52.
  EXPECT_EQ(h.sizeImage, 52u * 8);  // rows padded to 4 bytes
  // The cut keeps the top of the picture, not the rows stored first, so its last stored row,
  // number 7, is clip row 0.
  const uint8_t* topRight = cut + 40 + 7 * 52 + 16 * 3;
  EXPECT_EQ(topRight[0] | topRight[1] << 8 | topRight[2] << 16, int(ClipPixel(3, 16, 0)));
  AVIStreamGetFrameClose(decoder);
  AVIFileRelease(file);
  AVIFileExit();

  AviFile* none = nullptr;
  EXPECT_NE(AVIFileOpen(&none, "", AviShareDenyWrite, nullptr), AviOk);
  EXPECT_NE(AVIFileOpen(&none, (scratch + "/missing.avi").c_str(), AviShareDenyWrite, nullptr), AviOk);
  EXPECT_EQ(none, nullptr);
}

// The three frame-range cases: limited by "Frame amount", by frame 256, and by the clip's own length.
TEST_F(AviImportTest, FrameRangeIsLimitedByFrameAmountFrame256AndClipLength) {
  struct Case {
    const std::string* clip;
    int firstFrame, frameCount, stored;
  };
  for (const Case& c : {Case{&clip100, 0, 30, 30}, Case{&clip100, 239, 17, 17}, Case{&clip10, 0, 50, 10}}) {
    ResetState();
    ColourMode = 1;
    FirstFrame = c.firstFrame;
    FrameCount = c.frameCount;
    EXPECT_EQ(LoadAviFile(*c.clip), c.stored);
    for (int k = 0; k < c.stored; ++k) ASSERT_TRUE(HoldsClipFrame(c.firstFrame + k, k));
    if (c.firstFrame + c.stored < MaxFrames) { EXPECT_TRUE(FrameUntouched(c.firstFrame + c.stored)); }
    if (c.firstFrame > 0) { EXPECT_TRUE(FrameUntouched(c.firstFrame - 1)); }
    EXPECT_EQ(StatusField(8), "Loaded:" + *c.clip + "           " + std::to_string(c.stored) + " frames");
    EXPECT_EQ(FrameCount, c.frameCount);  // "Frame amount" keeps its value
  }
}

TEST_F(AviImportTest, GrayscaleModePacksSinglePrecisionLumas) {
  ColourMode = 0;
  FrameCount = 2;
  ASSERT_EQ(LoadAviFile(clip10), 2);
  for (int f = 0; f < 2; ++f) {
    ASSERT_TRUE(HoldsClipFrame(f, f));
    for (int y : {0, 77, 199})
      for (int j : {0, 41, 79}) {
        uint32_t word = WorkFrames[size_t(f) * GreyFrameWords + y * 80 + j];
        for (int lane = 0; lane < 4; ++lane) {
          uint32_t p = ClipPixel(f, 4 * j + lane, y);
          float luma = 0.257f * float(RedOf(p)) + 0.504f * float(GreenOf(p)) + 0.098f * float(BlueOf(p));
          EXPECT_EQ((word >> (24 - 8 * lane)) & 255, uint32_t(std::nearbyint(luma)));
        }
      }
  }
}

// The packed lumas of every 24-bit colour, in every lane and in the words left over after the vector steps,
// equal the single-precision formula rounded to nearest with ties to even.
TEST_F(AviImportTest, EveryColourPacksTheSinglePrecisionLuma) {
  constexpr int Colours = 1 << 24, Words = Colours / 4;
  std::vector<uint32_t> rgb(Colours + 12), grey(Words + 3);
  for (int i = 0; i < Colours; ++i) rgb[i] = uint32_t(i) * 2654435761u & 0xFFFFFF;  // every colour once (odd factor), lanes mixed
  for (int i = Colours; i < Colours + 12; ++i) rgb[i] = rgb[i - Colours];
  PackGreyWordsSingle(rgb.data(), grey.data(), Words + 3);
  int wrong = 0;
  for (int i = 0; i < Colours + 12 && wrong < 10; ++i) {
    const uint32_t p = rgb[i];
    const float luma = 0.257f * float(RedOf(p)) + 0.504f * float(GreenOf(p)) + 0.098f * float(BlueOf(p));
    const uint32_t got = grey[i / 4] >> (24 - 8 * (i % 4)) & 255;
    if (got != uint32_t(std::nearbyint(luma))) {
      ++wrong;
      ADD_FAILURE() << "colour " << std::hex << p << " lane " << i % 4 << " gives " << std::dec << got;
    }
  }
}

// Containers, codecs, pixel formats and sizes other than the plain case.
TEST_F(AviImportTest, AnyContainerCodecAndSizeDecodes) {
  struct Case {
    const char* name;
    ClipRecipe recipe;
    int tolerance;  // per channel; 0 for lossless codecs
  };
  const Case cases[] = {
      {"mkv-ffv1-yuv444", {.container = "matroska", .pixelFormat = AV_PIX_FMT_YUV444P, .frames = 3}, 6},
      {"mov-png-rgb", {.container = "mov", .codec = AV_CODEC_ID_PNG, .pixelFormat = AV_PIX_FMT_RGB24, .frames = 3}, 0},
      {"mp4-mpeg4-yuv420",
       {.container = "mp4", .codec = AV_CODEC_ID_MPEG4, .pixelFormat = AV_PIX_FMT_YUV420P, .frames = 3},
       -1},
      {"gif", {.container = "gif", .codec = AV_CODEC_ID_GIF, .pixelFormat = AV_PIX_FMT_RGB8, .frames = 3}, -1},
      {"odd-size", {.container = "avi", .pixelFormat = AV_PIX_FMT_BGR0, .width = 33, .height = 17, .frames = 3}, 0},
      {"larger", {.container = "avi", .pixelFormat = AV_PIX_FMT_BGR0, .width = 400, .height = 260, .frames = 3}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetState();
    ColourMode = 1;
    FrameCount = 10;
    std::string path = scratch + "/" + c.name;
    ASSERT_TRUE(WriteClip(path, c.recipe));
    ASSERT_EQ(LoadAviFile(path), 3);
    int w = std::min(c.recipe.width, FrameWidth), h = std::min(c.recipe.height, FrameHeight);
    if (c.tolerance == 0) {
      for (int f = 0; f < 3; ++f) EXPECT_TRUE(HoldsClipFrame(f, f, w, h));
    } else if (c.tolerance > 0) {
      int worst = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t got = Loaded(2, x, y), want = ClipPixel(2, x, y);
          for (int s : {0, 8, 16}) worst = std::max(worst, std::abs(int(got >> s & 255) - int(want >> s & 255)));
        }
      EXPECT_LE(worst, c.tolerance);
    } else {
      // Lossy codecs: the frames differ from one another as the clip's frames do.
      EXPECT_NE(std::memcmp(LoadedFrames, LoadedFrames + FramePixels, FramePixels * 4), 0);
      EXPECT_TRUE(FrameUntouched(3));
    }
  }
}

TEST_F(AviImportTest, SmallerFrameKeepsTheRestOfThePreviousFrame) {
  // FrameCount keeps its start-up value here, so one frame of the ten is loaded.
  ASSERT_EQ(LoadAviFile(clip10), 1);
  std::string small = scratch + "/small.avi";
  ASSERT_TRUE(WriteClip(small, {.container = "avi", .pixelFormat = AV_PIX_FMT_BGR0, .width = 16, .height = 8,
                                .frames = 1}));
  // The small clip goes to frame 1, which has had nothing loaded into it; whatever lies outside
  // its 16 x 8 pixels must come from the frame loaded before.
  FirstFrame = 1;
  ASSERT_EQ(LoadAviFile(small), 1);
  EXPECT_EQ(Loaded(1, 15, 7), ClipPixel(0, 15, 7));
  // x 16 is the first column outside the small picture. A cleared remainder would give 0 here
  // instead of red 112, green 35, blue 23.
  EXPECT_EQ(Loaded(1, 16, 7), ClipPixel(0, 16, 7));  // from the 320 x 200 frame loaded before
  EXPECT_EQ(Loaded(1, 300, 150), ClipPixel(0, 300, 150));
}

// A stream that starts at frame 5: positions run 5 .. 5 + L - 1, so every frame is read.
TEST_F(AviImportTest, StreamWithNonZeroStartReadsAllFrames) {
  std::string late = scratch + "/late.mkv";
  ASSERT_TRUE(WriteClip(late, {.container = "matroska", .pixelFormat = AV_PIX_FMT_BGR0, .frames = 10, .firstPts = 5}));
  AviFile* file = nullptr;
  AviStream* stream = nullptr;
  ASSERT_EQ(AVIFileOpen(&file, late.c_str(), AviShareDenyWrite, nullptr), AviOk);
  ASSERT_EQ(AVIFileGetStream(file, &stream, AviStreamTypeVideo, 0), AviOk);
  EXPECT_EQ(AVIStreamStart(stream), 5);
  EXPECT_EQ(AVIStreamLength(stream), 10);
  AVIFileRelease(file);

  // More than the clip holds, so its length sets the limit. The frames still land from FrameStore
  // frame 0 on, not from 5.
  FrameCount = 50;
  EXPECT_EQ(LoadAviFile(late), 10);
  for (int k = 0; k < 10; ++k) EXPECT_TRUE(HoldsClipFrame(k, k));
}

// Clips of 40 frames with a key frame every tenth, numbered by their content (ClipPixel). A segment's start, as a
// frame or a time, lands on exactly that frame: the layer seeks to the key frame before it and decodes forward
// (it reports the seek as made, so the frames before the key frame were never decoded), also where the
// stream's timestamps start later than 0. A start past the end stores nothing and says why.
TEST_F(AviImportTest, ClipSeekingLandsOnTheFrameAsked) {
  struct Clip {
    const char* name;
    const char* container;
    int64_t firstPts;
  };
  const Clip clips[] = {{"seek.avi", "avi", 0}, {"seek.mkv", "matroska", 0}, {"late-seek.mkv", "matroska", 5}};
  struct Start {
    const char* text;
    int frame;
  };
  const Start starts[] = {{"23", 23}, {"9", 9}, {"1.2s", 30}, {"0:01.04", 26}, {"0", 0}, {"39", 39}};
  for (const Clip& clip : clips) {
    const std::string path = scratch + "/" + clip.name;
    ASSERT_TRUE(WriteClip(path, {.container = clip.container, .pixelFormat = AV_PIX_FMT_BGR0, .frames = 40,
                                 .firstPts = clip.firstPts, .gop = 10}));
    AVIFileInit();
    AviFile* file = nullptr;
    AviStream* stream = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, path.c_str(), AviShareDenyWrite, nullptr), AviOk);
    ASSERT_EQ(AVIFileGetStream(file, &stream, AviStreamTypeVideo, 0), AviOk);
    EXPECT_EQ(AVIStreamRate(stream), 25'000) << clip.name;
    AviGetFrame* decoder = AVIStreamGetFrameOpen(stream, AviBestDisplayFormat);
    ASSERT_NE(decoder, nullptr);
    for (long position : {27L, 12L, 35L}) {
      EXPECT_TRUE(AVIStreamSeekFrame(decoder, AVIStreamStart(stream) + position)) << clip.name << " " << position;
      const auto* frame = static_cast<const uint8_t*>(AVIStreamGetFrame(decoder, AVIStreamStart(stream) + position));
      ASSERT_NE(frame, nullptr);
      // The bottom row comes first; its pixel (0, 199) identifies the frame.
      const uint32_t p = uint32_t(frame[42]) << 16 | uint32_t(frame[41]) << 8 | frame[40];
      EXPECT_EQ(p, ClipPixel(int(position), 0, 199)) << clip.name << " " << position;
    }
    AVIStreamGetFrameClose(decoder);
    AVIFileRelease(file);
    AVIFileExit();

    for (const Start& start : starts) {
      ResetState();
      ColourMode = 1;
      FrameCount = 50;
      int frame = 0, milliseconds = 0;
      ASSERT_TRUE(ParseClipStart(start.text, frame, milliseconds)) << start.text;
      ClipStartFrame = frame;
      ClipStartMilliseconds = milliseconds;
      ClipFrames = 5;
      const int stored = std::min(5, 40 - start.frame);
      ASSERT_EQ(LoadAviFile(path), stored) << clip.name << " " << start.text;
      for (int k = 0; k < stored; ++k) ASSERT_TRUE(HoldsClipFrame(k, start.frame + k)) << clip.name << " " << start.text;
      EXPECT_TRUE(FrameUntouched(stored));
      EXPECT_EQ(ClipRateMillihertz, 25'000);
    }
  }
  // A lossy clip with B-frames, whose AVI timestamps start one frame late: a seek gives the frame that decoding
  // forward from the start gives at that position.
  const std::string reordered = scratch + "/reordered.avi";
  ASSERT_TRUE(WriteClip(reordered, {.container = "avi", .codec = AV_CODEC_ID_MPEG4, .frames = 40, .gop = 12,
                                    .bFrames = 2}));
  AVIFileInit();
  AviFile* file = nullptr;
  AviStream* stream = nullptr;
  ASSERT_EQ(AVIFileOpen(&file, reordered.c_str(), AviShareDenyWrite, nullptr), AviOk);
  ASSERT_EQ(AVIFileGetStream(file, &stream, AviStreamTypeVideo, 0), AviOk);
  auto bitmap = [](const void* frame) {
    const auto* bytes = static_cast<const uint8_t*>(frame);
    AviBitmapInfoHeader header{};
    if (bytes) std::memcpy(&header, bytes, sizeof header);
    return std::vector<uint8_t>(bytes, bytes ? bytes + sizeof header + header.sizeImage : bytes);
  };
  std::vector<std::vector<uint8_t>> forward;
  AviGetFrame* decoder = AVIStreamGetFrameOpen(stream, AviBestDisplayFormat);
  for (long p = 0; p < 40; ++p) forward.push_back(bitmap(AVIStreamGetFrame(decoder, p)));
  AVIStreamGetFrameClose(decoder);
  for (long position : {1L, 13L, 26L, 38L, 7L}) {
    decoder = AVIStreamGetFrameOpen(stream, AviBestDisplayFormat);
    EXPECT_TRUE(AVIStreamSeekFrame(decoder, position)) << position;
    for (long p = position; p < std::min(40L, position + 2); ++p) {
      const std::vector<uint8_t> frame = bitmap(AVIStreamGetFrame(decoder, p));
      ASSERT_FALSE(frame.empty()) << p;
      EXPECT_TRUE(frame == forward[size_t(p)]) << "position " << p << " after a seek to " << position;
    }
    AVIStreamGetFrameClose(decoder);
  }
  AVIFileRelease(file);
  AVIFileExit();

  ResetState();
  ClipStartFrame = 40;
  std::string problem;
  EXPECT_EQ(LoadAviFile(scratch + "/seek.avi", &problem), 0);
  EXPECT_EQ(problem, "the segment starts at clip frame 40, past the clip's 40 frames");
  EXPECT_TRUE(FrameUntouched(0));
}

// The written forms of a segment's start, and what is not one.
TEST_F(AviImportTest, ClipStartIsAFrameOrATime) {
  struct Case {
    const char* text;
    bool ok;
    int frame, milliseconds;
  };
  const Case cases[] = {
      {"300", true, 300, -1},        {"0", true, 0, -1},           {"12s", true, 0, 12'000},
      {"12.5s", true, 0, 12'500},    {"1:02", true, 0, 62'000},    {"1:02.25", true, 0, 62'250},
      {"0:01:02.5", true, 0, 62'500}, {"24:00:00", true, 0, 86'400'000},
      {"", false, 0, 0},             {"12.5", false, 0, 0},        {"1:2", false, 0, 0},
      {"1:60", false, 0, 0},         {"-3", false, 0, 0},          {"1:02s", false, 0, 0},
      {"1.2345s", false, 0, 0},      {"24:00:01", false, 0, 0},    {"1e3", false, 0, 0},
      {"1:00:00:00", false, 0, 0},
  };
  for (const Case& c : cases) {
    int frame = 7, milliseconds = 7;
    EXPECT_EQ(ParseClipStart(c.text, frame, milliseconds), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(frame, c.frame) << c.text;
      EXPECT_EQ(milliseconds, c.milliseconds) << c.text;
    }
  }
}

// A clip frame of another size goes through the same scaling as a picture: the frames stored are those
// ScalePicture makes of the decoded frames.
TEST_F(AviImportTest, ScalingModesOnAClip) {
  struct Case {
    int w, h;
    PictureScale scale;
  };
  for (const Case& c : {Case{640, 480, PictureScale::Fit}, Case{100, 80, PictureScale::Fill}}) {
    const std::string path = scratch + "/scaled" + std::to_string(c.w) + ".avi";
    ASSERT_TRUE(WriteClip(path, {.container = "avi", .pixelFormat = AV_PIX_FMT_BGR0, .width = c.w, .height = c.h,
                                 .frames = 3}));
    ResetState();
    ColourMode = 1;
    ImportScale = int(c.scale);
    FrameCount = 50;
    ASSERT_EQ(LoadAviFile(path), 3);
    for (int f = 0; f < 3; ++f) {
      Picture decoded, want;
      decoded.width = c.w;
      decoded.height = c.h;
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) decoded.pixels.push_back(ClipPixel(f, x, y));
      ASSERT_TRUE(ScalePicture(decoded, c.scale, want));
      ASSERT_EQ(want.width, FrameWidth);
      for (int i = 0; i < FramePixels; ++i)
        ASSERT_EQ(LoadedFrames[size_t(f) * FramePixels + i], want.pixels[i]) << c.w << " frame " << f << " pixel " << i;
    }
  }
}

TEST_F(AviImportTest, CancelledRequesterChangesNoFrameButSetsSourceLoaded) {
  std::vector<RequesterCall> calls;
  InstallRequester([&](const RequesterCall& call) -> std::optional<std::string> {
    calls.push_back(call);
    // An empty optional is the requester's answer for a cancelled dialog.
    return std::nullopt;
  });
  OpenAvi();
  // The handler refers to the local `calls`, so it must be removed before the test returns.
  InstallRequester(nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].save);
  EXPECT_EQ(calls[0].title, "Open AVI File");
  EXPECT_EQ(calls[0].defaultName, "");
  // rfind from position 0 tests for a prefix; the rest of the filter may change without failing
  // the test.
  EXPECT_EQ(calls[0].filter.rfind("Video|*.avi;*.mp4;*.mkv;*.mov;*.gif|", 0), 0u);
  EXPECT_TRUE(FrameUntouched(0));
  EXPECT_EQ(SourceLoaded, 1);
  EXPECT_EQ(StatusField(8), "");
}

TEST_F(AviImportTest, ChosenClipLoadsThroughTheRequester) {
  InstallRequester([&](const RequesterCall&) -> std::optional<std::string> { return clip10; });
  int pumped = 0;
  // The import runs the pump once per loaded frame, hence 4 calls for 4 frames.
  SetImportEventPump([&] { ++pumped; });
  FrameCount = 4;
  OpenAvi();
  SetImportEventPump(nullptr);
  InstallRequester(nullptr);
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(HoldsClipFrame(k, k));
  EXPECT_EQ(pumped, 4);
  EXPECT_EQ(SourceLoaded, 1);
}

// Files that yield no frame leave the FrameStore as it was and say so.
TEST_F(AviImportTest, UnloadableFilesChangeNothingAndSaySo) {
  std::string audio = scratch + "/audio.mkv", text = scratch + "/text.avi", empty = scratch + "/empty.avi";
  ASSERT_TRUE(WriteAudioOnly(audio));
  ASSERT_TRUE(WriteBytes(text, std::vector<uint8_t>(3000, 'x')));
  ASSERT_TRUE(WriteBytes(empty, {}));
  std::vector<uint8_t> header = ReadBytes(clip10);
  header.resize(400);  // headers only, no frame data
  std::string headerOnly = scratch + "/header.avi";
  ASSERT_TRUE(WriteBytes(headerOnly, header));
  FrameCount = 10;
  // The last entry is the scratch directory itself: a path that exists but is no file.
  for (const std::string& path : {audio, text, empty, headerOnly, scratch + "/missing.avi", scratch}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(LoadAviFile(path), 0);
    EXPECT_TRUE(FrameUntouched(0));
    EXPECT_EQ(StatusField(8), "Could not load:" + path);
  }
}

// Undecodable frames are skipped without a gap; the decodable ones before and after are stored.
TEST_F(AviImportTest, DamagedAndTruncatedClipsKeepTheFramesThatDecode) {
  std::vector<uint8_t> raw = ReadBytes(rawClip10);
  std::vector<uint8_t> truncated(raw.begin(), raw.begin() + raw.size() * 55 / 100);
  std::string cut = scratch + "/cut.avi";
  ASSERT_TRUE(WriteBytes(cut, truncated));
  FrameCount = 10;
  int stored = LoadAviFile(cut);
  EXPECT_GE(stored, 4);
  EXPECT_LE(stored, 6);
  for (int k = 0; k < stored; ++k) EXPECT_TRUE(HoldsClipFrame(k, k));
  EXPECT_TRUE(FrameUntouched(stored));
  EXPECT_EQ(StatusField(8), "Loaded:" + cut + "           " + std::to_string(stored) + " frames");

  // PNG frames in AVI: a zero width and height in the third frame's picture header.
  std::string png = scratch + "/png.avi";
  ASSERT_TRUE(WriteClip(png, {.container = "avi", .codec = AV_CODEC_ID_PNG, .pixelFormat = AV_PIX_FMT_RGB24,
                              .frames = 6}));
  std::vector<uint8_t> bytes = ReadBytes(png);
  const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  int seen = 0;
  for (size_t i = 0; i + 8 <= bytes.size(); ++i)
    if (std::memcmp(&bytes[i], signature, 8) == 0 && seen++ == 2) std::memset(&bytes[i + 16], 0, 8);
  ASSERT_EQ(seen, 6);
  std::string broken = scratch + "/broken.avi";
  ASSERT_TRUE(WriteBytes(broken, bytes));
  ResetState();
  ColourMode = 1;
  FrameCount = 6;
  EXPECT_EQ(LoadAviFile(broken), 5);
  const int kept[] = {0, 1, 3, 4, 5};
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(HoldsClipFrame(k, kept[k]));
  EXPECT_TRUE(FrameUntouched(5));
}

// The frames come from memory: nothing is written in the temporary directory, also by a failing load, and the
// files that were there stay as they were; a temporary directory where no file can be made (as root only a
// pseudo file system refuses) does not stop the import.
TEST_F(AviImportTest, NoFrameFileRemainsAndNoExistingFileIsTouched) {
  std::string temp = MakeScratchDirectory("pelkora-tmp");
  const char* before = std::getenv("TMPDIR");
  std::string saved = before ? before : "";
  setenv("TMPDIR", temp.c_str(), 1);
  std::vector<uint8_t> mine = {1, 2, 3};
  for (const char* name : {"pelkora-frame-.bmp", "pelkora-frame-000000.bmp", "frame.bmp"})
    ASSERT_TRUE(WriteBytes(temp + "/" + name, mine));
  std::vector<std::string> names = ListDirectory(temp);

  FrameCount = 10;
  EXPECT_EQ(LoadAviFile(clip10), 10);
  std::vector<uint8_t> raw = ReadBytes(rawClip10);
  raw.resize(raw.size() / 2);
  std::string cut = temp + "-cut.avi";
  ASSERT_TRUE(WriteBytes(cut, raw));
  EXPECT_GT(LoadAviFile(cut), 0);
  unlink(cut.c_str());

  EXPECT_EQ(ListDirectory(temp), names);
  for (const std::string& name : names) EXPECT_EQ(ReadBytes(temp + "/" + name), mine);

  std::string locked = MakeScratchDirectory("pelkora-locked");
  ASSERT_EQ(chmod(locked.c_str(), 0500), 0);
  setenv("TMPDIR", geteuid() == 0 ? "/proc" : locked.c_str(), 1);
  std::string problem;
  EXPECT_EQ(LoadAviFile(clip10, &problem), 10);
  EXPECT_EQ(problem, "");
  if (before) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  chmod(locked.c_str(), 0700);
  RemoveTree(locked);
  RemoveTree(temp);
}

// A damaged header can claim any frame size and the decoder keeps several frames of it: frames beyond 4096 x 2304
// are refused, frames up to it load.
TEST_F(AviImportTest, FramesBeyond4096By2304AreRefused) {
  // Both sizes have the largest allowed height, so the width alone decides.
  for (auto [width, height, stored] : {std::tuple{4096, 2304, 1}, std::tuple{4112, 2304, 0}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const std::string path = scratch + "/large.mp4";
    ASSERT_TRUE(WriteClip(path, {.container = "mp4", .codec = AV_CODEC_ID_MPEG4, .pixelFormat = AV_PIX_FMT_YUV420P,
                                 .width = width, .height = height, .frames = 1}));
    FrameCount = 1;
    EXPECT_EQ(LoadAviFile(path), stored);
    // Both sizes use the same path, so the file is removed before the next one is written.
    unlink(path.c_str());
  }
}

// Decoders under an address-space limit of 100 MB above the process: a 4096 x 2304 H.264 4:4:4 clip whose
// frames refer to up to eight before them would keep more pictures than the bound and is stopped with the
// reason; a 35-byte GIF claiming 4096 x 2304 decodes its one frame within the limit. Neither crashes.
TEST_F(AviImportTest, NothingLostToVideoDecodersUnderAMemoryLimit) {
  if (!AddressSpaceCanBeCapped) GTEST_SKIP() << "a sanitizer build keeps more address space than the cap allows";
  const std::string h264 = scratch + "/444.mp4", gif = scratch + "/screen.gif";
  ASSERT_TRUE(WriteClip(h264, {.container = "mp4", .codec = AV_CODEC_ID_H264, .pixelFormat = AV_PIX_FMT_YUV444P,
                               .width = 4096, .height = 2304, .frames = 5, .gop = 5, .refs = 8}));
  // Screen and image 4096 x 2304, a global palette of two colours, and a code stream that ends at once.
  const std::vector<uint8_t> screen = {'G', 'I', 'F', '8', '9', 'a', 0x00, 0x10, 0x00, 0x09, 0x80, 0, 0, 0, 0, 0, 255,
                                       255, 255, ',', 0, 0, 0, 0, 0x00, 0x10, 0x00, 0x09, 0, 2, 2, 'D', 1, 0, ';'};
  ASSERT_EQ(screen.size(), 35u);
  ASSERT_TRUE(WriteBytes(gif, screen));
  // A screen and image of 4898 x 4898, beyond the largest frame decoded: refused saying so.
  std::vector<uint8_t> huge = screen;
  huge[6] = huge[8] = huge[24] = huge[26] = 0x22;
  huge[7] = huge[9] = huge[25] = huge[27] = 0x13;
  const std::string hugeGif = scratch + "/huge-screen.gif";
  ASSERT_TRUE(WriteBytes(hugeGif, huge));
  struct Case {
    std::string path;
    int stored;
    std::string said;
  };
  // The H.264 clip stops at the picture bound or, when the decoder's threads and tables got their address space
  // first (it depends on how the threads ran), where the cap refuses a picture: either way with a message naming
  // the clip, never as a clip that silently ended early.
  // Scaled, the H.264 clip's whole frames are made into words as well: still a message, never a crash.
  struct Run : Case {
    PictureScale scale = PictureScale::TopLeft;
  };
  for (const Run& c : {Run{{h264, -1, "decoding the clip (4096 x 2304 yuv444p) "}},
                       Run{{h264, -1, "the clip"}, PictureScale::Fit}, Run{{gif, 1, ""}},
                       Run{{hugeGif, 0, "the clip's 4898 x 4898 frames are larger than this program decodes"}}}) {
    SCOPED_TRACE(c.path + (c.scale == PictureScale::Fit ? ", fit" : ""));
    const LimitedRun run = RunWithinMemory(size_t(100) << 20, [&] {
      FrameCount = 10;
      ImportScale = int(c.scale);
      std::string problem;
      const int stored = LoadAviFile(c.path, &problem);
      return std::to_string(stored) + "|" + problem;
    });
    ASSERT_TRUE(run.exited) << run.said;
    const size_t bar = run.said.find('|');
    ASSERT_NE(bar, std::string::npos) << run.said;
    if (c.stored >= 0) {
      EXPECT_EQ(run.said.substr(0, bar), std::to_string(c.stored));
    }
    if (c.said.empty()) {
      EXPECT_EQ(run.said.substr(bar + 1), "");
    } else {
      EXPECT_NE(run.said.find(c.said), std::string::npos) << run.said;
    }
  }
}

}  // namespace
