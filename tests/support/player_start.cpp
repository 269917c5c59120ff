#include "support/player_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using c64model::C64;
using c64model::Picture;

constexpr char kMessage[] = "     VIDEO CONVERTED WITH PELKORA!      ";
constexpr int kMessageRow = 11;
constexpr int kMessageColour = 15;
constexpr int kMessageWait = 150;

std::array<uint8_t, 4096> SolidGlyphsButSpace() {
  std::array<uint8_t, 4096> rom{};
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = (i / 8) % 256 == 32 ? 0x00 : 0xFF;
  return rom;
}

// The start message as the solid glyphs show it: its letters in colour 15, everything else black.
Picture MessagePicture() {
  Picture p{};
  for (int y = kMessageRow * 8; y < kMessageRow * 8 + 8; ++y)
    for (int x = 0; x < 320; ++x)
      if (kMessage[x / 8] != ' ') p[size_t(y * 320 + x)] = kMessageColour;
  return p;
}

bool Blank(const Picture& p) { return std::all_of(p.begin(), p.end(), [](uint8_t c) { return c == 0; }); }

// The frames from the first one that shows anything after the message and the blank frames: `count` of them.
// Fails the test when the order message, blank, anything else is broken or the border is not black.
std::vector<ShownFrame> WatchStart(C64& m, size_t count, bool withMessage) {
  enum class Phase { Before, Message, Blank, Shown } phase = Phase::Before;
  const Picture message = MessagePicture();
  int messageFrames = 0, firstShown = -1;
  std::vector<ShownFrame> shown;
  const int limit = kMessageWait + 200 + int(count);  // the message, a black start of up to 200 frames, the pictures
  for (int frame = 0; frame < limit && shown.size() < count; ++frame) {
    auto now = std::make_unique<ShownFrame>();
    for (int r = 0; r < 0x40; ++r) now->vic[r] = m.VicReg(r);  // what the frame about to be drawn is drawn with
    if (!m.RunFrames(1)) {
      ADD_FAILURE() << "stopped at frame " << frame << ": " << m.StopReason();
      return shown;
    }
    now->picture = m.DisplayedFrame();
    const bool isMessage = now->picture == message, isBlank = Blank(now->picture);
    if (!withMessage && isMessage) ++messageFrames;  // not even as the screen BASIC left gives way
    if (phase == Phase::Before && !(withMessage ? isMessage : isBlank)) {
      if (frame < 5) continue;  // the screen as BASIC left it, until the message (or the black screen) is up
      ADD_FAILURE() << (withMessage ? "no start message" : "no black start") << " by frame " << frame;
      return shown;
    }
    if ((m.VicReg(0x20) & 15) != 0) {
      ADD_FAILURE() << "border colour " << (m.VicReg(0x20) & 15) << " at frame " << frame;
      return shown;
    }
    if (isMessage && phase <= Phase::Message) {
      phase = Phase::Message;
      ++messageFrames;
    } else if (isBlank && phase <= Phase::Blank) {
      phase = Phase::Blank;
    } else {
      if (phase != Phase::Shown) firstShown = frame;
      phase = Phase::Shown;
      shown.push_back(*now);
    }
  }
  if (withMessage) {
    // The wait counts passes of line 252, the first in the frame that the message is written in.
    EXPECT_GE(messageFrames, kMessageWait - 1);
  } else {
    EXPECT_EQ(messageFrames, 0);
    EXPECT_LT(firstShown, kMessageWait) << "the wait after the start message was not skipped";
  }
  EXPECT_EQ(shown.size(), count) << "the pictures did not come";
  return shown;
}

}  // namespace

void ExpectCleanStart(std::span<const uint8_t> prg, const CleanStart& expected, const PictureCheck& looksRight) {
  auto m = std::make_unique<C64>();
  const std::array<uint8_t, 4096> rom = SolidGlyphsButSpace();
  m->SetCharRom(rom);
  ASSERT_TRUE(m->LoadPrg(prg));
  m->Start(0x0810);
  m->CaptureDisplay(true);
  const int count = (expected.pictures + 1) * expected.hold;
  const std::vector<ShownFrame> shown = WatchStart(*m, size_t(count), expected.message);
  ASSERT_EQ(shown.size(), size_t(count));
  for (int i = 0; i < count; ++i) {
    const int picture = i / expected.hold % expected.pictures;
    ASSERT_TRUE(looksRight(shown[size_t(i)], picture))
        << "frame " << i << " from the first picture on should show picture " << picture;
  }
  if (!expected.interlaced) return;
  for (int start = 0; start < count; start += expected.hold) {
    int fields = 0;
    for (int i = start; i < start + expected.hold; ++i) fields |= 1 << shown[size_t(i)].Field();
    EXPECT_EQ(fields, 3) << "the picture shown from frame " << start << " on shows one field only";
  }
}
