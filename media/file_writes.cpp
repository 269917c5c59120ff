/*
 * Creates scratch files under unused names and replaces existing files by way of a temporary
 * sibling. SaveReplacing reserves the sibling, lets a callback fill it by path and renames it over
 * the target; SaveBytesReplacing supplies a callback that writes a byte buffer.
 */
#include "media/file_writes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// The fresh file must sit in the target's own directory, because rename cannot cross file systems.
// A bare "a.bmp" has no parent and yields ".".
std::string DirectoryOf(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Exported files get the permissions a plain create would give them, not the 0600 of a scratch file.
void GiveCreatePermissions(int fd) {
  // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
  // file gets 0644.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

}  // namespace

std::string TemporaryDirectory() {
  std::error_code error;
  std::filesystem::path dir = std::filesystem::temp_directory_path(error);
  return error ? std::string("/tmp") : dir.string();
}

ExclusiveFile CreateExclusiveFile(const std::string& directory, const std::string& stem, const std::string& suffix) {
  std::string pattern = directory + "/" + stem + "XXXXXX" + suffix;
  // mkostemps overwrites the six X in place, so it needs a writable, terminated buffer, and the
  // suffix length to find them.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  ExclusiveFile file;
  file.fd = mkostemps(name.data(), int(suffix.size()), O_CLOEXEC);
  if (file.fd >= 0) file.path = name.data();
  return file;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    // A signal before any byte was written is no error; a short write just advances to the
    // remainder.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= size_t(written);
  }
  return true;
}

bool SaveReplacing(const std::string& target, const std::function<bool(const std::string& freshPath)>& write) {
  if (target.empty()) return false;
  std::string name = std::filesystem::path(target).filename().string();
  ExclusiveFile fresh = CreateExclusiveFile(DirectoryOf(target), "." + name + ".", ".part");
  if (fresh.fd < 0) return false;
  GiveCreatePermissions(fresh.fd);
  // The descriptor only reserved the name and set the permissions; the callback opens the file
  // again by path.
  close(fresh.fd);
  bool saved = write(fresh.path) && std::rename(fresh.path.c_str(), target.c_str()) == 0;
  if (!saved) unlink(fresh.path.c_str());
  return saved;
}

bool SaveBytesReplacing(const std::string& target, const uint8_t* data, size_t size) {
  return SaveReplacing(target, [&](const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data, size);
    // close comes first so that the descriptor is released even after a failed write, and its own
    // error also fails the save.
    return close(fd) == 0 && ok;
  });
}
