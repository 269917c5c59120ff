// Tests of the C64 model the player tests run on: instruction semantics and timing, interrupts, the memory
// map and the display modes. Programs are hand-assembled byte sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "c64model/c64.h"
#include "support/state_fixture.h"

using c64model::C64;
using namespace c64model;

namespace {

// A machine with all RAM visible except I/O ($01 = $35), interrupts off, the program at `origin`.
void Prepare(C64& m, uint16_t origin, std::vector<uint8_t> code) {
  m.Poke(0x01, 0x35);
  for (size_t i = 0; i < code.size(); ++i) m.Ram(uint16_t(origin + i)) = code[i];
  m.Start(origin);
  m.Cpu().p = FlagU | FlagI;
}

std::string Flags(uint8_t p) {
  std::string s = "NV-BDIZC";
  for (int i = 0; i < 8; ++i)
    if (!(p & (0x80 >> i))) s[i] = '.';
  return s;
}

}  // namespace

// One two-cycle instruction with an immediate operand: accumulator and flags after it.
TEST(C64ModelCpu, ArithmeticCompareAndShiftFlags) {
  struct Case {
    const char* what;
    uint8_t opcode, operand, a, p, aOut, pOut;
  };
  const uint8_t U = FlagU, I = FlagI;
  const Case cases[] = {
      {"ADC overflow to negative", 0x69, 0x50, 0x50, U | I, 0xA0, U | I | FlagN | FlagV},
      {"ADC carry out, zero", 0x69, 0x01, 0xFF, U | I, 0x00, U | I | FlagZ | FlagC},
      {"ADC negative overflow", 0x69, 0xFF, 0x80, U | I, 0x7F, U | I | FlagC | FlagV},
      {"ADC carry in", 0x69, 0x01, 0x01, U | I | FlagC, 0x03, U | I},
      {"ADC decimal 58+46+1", 0x69, 0x46, 0x58, U | I | FlagD | FlagC, 0x05, U | I | FlagD | FlagC | FlagN | FlagV},
      {"ADC decimal 09+01", 0x69, 0x01, 0x09, U | I | FlagD, 0x10, U | I | FlagD},
      // NMOS: Z from the binary sum ($9A), N from the intermediate result.
      {"ADC decimal 99+01", 0x69, 0x01, 0x99, U | I | FlagD, 0x00, U | I | FlagD | FlagC | FlagN},
      {"ADC decimal 79+10 sets V", 0x69, 0x10, 0x79, U | I | FlagD, 0x89, U | I | FlagD | FlagN | FlagV},
      {"SBC borrow", 0xE9, 0xF0, 0x50, U | I | FlagC, 0x60, U | I},
      {"SBC overflow", 0xE9, 0xB0, 0x50, U | I | FlagC, 0xA0, U | I | FlagN | FlagV},
      {"SBC equal", 0xE9, 0x50, 0x50, U | I | FlagC, 0x00, U | I | FlagZ | FlagC},
      {"SBC borrow in", 0xE9, 0x01, 0x05, U | I, 0x03, U | I | FlagC},
      {"SBC decimal 46-12", 0xE9, 0x12, 0x46, U | I | FlagD | FlagC, 0x34, U | I | FlagD | FlagC},
      {"SBC decimal 40-13", 0xE9, 0x13, 0x40, U | I | FlagD | FlagC, 0x27, U | I | FlagD | FlagC},
      {"SBC decimal 00-01", 0xE9, 0x01, 0x00, U | I | FlagD | FlagC, 0x99, U | I | FlagD | FlagN},
      {"CMP equal", 0xC9, 0x10, 0x10, U | I, 0x10, U | I | FlagZ | FlagC},
      {"CMP less", 0xC9, 0x20, 0x10, U | I | FlagC, 0x10, U | I | FlagN},
      {"CMP greater unsigned", 0xC9, 0x01, 0xFF, U | I, 0xFF, U | I | FlagN | FlagC},
      {"AND zero", 0x29, 0x0F, 0xF0, U | I, 0x00, U | I | FlagZ},
      {"EOR negative", 0x49, 0xFF, 0x0F, U | I, 0xF0, U | I | FlagN},
      {"ASL carry out", 0x0A, 0x00, 0x80, U | I, 0x00, U | I | FlagZ | FlagC},
      {"LSR carry out", 0x4A, 0x00, 0x01, U | I | FlagN, 0x00, U | I | FlagZ | FlagC},
      {"ROL carry in and out", 0x2A, 0x00, 0x81, U | I | FlagC, 0x03, U | I | FlagC},
      {"ROR carry in", 0x6A, 0x00, 0x02, U | I | FlagC, 0x81, U | I | FlagN},
  };
  for (const Case& c : cases) {
    C64 m;
    Prepare(m, 0x1000, {c.opcode, c.operand});
    m.Cpu().a = c.a;
    m.Cpu().p = c.p;
    EXPECT_EQ(m.Step(), 2) << c.what;
    EXPECT_EQ(m.Cpu().a, c.aOut) << c.what;
    EXPECT_EQ(Flags(m.Cpu().p), Flags(c.pOut)) << c.what;
  }
}

// Cycles and resulting PC of addressing modes and branches, with page crossings.
TEST(C64ModelCpu, CyclesOfAddressingModesAndBranches) {
  struct Case {
    const char* what;
    uint16_t origin;
    std::vector<uint8_t> code;
    uint8_t x, y, p;
    int cycles;
    uint16_t pcOut;
  };
  const uint8_t P = FlagU | FlagI;
  const Case cases[] = {
      {"BNE not taken", 0x1000, {0xD0, 0x10}, 0, 0, P | FlagZ, 2, 0x1002},
      {"BNE taken", 0x1000, {0xD0, 0x10}, 0, 0, P, 3, 0x1012},
      {"BNE taken backwards", 0x1010, {0xD0, 0xFE}, 0, 0, P, 3, 0x1010},
      {"BEQ taken across a page", 0x10F0, {0xF0, 0x20}, 0, 0, P | FlagZ, 4, 0x1112},
      {"BCC taken back across a page", 0x1100, {0x90, 0xF0}, 0, 0, P, 4, 0x10F2},
      {"LDA abs,X same page", 0x1000, {0xBD, 0x00, 0x20}, 0x10, 0, P, 4, 0x1003},
      {"LDA abs,X across a page", 0x1000, {0xBD, 0xFF, 0x20}, 0x01, 0, P, 5, 0x1003},
      {"LDA abs,Y across a page", 0x1000, {0xB9, 0x80, 0x20}, 0, 0x80, P, 5, 0x1003},
      {"STA abs,X always 5", 0x1000, {0x9D, 0x00, 0x20}, 0x00, 0, P, 5, 0x1003},
      {"INC abs,X always 7", 0x1000, {0xFE, 0xFF, 0x20}, 0x01, 0, P, 7, 0x1003},
      {"LDA (zp),Y across a page", 0x1000, {0xB1, 0x40}, 0, 0xFF, P, 6, 0x1002},
      {"STA (zp),Y always 6", 0x1000, {0x91, 0x40}, 0, 0x00, P, 6, 0x1002},
      {"LDA (zp,X)", 0x1000, {0xA1, 0x3E}, 0x02, 0, P, 6, 0x1002},
      {"JSR", 0x1000, {0x20, 0x34, 0x12}, 0, 0, P, 6, 0x1234},
      {"JMP abs", 0x1000, {0x4C, 0x34, 0x12}, 0, 0, P, 3, 0x1234},
      {"PLA", 0x1000, {0x68}, 0, 0, P, 4, 0x1001},
  };
  for (const Case& c : cases) {
    C64 m;
    Prepare(m, c.origin, c.code);
    m.Ram(0x40) = 0x10;  // pointer $2010 at $40
    m.Ram(0x41) = 0x20;
    m.Cpu().x = c.x;
    m.Cpu().y = c.y;
    m.Cpu().p = c.p;
    EXPECT_EQ(m.Step(), c.cycles) << c.what;
    EXPECT_EQ(m.Cpu().pc, c.pcOut) << c.what;
  }
}

TEST(C64ModelCpu, JumpIndirectWrapsInsideThePage) {
  C64 m;
  Prepare(m, 0x3000, {0x6C, 0xFF, 0x10});
  m.Ram(0x10FF) = 0x34;
  m.Ram(0x1000) = 0x12;  // taken
  m.Ram(0x1100) = 0x56;  // not taken
  EXPECT_EQ(m.Step(), 5);
  EXPECT_EQ(m.Cpu().pc, 0x1234);
}

TEST(C64ModelCpu, StackOperationsAndBreakFlag) {
  C64 m;
  // PHP; PLA; LDA #$FF; PHA; PLP; TSX
  Prepare(m, 0x1000, {0x08, 0x68, 0xA9, 0xFF, 0x48, 0x28, 0xBA});
  m.Cpu().s = 0xF0;
  m.Cpu().p = FlagU | FlagC;
  EXPECT_EQ(m.Step(), 3);
  EXPECT_EQ(m.Ram(0x01F0), FlagU | FlagB | FlagC);  // PHP pushes B set
  m.Step();
  EXPECT_EQ(m.Cpu().a, FlagU | FlagB | FlagC);
  m.Step();
  m.Step();
  EXPECT_EQ(m.Step(), 4);
  EXPECT_EQ(m.Cpu().p, 0xFF & ~FlagB);  // B is not a register bit
  m.Step();
  EXPECT_EQ(m.Cpu().x, 0xF0);
}

TEST(C64ModelCpu, BrkAndRtiRoundTrip) {
  C64 m;
  m.SetStopOnBrk(false);
  Prepare(m, 0x2000, {0x00, 0xEA, 0xE8});  // BRK, padding, INX
  m.Ram(0xFFFE) = 0x00;
  m.Ram(0xFFFF) = 0x30;
  m.Ram(0x3000) = 0x40;  // RTI
  m.Cpu().s = 0xFF;
  m.Cpu().p = FlagU | FlagD;
  EXPECT_EQ(m.Step(), 7);
  EXPECT_EQ(m.Cpu().pc, 0x3000);
  EXPECT_EQ(m.Ram(0x01FF), 0x20);
  EXPECT_EQ(m.Ram(0x01FE), 0x02);  // return address skips the padding byte
  EXPECT_EQ(m.Ram(0x01FD), FlagU | FlagB | FlagD);
  EXPECT_TRUE(m.Cpu().p & FlagI);
  EXPECT_EQ(m.Step(), 6);
  EXPECT_EQ(m.Cpu().pc, 0x2002);
  EXPECT_EQ(m.Cpu().p, FlagU | FlagD);
  EXPECT_EQ(m.Cpu().s, 0xFF);
}

TEST(C64ModelCpu, BrkUndocumentedOpcodeAndKernalStopTheRun) {
  struct Case {
    std::vector<uint8_t> code;
    uint8_t port;
    const char* reason;
  };
  const Case cases[] = {
      {{0xEA, 0x00}, 0x35, "BRK at $1001"},
      {{0xEA, 0x02}, 0x35, "undocumented opcode $02 at $1001"},
      {{0x20, 0xD2, 0xFF}, 0x37, "jumped into the KERNAL ROM at $FFD2, which the model does not contain"},
  };
  for (const Case& c : cases) {
    C64 m;
    Prepare(m, 0x1000, c.code);
    m.Poke(0x01, c.port);
    EXPECT_FALSE(m.RunFrames(1));
    EXPECT_TRUE(m.Stopped());
    EXPECT_EQ(m.StopReason(), c.reason);
    EXPECT_EQ(m.RecentPcs().front(), 0x1000);
  }
}

namespace {

// Installs a raster interrupt at line 252 through $FFFE with the KERNAL out and loops. The handler counts in
// $02 and acknowledges with INC $D019 (a read-modify-write, whose first write of the old value clears it).
const std::vector<uint8_t> kRasterProgram = {
    0x78,              // $0810 SEI
    0xA9, 0x35,        // LDA #$35
    0x85, 0x01,        // STA $01
    0xA9, 0x7F,        // LDA #$7F
    0x8D, 0x0D, 0xDC,  // STA $DC0D
    0xAD, 0x0D, 0xDC,  // LDA $DC0D
    0xA9, 0x40,        // LDA #<handler
    0x8D, 0xFE, 0xFF,  // STA $FFFE
    0xA9, 0x08,        // LDA #>handler
    0x8D, 0xFF, 0xFF,  // STA $FFFF
    0xA9, 0xFC,        // LDA #252
    0x8D, 0x12, 0xD0,  // STA $D012
    0xA9, 0x1B,        // LDA #$1B
    0x8D, 0x11, 0xD0,  // STA $D011
    0xA9, 0x01,        // LDA #1
    0x8D, 0x1A, 0xD0,  // STA $D01A
    0x8D, 0x19, 0xD0,  // STA $D019
    0x58,              // CLI
    0x4C, 0x3A, 0x08,  // $083A JMP $083A
};
const std::vector<uint8_t> kHandler = {
    0xE6, 0x02,        // $0840 INC $02
    0xEE, 0x19, 0xD0,  // INC $D019
    0x40,              // RTI
};

std::vector<uint8_t> RasterPrg(std::vector<uint8_t> handler) {
  std::vector<uint8_t> prg(2 + 0x30 + handler.size(), 0xEA);
  prg[0] = 0x10;
  prg[1] = 0x08;
  std::copy(kRasterProgram.begin(), kRasterProgram.end(), prg.begin() + 2);
  std::copy(handler.begin(), handler.end(), prg.begin() + 2 + 0x30);
  return prg;
}

}  // namespace

TEST(C64ModelInterrupts, RasterInterruptFiresAtTheCompareLineOncePerFrame) {
  C64 m;
  ASSERT_TRUE(m.LoadPrg(RasterPrg(kHandler)));
  m.Start(0x0810);
  std::vector<int> lines;
  m.OnIrq([&](C64& c) { lines.push_back(c.RasterLine()); });
  ASSERT_TRUE(m.RunFrames(10)) << m.StopReason();
  ASSERT_EQ(lines.size(), 10u);
  for (int line : lines) EXPECT_EQ(line, 252);
  EXPECT_EQ(m.Ram(0x02), 10);
  EXPECT_EQ(m.Frames(), 10u);
  EXPECT_GE(m.Cycles(), 10u * C64::kCyclesPerFrame);
  EXPECT_LT(m.Cycles(), 10u * C64::kCyclesPerFrame + 16);

  ASSERT_TRUE(m.RunUntilIrq());
  EXPECT_EQ(m.Cpu().pc, 0x0840);
  EXPECT_EQ(m.RasterLine(), 252);
  ASSERT_TRUE(m.RunUntilIrqReturn());
  EXPECT_EQ(m.Cpu().pc, 0x083A);
}

TEST(C64ModelInterrupts, UnacknowledgedRasterInterruptReentersAtOnce) {
  C64 m;
  ASSERT_TRUE(m.LoadPrg(RasterPrg({0xE6, 0x02, 0x40})));  // INC $02; RTI
  m.Start(0x0810);
  ASSERT_TRUE(m.RunFrames(2));
  EXPECT_GT(m.IrqCount(), 100u);
}

TEST(C64ModelInterrupts, KernalTimerInterruptGoesThroughTheRamVector) {
  // With the KERNAL in, the CIA 1 timer interrupt left running by start-up enters through ($0314); the
  // handler chains to the KERNAL's exit, which acknowledges the CIA and restores the registers.
  C64 m;
  const std::vector<uint8_t> prg = {
      0x10, 0x08,
      0x78, 0xA9, 0x21, 0x8D, 0x14, 0x03, 0xA9, 0x08, 0x8D, 0x15, 0x03,  // SEI; ($0314) = $0821
      0xA2, 0x55, 0x58, 0x4C, 0x1E, 0x08,                                // LDX #$55; CLI; $081E JMP $081E
      0xE6, 0x02, 0xA2, 0x00, 0x4C, 0x31, 0xEA,                          // $0821 INC $02; LDX #0; JMP $EA31
  };
  ASSERT_TRUE(m.LoadPrg(prg));
  m.Ram(0x02) = 0;
  m.Start(0x0810);
  ASSERT_TRUE(m.RunCycles(5 * 0x4026 + 100)) << m.StopReason();
  EXPECT_EQ(m.Ram(0x02), 5);
  EXPECT_EQ(m.Cpu().x, 0x55);  // restored by the KERNAL's exit
  EXPECT_EQ(m.Cpu().pc, 0x081E);
}

TEST(C64ModelInterrupts, CiaInterruptPendingBeforeDisablingFiresUnlessAcknowledged) {
  // The start-up timer interrupt becomes pending while the I flag is set; disabling the source afterwards does
  // not withdraw it, only reading $DC0D does.
  struct Case {
    bool acknowledge;
    uint8_t handled;
  };
  for (Case c : {Case{false, 1}, Case{true, 0}}) {
    C64 m;
    std::vector<uint8_t> code = {0xA9, 0x7F, 0x8D, 0x0D, 0xDC};  // LDA #$7F : STA $DC0D
    if (c.acknowledge) code.insert(code.end(), {0xAD, 0x0D, 0xDC});  // LDA $DC0D
    code.insert(code.end(), {0x58, 0x4C, 0x00, 0x00});               // CLI : JMP *
    uint16_t loop = uint16_t(0x1000 + code.size() - 3);
    code[code.size() - 2] = uint8_t(loop);
    code[code.size() - 1] = uint8_t(loop >> 8);
    Prepare(m, 0x3000, {0x4C, 0x00, 0x30});  // JMP * with I set, until the timer's flag is pending
    m.Poke(0x01, 0x37);
    ASSERT_TRUE(m.RunCycles(0x4100));
    ASSERT_TRUE(m.Cia1().irq);
    for (size_t i = 0; i < code.size(); ++i) m.Ram(uint16_t(0x1000 + i)) = code[i];
    const uint8_t handler[] = {0xE6, 0x02, 0x4C, 0x31, 0xEA};  // INC $02 : JMP $EA31
    for (int i = 0; i < 5; ++i) m.Ram(uint16_t(0x2000 + i)) = handler[i];
    m.Ram(0x0314) = 0x00;
    m.Ram(0x0315) = 0x20;
    m.Ram(0x02) = 0;
    m.Cpu().pc = 0x1000;
    ASSERT_TRUE(m.RunFrames(3)) << m.StopReason();
    EXPECT_EQ(m.Ram(0x02), c.handled) << c.acknowledge;
  }
}

TEST(C64ModelInterrupts, BadLinesTakeFortyCyclesFromTheCpu) {
  for (uint8_t d011 : {0x1B, 0x0B}) {
    C64 m;
    Prepare(m, 0x1000, {0x4C, 0x00, 0x10});  // JMP $1000, 3 cycles
    m.Poke(0xD011, d011);
    m.RunFrames(1);
    uint64_t frame = m.Frames(), cpuCycles = 0;
    while (m.Frames() == frame) cpuCycles += uint64_t(m.Step());
    int expected = C64::kCyclesPerFrame - (d011 & 0x10 ? 25 * 40 : 0);
    EXPECT_NEAR(double(cpuCycles), expected, 3) << int(d011);
  }
}

TEST(C64ModelMemory, ProcessorPortSwitchesIoKernalAndCharacterRom) {
  C64 m;
  m.Ram(0xD020) = 0x11;
  m.Ram(0xE000) = 0x22;
  m.Ram(0xA000) = 0x33;
  struct Case {
    uint8_t port;
    bool io, kernal;
    uint8_t d020, e000;
  };
  const Case cases[] = {
      {0x37, true, true, 0xF3, 0x02},    // $D020 reads border 3 with the unused bits set; KERNAL code
      {0x35, true, false, 0xF3, 0x22},
      {0x34, false, false, 0x11, 0x22},
      {0x33, false, true, 0x00, 0x02},   // character ROM (no contents given: zeros)
      {0x30, false, false, 0x11, 0x22},
  };
  for (const Case& c : cases) {
    m.Poke(0x01, 0x37);
    m.Poke(0xD020, 3);
    m.Poke(0x01, c.port);
    EXPECT_EQ(m.IoVisible(), c.io) << int(c.port);
    EXPECT_EQ(m.KernalVisible(), c.kernal) << int(c.port);
    EXPECT_EQ(m.Peek(0xD020), c.d020) << int(c.port);
    EXPECT_EQ(m.Peek(0xE000), c.e000) << int(c.port);
    EXPECT_EQ(m.Peek(0xA000), 0x33) << int(c.port);  // BASIC reads as RAM
    EXPECT_EQ(m.Peek(0x01), c.port);
  }
  // Writes land in RAM below the ROMs, in the I/O chips when I/O is in.
  m.Poke(0x01, 0x37);
  m.Poke(0xE000, 0x44);
  m.Poke(0xD021, 0x05);
  EXPECT_EQ(m.Ram(0xE000), 0x44);
  EXPECT_EQ(m.VicReg(0x21), 0x05);
  m.Poke(0x01, 0x34);
  m.Poke(0xD021, 0x09);
  EXPECT_EQ(m.Ram(0xD021), 0x09);
  EXPECT_EQ(m.VicReg(0x21), 0x05);
}

TEST(C64ModelMemory, VicBankAndBasesFollowDd00AndD018) {
  C64 m;
  EXPECT_EQ(m.VicBank(), 0x0000);
  EXPECT_EQ(m.ScreenBase(), 0x0400);
  EXPECT_TRUE(m.CharRomSeenByVic());  // the start-up charset at $1000
  m.Poke(0xDD00, 0x00);
  m.Poke(0xD018, 0x84);
  EXPECT_EQ(m.VicBank(), 0xC000);
  EXPECT_EQ(m.ScreenBase(), 0xE000);
  EXPECT_EQ(m.CharBase(), 0xD000);
  EXPECT_FALSE(m.CharRomSeenByVic());
  m.Poke(0xDD00, 0x01);
  m.Poke(0xD018, 0x38);
  EXPECT_EQ(m.VicBank(), 0x8000);
  EXPECT_EQ(m.ScreenBase(), 0x8C00);
  EXPECT_EQ(m.BitmapBase(), 0xA000);
  m.Poke(0xDD02, 0x00);  // port pins as inputs are pulled high: bank 0
  EXPECT_EQ(m.VicBank(), 0x0000);
}

namespace {

// Bank 3, screen $E000, charset/bitmap at $C000/$E000 depending on the mode; everything zero but cell 0/1.
void PrepareDisplay(C64& m, uint8_t d011, uint8_t d016, uint8_t d018) {
  for (int a = 0xC000; a < 0x10000; ++a) m.Ram(uint16_t(a)) = 0;
  for (int i = 0; i < 1024; ++i) m.Poke(uint16_t(0xD800 + i), 0);
  m.Poke(0xDD00, 0x00);
  m.Poke(0xD011, d011);
  m.Poke(0xD016, d016);
  m.Poke(0xD018, d018);
  m.Poke(0xD020, 14);
  m.Poke(0xD021, 6);
  m.Poke(0xD022, 2);
  m.Poke(0xD023, 4);
  m.Poke(0xD024, 5);
}

std::vector<int> Row(const Picture& p, int y, int x0, int n) {
  return std::vector<int>(p.begin() + y * 320 + x0, p.begin() + y * 320 + x0 + n);
}

}  // namespace

TEST(C64ModelDisplay, TextModes) {
  C64 m;
  PrepareDisplay(m, 0x1B, 0xC8, 0x80);  // screen $E000, charset $C000
  m.Ram(0xE000) = 1;
  m.Ram(0xE001) = 1;
  m.Ram(0xC008) = 0x1B;  // char 1, row 0: pairs 00 01 10 11
  m.Poke(0xD800, 8 | 5);
  m.Poke(0xD801, 3);
  EXPECT_EQ(Row(m.Render(), 0, 0, 10), (std::vector<int>{6, 6, 6, 13, 13, 6, 13, 13, 6, 6}));
  m.Poke(0xD016, 0xC9);  // scroll one pixel right
  EXPECT_EQ(Row(m.Render(), 0, 0, 10), (std::vector<int>{6, 6, 6, 6, 13, 13, 6, 13, 13, 6}));
  m.Poke(0xD016, 0xD8);  // multicolour: cell 0 in pairs, cell 1 (colour < 8) hires in colour 3
  EXPECT_EQ(Row(m.Render(), 0, 0, 16), (std::vector<int>{6, 6, 2, 2, 4, 4, 5, 5, 6, 6, 6, 3, 3, 6, 3, 3}));
  m.Poke(0xD011, 0x5B);  // extended colour: code $41 is char 1 on background 1
  m.Poke(0xD016, 0xC8);
  m.Ram(0xE000) = 0x41;
  EXPECT_EQ(Row(m.Render(), 0, 0, 8), (std::vector<int>{2, 2, 2, 13, 13, 2, 13, 13}));
  EXPECT_EQ(m.Render()[320 * 8], 6);  // other cells: code 0 on background 0
}

TEST(C64ModelDisplay, BitmapModes) {
  C64 m;
  PrepareDisplay(m, 0x3B, 0xC8, 0x88);  // screen $E000, bitmap $E000 (cells behind the screen codes)
  m.Poke(0xD018, 0x80);                 // bitmap at $C000 instead
  m.Ram(0xE000) = 0x21;                 // 1 bits colour 2, 0 bits colour 1
  m.Ram(0xC000) = 0xF0;
  m.Ram(0xE001) = 0x73;
  m.Ram(0xC008 + 1) = 0x81;             // cell 1, row 1
  m.Poke(0xD800, 9);
  Picture p = m.Render();
  EXPECT_EQ(Row(p, 0, 0, 8), (std::vector<int>{2, 2, 2, 2, 1, 1, 1, 1}));
  EXPECT_EQ(Row(p, 1, 8, 8), (std::vector<int>{7, 3, 3, 3, 3, 3, 3, 7}));
  m.Poke(0xD016, 0xD8);
  m.Ram(0xC000) = 0x1B;
  EXPECT_EQ(Row(m.Render(), 0, 0, 8), (std::vector<int>{6, 6, 2, 2, 1, 1, 9, 9}));
}

TEST(C64ModelDisplay, BlankInvalidAndNarrowBorders) {
  C64 m;
  PrepareDisplay(m, 0x0B, 0xC8, 0x80);
  for (int v : m.Render()) ASSERT_EQ(v, 14);  // blanked: border colour
  for (uint8_t d011 : {0x7B, 0x5B}) {
    m.Poke(0xD011, d011);
    m.Poke(0xD016, d011 == 0x5B ? 0xD8 : 0xC8);  // ECM + bitmap, ECM + multicolour
    for (int v : m.Render()) ASSERT_EQ(v, 0) << int(d011);
  }
  m.Poke(0xD011, 0x13);  // 24 rows
  m.Poke(0xD016, 0xC0);  // 38 columns
  Picture p = m.Render();
  EXPECT_EQ(p[3 * 320 + 100], 14);
  EXPECT_EQ(p[4 * 320 + 100], 6);
  EXPECT_EQ(p[196 * 320 + 100], 14);
  EXPECT_EQ(Row(p, 100, 5, 3), (std::vector<int>{14, 14, 6}));
  EXPECT_EQ(Row(p, 100, 310, 2), (std::vector<int>{6, 14}));
}

TEST(C64ModelDisplay, CaptureDrawsEachLineAsTheBeamPassesIt) {
  // The main loop switches the background to 2 once the raster reaches line 151 and back to 6 at line 0,
  // so the drawn frame is split half way down while Render() at any moment shows one colour.
  C64 m;
  std::vector<uint8_t> prg = {
      0x10, 0x08,
      0x78,                    // SEI
      0xA9, 0x97, 0xCD, 0x12, 0xD0, 0xD0, 0xFB,  // $0811 LDA #151 : CMP $D012 : BNE $0811
      0xA9, 0x02, 0x8D, 0x21, 0xD0,              // LDA #2 : STA $D021
      0xAD, 0x12, 0xD0, 0xD0, 0xFB,              // $081B LDA $D012 : BNE $081B
      0xA9, 0x06, 0x8D, 0x21, 0xD0,              // LDA #6 : STA $D021
      0x4C, 0x11, 0x08,                          // JMP $0811
  };
  ASSERT_TRUE(m.LoadPrg(prg));
  m.Start(0x0810);
  m.CaptureDisplay(true);
  ASSERT_TRUE(m.RunFrames(3)) << m.StopReason();
  const Picture& shown = m.DisplayedFrame();
  EXPECT_EQ(shown[99 * 320 + 5], 6);
  EXPECT_EQ(shown[101 * 320 + 5], 2);
  EXPECT_GE(m.CapturedFrames(), 2u);
}

TEST_F(StateTest, C64ModelPictureToRgbUsesThePalette) {
  Picture p{};
  p[0] = 1;
  p[1] = 2;
  std::vector<uint32_t> rgb = C64::ToRgb(p);
  EXPECT_EQ(rgb[0], C64Colour(1));
  EXPECT_EQ(rgb[1], C64Colour(2));
  EXPECT_EQ(rgb[2], C64Colour(0));
}

TEST(C64ModelLoad, PrgHeaderGivesTheLoadAddress) {
  C64 m;
  EXPECT_FALSE(m.LoadPrg(std::vector<uint8_t>{0x01, 0x08}));
  EXPECT_FALSE(m.LoadPrg(std::vector<uint8_t>{0xFF, 0xFF, 1, 2}));
  EXPECT_TRUE(m.LoadPrg(std::vector<uint8_t>{0x01, 0x08, 0xAB, 0xCD}));
  EXPECT_EQ(m.Ram(0x0801), 0xAB);
  EXPECT_EQ(m.Ram(0x0802), 0xCD);
  EXPECT_EQ(m.Ram(0x2D) | (m.Ram(0x2E) << 8), 0x0803);
}
