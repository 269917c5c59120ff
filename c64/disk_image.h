// C64 disk images: a 1541 floppy as a .d64 file (35 tracks, 683 sectors of 256 bytes, 174,848 bytes), holding
// program files as the drive would lay them out, so an emulator (or a drive emulator fed the image) loads the
// first one with LOAD"*",8,1 and starts it with RUN.
//
// Layout: track 18 sector 0 holds the BAM (a free-sector bitmap per track, the disk name and ID), the directory
// runs from 18/1 on (eight 32-byte entries a sector, sectors chained), and every file is a chain of sectors
// whose first two bytes link to the next one (track 0 in the last, with the index of its last byte). Files take
// the tracks nearest the directory first (17 down to 1, then 19 up to 35), every tenth sector in a track, as the
// drive writes them.
//
//   std::string problem;
//   std::vector<uint8_t> image = BuildD64("FILM", {{"FILM", prgBytes}}, problem);   // empty: see problem
//   SaveReport report = WriteD64File("out/film.d64", {"out/film.prg"});
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "c64/raw_export.h"

constexpr int D64Tracks = 35;
constexpr int D64Sectors = 683;
constexpr int D64Bytes = D64Sectors * 256;
constexpr int D64DirectoryTrack = 18;
// Sectors free for files: every sector but those of the directory track.
constexpr int D64FreeBlocks = D64Sectors - 19;

struct DiskFile {
  std::string name;            // as the user wrote it; DiskName turns it into the directory's name
  std::vector<uint8_t> bytes;  // the whole program file, its load address first
};

// Sectors on a track (1..35): 21, 19, 18 or 17.
int D64SectorsOnTrack(int track);
// The byte offset of a sector in the image.
int D64SectorOffset(int track, int sector);
// A name as the directory holds it (at most 16 characters, PETSCII): letters in upper case, digits, spaces and
// the marks "+-.!#$%&'()" as they are; every other character (the pattern and separator characters * ? , : = "
// @ among them) becomes '-'. An empty name becomes "PELKORA".
std::string DiskName(const std::string& text);
// The image with the files in the directory in the order given (the first is the one LOAD"*" loads). Empty,
// with the reason in `problem`, when they do not fit (664 blocks of 254 bytes, 144 directory entries) or two
// files have one directory name.
std::vector<uint8_t> BuildD64(const std::string& diskName, const std::vector<DiskFile>& files, std::string& problem);
// Reads the program files (each named on the disk by its file name without ".prg"), builds the image named
// after the image file and writes it to `path` as every export does (replacing a file only once the new one is
// complete). A program file that cannot be read, or files that do not fit, fail the save with the reason.
SaveReport WriteD64File(const std::string& path, const std::vector<std::string>& programFiles);
