/*
 * Walks a raw 35-track image and collects names, file contents and free blocks, recording the
 * first inconsistency as text. One set of visited sectors is shared by the BAM, the directory and
 * the file chains, so a sector claimed twice is noticed, which also ends a chain that loops. The
 * BAM's bitmap is held against that set, so this comparison has to come after all chains are
 * walked.
 */
#include "support/disk_reader.h"

#include <set>
#include <utility>

namespace {

// The zones add up to 17 * 21 + 7 * 19 + 6 * 18 + 5 * 17 = 683 sectors of 256 bytes, the 174848
// that ReadBackD64 demands.
int SectorsOn(int track) {
  if (track <= 17) return 21;
  if (track <= 24) return 19;
  if (track <= 30) return 18;
  return 17;
}

std::string Unpadded(const uint8_t* at, int length) {
  std::string s;
  for (int i = 0; i < length && at[i] != 0xA0; ++i) s += char(at[i]);
  return s;
}

}  // namespace

ReadBackDisk ReadBackD64(const std::vector<uint8_t>& image) {
  ReadBackDisk disk;
  if (image.size() != 174848) {
    disk.problem = "the image has " + std::to_string(image.size()) + " bytes, not 174848";
    return disk;
  }
  std::set<std::pair<int, int>> used;
  // Sectors lie in track order: track 18 sector 0 has index 17 * 21 = 357, byte 91392. Null stands
  // for a link outside the disk.
  auto sector = [&](int track, int s) -> const uint8_t* {
    if (track < 1 || track > 35 || s < 0 || s >= SectorsOn(track)) return nullptr;
    int index = s;
    for (int t = 1; t < track; ++t) index += SectorsOn(t);
    return image.data() + index * 256;
  };
  auto take = [&](int track, int s) {
    if (!used.insert({track, s}).second && disk.problem.empty())
      disk.problem = "sector " + std::to_string(track) + "/" + std::to_string(s) + " is used twice";
  };
  const uint8_t* bam = sector(18, 0);
  take(18, 0);
  disk.name = Unpadded(bam + 0x90, 16);
  disk.id = std::string(reinterpret_cast<const char*>(bam + 0xA2), 2);
  for (int dt = bam[0], ds = bam[1]; dt != 0;) {
    const uint8_t* dir = sector(dt, ds);
    if (!dir) {
      disk.problem = "the directory links outside the disk";
      return disk;
    }
    take(dt, ds);
    if (!disk.problem.empty()) return disk;
    for (int e = 0; e < 8; ++e) {
      const uint8_t* entry = dir + e * 32;
      if (entry[2] == 0) continue;
      ReadBackFile file;
      file.type = entry[2];
      file.name = Unpadded(entry + 5, 16);
      file.blocks = entry[30] | entry[31] << 8;
      for (int t = entry[3], s = entry[4]; t != 0;) {
        const uint8_t* data = sector(t, s);
        if (!data) {
          disk.problem = file.name + ": its chain links outside the disk";
          return disk;
        }
        take(t, s);
        if (!disk.problem.empty()) return disk;
        ++file.chainSectors;
        // A link track of 0 marks the last sector: 5 in its second byte keeps bytes 2 to 5, four
        // in all. Other sectors give 254.
        const int last = data[0] == 0 ? data[1] : 255;  // the index of the sector's last byte of the file
        file.bytes.insert(file.bytes.end(), data + 2, data + last + 1);
        t = data[0];
        s = data[1];
      }
      disk.files.push_back(std::move(file));
    }
    dt = dir[0];
    ds = dir[1];
  }
  for (int t = 1; t <= 35; ++t) {
    const uint8_t* entry = bam + 4 * t;
    int free = 0;
    for (int s = 0; s < SectorsOn(t); ++s) {
      // The bitmap follows the count byte, lowest bit first: sector 10 is bit 2 of entry[2].
      const bool marksFree = entry[1 + s / 8] >> (s % 8) & 1;
      free += marksFree;
      const bool isUsed = used.count({t, s}) != 0;
      if (marksFree == isUsed && disk.problem.empty())
        disk.problem = "the BAM says sector " + std::to_string(t) + "/" + std::to_string(s) +
                       (marksFree ? " is free, and it is used" : " is used, and nothing uses it");
    }
    if (free != entry[0] && disk.problem.empty()) disk.problem = "track " + std::to_string(t) + "'s free count is wrong";
    if (t != 18) disk.blocksFree += entry[0];
  }
  return disk;
}
