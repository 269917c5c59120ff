/*
 * Lays program files out as sectors of a 1541 disk image in memory, then hands the finished bytes
 * on to be written. WriteD64File reads the programs and passes them to BuildD64, which makes its
 * checks before it allocates the image, so the layout steps need no failure path. One
 * SectorAllocator is shared by those steps: the directory marks its sectors there, the file chains
 * draw theirs from it, and the BAM is filled in last from whatever is still unused.
 */
#include "c64/disk_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr uint8_t Padding = 0xA0;      // fills names in the BAM and the directory
constexpr uint8_t ClosedPrg = 0x82;    // directory file type: a closed program file
constexpr int DataBytes = 254;         // bytes of a file in each of its sectors
constexpr int FileInterleave = 10;     // the drive's step between the sectors of a file in a track
constexpr int DirectoryEntries = 144;  // 18 sectors of 8
// The directory sectors in the order the drive chains them (every third sector of track 18).
constexpr int DirectorySectors[18] = {1, 4, 7, 10, 13, 16, 2, 5, 8, 11, 14, 17, 3, 6, 9, 12, 15, 18};

// Hands out free sectors in the drive's order: tracks 17 down to 1, then 19 up to 35; in a track every tenth.
class SectorAllocator {
 public:
  // The position carries over between calls, so a new file goes on ten sectors after the previous
  // one's last. With 21 sectors the order is 0, 10, 20, 9, 19, 8. With 18 sectors it comes back to
  // a used one (8 + 10 gives 0), and the inner loop steps on to 1. A full track moves on to the
  // next, starting at sector 0.
  bool Take(int& track, int& sector) {
    for (; trackIndex_ < D64Tracks - 1; ++trackIndex_, last_ = -1) {
      const int t = TrackAt(trackIndex_), n = D64SectorsOnTrack(t);
      const int start = last_ < 0 ? 0 : (last_ + FileInterleave) % n;
      for (int k = 0; k < n; ++k) {
        const int s = (start + k) % n;
        if (used_[t][s]) continue;
        used_[t][s] = true;
        last_ = s;
        track = t;
        sector = s;
        return true;
      }
    }
    return false;
  }
  bool Used(int track, int sector) const { return used_[track][sector]; }
  void Mark(int track, int sector) { used_[track][sector] = true; }

 private:
  // Index 0 to 16 gives tracks 17 to 1 and 17 to 33 gives 19 to 35, so the directory track is
  // never handed out.
  static int TrackAt(int index) { return index < 17 ? 17 - index : index + 2; }
  bool used_[D64Tracks + 1][21] = {};
  int trackIndex_ = 0, last_ = -1;
};

void PutName(uint8_t* at, const std::string& name) {
  std::fill(at, at + 16, Padding);
  std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 16), at);
}

}  // namespace

int D64SectorsOnTrack(int track) { return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17; }

// Track 18 sector 0 comes after 17 tracks of 21 sectors: 357 * 256 = 91392. The arguments are not
// range-checked.
int D64SectorOffset(int track, int sector) {
  int index = sector;
  for (int t = 1; t < track; ++t) index += D64SectorsOnTrack(t);
  return index * 256;
}

std::string DiskName(const std::string& text) {
  std::string name;
  for (unsigned char c : text) {
    // Each input byte gives one output byte, so a two-byte UTF-8 letter becomes two dashes and
    // uses two of the 16 places.
    if (name.size() == 16) break;
    if (c >= 'a' && c <= 'z')
      name += char(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr(" +-.!#$%&'()", c))
      name += char(c);
    else
      name += '-';
  }
  return name.empty() ? "PELKORA" : name;
}

std::vector<uint8_t> BuildD64(const std::string& diskName, const std::vector<DiskFile>& files, std::string& problem) {
  problem.clear();
  int blocks = 0;
  // Rounds up: 254 bytes take one block and 255 take two. An empty file still takes one, because
  // its directory entry needs a first sector to point to.
  for (const DiskFile& file : files) blocks += std::max(1, int((file.bytes.size() + DataBytes - 1) / DataBytes));
  if (blocks > D64FreeBlocks) {
    problem = "the program files take " + std::to_string(blocks) + " blocks; a disk holds " +
              std::to_string(D64FreeBlocks);
    return {};
  }
  if (int(files.size()) > DirectoryEntries) {
    problem = std::to_string(files.size()) + " files; a disk's directory holds " + std::to_string(DirectoryEntries);
    return {};
  }
  // Compares the converted names, since different inputs can meet there: "intro_1" and "intro-1"
  // both become "INTRO-1".
  for (size_t i = 0; i < files.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (DiskName(files[i].name) == DiskName(files[j].name)) {
        problem = "two files would have the name " + DiskName(files[i].name) + " on the disk";
        return {};
      }

  // The zeros matter: the BAM's counts and bitmaps are built up from them, and unused directory
  // entries stay empty.
  std::vector<uint8_t> image(D64Bytes, 0);
  auto sectorAt = [&image](int track, int sector) { return image.data() + D64SectorOffset(track, sector); };
  SectorAllocator sectors;
  const int directorySectors = std::max(1, int(files.size() + 7) / 8);
  sectors.Mark(D64DirectoryTrack, 0);
  for (int d = 0; d < directorySectors; ++d) sectors.Mark(D64DirectoryTrack, DirectorySectors[d]);

  for (size_t i = 0; i < files.size(); ++i) {
    const std::vector<uint8_t>& bytes = files[i].bytes;
    const int count = std::max(1, int((bytes.size() + DataBytes - 1) / DataBytes));
    // The whole chain is reserved before any data is written, because each sector has to name its
    // successor.
    std::vector<std::pair<int, int>> chain(static_cast<size_t>(count));
    for (auto& [track, sector] : chain) sectors.Take(track, sector);  // the blocks were counted above
    for (int b = 0; b < count; ++b) {
      uint8_t* at = sectorAt(chain[size_t(b)].first, chain[size_t(b)].second);
      const size_t from = size_t(b) * DataBytes, length = std::min<size_t>(DataBytes, bytes.size() - from);
      if (b + 1 < count) {
        at[0] = uint8_t(chain[size_t(b) + 1].first);
        at[1] = uint8_t(chain[size_t(b) + 1].second);
      } else {
        at[0] = 0;
        // Data starts at byte 2, so a 300-byte file has 46 bytes in its second sector and stores
        // 47 here.
        at[1] = uint8_t(length + 1);  // the index of the last byte that belongs to the file
      }
      std::copy_n(bytes.begin() + std::ptrdiff_t(from), length, at + 2);
    }
    // File 9 (counting from 0) goes to the second directory sector, 32 bytes in. Bytes 0 and 1 of
    // the entry are left alone, as in a sector's first entry they hold the link set below.
    uint8_t* entry = sectorAt(D64DirectoryTrack, DirectorySectors[i / 8]) + (i % 8) * 32;
    entry[2] = ClosedPrg;
    entry[3] = uint8_t(chain[0].first);
    entry[4] = uint8_t(chain[0].second);
    PutName(entry + 5, DiskName(files[i].name));
    entry[30] = uint8_t(count & 255);
    entry[31] = uint8_t(count >> 8);
  }
  for (int d = 0; d < directorySectors; ++d) {
    uint8_t* at = sectorAt(D64DirectoryTrack, DirectorySectors[d]);
    const bool last = d + 1 == directorySectors;
    at[0] = last ? 0 : D64DirectoryTrack;
    at[1] = last ? 0xFF : uint8_t(DirectorySectors[d + 1]);
  }

  uint8_t* bam = sectorAt(D64DirectoryTrack, 0);
  bam[0] = D64DirectoryTrack;
  bam[1] = uint8_t(DirectorySectors[0]);
  bam[2] = 'A';  // the 1541's DOS version
  // Has to run after every Take and Mark. A track's entry is its free count and three bitmap
  // bytes, a set bit meaning free: sector 10 is bit 2 of the second bitmap byte. Track 35's entry
  // ends at byte 143, right before the disk name at 0x90.
  for (int t = 1; t <= D64Tracks; ++t) {
    uint8_t* entry = bam + 4 * t;
    for (int s = 0; s < D64SectorsOnTrack(t); ++s)
      if (!sectors.Used(t, s)) {
        ++entry[0];
        entry[1 + s / 8] |= uint8_t(1 << (s % 8));
      }
  }
  PutName(bam + 0x90, DiskName(diskName));
  bam[0xA0] = bam[0xA1] = Padding;
  bam[0xA2] = 'P';  // disk ID
  bam[0xA3] = 'K';
  bam[0xA4] = Padding;
  bam[0xA5] = '2';  // DOS type
  bam[0xA6] = 'A';
  std::fill(bam + 0xA7, bam + 0xAB, Padding);
  return image;
}

SaveReport WriteD64File(const std::string& path, const std::vector<std::string>& programFiles) {
  namespace fs = std::filesystem;
  SaveReport report;
  std::vector<DiskFile> files;
  for (const std::string& program : programFiles) {
    // Cleared so that a failure here doesn't report an older error; if the library sets none, the
    // fallback code below is used.
    errno = 0;
    std::ifstream in(program, std::ios::binary);
    if (!in.is_open()) {
      report.failed.push_back({path, program + ": " + std::strerror(errno ? errno : ENOENT)});
      return report;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
      report.failed.push_back({path, program + ": " + std::strerror(errno ? errno : EIO)});
      return report;
    }
    std::string name = fs::path(program).filename().string();
    // The match is case-sensitive, and a file called just ".prg" keeps its name instead of ending
    // up empty.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".prg") name.resize(name.size() - 4);
    files.push_back({name, std::move(bytes)});
  }
  std::string problem;
  const std::vector<uint8_t> image = BuildD64(fs::path(path).stem().string(), files, problem);
  // A built image always has D64Bytes bytes, so an empty one can only mean a failure.
  if (image.empty()) {
    report.failed.push_back({path, problem});
    return report;
  }
  WriteRawFile(report, path, image);
  return report;
}
