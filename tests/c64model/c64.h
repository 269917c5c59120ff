// A small model of a PAL C64 for the tests: runs a program file the way the machine does after RUN and shows
// what the VIC-II displays, so a test can check that a player really plays its frames.
//
// Usage:
//   c64model::C64 m;                        // power-on state as left by the KERNAL and BASIC start-up
//   m.LoadPrg(bytes);                        // .prg: two-byte load address, then the data
//   m.Start(0x0810);                         // what SYS 2064 does
//   m.RunFrames(200);                        // false when the CPU stopped: m.StopReason() says why
//   m.OnIrq([&](c64model::C64& c) { pictures.push_back(c.Render()); });   // each IRQ, before entry
//   m.RunUntilIrq();                         // or step interrupt by interrupt
//   m.PressRestore();                        // an NMI, as the RESTORE key gives
//   c64model::Picture p = m.Render();        // 320 x 200 colour indexes, the display as it stands
//   m.Ram(0x2000), m.Peek(0xD012), m.VicReg(0x18), m.ColourRam(0), m.ScreenBase(), m.Cycles(), m.Frames()
// At the raster interrupt (line 252, below the display window) Render() shows the frame that was just drawn;
// after the handler has run (RunUntilIrqReturn) it shows the state the next frame will be drawn with.
// CaptureDisplay(true) additionally draws each display line as the raster passes it, so DisplayedFrame() is the
// last complete frame exactly as the beam drew it, including changes made while it was being drawn.
//
// What is modelled:
// - CPU: NMOS 6502 (cpu6502.h); an undocumented opcode, a BRK (unless SetStopOnBrk(false)) or a jump into the
//   KERNAL ROM stops the run with a reason. IRQ and NMI are taken between instructions; after CLI, SEI and PLP
//   the next instruction runs before the interrupt, as on the real CPU.
// - Memory: 64 KB RAM, the processor port $00/$01 (LORAM, HIRAM, CHAREN; pins set as inputs read as after
//   start-up) switching BASIC, KERNAL, I/O and character ROM. There are no ROM images: BASIC reads as the RAM
//   below it; the KERNAL area holds only the interrupt entry and exit code (IRQ through ($0314), BRK through
//   ($0316), NMI through ($0318), vectors at $FFFA-$FFFF), every other KERNAL byte stops the run; the
//   character ROM reads as zeros unless SetCharRom() gives it contents (CharRomSeenByVic() tells whether the
//   VIC would show it). LoadPrg writes RAM directly, as LOAD does for everything below $D000.
// - VIC-II: registers as storage, raster counter of 312 lines x 63 cycles, raster compare (also on writing the
//   compare value of the current line), interrupt latch and enable ($D019 acknowledged by writing 1s), the 40
//   cycles taken from the CPU on each bad line, the display enable latched at line $30. Sprites are neither
//   drawn nor take cycles. The raster latch starts set (the compare line passed during start-up unnoticed), so
//   a program that enables the raster interrupt without acknowledging it first gets one at once, as on the C64.
// - CIA 1 and 2 (cia.h): ports, timers, interrupt control; CIA 1 timer A runs as the KERNAL left it (IRQ every
//   $4026 cycles, enabled), CIA 2 drives NMI. $DD00 bits 0-1 select the VIC bank.
// - Colour RAM $D800-$DBFF holds nibbles; the upper four bits of a read are floating bus bits that change.
// Timing inside an instruction is not modelled: reads and writes happen at the instruction's end, bad-line
// cycles are taken at the start of the line. A C64 object holds about 200 KB (memory and two pictures).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "c64model/cia.h"
#include "c64model/cpu6502.h"
#include "c64model/vic_render.h"

namespace c64model {

class C64 {
 public:
  static constexpr int kLines = 312;
  static constexpr int kCyclesPerLine = 63;
  static constexpr int kCyclesPerFrame = kLines * kCyclesPerLine;
  static constexpr int kFirstWindowLine = 51;  // raster line of the window's first pixel row (25 rows, scroll 3)

  C64();
  // Power-on state as left by the KERNAL and BASIC start-up: screen $0400 of spaces, colour RAM 14, $01 = $37,
  // VIC bank 0, CIA 1 timer IRQ running, raster at line 0 of frame 0, RAM filled with the usual power-on pattern.
  void Reset();
  // Copies the data to its load address as LOAD does. False (nothing loaded) when it has no data or would run
  // past $FFFF.
  bool LoadPrg(std::span<const uint8_t> file);
  bool LoadPrgFile(const std::string& path);
  // Sets the CPU as SYS leaves it: PC, A = X = Y = 0, S = $F6, I clear.
  void Start(uint16_t pc = 0x0810);

  // ---- running: each returns false once the CPU has stopped ----
  bool RunCycles(uint64_t cycles);
  bool RunFrames(int frames);  // until the raster has begun `frames` new frames (reached line 0)
  // Until the CPU takes an IRQ (PC then at the handler); false if it stopped or none came within maxCycles.
  bool RunUntilIrq(uint64_t maxCycles = 2 * kCyclesPerFrame);
  // Until the outermost interrupt handler executes its RTI (first waiting for an interrupt if none is active).
  bool RunUntilIrqReturn(uint64_t maxCycles = 2 * kCyclesPerFrame);
  // One instruction or one interrupt entry; returns its cycles (0 when stopped).
  int Step();
  void OnIrq(std::function<void(C64&)> hook) { irqHook_ = std::move(hook); }
  // The RESTORE key: an NMI edge of its own, taken before the next instruction whatever CIA 2 masks.
  void PressRestore() { nmiPending_ = true; }

  bool Stopped() const { return stopped_; }
  const std::string& StopReason() const { return stopReason_; }
  // Addresses of the last instructions executed, oldest first (up to 32): where a crashed player came from.
  std::vector<uint16_t> RecentPcs() const;
  void SetStopOnBrk(bool stop) { stopOnBrk_ = stop; }

  // ---- inspection ----
  Cpu6502Regs& Cpu() { return regs_; }
  uint64_t Cycles() const { return cycles_; }
  uint64_t Frames() const { return frames_; }
  int RasterLine() const { return raster_; }
  int LineCycle() const { return lineCycle_; }
  uint64_t IrqCount() const { return irqCount_; }
  uint64_t NmiCount() const { return nmiCount_; }
  uint8_t Peek(uint16_t addr) const;          // what the CPU would read now, without side effects
  void Poke(uint16_t addr, uint8_t v) { Write(addr, v); }  // a CPU write, I/O effects included
  uint8_t& Ram(uint16_t addr) { return ram_[addr]; }
  uint8_t Ram(uint16_t addr) const { return ram_[addr]; }
  uint8_t VicReg(int reg) const { return vic_[reg & 0x3F]; }  // as last written
  uint8_t ColourRam(int i) const { return colourRam_[i & 0x3FF]; }
  int RasterCompare() const { return compare_; }
  uint8_t VicIrqLatch() const { return vicLatch_; }
  Cia& Cia1() { return cia_[0]; }
  Cia& Cia2() { return cia_[1]; }
  // Memory configuration: LORAM | HIRAM << 1 | CHAREN << 2 as the port pins stand.
  int PortConfig() const { return (port_ | ~portDdr_) & 7; }
  bool IoVisible() const;
  bool KernalVisible() const { return PortConfig() & 2; }
  bool BasicVisible() const { return (PortConfig() & 3) == 3; }
  uint16_t VicBank() const;     // $0000, $4000, $8000 or $C000
  uint16_t ScreenBase() const;  // CPU addresses of what the VIC fetches
  uint16_t CharBase() const;
  uint16_t BitmapBase() const;
  bool CharRomSeenByVic() const;  // the current screen, charset or bitmap lies on the character ROM
  void SetCharRom(std::span<const uint8_t, 4096> rom);

  // ---- display ----
  Picture Render() const;
  void CaptureDisplay(bool on) { capture_ = on; }
  const Picture& DisplayedFrame() const { return displayed_; }
  uint64_t CapturedFrames() const { return capturedFrames_; }
  // Colour indexes to 0x00RRGGBB words through C64Colour (the palette is set up by ResetState()).
  static std::vector<uint32_t> ToRgb(const Picture& p);

  // ---- bus, used by the CPU ----
  uint8_t Read(uint16_t addr) {
    if (const uint8_t* page = readMap_[addr >> 8]) [[likely]]
      return page[addr & 0xFF];
    return IoRead(addr, true);
  }
  void Write(uint16_t addr, uint8_t v) {
    if (uint8_t* page = writeMap_[addr >> 8]; page && addr >= 2) [[likely]]
      page[addr & 0xFF] = v;
    else
      WriteSlow(addr, v);
  }

 private:
  uint8_t IoRead(uint16_t addr, bool sideEffects);
  uint8_t VicRead(int reg) const;
  void WriteSlow(uint16_t addr, uint8_t v);
  void VicWrite(int reg, uint8_t v);
  void UpdateMaps();
  void SetPort(uint8_t ddr, uint8_t data);
  bool IrqLine() const { return (vicLatch_ & vic_[0x1A] & 0x0F) || cia_[0].irq; }
  void CheckNmiEdge();
  void Advance(int cycles);
  void AdvanceClock(int cycles);
  void NextLine();
  int Interrupt(uint16_t vector, bool irq);
  int Execute();
  void Stop(std::string reason);
  VicView View(bool displayEnabled) const;

  std::array<uint8_t, 0x10000> ram_{};
  std::array<uint8_t, 0x400> colourRam_{};
  std::array<uint8_t, 0x1000> charRom_{};
  std::array<uint8_t, 0x2000> kernal_{};
  const uint8_t* readMap_[256] = {};
  uint8_t* writeMap_[256] = {};
  uint8_t port_ = 0x37, portDdr_ = 0x2F;

  Cpu6502Regs regs_;
  bool pollI_ = false;  // the I flag as the CPU samples it for the next interrupt check
  bool nmiLine_ = false, nmiPending_ = false;
  int interruptDepth_ = 0;
  bool interruptReturned_ = false;
  bool stopped_ = false, stopOnBrk_ = true;
  std::string stopReason_;
  std::function<void(C64&)> irqHook_;
  std::array<uint16_t, 32> recentPcs_{};
  uint64_t instructions_ = 0;

  uint8_t vic_[0x40] = {};
  int compare_ = 0;
  uint8_t vicLatch_ = 0;
  int raster_ = 0, lineCycle_ = 0;
  bool denLatch_ = false;
  Cia cia_[2];

  uint64_t cycles_ = 0, frames_ = 0, irqCount_ = 0, nmiCount_ = 0;
  bool capture_ = false;
  Picture drawing_{}, displayed_{};
  uint64_t capturedFrames_ = 0;
};

}  // namespace c64model
