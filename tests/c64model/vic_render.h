// What the VIC-II of the C64 model shows in its 320 x 200 display window, as C64 colour indexes 0..15.
//
// A VicView is a snapshot of what the VIC reads: its registers, the 16 KB bank it sees (from CIA 2), the
// colour RAM and, in banks 0 and 2, the character ROM at bank offsets $1000-$1FFF. RenderVicLine draws one
// pixel row of the window, RenderVicFrame all 200.
//
// Modes: hires and multicolour text, extended-colour text, hires and multicolour bitmap; extended colour
// together with bitmap or multicolour is the invalid mode and shows black. Display disabled ($D011 bit 4 clear)
// shows the border colour everywhere. $D016 bits 0-2 shift the picture right (the columns uncovered at the left
// show the background colour $D021); $D011 bits 0-2 move it vertically in the same way (rows uncovered show the
// background colour: the idle graphics of the real chip are not drawn). 38 columns ($D016 bit 3 clear) and
// 24 rows ($D011 bit 3 clear) cover 7 + 9 columns and 4 + 4 rows of the window with the border colour.
// Sprites are not drawn.
#pragma once
#include <array>
#include <cstdint>

namespace c64model {

using Picture = std::array<uint8_t, 320 * 200>;

struct VicView {
  const uint8_t* ram = nullptr;        // 64 KB
  const uint8_t* colourRam = nullptr;  // 1024 nibbles
  const uint8_t* charRom = nullptr;    // 4 KB, seen at bank offsets $1000-$1FFF when bankHasCharRom
  uint16_t bank = 0;                   // $0000, $4000, $8000 or $C000
  bool bankHasCharRom = false;
  bool displayEnabled = true;          // normally $D011 bit 4; the model passes the frame's latched value
  uint8_t regs[0x40] = {};             // $D000-$D03F as written
};

void RenderVicLine(const VicView& v, int y, uint8_t* out320);
Picture RenderVicFrame(const VicView& v);

}  // namespace c64model
