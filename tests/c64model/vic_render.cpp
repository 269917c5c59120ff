// Display-window renderer of the C64 model's VIC-II (see vic_render.h).
#include "c64model/vic_render.h"

#include <algorithm>

namespace c64model {
namespace {

// Turns a register and memory snapshot into colour indexes, one pixel row at a time. RenderVicLine
// settles the mode once per row, lays down the background, has DrawCell decode the 40 cells
// through Fetch, and paints the side borders last. RenderVicFrame repeats this for 200 rows.
// Nothing is kept between calls, so rows can be drawn in any order.
enum class GfxMode { Text, MulticolourText, ExtendedText, Bitmap, MulticolourBitmap, Invalid };

GfxMode ModeOf(const VicView& v) {
  bool ecm = v.regs[0x11] & 0x40, bmm = v.regs[0x11] & 0x20, mcm = v.regs[0x16] & 0x10;
  if (ecm) return (bmm || mcm) ? GfxMode::Invalid : GfxMode::ExtendedText;
  if (bmm) return mcm ? GfxMode::MulticolourBitmap : GfxMode::Bitmap;
  return mcm ? GfxMode::MulticolourText : GfxMode::Text;
}

// A 14-bit VIC address inside the current bank.
uint8_t Fetch(const VicView& v, uint16_t offset) {
  offset &= 0x3FFF;
  // The ROM hides the RAM beneath it for screen codes, glyphs and bitmaps alike. With $D018 =
  // 0x15, screen codes come from RAM at 0x0400 and glyphs from 0x1000, hence the ROM.
  if (v.bankHasCharRom && (offset & 0x3000) == 0x1000) return v.charRom[offset & 0x0FFF];
  return v.ram[v.bank + offset];
}

// Eight pixels of one cell: colour index per pixel.
void DrawCell(const VicView& v, GfxMode mode, int cell, int line, uint8_t px[8]) {
  uint16_t screen = uint16_t((v.regs[0x18] >> 4) << 10);
  uint16_t charset = uint16_t(((v.regs[0x18] >> 1) & 7) << 11);
  uint16_t bitmap = uint16_t(((v.regs[0x18] >> 3) & 1) << 13);
  uint8_t code = Fetch(v, uint16_t(screen + cell));
  uint8_t colour = v.colourRam[cell] & 15;
  uint8_t bg[4] = {uint8_t(v.regs[0x21] & 15), uint8_t(v.regs[0x22] & 15), uint8_t(v.regs[0x23] & 15),
                   uint8_t(v.regs[0x24] & 15)};
  switch (mode) {
    case GfxMode::Text: {
      uint8_t g = Fetch(v, uint16_t(charset + code * 8 + line));
      for (int i = 0; i < 8; ++i) px[i] = (g & (0x80 >> i)) ? colour : bg[0];
      return;
    }
    case GfxMode::ExtendedText: {
      uint8_t g = Fetch(v, uint16_t(charset + (code & 0x3F) * 8 + line));
      // The code's top two bits pick the background, leaving 64 glyphs: 0xC1 is glyph 1 on bg[3].
      for (int i = 0; i < 8; ++i) px[i] = (g & (0x80 >> i)) ? colour : bg[code >> 6];
      return;
    }
    case GfxMode::MulticolourText: {
      uint8_t g = Fetch(v, uint16_t(charset + code * 8 + line));
      // Colour bit 3 chooses per cell, so hires cells limited to colours 0-7 can sit beside
      // multicolour ones.
      if (!(colour & 8)) {
        for (int i = 0; i < 8; ++i) px[i] = (g & (0x80 >> i)) ? uint8_t(colour & 7) : bg[0];
        return;
      }
      uint8_t pair[4] = {bg[0], bg[1], bg[2], uint8_t(colour & 7)};
      // Bit pairs go left to right, each two pixels wide: 0x1B gives entries 0, 1, 2, 3.
      for (int i = 0; i < 8; i += 2) px[i] = px[i + 1] = pair[(g >> (6 - i)) & 3];
      return;
    }
    case GfxMode::Bitmap: {
      uint8_t g = Fetch(v, uint16_t(bitmap + cell * 8 + line));
      for (int i = 0; i < 8; ++i) px[i] = (g & (0x80 >> i)) ? uint8_t(code >> 4) : uint8_t(code & 15);
      return;
    }
    case GfxMode::MulticolourBitmap: {
      uint8_t g = Fetch(v, uint16_t(bitmap + cell * 8 + line));
      uint8_t pair[4] = {bg[0], uint8_t(code >> 4), uint8_t(code & 15), colour};
      for (int i = 0; i < 8; i += 2) px[i] = px[i + 1] = pair[(g >> (6 - i)) & 3];
      return;
    }
    case GfxMode::Invalid:
      std::fill(px, px + 8, uint8_t(0));
      return;
  }
}

}  // namespace

void RenderVicLine(const VicView& v, int y, uint8_t* out) {
  uint8_t border = v.regs[0x20] & 15;
  bool rows24 = !(v.regs[0x11] & 0x08), cols38 = !(v.regs[0x16] & 0x08);
  if (!v.displayEnabled || (rows24 && (y < 4 || y >= 196))) {
    std::fill(out, out + 320, border);
    return;
  }
  GfxMode mode = ModeOf(v);
  // Left of the scrolled picture (and rows moved out by the vertical scroll) the background shows; the invalid
  // mode shows black there too.
  uint8_t background = mode == GfxMode::Invalid ? 0 : uint8_t(v.regs[0x21] & 15);
  std::fill(out, out + 320, background);
  // A scroll of 3 is neutral. At 7, y = 0 gives row -4, so the top four rows stay background.
  int row = y + 3 - (v.regs[0x11] & 7);
  if (row >= 0 && row < 200) {
    int xscroll = v.regs[0x16] & 7;
    for (int col = 0; col < 40; ++col) {
      uint8_t px[8];
      DrawCell(v, mode, (row >> 3) * 40 + col, row & 7, px);
      int x0 = col * 8 + xscroll;
      // The bound clips the last column: scrolled by 7 it starts at 319 and only one pixel fits.
      for (int i = 0; i < 8 && x0 + i < 320; ++i) out[x0 + i] = px[i];
    }
  }
  if (cols38) {
    std::fill(out, out + 7, border);
    std::fill(out + 311, out + 320, border);
  }
}

Picture RenderVicFrame(const VicView& v) {
  // Starts uninitialised; RenderVicLine writes all 320 pixels on both of its paths.
  Picture p;
  for (int y = 0; y < 200; ++y) RenderVicLine(v, y, p.data() + y * 320);
  return p;
}

}  // namespace c64model
