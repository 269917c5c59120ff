// The preview export: a GIF of a 3-frame page decodes (through Qt) to the result canvas pictures with the
// players' holds as delays and loops forever, and (through FFmpeg) to the same pictures when it stores only
// what changed; the MP4 decodes (through FFmpeg) to one 640 x 400 frame per video
// frame at 50 a second; the PNG sequence holds every video frame and field; a cancelled or failing export leaves
// no file of its own and the old file as it was; names pick the format.
extern "C" {
#include <gif_lib.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QImage>
#include <QImageReader>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "c64/compressed_prg.h"
#include "c64/conversion.h"
#include "c64/conversion_play.h"
#include "c64/preview_export.h"
#include "core/status.h"
#include "mode_fixtures.h"
#include "platform/animation_files.h"
#include "platform/images.h"
#include "platform/requesters.h"
#include "support/media_fixtures.h"
#include "support/qt_app.h"
#include "support/state_fixture.h"

namespace {

using F = ConvField;

class PreviewExportTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    TestApp();
    dir = MakeScratchDirectory("preview_export");
    FillRandomCodebook(24, 17);
    FillRandomMaps(3, 24, 18);
  }
  void TearDown() override {
    PreviewProgress = nullptr;
    InstallRequester(nullptr);
    RemoveTree(dir);
  }
  // Processes a page with its settings, as the window's controls do.
  static void Process(ConvPage page, const std::vector<std::pair<ConvField, int>>& settings) {
    for (const auto& [field, value] : settings) SetConversionSetting(page, field, value);
    ProcessConversionPage(page);
  }
  static std::vector<uint32_t> Played(PlayerVariant variant, int picture, int field) {
    std::vector<uint32_t> pixels(FramePixels);
    RenderPlayedPicture(variant, picture, field, pixels.data());
    return pixels;
  }
  std::string dir;
};

std::vector<uint32_t> PixelsOf(const QImage& image) {
  // RGB32 gives palette and true-colour images one layout. Qt sets its unused top byte to 0xFF,
  // which the mask below removes so that the words compare with the rendered 0xRRGGBB.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  std::vector<uint32_t> pixels;
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) pixels.push_back(rgb.pixel(x, y) & 0xFFFFFF);
  return pixels;
}

TEST_F(PreviewExportTest, GifHoldsTheResultCanvasPicturesWithThePlayersDelays) {
  struct Case {
    const char* name;
    ConvPage page;
    std::vector<std::pair<ConvField, int>> settings;
    int hundredths;   // 2 per video frame a picture stays
    int colourTable;  // entries of the global colour table: the 16 C64 colours; 0: more for mixed ones
  };
  const Case cases[] = {
      {"hires delay 3", ConvPage::Hires, {{F::FrameDelay, 3}}, 8, 16},
      {"hires interlaced, mixed colours", ConvPage::Hires, {{F::Interlace, 1}, {F::FrameDelay, 0}}, 4, 0},
      {"mcol4 delay 0", ConvPage::Mcol4, {{F::FrameDelay, 0}}, 2, 16},
      {"colour RAM delay 0 holds 3", ConvPage::Hires, {{F::Interlace, 0}, {F::TwoColour, 0}, {F::FrameDelay, 0}},
       6, 16},
      {"bitmap", ConvPage::Bitmap, {}, 22, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Process(c.page, c.settings);
    const std::string path = dir + "/a.gif";
    const PreviewOutcome outcome = WritePreview(path);
    ASSERT_TRUE(outcome.failure.empty()) << outcome.failure;
    EXPECT_EQ(outcome.written, std::vector<std::string>{path});
    const std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_GT(bytes.size(), 13u);
    EXPECT_EQ(bytes[10] & 0x80, 0x80) << "a global colour table";
    const int table = 2 << (bytes[10] & 7);
    EXPECT_TRUE(c.colourTable ? table == c.colourTable : table > 16) << table << " colours";
    QImageReader reader(QString::fromStdString(path));
    ASSERT_TRUE(reader.supportsAnimation());
    EXPECT_EQ(reader.imageCount(), 3);
    EXPECT_EQ(reader.loopCount(), -1) << "loops forever";
    for (int p = 0; p < 3; ++p) {
      const QImage image = reader.read();
      ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
      EXPECT_EQ(reader.nextImageDelay(), 10 * c.hundredths) << "picture " << p;
      std::vector<uint32_t> expected(FramePixels);
      RenderResultPicture(p, expected.data());
      EXPECT_TRUE(PixelsOf(image) == expected) << "picture " << p;
    }
  }
}

// An interlaced multicolour page's GIF holds, column by column, what the player shows: even columns from field 0,
// odd ones from the scrolled field 1. The flicker reductions move pairs and rows between the two character sets,
// which the result canvas does not show; without them the GIF is the result canvas picture.
TEST_F(PreviewExportTest, GifOfInterlacedMulticolourHoldsTheFieldsThePlayerShows) {
  struct Case {
    const char* name;
    ConvPage page;
    PlayerVariant variant;
    int xFlicker, yFlicker;
  };
  const Case cases[] = {
      {"Char Mcol", ConvPage::Mcol, VariantMcolInterlaced, 0, 0},
      {"Char Mcol, X-flicker", ConvPage::Mcol, VariantMcolInterlaced, 1, 0},
      {"Char Mcol 4", ConvPage::Mcol4, VariantMcol4Interlaced, 0, 0},
      {"Char Mcol 4, X-flicker", ConvPage::Mcol4, VariantMcol4Interlaced, 1, 0},
      {"Char Mcol 4, X- and Y-flicker", ConvPage::Mcol4, VariantMcol4Interlaced, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Process(c.page, {{F::Interlace, 1}, {F::XFlicker, c.xFlicker}, {F::YFlicker, c.yFlicker}, {F::FrameDelay, 2}});
    const std::string path = dir + "/a.gif";
    ASSERT_TRUE(WritePreview(path).failure.empty());
    QImageReader reader(QString::fromStdString(path));
    ASSERT_EQ(reader.imageCount(), 3);
    for (int p = 0; p < 3; ++p) {
      const std::vector<uint32_t> field0 = Played(c.variant, p, 0), field1 = Played(c.variant, p, 1);
      std::vector<uint32_t> fields(FramePixels), result(FramePixels);
      for (int i = 0; i < FramePixels; ++i) fields[size_t(i)] = (i % FrameWidth) % 2 ? field1[size_t(i)] : field0[size_t(i)];
      RenderResultPicture(p, result.data());
      const std::vector<uint32_t> gif = PixelsOf(reader.read());
      int wrong = 0;
      for (int i = 0; i < FramePixels; ++i) wrong += gif[size_t(i)] != fields[size_t(i)];
      EXPECT_EQ(wrong, 0) << "picture " << p << ": pixels unlike the fields";
      EXPECT_EQ(gif == result, c.xFlicker + c.yFlicker == 0) << "picture " << p;
    }
  }
}

// A video or animation as FFmpeg's libraries decode it: its stream's parameters, the packets read and every
// picture shown, in 0x00RRGGBB words.
struct Decoded {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0, packets = 0;
  double rate = 0;
  std::vector<std::vector<uint32_t>> pictures;
};

Decoded DecodeWithFfmpeg(const std::string& path) {
  Decoded d;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return d;
  avformat_find_stream_info(format, nullptr);
  const AVStream* stream = format->streams[0];
  d.codec = stream->codecpar->codec_id;
  d.width = stream->codecpar->width;
  d.height = stream->codecpar->height;
  d.rate = av_q2d(stream->r_frame_rate);
  const AVCodec* decoder = avcodec_find_decoder(d.codec);
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, stream->codecpar);
  codec->thread_count = 1;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&] {
    while (avcodec_receive_frame(codec, frame) == 0) {
      std::vector<uint32_t>& pixels = d.pictures.emplace_back(size_t(frame->width) * size_t(frame->height));
      SwsContext* rgb = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                       frame->height, AV_PIX_FMT_BGR0, SWS_POINT, nullptr, nullptr, nullptr);
      uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pixels.data())};
      const int stride[1] = {frame->width * 4};
      sws_scale(rgb, frame->data, frame->linesize, 0, frame->height, out, stride);
      sws_freeContext(rgb);
      for (uint32_t& p : pixels) p &= 0xFFFFFF;
    }
  };
  if (avcodec_open2(codec, decoder, nullptr) == 0) {
    while (av_read_frame(format, packet) == 0) {
      ++d.packets;
      while (avcodec_send_packet(codec, packet) == AVERROR(EAGAIN)) take();
      av_packet_unref(packet);
      take();
    }
    avcodec_send_packet(codec, nullptr);
    take();
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return d;
}

// Frames, size and rate as FFmpeg reads them back, and the first video frame's colours at the centres of its
// doubled pixels (lossy, so near).
TEST_F(PreviewExportTest, Mp4HasOneDoubledFramePerVideoFrame) {
  ASSERT_TRUE(H264EncoderAvailable()) << "Debian's libavcodec encodes H.264 through libx264";
  Process(ConvPage::Mcol4, {{F::Interlace, 1}, {F::FrameDelay, 2}});
  const std::string path = dir + "/a.mp4";
  ASSERT_TRUE(WritePreview(path).failure.empty());
  const Decoded video = DecodeWithFfmpeg(path);
  EXPECT_EQ(video.codec, AV_CODEC_ID_H264);
  EXPECT_EQ(video.width, 640);
  EXPECT_EQ(video.height, 400);
  EXPECT_EQ(video.rate, 50.0);
  EXPECT_EQ(video.packets, 2 * 3 * 3);
  ASSERT_EQ(video.pictures.size(), size_t(2 * 3 * 3)) << "two loops of three pictures of three video frames: a loop is odd";
  const std::vector<uint32_t>& first = video.pictures[0];
  const std::vector<uint32_t> field0 = Played(VariantMcol4Interlaced, 0, 0);
  int far = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint32_t want = field0[y * 320 + x], got = first[size_t(2 * y) * 640 + 2 * x];
      const int d = std::abs(int(RedOf(want)) - int(RedOf(got))) + std::abs(int(GreenOf(want)) - int(GreenOf(got))) +
                    std::abs(int(BlueOf(want)) - int(BlueOf(got)));
      far += d > 60;
    }
  EXPECT_LT(far, 64000 / 50) << "pixels far from field 0 of picture 0";
}

// After its first picture the GIF stores only what changed: picture 1 differs from picture 0 in two cells far
// apart, so it is their rectangle with everything between transparent; picture 2 repeats picture 1 (one pixel);
// pictures 3 and 4 change everywhere. FFmpeg's decoder shows every picture exactly as the result canvas does,
// with the 16 colours (a full colour table) and with the mixed colours of an interlaced page.
TEST_F(PreviewExportTest, GifStoresTheChangedRectanglesAndDecodesToEveryPicture) {
  FillRandomMaps(5, 24, 21);
  auto cell = [](int frame, int row, int column) -> int32_t& { return C64FrameMaps[frame * CellsPerFrame + row * 40 + column]; };
  std::copy(C64FrameMaps, C64FrameMaps + CellsPerFrame, C64FrameMaps + CellsPerFrame);
  cell(1, 2, 3) = (cell(0, 2, 3) + 1) % 24;
  cell(1, 20, 30) = (cell(0, 20, 30) + 1) % 24;
  std::copy(C64FrameMaps + CellsPerFrame, C64FrameMaps + 2 * CellsPerFrame, C64FrameMaps + 2 * CellsPerFrame);
  for (const int interlace : {0, 1}) {
    SCOPED_TRACE(interlace ? "interlaced, mixed colours" : "16 colours");
    Process(ConvPage::Hires, {{F::Interlace, interlace}, {F::FrameDelay, 1}});
    const std::string path = dir + "/a.gif";
    ASSERT_TRUE(WritePreview(path).failure.empty());
    const Decoded gif = DecodeWithFfmpeg(path);
    ASSERT_EQ(gif.pictures.size(), 5u);
    for (int p = 0; p < 5; ++p) {
      std::vector<uint32_t> expected(FramePixels);
      RenderResultPicture(p, expected.data());
      EXPECT_TRUE(gif.pictures[size_t(p)] == expected) << "picture " << p;
    }
    int error = 0;
    GifFileType* file = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(DGifSlurp(file), GIF_OK);
    ASSERT_EQ(file->ImageCount, 5);
    auto image = [&](int p) { return file->SavedImages[p].ImageDesc; };
    auto transparent = [&](int p) {
      GraphicsControlBlock control;
      DGifSavedExtensionToGCB(file, p, &control);
      return control.TransparentColor != NO_TRANSPARENT_COLOR;
    };
    EXPECT_EQ(image(0).Width * image(0).Height, FramePixels);
    EXPECT_FALSE(transparent(0));
    EXPECT_GE(image(1).Left, 3 * 8);
    EXPECT_GE(image(1).Top, 2 * 8);
    EXPECT_LE(image(1).Left + image(1).Width, 31 * 8);
    EXPECT_LE(image(1).Top + image(1).Height, 21 * 8);
    EXPECT_GT(image(1).Width * image(1).Height, FramePixels / 2) << "the rectangle spans both cells";
    EXPECT_TRUE(transparent(1)) << "the unchanged pixels between the two cells";
    EXPECT_EQ(image(2).Width * image(2).Height, 1);
    EXPECT_GT(image(3).Width * image(3).Height, FramePixels * 9 / 10);
    DGifCloseFile(file, &error);
  }
}

// "Char Mcol" interlaced at delay 2 starts picture 0 on field 1, and a loop of 3 x 3 video frames is odd, so
// the sequence holds two loops, the second starting on field 0; at delay 3 one loop of 3 x 4 starting on field 0.
TEST_F(PreviewExportTest, PngSequenceHoldsEveryVideoFrameAndFieldInThePlayersOrder) {
  struct Case {
    int delay, hold, videoFrames, firstField;
  };
  for (const Case& c : {Case{2, 3, 18, 1}, Case{3, 4, 12, 0}}) {
    SCOPED_TRACE("delay " + std::to_string(c.delay));
    for (const std::string& name : ListDirectory(dir)) std::filesystem::remove(dir + "/" + name);
    Process(ConvPage::Mcol, {{F::Interlace, 1}, {F::FrameDelay, c.delay}});
    const std::string path = dir + "/a.png";
    const PreviewOutcome outcome = WritePreview(path);
    ASSERT_TRUE(outcome.failure.empty());
    ASSERT_EQ(outcome.written.size(), size_t(c.videoFrames));
    EXPECT_EQ(ListDirectory(dir).size(), size_t(c.videoFrames));
    for (int k = 0; k < c.videoFrames; ++k) {
      EXPECT_EQ(outcome.written[size_t(k)], PngSequenceName(path, k));
      Picture picture;
      ASSERT_TRUE(LoadPicture(outcome.written[size_t(k)], picture)) << k;
      EXPECT_TRUE(picture.pixels == Played(VariantMcolInterlaced, k / c.hold % 3, (k + c.firstField) % 2))
          << "video frame " << k;
    }
  }
}

// Cancelled after the second picture or video frame, or failing to write: no file of the export stays behind
// and an old file of the same name is untouched.
TEST_F(PreviewExportTest, CancelledOrFailedExportsLeaveNothing) {
  Process(ConvPage::Hires, {});
  PreviewProgress = [](int done, int) { return done < 2; };
  for (const char* name : {"a.gif", "a.mp4", "a.png"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    ASSERT_TRUE(WriteBytes(path, {'o', 'l', 'd'}));
    const PreviewOutcome outcome = WritePreview(path);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.written.empty());
    EXPECT_EQ(ListDirectory(dir), std::vector<std::string>{name});
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    RemoveTree(path);
  }
  PreviewProgress = nullptr;
  const PreviewOutcome failed = WritePreview(dir + "/missing/a.gif");
  EXPECT_FALSE(failed.failure.empty());
  EXPECT_TRUE(ListDirectory(dir).empty());
  ProcessConversionPage(ConvPage::Hires);
  SetConversionSetting(ConvPage::Hires, F::Interlace, 1);
  EXPECT_NE(WritePreview(dir + "/a.gif").failure.find("Process"), std::string::npos)
      << "the data no longer matches the page's settings";
}

TEST_F(PreviewExportTest, NamesPickTheFormatAndSavePreviewReports) {
  EXPECT_EQ(PreviewTarget("a"), "a.gif");
  EXPECT_EQ(PreviewTarget("a.raw"), "a.raw.gif");
  EXPECT_EQ(PreviewTarget("a.GIF"), "a.GIF");
  EXPECT_EQ(PreviewFormatOf("a.GIF"), PreviewFormat::Gif);
  EXPECT_EQ(PreviewFormatOf("a.Mp4"), PreviewFormat::Mp4);
  EXPECT_EQ(PreviewFormatOf("a.png"), PreviewFormat::PngSequence);
  EXPECT_EQ(PngSequenceName("d.x/a.png", 0), "d.x/a.0001.png");
  EXPECT_EQ(PngSequenceName("a.PNG", 41), "a.0042.PNG");

  Process(ConvPage::Bitmap, {});
  RequesterCall asked;
  InstallRequester([&](const RequesterCall& call) -> std::optional<std::string> {
    asked = call;
    return dir + "/clip";
  });
  SavePreview();
  EXPECT_EQ(asked.title, "Choose Location to save preview");
  ASSERT_TRUE(asked.targets) << "the replace question asks about the files written";
  EXPECT_EQ(asked.targets("a"), std::vector<std::string>{"a.gif"});
  EXPECT_EQ(asked.targets("a.MP4"), std::vector<std::string>{"a.MP4"});
  const std::vector<std::string> sequence = asked.targets("s.png");
  ASSERT_EQ(sequence.size(), 3u * 11u) << "every video frame of the three pictures";
  EXPECT_EQ(sequence.back(), "s.0033.png");
  EXPECT_EQ(ExistingSaveTargets(dir + "/clip", asked), std::vector<std::string>{dir + "/clip.gif"});
  EXPECT_EQ(ConversionStatusLine(), "Saved: clip.gif.");
  EXPECT_EQ(ListDirectory(dir), std::vector<std::string>{"clip.gif"});
  InstallRequester([&](const RequesterCall&) -> std::optional<std::string> { return dir + "/s.png"; });
  SavePreview();
  EXPECT_EQ(ConversionStatusLine(), "Saved: s.0001.png .. s.0033.png (33 pictures).");
}

}  // namespace

// A PNG sequence that fails part way (its third picture's name is taken by a directory) keeps every old picture
// as it was, leaves no staged file behind and names the picture that failed; the old writer had replaced the
// first two and then deleted them.
TEST_F(PreviewExportTest, NothingLostWhenAPngSequenceFails) {
  Process(ConvPage::Hires, {});
  const std::string target = dir + "/o.png";
  const PreviewOutcome first = WritePreview(target);
  ASSERT_TRUE(first.failure.empty()) << first.failure;
  ASSERT_GE(first.written.size(), 4u);
  for (size_t i = 0; i < first.written.size(); ++i)
    ASSERT_TRUE(WriteBytes(first.written[i], {'o', 'l', 'd', uint8_t('0' + i % 10)}));
  RemoveTree(first.written[2]);
  ASSERT_EQ(mkdir(first.written[2].c_str(), 0700), 0);
  const std::vector<std::string> before = ListDirectory(dir);

  const PreviewOutcome failed = WritePreview(target);
  EXPECT_NE(failed.failure.find("o.0003.png"), std::string::npos) << failed.failure;
  EXPECT_TRUE(failed.written.empty());
  EXPECT_EQ(ListDirectory(dir), before);
  for (size_t i = 0; i < first.written.size(); ++i)
    if (i != 2) {
      EXPECT_EQ(ReadBytes(first.written[i]), (std::vector<uint8_t>{'o', 'l', 'd', uint8_t('0' + i % 10)})) << i;
    }
}

// Once the page's last program file is the compressed one, "Play" and the previews show its player at the delay
// the save wrote (random maps change every cell, so decoding needs a longer hold than the asked delay 0); "Save
// C64 Prg" or a new Process returns them to the "Save C64 Prg" player at the page's delay.
TEST_F(PreviewExportTest, CompressedPlayerIsShownOnceItIsTheProgramWritten) {
  Process(ConvPage::Hires, {{F::TwoColour, 1}, {F::FrameDelay, 0}});
  const PreviewPlayer plain = {VariantTwoColour, 0, 3};
  auto shown = [] { return ShownPlayer(ConvPage::Hires); };
  auto same = [](const PreviewPlayer& a, const PreviewPlayer& b) {
    return a.variant == b.variant && a.delay == b.delay && a.frames == b.frames;
  };
  EXPECT_TRUE(same(shown(), plain));
  InstallRequester([&](const RequesterCall&) -> std::optional<std::string> { return dir + "/clip"; });
  SaveConversionPage(ConvPage::Hires, ConvSaveCompressedPrg);
  ASSERT_EQ(LastCompressedOutcome().frames, 3);
  ASSERT_GT(LastCompressedOutcome().delay, 0);
  const PreviewPlayer compressed = {VariantCompressedTwoColour, LastCompressedOutcome().delay, 3};
  EXPECT_TRUE(same(shown(), compressed));

  const std::string path = dir + "/a.png";
  const PreviewOutcome outcome = WritePreview(path);
  ASSERT_TRUE(outcome.failure.empty()) << outcome.failure;
  const int hold = compressed.delay + 1;
  ASSERT_EQ(outcome.written.size(), size_t(3 * hold));
  for (int k = 0; k < 3 * hold; ++k) {
    Picture picture;
    ASSERT_TRUE(LoadPicture(outcome.written[size_t(k)], picture)) << k;
    EXPECT_TRUE(picture.pixels == Played(VariantCompressedTwoColour, k / hold, 0)) << "video frame " << k;
  }
  ASSERT_TRUE(StartConversionPlay());
  ConversionPlayTick(hold * 20);  // the first video frame of picture 1
  EXPECT_TRUE(ConvResultFrameCanvas.Snapshot() == Played(VariantCompressedTwoColour, 1, 0));
  StopConversionPlay();

  SaveConversionPage(ConvPage::Hires, ConvSavePrg);
  EXPECT_TRUE(same(shown(), plain));
  SaveConversionPage(ConvPage::Hires, ConvSaveCompressedPrg);
  ProcessConversionPage(ConvPage::Hires);
  EXPECT_TRUE(same(shown(), plain));
}

// Random maps change every cell, so 60 frames do not fit the compressed program: the previews and "Play" then
// hold only the frames that went in, at the delay written, and wrap after the last of them as the program does.
TEST_F(PreviewExportTest, CompressedPlayerPreviewHoldsOnlyTheFramesThatWentIn) {
  FillRandomMaps(60, 24, 19);
  Process(ConvPage::Hires, {{F::TwoColour, 1}, {F::FrameDelay, 0}});
  InstallRequester([&](const RequesterCall&) -> std::optional<std::string> { return dir + "/clip"; });
  SaveConversionPage(ConvPage::Hires, ConvSaveCompressedPrg);
  const CompressedOutcome written = LastCompressedOutcome();
  ASSERT_GT(written.frames, 1);
  ASSERT_LT(written.frames, 60) << "the fixture must overflow the program's RAM";
  const PlayerTiming& timing = PlayerTimings[VariantCompressedTwoColour];
  EXPECT_EQ(PreviewFiles(dir + "/s.png").size(), size_t(PreviewVideoFrames(timing, written.delay, written.frames)));

  const std::string path = dir + "/a.gif";
  ASSERT_TRUE(WritePreview(path).failure.empty());
  QImageReader reader(QString::fromStdString(path));
  ASSERT_EQ(reader.imageCount(), written.frames);
  for (int p = 0; p < written.frames; ++p) {
    const QImage image = reader.read();
    EXPECT_EQ(reader.nextImageDelay(), 20 * PictureHold(timing, written.delay)) << "picture " << p;
    EXPECT_TRUE(PixelsOf(image) == Played(VariantCompressedTwoColour, p, 0)) << "picture " << p;
  }

  ASSERT_TRUE(StartConversionPlay());
  ConversionPlayTick(LoopVideoFrames(timing, written.delay, written.frames) * 20 - 20);
  EXPECT_EQ(ConversionPlayedPicture(), written.frames - 1);
  ConversionPlayTick(LoopVideoFrames(timing, written.delay, written.frames) * 20);
  EXPECT_EQ(ConversionPlayedPicture(), 0) << "the program wraps after the last frame it holds";
  StopConversionPlay();
}
