#include "c64/raw_export.h"

#include <filesystem>

#include "app/state.h"
#include "app/status.h"
#include "c64/modes.h"
#include "media/file_writes.h"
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
  for (int i = 0; i < count; ++i) bytes[size_t(i)] = uint8_t(values[i] & 255);
  return bytes;
}

std::vector<uint8_t> LutBytes(const int32_t* maps, int frames) {
  std::vector<uint8_t> bytes(size_t(frames) * 1024, 0);
  for (int f = 0; f < frames; ++f)
    for (int k = 0; k < CellsPerFrame; ++k) bytes[size_t(f) * 1024 + k] = uint8_t(maps[f * CellsPerFrame + k] & 255);
  return bytes;
}

bool WriteRawFile(SaveReport& report, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string failure = SaveExportReplacing(name, bytes.data(), bytes.size());
  std::string shown = std::filesystem::path(name).filename().string();
  if (shown.empty()) shown = name;
  if (failure.empty()) report.saved.push_back(shown);
  else report.failed.push_back(shown + " (" + failure + ")");
  return failure.empty();
}

std::vector<std::string> CharsetSuffixes(bool interlaced, const char* singleSuffix) {
  if (interlaced) return {".lace1.raw", ".lace2.raw"};
  return {singleSuffix};
}

void WriteCharsetFiles(SaveReport& report, const std::string& path, bool interlaced, const int32_t* a,
                       const int32_t* b, const int32_t* single, const char* singleSuffix) {
  const std::vector<std::string> suffixes = CharsetSuffixes(interlaced, singleSuffix);
  const int32_t* const sets[2] = {interlaced ? a : single, b};
  for (size_t i = 0; i < suffixes.size(); ++i) WriteRawFile(report, path + suffixes[i], LowBytes(sets[i], 2048));
}

std::string SaveReportText(const SaveReport& report) {
  auto list = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
  };
  std::string text;
  if (!report.saved.empty()) text = "Saved: " + list(report.saved) + ".";
  if (!report.failed.empty()) text += (text.empty() ? "" : "  ") + std::string("Could not write: ") + list(report.failed) + ".";
  if (!report.note.empty()) text += "  " + report.note;
  return text;
}

void ShowSaveReport(const SaveReport& report) { SetConversionStatusLine(SaveReportText(report)); }

void SaveLutFile() {
  std::optional<std::string> path = AskSavePath("Choose Location to save C64 LUT data", RawFilePattern, {".LUT.raw"});
  if (!path) return;
  SaveReport report;
  WriteRawFile(report, *path + ".LUT.raw", LutBytes(C64FrameMaps, FrameCount));
  ShowSaveReport(report);
}

void SaveHiresCharsets() {
  const bool interlaced = HiresSettings.Interlace == 1, colourTable = HiresSettings.TwoColour == 0;
  std::vector<std::string> suffixes = CharsetSuffixes(interlaced, ".char.raw");
  if (colourTable) suffixes.push_back(".d800.raw");
  std::optional<std::string> path = AskSavePath("Choose Location to save C64 codebook", RawFilePattern, suffixes);
  if (!path) return;
  SaveReport report;
  WriteCharsetFiles(report, *path, interlaced, HiresCharsetA, HiresCharsetB, HiresCharset, ".char.raw");
  if (colourTable) WriteRawFile(report, *path + ".d800.raw", LowBytes(HiresCharColours, 257));
  ShowSaveReport(report);
}
