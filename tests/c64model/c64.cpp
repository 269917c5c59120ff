// The C64 model: memory map, VIC-II timing and interrupts, the glue between CPU, CIAs and renderer (see c64.h).
#include "c64model/c64.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/state.h"

namespace c64model {
namespace {

constexpr uint8_t kJam = 0x02;  // an undocumented opcode: executing KERNAL code the model lacks stops the run

// addr is a CPU address; Reset subtracts $E000 to index kernal_, so an entry has to lie within
// $E000-$FFFF.
struct RomCode {
  uint16_t addr;
  std::vector<uint8_t> bytes;
};

// The KERNAL's interrupt paths, byte for byte as far as they matter here: save A, X, Y, tell BRK from IRQ by
// the pushed B flag, go through the RAM vectors; the default IRQ handler acknowledges CIA 1 and restores.
const RomCode kKernalCode[] = {
    {0xFF48, {0x48, 0x8A, 0x48, 0x98, 0x48, 0xBA, 0xBD, 0x04, 0x01, 0x29, 0x10, 0xF0, 0x03, 0x6C, 0x16, 0x03,
              0x6C, 0x14, 0x03}},
    {0xEA31, {0xAD, 0x0D, 0xDC, 0x4C, 0x81, 0xEA}},              // LDA $DC0D : JMP $EA81
    {0xEA81, {0x68, 0xA8, 0x68, 0xAA, 0x68, 0x40}},              // PLA TAY PLA TAX PLA RTI
    {0xFE43, {0x78, 0x6C, 0x18, 0x03}},                          // NMI: SEI : JMP ($0318)
    {0xFE47, {0x48, 0x8A, 0x48, 0x98, 0x48, 0xAD, 0x0D, 0xDD, 0x4C, 0xBC, 0xFE}},
    {0xFEBC, {0x68, 0xA8, 0x68, 0xAA, 0x68, 0x40}},
    {0xFFFA, {0x43, 0xFE, 0xE2, 0xFC, 0x48, 0xFF}},              // NMI, RESET, IRQ vectors
};

bool SetsIFlagLate(uint8_t opcode) { return opcode == 0x58 || opcode == 0x78 || opcode == 0x28; }  // CLI SEI PLP

std::string Hex(const char* format, unsigned a, unsigned b = 0) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

}  // namespace

C64::C64() { Reset(); }

// Leaves the IRQ hook, the capture switch and the stop-on-BRK setting as they were, but zeroes the
// character ROM, so SetCharRom has to be called again afterwards.
void C64::Reset() {
  for (int i = 0; i < 0x10000; ++i) ram_[i] = (i & 0x40) ? 0xFF : 0x00;
  std::fill(ram_.begin() + 0x0400, ram_.begin() + 0x07E8, uint8_t(0x20));
  // Low byte first. $FE66 has no code in kKernalCode, so a BRK that is executed and goes through
  // this default vector ends on a jam byte and stops the run.
  const uint8_t vectors[] = {0x31, 0xEA, 0x66, 0xFE, 0x47, 0xFE};  // $0314 IRQ, $0316 BRK, $0318 NMI
  std::copy(std::begin(vectors), std::end(vectors), ram_.begin() + 0x0314);
  ram_[0x0288] = 0x04;
  colourRam_.fill(14);
  charRom_.fill(0);
  // The jam fill has to come before the copy below, which would otherwise be overwritten.
  kernal_.fill(kJam);
  for (const RomCode& c : kKernalCode) std::copy(c.bytes.begin(), c.bytes.end(), kernal_.begin() + (c.addr - 0xE000));

  std::fill(std::begin(vic_), std::end(vic_), uint8_t(0));
  vic_[0x11] = 0x1B;
  vic_[0x16] = 0xC8;
  vic_[0x18] = 0x15;
  vic_[0x20] = 14;
  vic_[0x21] = 6;
  vic_[0x22] = 1;
  vic_[0x23] = 2;
  vic_[0x24] = 3;
  compare_ = 0;
  vicLatch_ = 0x01;  // the compare line has passed many times since start-up and nobody acknowledged it
  raster_ = 0;
  lineCycle_ = 0;
  denLatch_ = false;

  cia_[0] = Cia{};
  cia_[0].ddra = 0xFF;
  cia_[0].pra = 0x7F;
  cia_[0].prb = 0xFF;
  // A timer underflows on the step below zero, so a latch of $4025 gives a period of $4026 cycles.
  cia_[0].latchA = 0x4025;
  cia_[0].counterA = 0x4025;
  cia_[0].cra = 0x01;
  cia_[0].icrMask = 0x01;
  cia_[1] = Cia{};
  // Bits 0-1 are outputs and both 1 in $97, which VicBank turns into bank 0.
  cia_[1].ddra = 0x3F;
  cia_[1].pra = 0x97;

  regs_ = Cpu6502Regs{};
  pollI_ = true;
  nmiLine_ = nmiPending_ = false;
  interruptDepth_ = 0;
  interruptReturned_ = false;
  stopped_ = false;
  stopReason_.clear();
  cycles_ = frames_ = irqCount_ = nmiCount_ = instructions_ = 0;
  drawing_.fill(0);
  displayed_.fill(0);
  capturedFrames_ = 0;
  // Has to follow the RAM fill, because it stores the port values in ram_[0] and ram_[1]; it also
  // builds the page maps that every CPU access needs.
  SetPort(0x2F, 0x37);
}

// The end address is exclusive, so data may fill memory up to $FFFF. Five bytes starting 01 08 put
// three at $0801-$0803 and set the end pointers to $0804.
bool C64::LoadPrg(std::span<const uint8_t> file) {
  if (file.size() < 3) return false;
  size_t start = file[0] | (file[1] << 8);
  size_t end = start + file.size() - 2;
  if (end > 0x10000) return false;
  std::copy(file.begin() + 2, file.end(), ram_.begin() + start);
  // End-of-program pointers, as LOAD leaves them.
  ram_[0x2D] = ram_[0xAE] = uint8_t(end);
  ram_[0x2E] = ram_[0xAF] = uint8_t(end >> 8);
  return true;
}

bool C64::LoadPrgFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return LoadPrg(bytes);
}

// Also revives a stopped machine. Memory, clocks and pending interrupts stay as they are, and with
// pollI_ false an IRQ that is already active is taken before the first instruction.
void C64::Start(uint16_t pc) {
  regs_.pc = pc;
  regs_.a = regs_.x = regs_.y = 0;
  regs_.s = 0xF6;
  regs_.p = FlagU;
  pollI_ = false;
  stopped_ = false;
  stopReason_.clear();
}

// ---- memory map ----

void C64::SetPort(uint8_t ddr, uint8_t data) {
  portDdr_ = ddr;
  port_ = data;
  // Page zero keeps the values a CPU read of $00/$01 returns, so reads need no special case.
  ram_[0] = portDdr_;
  // Output pins show the written bit, input pins the level in $17. For $2F/$37 this is $27 | $10 =
  // $37.
  ram_[1] = uint8_t((port_ & portDdr_) | (~portDdr_ & 0x17));
  UpdateMaps();
}

bool C64::IoVisible() const {
  int c = PortConfig();
  return (c & 3) && (c & 4);
}

// Starts with RAM everywhere and lays ROM or I/O over it. Writes below a ROM still reach the RAM,
// since just the read map changes there; a null page sends the access to IoRead or WriteSlow. Has
// to run after each change of the port.
void C64::UpdateMaps() {
  int c = PortConfig();
  bool kernal = c & 2, io = (c & 3) && (c & 4), charRom = (c & 3) && !(c & 4);
  for (int page = 0; page < 256; ++page) {
    readMap_[page] = ram_.data() + page * 256;
    writeMap_[page] = ram_.data() + page * 256;
  }
  for (int page = 0xE0; kernal && page < 0x100; ++page) readMap_[page] = kernal_.data() + (page - 0xE0) * 256;
  for (int page = 0xD0; page < 0xE0; ++page) {
    if (io) readMap_[page] = writeMap_[page] = nullptr;
    if (charRom) readMap_[page] = charRom_.data() + (page - 0xD0) * 256;
  }
}

// The const_cast relies on sideEffects being false, which makes CiaRead keep its interrupt flags.
uint8_t C64::Peek(uint16_t addr) const {
  if (const uint8_t* page = readMap_[addr >> 8]) return page[addr & 0xFF];
  return const_cast<C64*>(this)->IoRead(addr, false);
}

uint8_t C64::IoRead(uint16_t addr, bool sideEffects) {
  if (addr < 0xD400) return VicRead(addr & 0x3F);
  if (addr < 0xD800) return 0;  // SID: write-only registers read as 0
  // The upper nibble is derived from the cycle count, so it varies during a run but repeats
  // exactly when the run is repeated.
  if (addr < 0xDC00) return uint8_t((colourRam_[addr & 0x3FF] & 0x0F) | (uint8_t(cycles_ * 0x35) & 0xF0));
  if (addr < 0xDD00) return CiaRead(cia_[0], addr & 15, sideEffects);
  if (addr < 0xDE00) {
    uint8_t v = CiaRead(cia_[1], addr & 15, sideEffects);
    // Reading $DD0D releases the CIA's output. Without this update nmiLine_ would stay high and
    // the next NMI would not be seen as an edge.
    CheckNmiEdge();
    return v;
  }
  return 0xFF;  // no expansion port device
}

void C64::WriteSlow(uint16_t addr, uint8_t v) {
  if (addr < 2) {
    if (addr == 0)
      SetPort(v, port_);
    else
      SetPort(portDdr_, v);
    return;
  }
  if (addr < 0xD000 || addr >= 0xE000) {
    ram_[addr] = v;
    return;
  }
  if (addr < 0xD400)
    VicWrite(addr & 0x3F, v);
  else if (addr < 0xD800)
    ;  // SID
  else if (addr < 0xDC00)
    colourRam_[addr & 0x3FF] = v & 0x0F;
  else if (addr < 0xDD00)
    CiaWrite(cia_[0], addr & 15, v);
  else if (addr < 0xDE00) {
    CiaWrite(cia_[1], addr & 15, v);
    CheckNmiEdge();
  }
}

// ---- VIC-II ----

uint8_t C64::VicRead(int reg) const {
  switch (reg) {
    case 0x11: return uint8_t((vic_[0x11] & 0x7F) | ((raster_ & 0x100) >> 1));
    case 0x12: return uint8_t(raster_);
    case 0x13: case 0x14: case 0x1E: case 0x1F: return 0;  // light pen and collisions: never triggered
    case 0x16: return vic_[0x16] | 0xC0;
    case 0x18: return vic_[0x18] | 0x01;
    case 0x19: return uint8_t(vicLatch_ | 0x70 | ((vicLatch_ & vic_[0x1A] & 0x0F) ? 0x80 : 0));
    case 0x1A: return vic_[0x1A] | 0xF0;
    default: return reg >= 0x2F ? 0xFF : reg >= 0x20 ? (vic_[reg] | 0xF0) : vic_[reg];
  }
}

void C64::VicWrite(int reg, uint8_t v) {
  switch (reg) {
    case 0x11:
      vic_[0x11] = v;
      compare_ = (compare_ & 0xFF) | ((v & 0x80) << 1);
      if (raster_ == 0x30 && (v & 0x10)) denLatch_ = true;
      if (compare_ == raster_) vicLatch_ |= 1;
      break;
    case 0x12:
      vic_[0x12] = v;
      compare_ = (compare_ & 0x100) | v;
      if (compare_ == raster_) vicLatch_ |= 1;
      break;
    // Ones clear: writing $81 keeps the latch bits in $0E, so the raster bit goes and the other
    // three stay.
    case 0x19: vicLatch_ &= uint8_t(~v & 0x0F); break;
    case 0x1A: vic_[0x1A] = v & 0x0F; break;
    case 0x1E: case 0x1F: break;
    default: vic_[reg] = v; break;
  }
}

// The port bits select the bank inverted: 3 gives $0000, 0 gives $C000.
uint16_t C64::VicBank() const { return uint16_t((3 - (CiaPortA(cia_[1]) & 3)) * 0x4000); }
uint16_t C64::ScreenBase() const { return uint16_t(VicBank() + (vic_[0x18] >> 4) * 0x400); }
uint16_t C64::CharBase() const { return uint16_t(VicBank() + ((vic_[0x18] >> 1) & 7) * 0x800); }
uint16_t C64::BitmapBase() const { return uint16_t(VicBank() + ((vic_[0x18] >> 3) & 1) * 0x2000); }

// The ROM appears at offsets $1000-$1FFF of banks 0 and 2. A bitmap at offset 0 runs to $1F3F and
// so overlaps it; one at $2000 does not.
bool C64::CharRomSeenByVic() const {
  if (VicBank() != 0x0000 && VicBank() != 0x8000) return false;
  auto onRom = [&](uint16_t base, int size) {
    int lo = base & 0x3FFF, hi = lo + size;
    return lo < 0x2000 && hi > 0x1000;
  };
  bool bitmap = vic_[0x11] & 0x20;
  return onRom(ScreenBase(), 1000) || (bitmap ? onRom(BitmapBase(), 8000) : onRom(CharBase(), 2048));
}

void C64::SetCharRom(std::span<const uint8_t, 4096> rom) { std::copy(rom.begin(), rom.end(), charRom_.begin()); }

VicView C64::View(bool displayEnabled) const {
  VicView v;
  v.ram = ram_.data();
  v.colourRam = colourRam_.data();
  v.charRom = charRom_.data();
  v.bank = VicBank();
  v.bankHasCharRom = v.bank == 0x0000 || v.bank == 0x8000;
  v.displayEnabled = displayEnabled;
  std::copy(std::begin(vic_), std::end(vic_), v.regs);
  return v;
}

// Uses the display enable bit as it is now, whereas captured lines use the value latched for the
// frame.
Picture C64::Render() const { return RenderVicFrame(View(vic_[0x11] & 0x10)); }

std::vector<uint32_t> C64::ToRgb(const Picture& p) {
  std::vector<uint32_t> rgb(p.size());
  for (size_t i = 0; i < p.size(); ++i) rgb[i] = C64Colour(p[i] & 15);
  return rgb;
}

// ---- time ----

void C64::CheckNmiEdge() {
  // An NMI is triggered by the change from inactive to active, so a line that stays active causes
  // one NMI until it has been released.
  if (cia_[1].irq && !nmiLine_) nmiPending_ = true;
  nmiLine_ = cia_[1].irq;
}

// Moves the cycle count and the CIAs but not the raster, so NextLine can charge stolen cycles
// without calling itself through Advance.
void C64::AdvanceClock(int n) {
  cycles_ += uint64_t(n);
  if (CiaRunning(cia_[0])) CiaTick(cia_[0], n);
  if (CiaRunning(cia_[1])) {
    CiaTick(cia_[1], n);
    CheckNmiEdge();
  }
}

// Surplus cycles carry over: 60 + 7 gives 67, so the next line starts at 4, or at 44 if it is a
// bad line.
void C64::Advance(int n) {
  AdvanceClock(n);
  lineCycle_ += n;
  while (lineCycle_ >= kCyclesPerLine) {
    lineCycle_ -= kCyclesPerLine;
    NextLine();
  }
}

void C64::NextLine() {
  if (++raster_ == kLines) {
    raster_ = 0;
    ++frames_;
    denLatch_ = false;
  }
  if (raster_ == compare_) vicLatch_ |= 1;
  if (raster_ == 0x30 && (vic_[0x11] & 0x10)) denLatch_ = true;
  if (capture_ && raster_ >= kFirstWindowLine && raster_ < kFirstWindowLine + 200) {
    int y = raster_ - kFirstWindowLine;
    // The line is drawn with the registers as they stand at its start; a write made during the
    // line shows from the next one on.
    RenderVicLine(View(denLatch_), y, drawing_.data() + y * 320);
    if (y == 199) {
      displayed_ = drawing_;
      ++capturedFrames_;
    }
  }
  // Comes after the latch update above, because line $30 may itself be bad. With vertical scroll 3
  // the first bad line is $33, the top line of the window.
  bool badLine = raster_ >= 0x30 && raster_ <= 0xF7 && denLatch_ && (raster_ & 7) == (vic_[0x11] & 7);
  if (badLine) {
    // The VIC reads the row's screen codes and colours; the CPU waits.
    AdvanceClock(40);
    lineCycle_ += 40;
  }
}

// ---- CPU ----

void C64::Stop(std::string reason) {
  stopped_ = true;
  stopReason_ = std::move(reason);
}

int C64::Interrupt(uint16_t vector, bool irq) {
  if (irq) {
    ++irqCount_;
    if (irqHook_) irqHook_(*this);
  } else {
    ++nmiCount_;
  }
  ++interruptDepth_;
  // Keeps an IRQ from being accepted again before the handler's first instruction. The hook above
  // runs before the registers are pushed, so it sees the interrupted PC.
  pollI_ = true;
  return Interrupt6502(regs_, *this, vector);
}

int C64::Execute() {
  uint16_t pc = regs_.pc;
  recentPcs_[instructions_++ % recentPcs_.size()] = pc;
  // Peek avoids side effects here, since Step6502 fetches the same byte again through Read.
  uint8_t opcode = Peek(pc);
  if (opcode == 0x00 && stopOnBrk_) {
    Stop(Hex("BRK at $%04X", pc));
    return 0;
  }
  bool iBefore = regs_.p & FlagI;
  int n = Step6502(regs_, *this);
  if (n == 0) {
    if (pc >= 0xE000 && KernalVisible())
      Stop(Hex("jumped into the KERNAL ROM at $%04X, which the model does not contain", pc));
    else
      Stop(Hex("undocumented opcode $%02X at $%04X", opcode, pc));
    return 0;
  }
  pollI_ = SetsIFlagLate(opcode) ? iBefore : (regs_.p & FlagI);
  // Nested interrupts count down first, so the flag is set by the RTI of the outermost one; an RTI
  // outside any interrupt is ignored.
  if (opcode == 0x40 && interruptDepth_ > 0 && --interruptDepth_ == 0) interruptReturned_ = true;
  return n;
}

int C64::Step() {
  if (stopped_) return 0;
  int n;
  if (nmiPending_) {
    nmiPending_ = false;
    n = Interrupt(0xFFFA, false);
  } else if (!pollI_ && IrqLine()) {
    n = Interrupt(0xFFFE, true);
  } else {
    n = Execute();
    if (n == 0) return 0;
  }
  Advance(n);
  return n;
}

// Walks the ring from its oldest entry: after 40 instructions it returns numbers 8 to 39, starting
// at slot 8.
std::vector<uint16_t> C64::RecentPcs() const {
  size_t n = size_t(std::min<uint64_t>(instructions_, recentPcs_.size()));
  std::vector<uint16_t> pcs;
  for (size_t i = 0; i < n; ++i) pcs.push_back(recentPcs_[(instructions_ - n + i) % recentPcs_.size()]);
  return pcs;
}

// Whole steps are executed, so the run may end a few cycles past the requested count.
bool C64::RunCycles(uint64_t cycles) {
  uint64_t end = cycles_ + cycles;
  while (!stopped_ && cycles_ < end) Step();
  return !stopped_;
}

bool C64::RunFrames(int frames) {
  uint64_t end = frames_ + uint64_t(std::max(frames, 0));
  while (!stopped_ && frames_ < end) Step();
  return !stopped_;
}

bool C64::RunUntilIrq(uint64_t maxCycles) {
  uint64_t end = cycles_ + maxCycles, start = irqCount_;
  while (!stopped_ && irqCount_ == start && cycles_ < end) Step();
  return !stopped_ && irqCount_ != start;
}

bool C64::RunUntilIrqReturn(uint64_t maxCycles) {
  uint64_t end = cycles_ + maxCycles;
  // Cleared first, or a return from before this call would end the wait at once.
  interruptReturned_ = false;
  while (!stopped_ && !interruptReturned_ && cycles_ < end) Step();
  return !stopped_ && interruptReturned_;
}

}  // namespace c64model
