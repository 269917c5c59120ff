// Headerless raw files of the conversion modes: character sets, colour tables and the ".LUT.raw" frame maps,
// and the save report that every export of the conversion window shows on its status line.
//
// Every file is written whole to a fresh file beside its target and renamed over it, so a failed write leaves
// the old file (or none) and is reported, never a half-written file. A save of several files collects each
// outcome in a SaveReport and shows it at the end; a file that fails does not stop the others.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Pattern of every raw-file requester.
extern const char* const RawFilePattern;

// The requester's path, or nothing when it was cancelled (an empty path counts as cancelled). `suffixes` are
// what the save appends to the path, one per file it writes (the replace question names those files).
std::optional<std::string> AskSavePath(const char* title, const char* pattern,
                                       const std::vector<std::string>& suffixes);

// The low bytes of `count` array values.
std::vector<uint8_t> LowBytes(const int32_t* values, int count);
// Frames 0..frames-1 of C64FrameMaps, each as its 1000 map bytes followed by 24 zero bytes.
std::vector<uint8_t> LutBytes(const int32_t* maps, int frames);

// Outcome of one save: every file written with its size, every file that could not be written with the
// system's reason ("No space left on device"; empty when nothing was tried, e.g. a player missing from the
// build), or why the save refused to write anything at all.
struct SavedFile {
  std::string path;
  uint64_t bytes = 0;
};
struct FailedFile {
  std::string path, reason;
};
struct SaveReport {
  std::vector<SavedFile> saved;
  std::vector<FailedFile> failed;
  std::string refused;  // nothing written: the data would be wrong ("the compressed frames do not decode back")
  std::string note;     // appended to the line, e.g. how many frames a program file holds
  bool Failed() const { return !failed.empty() || !refused.empty(); }
};
// Writes `bytes` to `name` (replacing it) and records the outcome. True when written.
bool WriteRawFile(SaveReport& report, const std::string& name, const std::vector<uint8_t>& bytes);
// The character sets of a codebook save: interlaced, set a as path + ".lace1.raw" and set b as path +
// ".lace2.raw"; otherwise the one set as path + singleSuffix. 2048 bytes each.
void WriteCharsetFiles(SaveReport& report, const std::string& path, bool interlaced, const int32_t* a,
                       const int32_t* b, const int32_t* single, const char* singleSuffix);
// The suffixes of those character set files.
std::vector<std::string> CharsetSuffixes(bool interlaced, const char* singleSuffix);
// "Saved: a.char.raw, a.d800.raw" and/or "Could not write: a.prg (reason)" (files by name; one that failed with
// no reason by its whole path), then the note; a refused save: "Not saved: " and why.
std::string SaveReportText(const SaveReport& report);
// Shows the report on the conversion window's status line.
void ShowSaveReport(const SaveReport& report);

// A save button of the windows in two halves: the requester it opens, as the settings stand, and the core that
// writes the files for a chosen path and reports what happened. The batch command calls the core alone.
struct SaveRequest {
  const char* title;
  const char* pattern;
  std::vector<std::string> suffixes;
};
struct SaveProcedure {
  SaveRequest (*request)();
  SaveReport (*write)(const std::string& path);
};
// Asks for the path and writes; nothing when the requester was cancelled.
std::optional<SaveReport> AskAndSave(const SaveProcedure& save);
// AskAndSave, the report shown on the conversion window's status line.
void RunConversionSave(const SaveProcedure& save);

// "Save C64 VQStream" of every page: path + ".LUT.raw", every processed frame.
extern const SaveProcedure LutFileSave;
void SaveLutFile();
