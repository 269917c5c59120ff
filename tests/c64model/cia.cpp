// 6526 CIA of the C64 model (see cia.h).
#include "c64model/cia.h"

namespace c64model {
namespace {

constexpr uint8_t kTimerA = 0x01, kTimerB = 0x02;

void Raise(Cia& c, uint8_t flags) {
  c.icrFlags |= flags;
  if (c.icrFlags & c.icrMask) c.irq = true;
}

// Counts a running timer down by n; returns the number of underflows. A one-shot timer stops at its first
// underflow with the latch reloaded.
int CountDown(int32_t& counter, uint16_t latch, uint8_t& control, int n) {
  counter -= n;
  int underflows = 0;
  while (counter < 0) {
    ++underflows;
    if (control & 0x08) {
      control &= uint8_t(~1);
      counter = latch;
      break;
    }
    counter += latch + 1;
  }
  return underflows;
}

}  // namespace

uint8_t CiaRead(Cia& c, int reg, bool sideEffects) {
  switch (reg & 15) {
    case 0x0: return uint8_t((c.pra & c.ddra) | ~c.ddra);
    case 0x1: return uint8_t((c.prb & c.ddrb) | ~c.ddrb);
    case 0x2: return c.ddra;
    case 0x3: return c.ddrb;
    case 0x4: return uint8_t(c.counterA);
    case 0x5: return uint8_t(c.counterA >> 8);
    case 0x6: return uint8_t(c.counterB);
    case 0x7: return uint8_t(c.counterB >> 8);
    case 0xD: {
      uint8_t v = uint8_t(c.icrFlags | (c.irq ? 0x80 : 0));
      if (sideEffects) {
        c.icrFlags = 0;
        c.irq = false;
      }
      return v;
    }
    case 0xE: return uint8_t(c.cra & ~0x10);
    case 0xF: return uint8_t(c.crb & ~0x10);
    default: return c.storage[reg & 15];
  }
}

void CiaWrite(Cia& c, int reg, uint8_t v) {
  switch (reg & 15) {
    case 0x0: c.pra = v; break;
    case 0x1: c.prb = v; break;
    case 0x2: c.ddra = v; break;
    case 0x3: c.ddrb = v; break;
    case 0x4: c.latchA = uint16_t((c.latchA & 0xFF00) | v); break;
    case 0x5:
      c.latchA = uint16_t((c.latchA & 0x00FF) | (v << 8));
      if (!(c.cra & 1)) c.counterA = c.latchA;
      break;
    case 0x6: c.latchB = uint16_t((c.latchB & 0xFF00) | v); break;
    case 0x7:
      c.latchB = uint16_t((c.latchB & 0x00FF) | (v << 8));
      if (!(c.crb & 1)) c.counterB = c.latchB;
      break;
    case 0xD:
      if (v & 0x80)
        c.icrMask |= v & 0x1F;
      else
        c.icrMask &= uint8_t(~v & 0x1F);
      Raise(c, 0);
      break;
    case 0xE:
      c.cra = v;
      if (v & 0x10) c.counterA = c.latchA;
      break;
    case 0xF:
      c.crb = v;
      if (v & 0x10) c.counterB = c.latchB;
      break;
    default: c.storage[reg & 15] = v; break;
  }
}

void CiaTick(Cia& c, int n) {
  int underflowsA = 0;
  if (c.cra & 1) {
    // Timer A counts the clock unless it is set to count CNT pulses, of which there are none.
    if (!(c.cra & 0x20)) underflowsA = CountDown(c.counterA, c.latchA, c.cra, n);
    if (underflowsA) Raise(c, kTimerA);
  }
  if (c.crb & 1) {
    int source = (c.crb >> 5) & 3;  // 0: clock, 2: timer A underflows; CNT-driven modes never count
    int ticks = source == 0 ? n : source == 2 ? underflowsA : 0;
    if (ticks && CountDown(c.counterB, c.latchB, c.crb, ticks)) Raise(c, kTimerB);
  }
}

}  // namespace c64model
