// NMOS 6502 interpreter for the C64 model of the test suite.
//
// The processor is a register set (Cpu6502Regs) and one function that executes one instruction against a bus:
//
//   struct Bus { uint8_t Read(uint16_t); void Write(uint16_t, uint8_t); };
//   int cycles = Step6502(regs, bus);      // 0: undocumented opcode, nothing executed, PC still at the opcode
//   int cycles = Interrupt6502(regs, bus, 0xFFFE, false);   // IRQ/NMI entry (7 cycles)
//
// Every documented opcode and addressing mode is implemented with the NMOS flag behaviour: decimal ADC/SBC as the
// NMOS part computes them (Z from the binary sum, N and V from the intermediate result of ADC), the JMP ($xxFF)
// page wrap, B set only in the copies pushed by BRK and PHP, and the cycle counts including the penalties for
// indexed reads across a page and taken branches. Read-modify-write instructions write the old value before the
// new one, as the real part does; acknowledging the VIC interrupt with INC/ASL $D019 depends on that. The dummy
// reads of indexed addressing are not made: no register the players use reacts to them.
#pragma once
#include <array>
#include <cstdint>

namespace c64model {

// The values are the bit positions of the P register, so p can be pushed to the stack and pulled
// back as one byte.
enum Flag6502 : uint8_t {
  FlagC = 0x01,
  FlagZ = 0x02,
  FlagI = 0x04,
  FlagD = 0x08,
  FlagB = 0x10,
  FlagU = 0x20,  // always reads 1
  FlagV = 0x40,
  FlagN = 0x80,
};

// s is the low byte of the stack address; the stack itself lies at $0100-$01FF. The defaults start
// with interrupts masked.
struct Cpu6502Regs {
  uint16_t pc = 0;
  uint8_t a = 0, x = 0, y = 0;
  uint8_t s = 0xFF;
  uint8_t p = FlagU | FlagI;  // B is never held here, only in pushed copies
};

namespace cpu6502_detail {

// The mode decides how Step6502 finds the effective address and how many operand bytes it
// consumes. Acc also tells the shifts to work on A instead of memory.
enum class Mode : uint8_t { Imp, Acc, Imm, Zp, ZpX, ZpY, Abs, AbsX, AbsY, Ind, IndX, IndY, Rel };
enum class Op : uint8_t {
  Bad, ADC, AND, ASL, BCC, BCS, BEQ, BIT, BMI, BNE, BPL, BRK, BVC, BVS, CLC, CLD, CLI, CLV, CMP, CPX, CPY, DEC,
  DEX, DEY, EOR, INC, INX, INY, JMP, JSR, LDA, LDX, LDY, LSR, NOP, ORA, PHA, PHP, PLA, PLP, ROL, ROR, RTI, RTS,
  SBC, SEC, SED, SEI, STA, STX, STY, TAX, TAY, TSX, TXA, TXS, TYA,
};

// The defaults matter: an opcode missing from kDefs keeps Op::Bad, by which Step6502 and
// IsDocumented6502 recognise it.
struct Entry {
  Op op = Op::Bad;
  Mode mode = Mode::Imp;
  uint8_t cycles = 0;
  bool pagePenalty = false;  // one more cycle when the indexed address crosses a page
};

struct Def {
  uint8_t code;
  Op op;
  Mode mode;
  uint8_t cycles;
};

// Selects the operations that pay for a page crossing. Stores and read-modify-write instructions
// have a fixed count that is already in kDefs: LDA absolute,X takes 4 or 5 cycles, STA absolute,X
// takes 5.
constexpr bool ReadsOperand(Op op) {
  switch (op) {
    case Op::ADC: case Op::AND: case Op::CMP: case Op::EOR: case Op::LDA: case Op::LDX: case Op::LDY:
    case Op::ORA: case Op::SBC:
      return true;
    default:
      return false;
  }
}

// The documented instruction set: opcode, operation, addressing mode, base cycles.
constexpr Def kDefs[] = {
    {0x00, Op::BRK, Mode::Imp, 7}, {0x01, Op::ORA, Mode::IndX, 6}, {0x05, Op::ORA, Mode::Zp, 3},
    {0x06, Op::ASL, Mode::Zp, 5}, {0x08, Op::PHP, Mode::Imp, 3}, {0x09, Op::ORA, Mode::Imm, 2},
    {0x0A, Op::ASL, Mode::Acc, 2}, {0x0D, Op::ORA, Mode::Abs, 4}, {0x0E, Op::ASL, Mode::Abs, 6},
    {0x10, Op::BPL, Mode::Rel, 2}, {0x11, Op::ORA, Mode::IndY, 5}, {0x15, Op::ORA, Mode::ZpX, 4},
    {0x16, Op::ASL, Mode::ZpX, 6}, {0x18, Op::CLC, Mode::Imp, 2}, {0x19, Op::ORA, Mode::AbsY, 4},
    {0x1D, Op::ORA, Mode::AbsX, 4}, {0x1E, Op::ASL, Mode::AbsX, 7},
    {0x20, Op::JSR, Mode::Abs, 6}, {0x21, Op::AND, Mode::IndX, 6}, {0x24, Op::BIT, Mode::Zp, 3},
    {0x25, Op::AND, Mode::Zp, 3}, {0x26, Op::ROL, Mode::Zp, 5}, {0x28, Op::PLP, Mode::Imp, 4},
    {0x29, Op::AND, Mode::Imm, 2}, {0x2A, Op::ROL, Mode::Acc, 2}, {0x2C, Op::BIT, Mode::Abs, 4},
    {0x2D, Op::AND, Mode::Abs, 4}, {0x2E, Op::ROL, Mode::Abs, 6},
    {0x30, Op::BMI, Mode::Rel, 2}, {0x31, Op::AND, Mode::IndY, 5}, {0x35, Op::AND, Mode::ZpX, 4},
    {0x36, Op::ROL, Mode::ZpX, 6}, {0x38, Op::SEC, Mode::Imp, 2}, {0x39, Op::AND, Mode::AbsY, 4},
    {0x3D, Op::AND, Mode::AbsX, 4}, {0x3E, Op::ROL, Mode::AbsX, 7},
    {0x40, Op::RTI, Mode::Imp, 6}, {0x41, Op::EOR, Mode::IndX, 6}, {0x45, Op::EOR, Mode::Zp, 3},
    {0x46, Op::LSR, Mode::Zp, 5}, {0x48, Op::PHA, Mode::Imp, 3}, {0x49, Op::EOR, Mode::Imm, 2},
    {0x4A, Op::LSR, Mode::Acc, 2}, {0x4C, Op::JMP, Mode::Abs, 3}, {0x4D, Op::EOR, Mode::Abs, 4},
    {0x4E, Op::LSR, Mode::Abs, 6},
    {0x50, Op::BVC, Mode::Rel, 2}, {0x51, Op::EOR, Mode::IndY, 5}, {0x55, Op::EOR, Mode::ZpX, 4},
    {0x56, Op::LSR, Mode::ZpX, 6}, {0x58, Op::CLI, Mode::Imp, 2}, {0x59, Op::EOR, Mode::AbsY, 4},
    {0x5D, Op::EOR, Mode::AbsX, 4}, {0x5E, Op::LSR, Mode::AbsX, 7},
    {0x60, Op::RTS, Mode::Imp, 6}, {0x61, Op::ADC, Mode::IndX, 6}, {0x65, Op::ADC, Mode::Zp, 3},
    {0x66, Op::ROR, Mode::Zp, 5}, {0x68, Op::PLA, Mode::Imp, 4}, {0x69, Op::ADC, Mode::Imm, 2},
    {0x6A, Op::ROR, Mode::Acc, 2}, {0x6C, Op::JMP, Mode::Ind, 5}, {0x6D, Op::ADC, Mode::Abs, 4},
    {0x6E, Op::ROR, Mode::Abs, 6},
    {0x70, Op::BVS, Mode::Rel, 2}, {0x71, Op::ADC, Mode::IndY, 5}, {0x75, Op::ADC, Mode::ZpX, 4},
    {0x76, Op::ROR, Mode::ZpX, 6}, {0x78, Op::SEI, Mode::Imp, 2}, {0x79, Op::ADC, Mode::AbsY, 4},
    {0x7D, Op::ADC, Mode::AbsX, 4}, {0x7E, Op::ROR, Mode::AbsX, 7},
    {0x81, Op::STA, Mode::IndX, 6}, {0x84, Op::STY, Mode::Zp, 3}, {0x85, Op::STA, Mode::Zp, 3},
    {0x86, Op::STX, Mode::Zp, 3}, {0x88, Op::DEY, Mode::Imp, 2}, {0x8A, Op::TXA, Mode::Imp, 2},
    {0x8C, Op::STY, Mode::Abs, 4}, {0x8D, Op::STA, Mode::Abs, 4}, {0x8E, Op::STX, Mode::Abs, 4},
    {0x90, Op::BCC, Mode::Rel, 2}, {0x91, Op::STA, Mode::IndY, 6}, {0x94, Op::STY, Mode::ZpX, 4},
    {0x95, Op::STA, Mode::ZpX, 4}, {0x96, Op::STX, Mode::ZpY, 4}, {0x98, Op::TYA, Mode::Imp, 2},
    {0x99, Op::STA, Mode::AbsY, 5}, {0x9A, Op::TXS, Mode::Imp, 2}, {0x9D, Op::STA, Mode::AbsX, 5},
    {0xA0, Op::LDY, Mode::Imm, 2}, {0xA1, Op::LDA, Mode::IndX, 6}, {0xA2, Op::LDX, Mode::Imm, 2},
    {0xA4, Op::LDY, Mode::Zp, 3}, {0xA5, Op::LDA, Mode::Zp, 3}, {0xA6, Op::LDX, Mode::Zp, 3},
    {0xA8, Op::TAY, Mode::Imp, 2}, {0xA9, Op::LDA, Mode::Imm, 2}, {0xAA, Op::TAX, Mode::Imp, 2},
    {0xAC, Op::LDY, Mode::Abs, 4}, {0xAD, Op::LDA, Mode::Abs, 4}, {0xAE, Op::LDX, Mode::Abs, 4},
    {0xB0, Op::BCS, Mode::Rel, 2}, {0xB1, Op::LDA, Mode::IndY, 5}, {0xB4, Op::LDY, Mode::ZpX, 4},
    {0xB5, Op::LDA, Mode::ZpX, 4}, {0xB6, Op::LDX, Mode::ZpY, 4}, {0xB8, Op::CLV, Mode::Imp, 2},
    {0xB9, Op::LDA, Mode::AbsY, 4}, {0xBA, Op::TSX, Mode::Imp, 2}, {0xBC, Op::LDY, Mode::AbsX, 4},
    {0xBD, Op::LDA, Mode::AbsX, 4}, {0xBE, Op::LDX, Mode::AbsY, 4},
    {0xC0, Op::CPY, Mode::Imm, 2}, {0xC1, Op::CMP, Mode::IndX, 6}, {0xC4, Op::CPY, Mode::Zp, 3},
    {0xC5, Op::CMP, Mode::Zp, 3}, {0xC6, Op::DEC, Mode::Zp, 5}, {0xC8, Op::INY, Mode::Imp, 2},
    {0xC9, Op::CMP, Mode::Imm, 2}, {0xCA, Op::DEX, Mode::Imp, 2}, {0xCC, Op::CPY, Mode::Abs, 4},
    {0xCD, Op::CMP, Mode::Abs, 4}, {0xCE, Op::DEC, Mode::Abs, 6},
    {0xD0, Op::BNE, Mode::Rel, 2}, {0xD1, Op::CMP, Mode::IndY, 5}, {0xD5, Op::CMP, Mode::ZpX, 4},
    {0xD6, Op::DEC, Mode::ZpX, 6}, {0xD8, Op::CLD, Mode::Imp, 2}, {0xD9, Op::CMP, Mode::AbsY, 4},
    {0xDD, Op::CMP, Mode::AbsX, 4}, {0xDE, Op::DEC, Mode::AbsX, 7},
    {0xE0, Op::CPX, Mode::Imm, 2}, {0xE1, Op::SBC, Mode::IndX, 6}, {0xE4, Op::CPX, Mode::Zp, 3},
    {0xE5, Op::SBC, Mode::Zp, 3}, {0xE6, Op::INC, Mode::Zp, 5}, {0xE8, Op::INX, Mode::Imp, 2},
    {0xE9, Op::SBC, Mode::Imm, 2}, {0xEA, Op::NOP, Mode::Imp, 2}, {0xEC, Op::CPX, Mode::Abs, 4},
    {0xED, Op::SBC, Mode::Abs, 4}, {0xEE, Op::INC, Mode::Abs, 6},
    {0xF0, Op::BEQ, Mode::Rel, 2}, {0xF1, Op::SBC, Mode::IndY, 5}, {0xF5, Op::SBC, Mode::ZpX, 4},
    {0xF6, Op::INC, Mode::ZpX, 6}, {0xF8, Op::SED, Mode::Imp, 2}, {0xF9, Op::SBC, Mode::AbsY, 4},
    {0xFD, Op::SBC, Mode::AbsX, 4}, {0xFE, Op::INC, Mode::AbsX, 7},
};

constexpr std::array<Entry, 256> MakeTable() {
  std::array<Entry, 256> t{};
  for (const Def& d : kDefs) {
    // The zero page modes and IndX are left out because their indexing wraps within page zero and
    // cannot cross a page.
    bool indexed = d.mode == Mode::AbsX || d.mode == Mode::AbsY || d.mode == Mode::IndY;
    t[d.code] = Entry{d.op, d.mode, d.cycles, indexed && ReadsOperand(d.op)};
  }
  return t;
}

// Built at compile time and indexed directly by the opcode byte, so a lookup needs no range check.
inline constexpr std::array<Entry, 256> kTable = MakeTable();

// N is a copy of bit 7 of the value; all flags other than N and Z are kept.
inline void SetNZ(Cpu6502Regs& r, uint8_t v) {
  r.p = uint8_t((r.p & ~(FlagN | FlagZ)) | (v & FlagN) | (v == 0 ? FlagZ : 0));
}

inline void SetFlag(Cpu6502Regs& r, uint8_t flag, bool on) { r.p = uint8_t(on ? (r.p | flag) : (r.p & ~flag)); }

inline void Adc(Cpu6502Regs& r, uint8_t b) {
  int carry = r.p & FlagC;
  int binary = r.a + b + carry;
  if (!(r.p & FlagD)) {
    // Overflow means both operands have the same sign and the result has the other: $50 + $50 =
    // $A0 sets V but not C. It has to be computed before A is replaced.
    SetFlag(r, FlagV, (~(r.a ^ b) & (r.a ^ binary) & 0x80) != 0);
    SetFlag(r, FlagC, binary > 0xFF);
    r.a = uint8_t(binary);
    SetNZ(r, r.a);
    return;
  }
  // Decimal mode adds digit by digit. For $58 + $46 with carry clear the low digits give 14,
  // corrected to $14; the sum is $A4, and the high correction makes it $104, so A is $04 and C is
  // set.
  int lo = (r.a & 0x0F) + (b & 0x0F) + carry;
  if (lo >= 0x0A) lo = ((lo + 0x06) & 0x0F) + 0x10;
  int sum = (r.a & 0xF0) + (b & 0xF0) + lo;
  int signedSum = int8_t(r.a & 0xF0) + int8_t(b & 0xF0) + lo;
  SetFlag(r, FlagZ, (binary & 0xFF) == 0);
  // N and V are taken before the high digit is corrected, so in the example above N is set
  // although A ends as $04. Moving these lines below the correction would change the flags.
  SetFlag(r, FlagN, (sum & 0x80) != 0);
  SetFlag(r, FlagV, signedSum < -128 || signedSum > 127);
  if (sum >= 0xA0) sum += 0x60;
  SetFlag(r, FlagC, sum >= 0x100);
  r.a = uint8_t(sum);
}

// Carry works as an inverted borrow: C set means nothing extra is subtracted. The flags come from
// the binary difference in both modes; decimal mode changes just the value stored in A.
inline void Sbc(Cpu6502Regs& r, uint8_t b) {
  int borrow = (r.p & FlagC) ? 0 : 1;
  int binary = r.a - b - borrow;
  uint8_t result = uint8_t(binary);
  SetFlag(r, FlagV, ((r.a ^ b) & (r.a ^ result) & 0x80) != 0);
  SetFlag(r, FlagC, binary >= 0);
  SetNZ(r, result);
  if (r.p & FlagD) {
    int lo = (r.a & 0x0F) - (b & 0x0F) - borrow;
    // A borrow from the low digit is carried as -$10. $42 - $13 with C set gives -1, which becomes
    // 9 - $10 = -7, and $30 - 7 = $29.
    if (lo < 0) lo = ((lo - 0x06) & 0x0F) - 0x10;
    int diff = (r.a & 0xF0) - (b & 0xF0) + lo;
    // A borrow out of the high digit wraps to the decimal range: $10 - $20 gives -$10, then -$70,
    // stored as $90 with C clear.
    if (diff < 0) diff -= 0x60;
    result = uint8_t(diff);
  }
  r.a = result;
}

// The comparison is unsigned and leaves V alone. $10 against $20 clears C and sets N, because the
// difference is $F0.
inline void Compare(Cpu6502Regs& r, uint8_t reg, uint8_t v) {
  SetFlag(r, FlagC, reg >= v);
  SetNZ(r, uint8_t(reg - v));
}

// Writes first and then decrements, so s names the next free byte. At s = 0 the byte goes to $0100
// and s wraps to $FF, staying within the stack page.
template <class Bus>
inline void Push(Cpu6502Regs& r, Bus& bus, uint8_t v) {
  bus.Write(uint16_t(0x100 | r.s), v);
  r.s--;
}

// The mirror of Push: increments first, then reads, with the same wrap from $FF to $00.
template <class Bus>
inline uint8_t Pull(Cpu6502Regs& r, Bus& bus) {
  r.s++;
  return bus.Read(uint16_t(0x100 | r.s));
}

// Low byte first in memory. The address wraps from $FFFF to $0000, but unlike ReadZp16 it does
// cross page boundaries.
template <class Bus>
inline uint16_t Read16(Bus& bus, uint16_t addr) {
  return uint16_t(bus.Read(addr) | (bus.Read(uint16_t(addr + 1)) << 8));
}

// Pointer in page zero: the high byte wraps within the page.
template <class Bus>
inline uint16_t ReadZp16(Bus& bus, uint8_t zp) {
  return uint16_t(bus.Read(zp) | (bus.Read(uint8_t(zp + 1)) << 8));
}

}  // namespace cpu6502_detail

// Pushes PC and P (B clear), sets I and jumps through the vector. Returns the 7 cycles of the sequence.
template <class Bus>
int Interrupt6502(Cpu6502Regs& r, Bus& bus, uint16_t vector) {
  using namespace cpu6502_detail;
  // The high byte goes first so that the address lies low byte first in memory, the order in which
  // RTI pulls it. The PC is pushed unchanged, as RTI adds nothing to it.
  Push(r, bus, uint8_t(r.pc >> 8));
  Push(r, bus, uint8_t(r.pc));
  Push(r, bus, uint8_t((r.p & ~FlagB) | FlagU));
  r.p |= FlagI;
  r.pc = Read16(bus, vector);
  return 7;
}

// True for the 151 documented opcodes.
inline bool IsDocumented6502(uint8_t opcode) { return cpu6502_detail::kTable[opcode].op != cpu6502_detail::Op::Bad; }

// Works in two stages: the first switch turns the addressing mode into an effective address and
// moves PC past the operand, the second performs the operation on that address. PC therefore
// already points to the next instruction when the operation runs, which branches, JSR and BRK rely
// on.
template <class Bus>
int Step6502(Cpu6502Regs& r, Bus& bus) {
  using namespace cpu6502_detail;
  const Entry& e = kTable[bus.Read(r.pc)];
  if (e.op == Op::Bad) return 0;
  r.pc++;
  int cycles = e.cycles;
  uint16_t ea = 0;
  switch (e.mode) {
    case Mode::Imp:
    case Mode::Acc:
      break;
    case Mode::Imm:
      // The operand's own address serves as the effective address, so the operations below can
      // read immediate and memory operands alike.
      ea = r.pc++;
      break;
    case Mode::Zp:
      ea = bus.Read(r.pc++);
      break;
    case Mode::ZpX:
      // The cast keeps the sum in page zero: $F0 with X = $20 addresses $0010, not $0110.
      ea = uint8_t(bus.Read(r.pc++) + r.x);
      break;
    case Mode::ZpY:
      ea = uint8_t(bus.Read(r.pc++) + r.y);
      break;
    case Mode::Abs:
      ea = Read16(bus, r.pc);
      r.pc += 2;
      break;
    case Mode::AbsX:
    case Mode::AbsY: {
      uint16_t base = Read16(bus, r.pc);
      r.pc += 2;
      ea = uint16_t(base + (e.mode == Mode::AbsX ? r.x : r.y));
      // Compares the high bytes before and after indexing: $10F0 + $20 = $1110 leaves page $10 and
      // costs a cycle, $1000 + $20 does not.
      if (e.pagePenalty && ((base ^ ea) & 0xFF00)) cycles++;
      break;
    }
    case Mode::Ind: {
      uint16_t ptr = Read16(bus, r.pc);
      r.pc += 2;
      // The high byte comes from the start of the same page when the pointer sits at $xxFF.
      ea = uint16_t(bus.Read(ptr) | (bus.Read(uint16_t((ptr & 0xFF00) | ((ptr + 1) & 0xFF))) << 8));
      break;
    }
    case Mode::IndX:
      // X is added before the pointer is fetched and selects the pointer, with the sum wrapping in
      // page zero. IndY below adds Y afterwards, to the address the pointer holds.
      ea = ReadZp16(bus, uint8_t(bus.Read(r.pc++) + r.x));
      break;
    case Mode::IndY: {
      uint16_t base = ReadZp16(bus, bus.Read(r.pc++));
      ea = uint16_t(base + r.y);
      if (e.pagePenalty && ((base ^ ea) & 0xFF00)) cycles++;
      break;
    }
    case Mode::Rel: {
      // The offset is signed and counts from the instruction after the branch, so PC has to be
      // advanced first. A branch at $1000 with operand $FE goes to $1002 - 2 = $1000, itself.
      int8_t offset = int8_t(bus.Read(r.pc++));
      ea = uint16_t(r.pc + offset);
      break;
    }
  }

  // A branch not taken costs its base 2 cycles, a taken one 3, or 4 when the target lies in
  // another page than the following instruction.
  auto branch = [&](bool taken) {
    if (!taken) return;
    cycles += ((r.pc ^ ea) & 0xFF00) ? 2 : 1;
    r.pc = ea;
  };
  // Read-modify-write on memory or on the accumulator.
  auto modify = [&](auto&& f) {
    // Accumulator forms make no bus access; ea is meaningless for them.
    if (e.mode == Mode::Acc) {
      r.a = f(r.a);
      return;
    }
    uint8_t old = bus.Read(ea);
    bus.Write(ea, old);
    bus.Write(ea, f(old));
  };

  switch (e.op) {
    // Already returned above, before PC moved; the case just completes the switch.
    case Op::Bad: return 0;
    case Op::ADC: Adc(r, bus.Read(ea)); break;
    case Op::SBC: Sbc(r, bus.Read(ea)); break;
    case Op::AND: r.a &= bus.Read(ea); SetNZ(r, r.a); break;
    case Op::ORA: r.a |= bus.Read(ea); SetNZ(r, r.a); break;
    case Op::EOR: r.a ^= bus.Read(ea); SetNZ(r, r.a); break;
    case Op::CMP: Compare(r, r.a, bus.Read(ea)); break;
    case Op::CPX: Compare(r, r.x, bus.Read(ea)); break;
    case Op::CPY: Compare(r, r.y, bus.Read(ea)); break;
    case Op::BIT: {
      uint8_t v = bus.Read(ea);
      // N and V are bits 7 and 6 of the memory byte itself, while Z comes from A & v. A is not
      // changed.
      r.p = uint8_t((r.p & ~(FlagN | FlagV | FlagZ)) | (v & (FlagN | FlagV)) | ((r.a & v) ? 0 : FlagZ));
      break;
    }
    case Op::LDA: r.a = bus.Read(ea); SetNZ(r, r.a); break;
    case Op::LDX: r.x = bus.Read(ea); SetNZ(r, r.x); break;
    case Op::LDY: r.y = bus.Read(ea); SetNZ(r, r.y); break;
    case Op::STA: bus.Write(ea, r.a); break;
    case Op::STX: bus.Write(ea, r.x); break;
    case Op::STY: bus.Write(ea, r.y); break;
    case Op::ASL:
      // The bit shifted out goes to C, so it has to be taken before v is shifted.
      modify([&](uint8_t v) { SetFlag(r, FlagC, v & 0x80); v = uint8_t(v << 1); SetNZ(r, v); return v; });
      break;
    case Op::LSR:
      modify([&](uint8_t v) { SetFlag(r, FlagC, v & 1); v >>= 1; SetNZ(r, v); return v; });
      break;
    case Op::ROL:
      modify([&](uint8_t v) {
        // The old carry enters at bit 0 and therefore has to be used before SetFlag replaces it
        // with the outgoing bit 7.
        uint8_t out = uint8_t((v << 1) | (r.p & FlagC));
        SetFlag(r, FlagC, v & 0x80);
        SetNZ(r, out);
        return out;
      });
      break;
    case Op::ROR:
      modify([&](uint8_t v) {
        // As in ROL, the old carry is used first; here it enters at bit 7 and bit 0 leaves. With C
        // set, $01 becomes $80 and C stays set.
        uint8_t out = uint8_t((v >> 1) | ((r.p & FlagC) << 7));
        SetFlag(r, FlagC, v & 1);
        SetNZ(r, out);
        return out;
      });
      break;
    // Increments and decrements wrap at 8 bits and leave C and V alone, so $FF + 1 gives $00 with
    // Z set and no carry.
    case Op::INC: modify([&](uint8_t v) { v++; SetNZ(r, v); return v; }); break;
    case Op::DEC: modify([&](uint8_t v) { v--; SetNZ(r, v); return v; }); break;
    case Op::INX: r.x++; SetNZ(r, r.x); break;
    case Op::INY: r.y++; SetNZ(r, r.y); break;
    case Op::DEX: r.x--; SetNZ(r, r.x); break;
    case Op::DEY: r.y--; SetNZ(r, r.y); break;
    case Op::TAX: r.x = r.a; SetNZ(r, r.x); break;
    case Op::TAY: r.y = r.a; SetNZ(r, r.y); break;
    case Op::TXA: r.a = r.x; SetNZ(r, r.a); break;
    case Op::TYA: r.a = r.y; SetNZ(r, r.a); break;
    case Op::TSX: r.x = r.s; SetNZ(r, r.x); break;
    // Unlike TSX and the other transfers, TXS sets no flags.
    case Op::TXS: r.s = r.x; break;
    case Op::PHA: Push(r, bus, r.a); break;
    case Op::PHP: Push(r, bus, uint8_t(r.p | FlagB | FlagU)); break;
    case Op::PLA: r.a = Pull(r, bus); SetNZ(r, r.a); break;
    // Drops the B bit that PHP pushed as set and restores the unused bit, keeping the rule that p
    // itself holds no B.
    case Op::PLP: r.p = uint8_t((Pull(r, bus) & ~FlagB) | FlagU); break;
    case Op::CLC: r.p &= ~FlagC; break;
    case Op::SEC: r.p |= FlagC; break;
    case Op::CLI: r.p &= ~FlagI; break;
    case Op::SEI: r.p |= FlagI; break;
    case Op::CLD: r.p &= ~FlagD; break;
    case Op::SED: r.p |= FlagD; break;
    case Op::CLV: r.p &= ~FlagV; break;
    case Op::NOP: break;
    case Op::BCC: branch(!(r.p & FlagC)); break;
    case Op::BCS: branch(r.p & FlagC); break;
    case Op::BNE: branch(!(r.p & FlagZ)); break;
    case Op::BEQ: branch(r.p & FlagZ); break;
    case Op::BPL: branch(!(r.p & FlagN)); break;
    case Op::BMI: branch(r.p & FlagN); break;
    case Op::BVC: branch(!(r.p & FlagV)); break;
    case Op::BVS: branch(r.p & FlagV); break;
    case Op::JMP: r.pc = ea; break;
    case Op::JSR: {
      // Pushes the address of the instruction's last byte, and RTS adds the missing 1. A JSR at
      // $1000 pushes $1002 and the return goes to $1003.
      uint16_t ret = uint16_t(r.pc - 1);
      Push(r, bus, uint8_t(ret >> 8));
      Push(r, bus, uint8_t(ret));
      r.pc = ea;
      break;
    }
    case Op::RTS: {
      // Pulled in a statement of its own because the low byte has to leave the stack before the
      // high byte.
      uint16_t lo = Pull(r, bus);
      r.pc = uint16_t((lo | (Pull(r, bus) << 8)) + 1);
      break;
    }
    case Op::RTI: {
      // P comes off first, as it was pushed last. The address that follows is used as it stands,
      // without the +1 of RTS.
      r.p = uint8_t((Pull(r, bus) & ~FlagB) | FlagU);
      uint16_t lo = Pull(r, bus);
      r.pc = uint16_t(lo | (Pull(r, bus) << 8));
      break;
    }
    case Op::BRK: {
      // BRK skips a padding byte: the return address is the opcode's address + 2.
      uint16_t ret = uint16_t(r.pc + 1);
      Push(r, bus, uint8_t(ret >> 8));
      Push(r, bus, uint8_t(ret));
      // BRK shares the vector at $FFFE with IRQ, so this pushed B bit is what lets a handler tell
      // them apart.
      Push(r, bus, uint8_t(r.p | FlagB | FlagU));
      r.p |= FlagI;
      r.pc = Read16(bus, 0xFFFE);
      break;
    }
  }
  return cycles;
}

}  // namespace c64model
