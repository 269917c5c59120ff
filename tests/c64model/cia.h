// A 6526 CIA of the C64 model: ports, the two interval timers and the interrupt control register.
//
// Timers count system clock cycles (timer B can also count timer A underflows); CNT, the time-of-day clock
// and the serial register are plain storage. The interrupt output follows the real chip: it goes active when a
// flag is set whose mask bit is set (also when the mask bit is set for a flag already pending), stays active
// when the mask is cleared again, and only reading the interrupt control register clears flags and output.
// Start-up code therefore has to read $DC0D/$DD0D after disabling the sources, or an interrupt that was pending
// fires as soon as it clears the I flag.
#pragma once
#include <cstdint>

namespace c64model {

struct Cia {
  uint8_t pra = 0, prb = 0, ddra = 0, ddrb = 0;
  uint16_t latchA = 0xFFFF, latchB = 0xFFFF;
  int32_t counterA = 0xFFFF, counterB = 0xFFFF;
  uint8_t cra = 0, crb = 0;
  uint8_t icrMask = 0, icrFlags = 0;
  bool irq = false;  // the /IRQ output (CIA 1: the CPU's IRQ line, CIA 2: its NMI line)
  uint8_t storage[16] = {};  // registers kept as written (TOD, SDR)
};

// Port pins seen from outside: an input pin is pulled high.
inline uint8_t CiaPortA(const Cia& c) { return uint8_t(c.pra | ~c.ddra); }
inline uint8_t CiaPortB(const Cia& c) { return uint8_t(c.prb | ~c.ddrb); }

// reg 0..15. A read with sideEffects acknowledges the interrupt control register.
uint8_t CiaRead(Cia& c, int reg, bool sideEffects);
void CiaWrite(Cia& c, int reg, uint8_t v);
// Advances the running timers by n cycles.
void CiaTick(Cia& c, int n);
inline bool CiaRunning(const Cia& c) { return (c.cra & 1) || (c.crb & 1); }

}  // namespace c64model
