// Reads a .d64 disk image back as a 1541 drive would: the BAM at track 18 sector 0, the directory chain from
// the sector the BAM names, and every file through its chain of sectors. Written from the disk layout alone,
// apart from the code that writes images, so that a test can hold one against the other.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ReadBackFile {
  std::string name;  // the directory name without its padding
  int type = 0;      // the directory's file type byte ($82: a closed program file)
  int blocks = 0;    // as the directory says
  int chainSectors = 0;
  std::vector<uint8_t> bytes;
};

struct ReadBackDisk {
  std::string name, id;
  std::vector<ReadBackFile> files;  // in directory order: the first is the one LOAD"*" loads
  int blocksFree = 0;               // the BAM's count, track 18 left out as the drive's listing does
  std::string problem;              // a broken chain, a sector used twice, a BAM that disagrees; empty when sound
};

ReadBackDisk ReadBackD64(const std::vector<uint8_t>& image);
