/*
 * Turns the conversion's integer tables and frame maps into raw byte files and words the outcome
 * for the status line. Each save is a SaveProcedure: AskAndSave calls its request half, asks for a
 * path and hands that to the write half, and RunConversionSave shows the report that comes back.
 * The write halves narrow their tables to bytes and pass them to WriteRawFile, which adds each
 * result to one shared SaveReport. A request and its write half test the same settings, so a file
 * added to one must be added to the other.
 */
#include "c64/raw_export.h"

#include <filesystem>

#include "c64/conversion_state.h"
#include "c64/modes.h"
#include "core/state.h"
#include "core/status.h"
#include "platform/file_writes.h"
#include "platform/platform_state.h"
#include "platform/requesters.h"

const char* const RawFilePattern = "raw (*.raw)|*.raw|all files (*.*)|*.*";

std::optional<std::string> AskSavePath(const char* title, const char* pattern,
                                       const std::vector<std::string>& suffixes) {
  std::optional<std::string> path = SaveFileRequester(title, "", pattern, suffixes);
  if (!path || path->empty()) return std::nullopt;
  return path;
}

std::vector<uint8_t> LowBytes(const int32_t* values, int count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  // Masking keeps the low 8 bits whatever the sign or size: 257 becomes 1 and -1 becomes 255.
  for (int i = 0; i < count; ++i) bytes[size_t(i)] = uint8_t(values[i] & 255);
  return bytes;
}

// The source packs frames CellsPerFrame values apart while the output spaces them 1024 bytes
// apart, so cell 5 of frame 2 goes from value 2005 to byte 2053. The zero fill of the vector
// supplies the gap between frames.
std::vector<uint8_t> LutBytes(const int32_t* maps, int frames) {
  std::vector<uint8_t> bytes(size_t(frames) * 1024, 0);
  for (int f = 0; f < frames; ++f)
    for (int k = 0; k < CellsPerFrame; ++k) bytes[size_t(f) * 1024 + k] = uint8_t(maps[f * CellsPerFrame + k] & 255);
  return bytes;
}

bool WriteRawFile(SaveReport& report, const std::string& name, const std::vector<uint8_t>& bytes) {
  // An empty string from the export means success. Either way the outcome lands in the report,
  // which is why the callers here can ignore the return value.
  const std::string failure = SaveExportReplacing(name, bytes.data(), bytes.size());
  if (failure.empty()) report.saved.push_back({name, bytes.size()});
  else report.failed.push_back({name, failure});
  return failure.empty();
}

std::vector<std::string> CharsetSuffixes(bool interlaced, const char* singleSuffix) {
  if (interlaced) return {".lace1.raw", ".lace2.raw"};
  return {singleSuffix};
}

void WriteCharsetFiles(SaveReport& report, const std::string& path, bool interlaced, const int32_t* a,
                       const int32_t* b, const int32_t* single, const char* singleSuffix) {
  const std::vector<std::string> suffixes = CharsetSuffixes(interlaced, singleSuffix);
  // Slot 0 holds whichever set goes into the first file. The loop below runs once per suffix, so
  // without interlace b is never read, and with interlace single is not used.
  const int32_t* const sets[2] = {interlaced ? a : single, b};
  for (size_t i = 0; i < suffixes.size(); ++i) WriteRawFile(report, path + suffixes[i], LowBytes(sets[i], 2048));
}

namespace {

std::string ShownName(const std::string& path) {
  // A path that ends in a separator has no file name part; the whole path is shown then rather
  // than nothing.
  std::string shown = std::filesystem::path(path).filename().string();
  return shown.empty() ? path : shown;
}

std::string List(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

SaveRequest LutFileRequest() { return {"Choose Location to save C64 LUT data", RawFilePattern, {".LUT.raw"}}; }

SaveReport WriteLutFile(const std::string& path) {
  SaveReport report;
  WriteRawFile(report, path + ".LUT.raw", LutBytes(C64FrameMaps, FrameCount));
  return report;
}

SaveRequest HiresCharsetsRequest() {
  std::vector<std::string> suffixes = CharsetSuffixes(HiresSettings.Interlace == 1, ".char.raw");
  if (HiresSettings.TwoColour == 0) suffixes.push_back(".d800.raw");
  return {"Choose Location to save C64 codebook", RawFilePattern, suffixes};
}

SaveReport WriteHiresCharsets(const std::string& path) {
  SaveReport report;
  WriteCharsetFiles(report, path, HiresSettings.Interlace == 1, HiresCharsetA, HiresCharsetB, HiresCharset,
                    ".char.raw");
  // The 257 values are the 256 entry colours and the one shared colour register stored at index
  // 256. The condition has to stay the same as in HiresCharsetsRequest, or the replace question
  // would name the wrong files.
  if (HiresSettings.TwoColour == 0) WriteRawFile(report, path + ".d800.raw", LowBytes(HiresCharColours, 257));
  return report;
}

}  // namespace

const SaveProcedure LutFileSave = {LutFileRequest, WriteLutFile};
const SaveProcedure HiresCharsetsSave = {HiresCharsetsRequest, WriteHiresCharsets};

std::string SaveReportText(const SaveReport& report) {
  if (!report.refused.empty()) return "Not saved: " + report.refused + ".";
  std::vector<std::string> saved, failed;
  for (const SavedFile& file : report.saved) saved.push_back(ShownName(file.path));
  for (const FailedFile& file : report.failed)
    failed.push_back(file.reason.empty() ? file.path : ShownName(file.path) + " (" + file.reason + ")");
  std::string text;
  if (!saved.empty()) text = "Saved: " + List(saved) + ".";
  if (!failed.empty()) text += (text.empty() ? "" : "  ") + std::string("Could not write: ") + List(failed) + ".";
  if (!report.note.empty()) text += "  " + report.note;
  return text;
}

void ShowSaveReport(const SaveReport& report) { SetConversionStatusLine(SaveReportText(report)); }

std::optional<SaveReport> AskAndSave(const SaveProcedure& save) {
  // The request is built on each call, so its suffixes follow the settings of that moment.
  const SaveRequest request = save.request();
  std::optional<std::string> path = AskSavePath(request.title, request.pattern, request.suffixes);
  if (!path) return std::nullopt;
  return save.write(*path);
}

void RunConversionSave(const SaveProcedure& save) {
  // A cancelled requester yields no report, and the status line keeps its text.
  if (std::optional<SaveReport> report = AskAndSave(save)) ShowSaveReport(*report);
}

void SaveLutFile() { RunConversionSave(LutFileSave); }

void SaveHiresCharsets() { RunConversionSave(HiresCharsetsSave); }
