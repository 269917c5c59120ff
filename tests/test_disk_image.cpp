// C64 disk images: the program files read back through the directory and their sector chains are the files
// written, byte for byte, the first entry is the first file (the one LOAD"*" loads), and the BAM agrees with
// every sector used; files that do not fit are refused with the reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "c64/disk_image.h"
#include "support/disk_reader.h"
#include "support/media_fixtures.h"
#include "support/state_fixture.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = uint8_t(random());
  return bytes;
}

int Blocks(size_t size) { return std::max(1, int((size + 253) / 254)); }

}  // namespace

TEST(DiskImage, EveryFileReadsBackByteForByteInItsOrder) {
  struct Case {
    const char* what;
    std::vector<size_t> sizes;
  };
  const Case cases[] = {
      {"one short program", {2}},
      {"sector boundaries", {254, 255, 508, 253}},
      {"nine files: a second directory sector", {9000, 2, 300, 4000, 254, 17, 6000, 1, 12000}},
      {"a program file of the whole memory", {65535}},
      {"files that fill the disk", {256 * 254, 256 * 254 - 100, 152 * 254}},
      {"no file", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<DiskFile> files;
    int blocks = 0;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      files.push_back({"file " + std::to_string(i), RandomBytes(c.sizes[i], unsigned(i + 1))});
      blocks += Blocks(c.sizes[i]);
    }
    std::string problem;
    const std::vector<uint8_t> image = BuildD64("test disk", files, problem);
    ASSERT_EQ(image.size(), size_t(D64Bytes)) << problem;
    const ReadBackDisk disk = ReadBackD64(image);
    ASSERT_EQ(disk.problem, "");
    EXPECT_EQ(disk.name, "TEST DISK");
    EXPECT_EQ(disk.blocksFree, 664 - blocks);
    ASSERT_EQ(disk.files.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(disk.files[i].name, "FILE " + std::to_string(i));
      EXPECT_EQ(disk.files[i].type, 0x82);
      EXPECT_EQ(disk.files[i].blocks, Blocks(c.sizes[i]));
      EXPECT_EQ(disk.files[i].chainSectors, disk.files[i].blocks);
      EXPECT_TRUE(disk.files[i].bytes == files[i].bytes) << "file " << i;
    }
  }
}

TEST(DiskImage, WhatDoesNotFitIsRefusedWithTheReason) {
  std::string problem;
  EXPECT_TRUE(BuildD64("x", {{"a", RandomBytes(664 * 254 + 1, 1)}}, problem).empty());
  EXPECT_EQ(problem, "the program files take 665 blocks; a disk holds 664");
  EXPECT_TRUE(BuildD64("x", std::vector<DiskFile>(145, DiskFile{"a", {1, 8}}), problem).empty());
  EXPECT_NE(problem.find("145 files"), std::string::npos) << problem;
  EXPECT_TRUE(BuildD64("x", {{"film", {1, 8}}, {"FILM", {1, 8}}}, problem).empty());
  EXPECT_EQ(problem, "two files would have the name FILM on the disk");
}

// Names as the directory holds them: upper case, and the characters LOAD's patterns and separators use
// replaced, so LOAD"NAME",8,1 finds the file as the listing shows it.
TEST(DiskImage, NamesAreThoseADriveCanLoadByName) {
  const std::pair<std::string, std::string> cases[] = {
      {"film", "FILM"},
      {"Street-2 (v1).x", "STREET-2 (V1).X"},
      {"a*b?c,d:e=f\"g@h_", "A-B-C-D-E-F-G-H-"},
      {"a name longer than sixteen", "A NAME LONGER TH"},
      {"", "PELKORA"},
      {"caf\xc3\xa9", "CAF--"},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(DiskName(text), name) << text;
}

class DiskImageFile : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    dir = fs::temp_directory_path() / ("pelkora-d64-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// The program files are read from disk and named after their files; the image replaces an old one whole, and
// a program file that cannot be read fails the save with the system's reason and writes nothing.
TEST_F(DiskImageFile, HoldsTheProgramFilesAsWritten) {
  const std::vector<uint8_t> a = RandomBytes(7000, 3), b = RandomBytes(300, 4);
  std::ofstream(dir / "show.prg", std::ios::binary).write(reinterpret_cast<const char*>(a.data()), std::streamsize(a.size()));
  std::ofstream(dir / "second.prg", std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  std::ofstream(dir / "out.d64") << "old";
  const std::string image = (dir / "out.d64").string();
  SaveReport report = WriteD64File(image, {(dir / "show.prg").string(), (dir / "second.prg").string()});
  ASSERT_FALSE(report.Failed()) << SaveReportText(report);
  ASSERT_EQ(report.saved.size(), 1u);
  EXPECT_EQ(report.saved[0].bytes, uint64_t(D64Bytes));
  const ReadBackDisk disk = ReadBackD64(ReadBytes(image));
  ASSERT_EQ(disk.problem, "");
  EXPECT_EQ(disk.name, "OUT");
  ASSERT_EQ(disk.files.size(), 2u);
  EXPECT_EQ(disk.files[0].name, "SHOW");
  EXPECT_TRUE(disk.files[0].bytes == a);
  EXPECT_EQ(disk.files[1].name, "SECOND");
  EXPECT_TRUE(disk.files[1].bytes == b);

  const std::vector<uint8_t> before = ReadBytes(image);
  report = WriteD64File(image, {(dir / "missing.prg").string()});
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].path, image);
  EXPECT_NE(report.failed[0].reason.find("missing.prg: No such file or directory"), std::string::npos)
      << report.failed[0].reason;
  EXPECT_EQ(ReadBytes(image), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3) << "no fresh file left behind";
}
