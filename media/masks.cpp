/*
 * Moves cell weights between BlockWeights and raw byte files. The single and multiple variants
 * differ only in the start frame and length they pass to LoadMaskInto and SaveMaskFrom. Those two
 * hold StateLock just while copying between the weights and a local buffer, so file access never
 * blocks other users of the state. The requester commands choose a variant and redraw the weights
 * afterwards.
 */
#include "media/masks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/state.h"
#include "core/state_lock.h"
#include "core/status.h"
#include "matching/matching_state.h"
#include "matching/preview.h"
#include "media/media_state.h"
#include "platform/file_writes.h"
#include "platform/platform_state.h"
#include "platform/requesters.h"

const char* const MaskOpenFilter = "MSK (*.msk)|*.msk|MSK (*.msk)|*.msk|All files (*.*)|*.*";
const char* const MaskSaveFilter = "MSK (*.msk)|*.msk|all files (*.*)|*.*";

namespace {

constexpr size_t SingleMaskBytes = CellsPerFrame;
constexpr size_t MultipleMaskBytes = size_t(MaxFrames) * CellsPerFrame;

// The first min(size, limit) bytes of a regular file; nothing when it cannot be opened or read completely.
std::optional<std::vector<uint8_t>> ReadPrefix(const std::string& path, size_t limit) {
  // O_NONBLOCK keeps the open from hanging on a pipe that has no writer; the fstat check then
  // refuses whatever is not a regular file.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  // Sized by the file but capped at the limit, so bytes beyond it are ignored and a shorter file
  // gives a shorter buffer.
  std::vector<uint8_t> bytes(std::min<size_t>(size_t(info.st_size), limit));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    // An end before the expected size, as when the file shrinks meanwhile, leaves done short, and
    // the result is then nothing rather than a partial mask.
    if (got <= 0) break;
    done += size_t(got);
  }
  close(fd);
  if (done != bytes.size()) return std::nullopt;
  return bytes;
}

bool LoadMaskInto(const std::string& path, size_t limit, int frame) {
  // The whole read finishes before a weight is touched, so a failed read changes none.
  std::optional<std::vector<uint8_t>> bytes = ReadPrefix(path, limit);
  if (!bytes) {
    SetStatusField(StatusMessages, CouldNotLoadText(path, NonRegularFileProblem(path)));
    return false;
  }
  {
    StateGuard guard(StateLock);
    int32_t* cells = BlockWeights + size_t(frame) * CellsPerFrame;
    for (size_t i = 0; i < bytes->size(); ++i) cells[i] = (*bytes)[i];
    // Rounds up so that a partly filled last frame is marked too: 1500 bytes give (1500 + 999) /
    // 1000 = 2 frames, and an empty file gives 0.
    MarkFramesEdited(frame, int((bytes->size() + CellsPerFrame - 1) / CellsPerFrame));
  }
  SetStatusField(StatusMessages, "Loaded:" + path);
  return true;
}

// Takes a snapshot of the weights under the lock, then writes it to disk after the lock is
// released. An empty failure text means the save succeeded.
bool SaveMaskFrom(const std::string& chosenName, int frame, int frames) {
  std::vector<uint8_t> bytes(size_t(frames) * CellsPerFrame);
  {
    StateGuard guard(StateLock);
    const int32_t* cells = BlockWeights + size_t(frame) * CellsPerFrame;
    // Keeps the low eight bits of each weight, so values 0..255 come back unchanged on a load.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(cells[i] & 255);
  }
  std::string path = MaskFileName(chosenName);
  std::string failure = SaveExportReplacing(path, bytes.data(), bytes.size());
  SetStatusField(StatusMessages, failure.empty() ? "Saved:" + path : "Could not save:" + path + " (" + failure + ")");
  return failure.empty();
}

// Takes StateLock itself; the load and save helpers have released it by the time this runs.
void RedrawWeights() {
  StateGuard guard(StateLock);
  DrawWeights();
}

}  // namespace

std::string MaskFileName(const std::string& chosenName) { return chosenName + ".msk"; }

bool LoadSingleMaskFile(const std::string& path) { return LoadMaskInto(path, SingleMaskBytes, CurrentFrame.load()); }

bool LoadMultipleMaskFile(const std::string& path) {
  return LoadMaskInto(path, MultipleMaskBytes, FirstFrame.load());
}

bool SaveSingleMaskFile(const std::string& chosenName) { return SaveMaskFrom(chosenName, CurrentFrame.load(), 1); }

bool SaveMultipleMaskFile(const std::string& chosenName) {
  return SaveMaskFrom(chosenName, FirstFrame.load(), FrameCount.load());
}

void LoadMask() {
  // Read once, before the requester opens, so the title shown and the variant run agree even if
  // the setting changes meanwhile.
  bool multiple = MultipleMasks.load() != 0;
  std::optional<std::string> path =
      OpenFileRequester(multiple ? "Choose a multiple mask" : "Choose a mask", "", MaskOpenFilter);
  if (!path || path->empty()) return;
  if (multiple) LoadMultipleMaskFile(*path);
  else LoadSingleMaskFile(*path);
  // Reached after a failed load as well; only a cancel or an empty name skips the redraw.
  RedrawWeights();
}

void SaveMask() {
  bool multiple = MultipleMasks.load() != 0;
  std::optional<std::string> path =
      SaveFileRequester(multiple ? "Choose Location to save multiple mask" : "Choose Location to save mask", "",
                        MaskSaveFilter, {MaskFileName("")});
  if (!path || path->empty()) return;
  if (multiple) SaveMultipleMaskFile(*path);
  else SaveSingleMaskFile(*path);
  RedrawWeights();
}
