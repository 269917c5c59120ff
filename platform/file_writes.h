// File creation that never harms a user's file: fresh files created exclusively under a new name, and saves
// that replace their target only once the new content is complete.
//
// Use CreateExclusiveFile for scratch files of our own (the clip import's frame file); use SaveReplacing for
// every export, so a failed or interrupted save leaves the old file (or no file) instead of a half-written one.
// Scratch files still present when SIGINT or SIGTERM arrives are removed by the handler that
// RemoveScratchFilesOnSignals installs. An export never replaces a file that was loaded into one of the frames
// it saves (NoteFrameInput, SaveExportReplacing).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

struct ExclusiveFile {
  int fd = -1;  // open for writing; -1 when no file could be created (errno tells why)
  std::string path;
  int slot = -1;  // entry in the table of scratch files a signal removes
};

// A new file "<directory>/<stem>XXXXXX<suffix>" whose name no file had before (O_EXCL), mode 0600.
ExclusiveFile CreateExclusiveFile(const std::string& directory, const std::string& stem, const std::string& suffix);
// Closes (if still open) and deletes a scratch file.
void DiscardExclusiveFile(ExclusiveFile& file);
// The system's temporary directory: TMPDIR as set (not checked), else /tmp.
std::string TemporaryDirectory();
// Writes all bytes to fd; false on any error (errno tells why).
bool WriteAll(int fd, const uint8_t* data, size_t size);

// On each of `signalNumbers`: delete every scratch file still present and end the process with status 128 + signal.
void RemoveScratchFilesOnSignals(std::initializer_list<int> signalNumbers);
// The same through one thread of its own, so no other thread ever runs a handler: blocks `signalNumbers` in the
// calling thread (call it first in main, before any thread starts, so every thread inherits the mask) and starts
// a thread that waits for them. On the first it calls `onSignal` (which asks the run to end: set a flag, nothing
// more), waits up to `graceMilliseconds` for the process to end by itself (a second signal cuts that short),
// then deletes every scratch file and ends the process with status 128 + signal. A blocked SIGXFSZ makes a
// write past the file size limit fail with "File too large" instead of ending the process.
void HandleTerminationSignalsOnOneThread(std::initializer_list<int> signalNumbers, void (*onSignal)(int signal),
                                         int graceMilliseconds);

// Creates a fresh file beside `target`, lets `write` fill it by path, and renames it over `target` when `write`
// returns true. A replaced file's permissions carry over; a new file gets those the umask leaves. On failure
// the fresh file is removed and `target` is as it was. A target that exists and is a named pipe, device or socket
// (or a link to one) is refused with "not a regular file" and left alone. A symbolic link is followed and the
// file it names replaced, so the link stays; a file with other hard links gets the new content in place (space
// reserved first), so every link sees it; owner and group carry over where the process may set them. Returns the reason of a failure in the system's words
// ("Permission denied"), empty when saved.
std::string SaveReplacing(const std::string& target, const std::function<bool(const std::string& freshPath)>& write);
// SaveReplacing with a byte sequence as the content.
std::string SaveBytesReplacing(const std::string& target, const uint8_t* data, size_t size);
// A set of files that replace their targets together (the pictures of a sequence): each is written into a
// hidden staging directory beside the first target, and Commit renames them over their targets only once every
// one is complete. A failed Add, a target that is not a regular file, or a set never committed leaves every
// target as it was; the staging directory and its files are removed then, and also on a signal (as scratch
// files are).
//
//   StagedFiles staged(targets[0]);
//   for (...) if (std::string why = staged.Add(target, bytes, size); !why.empty()) return why;
//   std::string why = staged.Commit();   // FailedTarget() names the target it stopped at
class StagedFiles {
 public:
  explicit StagedFiles(const std::string& nearTarget);
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  // The system's reason when the content could not be staged, else empty.
  std::string Add(const std::string& target, const uint8_t* data, size_t size);
  // Replaces every target; the reason of a failure, else empty.
  std::string Commit();
  // The index of the target a failed Commit stopped at, or -1.
  int FailedTarget() const { return failedTarget_; }

 private:
  void Discard();
  std::string directory_;
  std::vector<std::string> targets_;
  std::string problem_;
  int slot_ = -1;
  int failedTarget_ = -1;
};

// An export of the windows: SaveBytesReplacing, refused when `target` is the file loaded into one of the frames
// being saved (FrameLoadedFrom).
std::string SaveExportReplacing(const std::string& target, const uint8_t* data, size_t size);

// "not a regular file" for a named pipe, socket or device (reading one could block forever), else empty. A
// missing file or a directory gives empty: the loaders report those themselves.
std::string NonRegularFileProblem(const std::string& path);
// "Could not load:" + path, with the problem in brackets when there is one.
std::string CouldNotLoadText(const std::string& path, const std::string& problem);

// The device and inode of a path's file (links followed); {0, 0} when it does not exist.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
  explicit operator bool() const { return inode != 0; }
};
FileIdentity IdentityOf(const std::string& path);
// Records that frame `frame` now holds what was loaded from `path`.
void NoteFrameInput(int frame, const std::string& path);
// The frame of FirstFrame .. FirstFrame + FrameCount - 1 or CurrentFrame (the frames a save writes out) whose
// loaded file `target` is, or -1.
int FrameLoadedFrom(const std::string& target);
