// Damaged input for every media loader: truncated and byte-mutated copies of small pictures, clips and masks.
// No loader may crash, and a load that fails must leave the state as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/state.h"
#include "matching/matching_state.h"
#include "media/avi_import.h"
#include "media/codebook_files.h"
#include "media/image_import.h"
#include "media/masks.h"
#include "media/media_state.h"
#include "platform/avifile.h"
#include "platform/images.h"
#include "platform/platform_state.h"
#include "support/media_fixtures.h"
#include "support/state_fixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

namespace {

// Feeds damaged copies of nine small fixtures to the loaders and compares global state before and
// after. The test writes valid pictures, clips and a mask to a scratch directory, DamagedCopies
// derives broken versions of each, and every version goes to every loader regardless of its type.
// Snapshot copies the watched buffers so that a load reporting failure can be shown to have
// changed none of them. Fixed seeds make the damage repeatable, so a failing variant named in the
// trace can be produced again.
constexpr int VariantsPerFixture = 24;
// One more than the frame count set in SetUp, so the snapshots also cover a frame that loading
// must not touch.
constexpr int WatchedFrames = 4;

std::vector<uint32_t> TestPattern(int w, int h) {
  std::vector<uint32_t> pixels(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = ClipPixel(1, x, y);
  return pixels;
}

// Truncations at the interesting lengths, then copies with a few bytes overwritten at random places.
std::vector<std::vector<uint8_t>> DamagedCopies(const std::vector<uint8_t>& original, unsigned seed) {
  std::vector<std::vector<uint8_t>> copies;
  size_t n = original.size();
  // A fixture of more than 54 bytes yields all seven truncations, which leaves 17 of the 24
  // variants for overwritten bytes. The check below drops any length that would not shorten the
  // file.
  for (size_t length : {size_t(0), size_t(1), size_t(8), size_t(54), n / 3, n / 2, n - 1})
    if (length < n) copies.emplace_back(original.begin(), original.begin() + length);
  std::mt19937 random(seed);
  while (copies.size() < VariantsPerFixture) {
    std::vector<uint8_t> copy = original;
    // A power of two from 1 to 32.
    int changes = 1 << (random() % 6);
    for (int i = 0; i < changes; ++i) {
      // Mostly in the headers, where a wrong byte does the most harm.
      size_t at = (random() % 2) ? random() % std::min<size_t>(n, 512) : random() % n;
      copy[at] = uint8_t(random());
    }
    copies.push_back(std::move(copy));
  }
  return copies;
}

// Deep copies of the frame buffers, the codebook and the block weights, compared by value.
struct Snapshot {
  std::vector<uint32_t> loaded, source, work, codebook;
  std::vector<int32_t> weights;
  static Snapshot Take() {
    size_t words = size_t(WatchedFrames) * FramePixels;
    // The initialisers follow the order in which the members are declared; reordering the members
    // would silently mix up buffers of the same type.
    return {{LoadedFrames, LoadedFrames + words},
            {SourceFrames, SourceFrames + words},
            {WorkFrames, WorkFrames + words},
            {Codebook, Codebook + MaxEntries * ColourBlockWords},
            {BlockWeights, BlockWeights + WatchedFrames * CellsPerFrame}};
  }
  bool operator==(const Snapshot&) const = default;
};

class MediaRobustnessTest : public StateTest {
 protected:
  // The base set-up runs first, so the settings made here have the last word.
  void SetUp() override {
    StateTest::SetUp();
    dir = MakeScratchDirectory("pelkora-damaged");
    // Grayscale keeps the preview redraw after each successful load cheap.
    ColourMode = 0;
    // Three frames in use out of four watched; frame index 3 is the one beyond the range.
    FrameCount = WatchedFrames - 1;
  }
  void TearDown() override { RemoveTree(dir); }

  std::vector<uint8_t> Fixture(const std::string& name) {
    std::vector<uint8_t> bytes = ReadBytes(dir + "/" + name);
    // Guards the length that DamagedCopies needs for its full set of truncations.
    EXPECT_GT(bytes.size(), 54u) << name;
    return bytes;
  }
  std::string dir;
};

TEST_F(MediaRobustnessTest, DamagedPicturesClipsAndMasksNeverCrashAndFailuresChangeNothing) {
  ASSERT_TRUE(SaveBmp24(dir + "/p.bmp", Picture{40, 24, TestPattern(40, 24)}));
  ASSERT_TRUE(WritePictureFile(dir + "/p.png", 40, 24, TestPattern(40, 24), "PNG"));
  ASSERT_TRUE(WritePictureFile(dir + "/p.jpg", 40, 24, TestPattern(40, 24), "JPG"));
  ASSERT_TRUE(WriteClip(dir + "/c.avi", {.container = "avi", .pixelFormat = AV_PIX_FMT_BGR0, .width = 48,
                                         .height = 32, .frames = 4}));
  ASSERT_TRUE(WriteClip(dir + "/c.mkv", {.container = "matroska", .pixelFormat = AV_PIX_FMT_YUV420P, .width = 48,
                                         .height = 32, .frames = 4}));
  ASSERT_TRUE(WriteClip(dir + "/c.mov", {.container = "mov", .codec = AV_CODEC_ID_PNG,
                                         .pixelFormat = AV_PIX_FMT_RGB24, .width = 48, .height = 32, .frames = 4}));
  ASSERT_TRUE(WriteClip(dir + "/c.mp4", {.container = "mp4", .codec = AV_CODEC_ID_MPEG4,
                                         .pixelFormat = AV_PIX_FMT_YUV420P, .width = 48, .height = 32, .frames = 4}));
  ASSERT_TRUE(WriteClip(dir + "/c.gif", {.container = "gif", .codec = AV_CODEC_ID_GIF, .pixelFormat = AV_PIX_FMT_RGB8,
                                         .width = 48, .height = 32, .frames = 4}));
  std::vector<uint8_t> mask(3000);
  // Mask bytes cycle through 0, 1, 2 and 3.
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = uint8_t(i % 4);
  ASSERT_TRUE(WriteBytes(dir + "/m.msk", mask));

  unsigned seed = 1;
  for (const char* name : {"p.bmp", "p.png", "p.jpg", "c.avi", "c.mkv", "c.mov", "c.mp4", "c.gif", "m.msk"}) {
    std::vector<uint8_t> original = Fixture(name);
    int variant = 0;
    // The seed advances with each fixture, so the files are damaged in different but repeatable
    // ways.
    for (const std::vector<uint8_t>& copy : DamagedCopies(original, seed++)) {
      SCOPED_TRACE(std::string(name) + " variant " + std::to_string(variant++) + ", " + std::to_string(copy.size()) +
                   " bytes");
      // Keeps the fixture's name and extension; each variant overwrites the one before it.
      std::string path = dir + "/damaged-" + name;
      ASSERT_TRUE(WriteBytes(path, copy));

      Snapshot before = Snapshot::Take();
      int stored = LoadAviFile(path);
      EXPECT_LE(stored, FrameCount.load());
      // A return of 0 counts as a failed load. A damaged clip may still deliver some frames, in
      // which case changed state is allowed.
      if (stored == 0) { EXPECT_TRUE(Snapshot::Take() == before); }
      // Holds for successful loads too: frame index 3 lies past the frame count of 3 and must keep
      // its contents.
      EXPECT_TRUE(std::equal(before.loaded.begin() + 3 * FramePixels, before.loaded.end(),
                             LoadedFrames + 3 * FramePixels));  // beyond "Frame amount"

      // Taken afresh before each loader, since the previous one may have succeeded and changed the
      // buffers.
      before = Snapshot::Take();
      if (!LoadCodebookFile(path)) { EXPECT_TRUE(Snapshot::Take() == before); }
      before = Snapshot::Take();
      if (!LoadImageFile(path)) { EXPECT_TRUE(Snapshot::Take() == before); }
      // The mask loaders' results are not compared; these two calls only have to return without
      // crashing.
      LoadSingleMaskFile(path);
      LoadMultipleMaskFile(path);

      // The file layer on its own, with positions out of order.
      AviFile* file = nullptr;
      AviStream* stream = nullptr;
      // A copy that cannot be opened leaves nothing to decode, so the loop moves on to the next
      // variant.
      if (AVIFileOpen(&file, path.c_str(), AviShareDenyWrite, nullptr) != AviOk) continue;
      if (AVIFileGetStream(file, &stream, AviStreamTypeVideo, 0) == AviOk) {
        if (AviGetFrame* decoder = AVIStreamGetFrameOpen(stream, AviBestDisplayFormat)) {
          // The cap of 16 keeps the requested positions near the start even when a damaged header
          // claims a huge length.
          long s = AVIStreamStart(stream), length = std::min(AVIStreamLength(stream), 16L);
          // For a start of 0 and length 4 this asks for 3, 0, 2, 1 and 4: the last frame first,
          // then jumps backwards and forwards, and finally one position past the end.
          for (long p : {s + length - 1, s, s + 2, s + 1, s + length}) AVIStreamGetFrame(decoder, p);
          AVIStreamGetFrameClose(decoder);
        }
      }
      // Released last, after the decoder that reads from its stream has been closed.
      AVIFileRelease(file);
    }
  }
}

}  // namespace
