#include "platform/file_writes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/state.h"
#include "platform/platform_state.h"

namespace {

// Scratch files live in a fixed table of fixed-size names, so a signal handler can remove them without
// allocating or taking a lock.
constexpr int ScratchSlots = 32;
constexpr size_t ScratchPathBytes = 4096;
struct ScratchSlot {
  std::atomic<bool> used{false};
  // -1: path is a scratch file; otherwise path is a staging directory holding the files "0" .. "files - 1".
  std::atomic<int> files{-1};
  char path[ScratchPathBytes];
};
ScratchSlot scratch[ScratchSlots];

int TakeScratchSlot(const std::string& path) {
  if (path.size() >= ScratchPathBytes) return -1;
  for (int i = 0; i < ScratchSlots; ++i) {
    bool expected = false;
    if (!scratch[i].used.load(std::memory_order_relaxed) &&
        scratch[i].used.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
      std::memcpy(scratch[i].path, path.c_str(), path.size() + 1);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      return i;
    }
  }
  return -1;
}

void ReleaseScratchSlot(int slot) {
  if (slot < 0) return;
  scratch[slot].files.store(-1, std::memory_order_relaxed);
  scratch[slot].path[0] = '\0';
  scratch[slot].used.store(false, std::memory_order_release);
}

// "<directory>/<number>" into `out` without allocating (the handler below builds the names of staged files).
void StagedName(const char* directory, int number, char* out, size_t capacity) {
  size_t n = 0;
  while (directory[n] && n + 12 < capacity) {
    out[n] = directory[n];
    ++n;
  }
  out[n++] = '/';
  char digits[12];
  int d = 0;
  do {
    digits[d++] = char('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (d > 0) out[n++] = digits[--d];
  out[n] = '\0';
}

void RemoveScratchFilesAndExit(int signal) {
  static char name[ScratchPathBytes + 16];
  for (ScratchSlot& s : scratch) {
    if (!s.used.load(std::memory_order_acquire) || !s.path[0]) continue;
    const int files = s.files.load(std::memory_order_acquire);
    if (files < 0) {
      unlink(s.path);
      continue;
    }
    for (int i = 0; i < files; ++i) {
      StagedName(s.path, i, name, sizeof name);
      unlink(name);
    }
    rmdir(s.path);
  }
  _exit(128 + signal);
}

// Blocks the signals that remove scratch files while one is being created and entered into the table.
class TerminationSignalsBlocked {
 public:
  TerminationSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~TerminationSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

std::string DirectoryOf(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// A replaced file keeps its permissions; a new one gets what a plain create would give it, not the 0600 of a
// scratch file.
void GivePermissions(int fd, const std::string& target) {
  struct stat old;
  if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // Owner and group carry over where the process may set them (as the owner, or as root); then the mode,
    // which a change of owner may have cleared of its set-id bits.
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, uid_t(-1), old.st_gid) != 0) {
    }
    fchmod(fd, old.st_mode & 07777);
    return;
  }
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

std::mutex inputsMutex;
// The file each frame was loaded from, so a save never replaces a picture or clip it would read back.
struct FrameInputs {
  FileIdentity frames[MaxFrames];
} frameInputs;
[[maybe_unused]] const bool frameInputsJoined = JoinWorkspace<frameInputs>("files the frames were loaded from");

}  // namespace

std::string TemporaryDirectory() {
  // TMPDIR as given, also when it is missing or not a directory: the file made there then fails and says
  // where, instead of files going quietly somewhere the user did not choose.
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? std::string(dir) : std::string("/tmp");
}

ExclusiveFile CreateExclusiveFile(const std::string& directory, const std::string& stem, const std::string& suffix) {
  std::string pattern = directory + "/" + stem + "XXXXXX" + suffix;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  ExclusiveFile file;
  TerminationSignalsBlocked blocked;
  file.fd = mkostemps(name.data(), int(suffix.size()), O_CLOEXEC);
  if (file.fd < 0) return file;
  file.path = name.data();
  file.slot = TakeScratchSlot(file.path);
  return file;
}

void DiscardExclusiveFile(ExclusiveFile& file) {
  int saved = errno;
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  if (!file.path.empty()) unlink(file.path.c_str());
  ReleaseScratchSlot(file.slot);
  file.slot = -1;
  errno = saved;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = ENOSPC;
    if (written <= 0) return false;
    data += written;
    size -= size_t(written);
  }
  return true;
}

void RemoveScratchFilesOnSignals(std::initializer_list<int> signalNumbers) {
  struct sigaction action {};
  action.sa_handler = RemoveScratchFilesAndExit;
  sigemptyset(&action.sa_mask);
  for (int s : signalNumbers) sigaddset(&action.sa_mask, s);
  for (int s : signalNumbers) sigaction(s, &action, nullptr);
}

void HandleTerminationSignalsOnOneThread(std::initializer_list<int> signalNumbers, void (*onSignal)(int),
                                         int graceMilliseconds) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : signalNumbers) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, onSignal, graceMilliseconds] {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) return;
    if (onSignal) onSignal(signal);
    const timespec grace{graceMilliseconds / 1000, long(graceMilliseconds % 1000) * 1000000L};
    siginfo_t info;
    while (sigtimedwait(&set, &info, &grace) < 0 && errno == EINTR) {
    }
    RemoveScratchFilesAndExit(signal);
  }).detach();
}

namespace {

// Copies the complete fresh file into `target` in place, so every hard link to it sees the new content. The
// space is reserved first, so a full disk fails before the old content is touched.
bool CopyIntoPlace(const std::string& fresh, const std::string& target) {
  const int from = open(fresh.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  struct stat info;
  const int to = fstat(from, &info) == 0 ? open(target.c_str(), O_WRONLY | O_CLOEXEC) : -1;
  bool ok = to >= 0;
  if (ok && info.st_size > 0) {
    const int reserved = posix_fallocate(to, 0, info.st_size);
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
      errno = reserved;
      ok = false;
    }
  }
  std::vector<uint8_t> buffer(1 << 16);
  for (off_t at = 0; ok && at < info.st_size;) {
    const ssize_t got = pread(from, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      ok = false;
      break;
    }
    ok = lseek(to, at, SEEK_SET) == at && WriteAll(to, buffer.data(), size_t(got));
    at += got;
  }
  if (ok) ok = ftruncate(to, info.st_size) == 0;
  const int reason = errno;
  if (to >= 0 && close(to) != 0 && ok) ok = false;
  close(from);
  if (!ok && reason) errno = reason;
  return ok;
}

}  // namespace

std::string SaveReplacing(const std::string& requested, const std::function<bool(const std::string& freshPath)>& write) {
  if (requested.empty()) return std::strerror(ENOENT);
  // A link is followed: the file it names is replaced and the link stays a link.
  std::string target = requested;
  struct stat link;
  if (lstat(requested.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(requested, ec);
    if (!ec) target = resolved.string();
  }
  // A pipe, device or socket (or a link to one) is never replaced by a regular file: whoever reads or shares it
  // would lose it.
  struct stat existing;
  if (stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode))
    return "not a regular file";
  std::string name = std::filesystem::path(target).filename().string();
  ExclusiveFile fresh = CreateExclusiveFile(DirectoryOf(target), "." + name + ".", ".part");
  if (fresh.fd < 0) return std::strerror(errno);
  GivePermissions(fresh.fd, target);
  close(fresh.fd);
  fresh.fd = -1;
  errno = 0;
  bool saved = write(fresh.path);
  // The write's reason is taken before the stat below, which sets errno when the target does not exist yet.
  int failure = saved ? 0 : errno;
  // A file with other hard links gets the new content in place; any other is replaced by the complete new file.
  const bool linked = stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && existing.st_nlink > 1;
  if (saved) {
    errno = 0;
    saved = linked ? CopyIntoPlace(fresh.path, target) : std::rename(fresh.path.c_str(), target.c_str()) == 0;
    if (!saved) failure = errno;
  }
  std::string reason = saved ? "" : std::strerror(failure ? failure : EIO);
  if (saved && !linked) ReleaseScratchSlot(fresh.slot);
  else DiscardExclusiveFile(fresh);
  return reason;
}

StagedFiles::StagedFiles(const std::string& nearTarget) {
  std::string pattern = DirectoryOf(nearTarget) + "/." + std::filesystem::path(nearTarget).filename().string() + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  TerminationSignalsBlocked blocked;
  if (!mkdtemp(name.data())) {
    problem_ = std::strerror(errno);
    return;
  }
  directory_ = name.data();
  slot_ = TakeScratchSlot(directory_);
  if (slot_ >= 0) scratch[slot_].files.store(0, std::memory_order_release);
}

StagedFiles::~StagedFiles() { Discard(); }

std::string StagedFiles::Add(const std::string& target, const uint8_t* data, size_t size) {
  if (!problem_.empty()) return problem_;
  char name[ScratchPathBytes + 16];
  const int number = int(targets_.size());
  StagedName(directory_.c_str(), number, name, sizeof name);
  int fd;
  {
    TerminationSignalsBlocked blocked;
    if (slot_ >= 0) scratch[slot_].files.store(number + 1, std::memory_order_release);
    fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fd < 0) return problem_ = std::strerror(errno);
  targets_.push_back(target);
  GivePermissions(fd, target);
  const bool ok = WriteAll(fd, data, size);
  const int reason = ok ? 0 : errno;
  if (close(fd) != 0 || !ok) return problem_ = std::strerror(reason ? reason : errno);
  return {};
}

std::string StagedFiles::Commit() {
  if (!problem_.empty()) return problem_;
  // Every target is checked before the first is replaced, so a refusal leaves all of them as they were.
  for (size_t i = 0; i < targets_.size(); ++i) {
    struct stat existing;
    if (stat(targets_[i].c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
      failedTarget_ = int(i);
      return problem_ = S_ISDIR(existing.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    }
  }
  char name[ScratchPathBytes + 16];
  for (size_t i = 0; i < targets_.size(); ++i) {
    StagedName(directory_.c_str(), int(i), name, sizeof name);
    if (std::rename(name, targets_[i].c_str()) != 0) {
      failedTarget_ = int(i);
      return problem_ = std::strerror(errno);
    }
  }
  targets_.clear();
  Discard();
  return {};
}

void StagedFiles::Discard() {
  if (directory_.empty()) return;
  char name[ScratchPathBytes + 16];
  for (size_t i = 0; i < targets_.size(); ++i) {
    StagedName(directory_.c_str(), int(i), name, sizeof name);
    unlink(name);
  }
  targets_.clear();
  rmdir(directory_.c_str());
  ReleaseScratchSlot(slot_);
  slot_ = -1;
  directory_.clear();
}

std::string SaveBytesReplacing(const std::string& target, const uint8_t* data, size_t size) {
  return SaveReplacing(target, [&](const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data, size);
    int reason = errno;
    if (close(fd) != 0) return false;
    errno = reason;
    return ok;
  });
}

std::string NonRegularFileProblem(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return {};
  return "not a regular file";
}

std::string CouldNotLoadText(const std::string& path, const std::string& problem) {
  return "Could not load:" + path + (problem.empty() ? "" : " (" + problem + ")");
}

std::string SaveExportReplacing(const std::string& target, const uint8_t* data, size_t size) {
  if (int frame = FrameLoadedFrom(target); frame >= 0)
    return "it is the file loaded into frame " + std::to_string(frame + 1);
  return SaveBytesReplacing(target, data, size);
}

FileIdentity IdentityOf(const std::string& path) {
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0) return {};
  return {info.st_dev, info.st_ino};
}

void NoteFrameInput(int frame, const std::string& path) {
  if (frame < 0 || frame >= MaxFrames) return;
  FileIdentity id = IdentityOf(path);
  std::lock_guard<std::mutex> guard(inputsMutex);
  frameInputs.frames[frame] = id;
}

int FrameLoadedFrom(const std::string& target) {
  FileIdentity id = IdentityOf(target);
  if (!id) return -1;
  const int first = std::clamp(FirstFrame.load(), 0, MaxFrames - 1);
  const int last = std::min(first + FrameCount.load(), MaxFrames) - 1;
  const int current = CurrentFrame.load();
  std::lock_guard<std::mutex> guard(inputsMutex);
  for (int f = 0; f < MaxFrames; ++f)
    if (((f >= first && f <= last) || f == current) && frameInputs.frames[f] == id) return f;
  return -1;
}
