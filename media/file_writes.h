// File creation that never harms a user's file: fresh files created exclusively under a new name, and saves
// that replace their target only once the new content is complete.
//
// Use CreateExclusiveFile for scratch files of our own (the clip import's frame file); use SaveReplacing for
// every export, so a failed or interrupted save leaves the old file (or no file) instead of a half-written one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct ExclusiveFile {
  int fd = -1;  // open for writing; -1 when no file could be created
  std::string path;
};

// A new file "<directory>/<stem>XXXXXX<suffix>" whose name no file had before (O_EXCL).
ExclusiveFile CreateExclusiveFile(const std::string& directory, const std::string& stem, const std::string& suffix);
// The system's temporary directory (TMPDIR, else /tmp).
std::string TemporaryDirectory();
// Writes all bytes to fd; false on any error.
bool WriteAll(int fd, const uint8_t* data, size_t size);

// Creates a fresh file beside `target`, lets `write` fill it by path, and renames it over `target` when `write`
// returns true. On failure the fresh file is removed and `target` is as it was. False on failure.
bool SaveReplacing(const std::string& target, const std::function<bool(const std::string& freshPath)>& write);
// SaveReplacing with a byte sequence as the content.
bool SaveBytesReplacing(const std::string& target, const uint8_t* data, size_t size);
