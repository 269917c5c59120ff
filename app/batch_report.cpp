#include "app/batch_report.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <type_traits>
#include <variant>

#include "app/batch.h"
#include "app/setting_rules.h"
#include "c64/conversion.h"
#include "c64/conversion_state.h"
#include "core/state.h"
#include "platform/file_writes.h"
#include "platform/platform_state.h"

namespace {

using F = ConvField;
constexpr std::pair<ConvField, const char*> kFieldNames[] = {
    {F::Interlace, "Interlace"},   {F::XFlicker, "XFlicker"},     {F::YFlicker, "YFlicker"},
    {F::DitherOn, "DitherOn"},     {F::DitherStrength, "DitherStrength"}, {F::DitherKind, "DitherKind"},
    {F::FrameDelay, "FrameDelay"}, {F::TwoColour, "TwoColour"},   {F::D021, "D021"},
    {F::D800, "D800"},             {F::D022, "D022"},             {F::D023, "D023"},
    {F::ForceD021, "ForceD021"},   {F::ForcedD021, "ForcedD021"}, {F::Predither, "Predither"},
    {F::YuvMode, "YuvMode"},       {F::ManualRegisters, "ManualRegisters"}, {F::FullQuantize, "FullQuantize"},
    {F::Hires, "Hires"},           {F::HoldCells, "HoldCells"},   {F::FindColours, "FindColours"},
};
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A row's value as the report shows it: a choice by its word, an option not given and an empty name as null, the
// seed as text (JSON numbers lose digits beyond 2^53).
QJsonValue ReportValue(const BatchOptions& o, const SettingRule& rule) {
  return std::visit(
      [&](auto member) -> QJsonValue {
        using T = decltype(member);
        if constexpr (std::is_same_v<T, std::monostate>) {
          return {};
        } else if constexpr (std::is_same_v<T, std::string BatchOptions::*>) {
          return (o.*member).empty() ? QJsonValue() : QJsonValue(Q(o.*member));
        } else if constexpr (std::is_same_v<T, int BatchOptions::*> || std::is_same_v<T, BatchMode BatchOptions::*>) {
          const int value = int(o.*member);
          if (rule.kind != SettingKind::Choice) return value;
          for (const SettingChoice& c : rule.choices)
            if (c.value == value) return QString(c.word);
          return QString();
        } else if constexpr (std::is_same_v<T, std::optional<unsigned long long> BatchOptions::*>) {
          return (o.*member) ? QJsonValue(QString::number(*(o.*member))) : QJsonValue();
        } else if constexpr (std::is_same_v<T, std::optional<long long> BatchOptions::*>) {
          return (o.*member) ? QJsonValue(qint64(*(o.*member))) : QJsonValue();
        } else {
          return (o.*member) ? QJsonValue(*(o.*member)) : QJsonValue();
        }
      },
      rule.field);
}

// The rows of a group with their values.
QJsonObject GroupSettings(const BatchOptions& o, SettingGroup group) {
  QJsonObject settings;
  for (const SettingRule& rule : SettingRules())
    if (rule.group == group) settings[rule.name] = ReportValue(o, rule);
  return settings;
}

// The mode, and the page's fields as the page holds them now, after its Process.
QJsonObject ConversionSettings(const BatchOptions& o) {
  QJsonObject c = GroupSettings(o, SettingGroup::Conversion);
  const ConvPage page = BatchPage(o.mode);
  for (const auto& [field, name] : kFieldNames)
    if (const int value = ConversionSetting(page, field); value >= 0) c[name] = value;
  return c;
}

// The colour registers as the processed page's data holds them, which is what its files carry: the two-colour
// hires page's D021 and D800 as set; the colour-RAM hires page's background and the multicolour bitmap's, both
// chosen by the conversion, after the 256 entry colours; the "Char Mcol" page's D022, D023 and D021 after its
// 256 entry colours. Pages without registers of their own (Char Mcol 4, hires bitmap) give an empty object.
QJsonObject WrittenColours(const BatchOptions& o) {
  QJsonObject c;
  if (!Processed) return c;
  switch (o.mode) {
    case BatchMode::Hires:
      if (HiresSettings.TwoColour) {
        c["D021"] = HiresSettings.D021;
        c["D800"] = HiresSettings.D800;
      } else {
        c["D021"] = int(HiresCharColours[256] & 0xFF);
      }
      break;
    case BatchMode::Mcol:
      c["D022"] = int(McolCharColours[256] & 0xFF);
      c["D023"] = int(McolCharColours[257] & 0xFF);
      c["D021"] = int(McolCharColours[258] & 0xFF);
      break;
    case BatchMode::Bitmap:
      if (!BitmapSettings.Hires) c["D021"] = int(BitmapColourRam[256] & 0xFF);
      break;
    case BatchMode::Mcol4: break;
  }
  return c;
}

QJsonArray Files(const std::vector<std::string>& written) {
  QJsonArray files;
  for (const std::string& path : written) {
    std::error_code ec;
    QJsonObject f;
    f["path"] = Q(path);
    // The overload with an error code does not throw. For a missing file it returns the largest
    // unsigned value, which the cast turns into -1, so such an entry carries size -1 and an empty
    // hash.
    f["size"] = qint64(std::filesystem::file_size(path, ec));
    f["sha256"] = Q(FileSha256(path));
    files.append(f);
  }
  return files;
}

}  // namespace

// The hash reads from the open device, so a large video need not be held in memory whole. An empty
// file still gives 64 hex digits; an empty result therefore means that opening or reading failed.
std::string FileSha256(const std::string& path) {
  QFile file(Q(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return {};
  return hash.result().toHex().toStdString();
}

std::string BatchReportJson(const BatchOptions& o, const BatchRecord& r) {
  QJsonObject report;
  QJsonArray inputs;
  for (const auto& [path, frames] : r.inputs) inputs.append(QJsonObject{{"path", Q(path)}, {"frames", frames}});
  report["inputs"] = inputs;
  // The training settings as the run used them: the frames it took and the seed it drew.
  BatchOptions used = o;
  used.frameAmount = FrameCount.load();
  used.seed = r.seed;
  report["settings"] = QJsonObject{{"training", GroupSettings(used, SettingGroup::Training)},
                                   {"conversion", ConversionSettings(o)},
                                   {"outputs", GroupSettings(o, SettingGroup::Outputs)}};
  report["training_pool"] = r.trainingPool;
  report["iterations"] = qint64(r.iterations);
  report["training_seconds"] = r.trainingSeconds;
  report["elapsed_seconds"] = r.elapsedSeconds;
  QJsonArray steps;
  for (const BatchProgressStep& s : r.steps)
    steps.append(QJsonObject{{"iterations", qint64(s.iterations)}, {"seconds", s.seconds}, {"error", qint64(s.error)}});
  report["progress"] = steps;
  report["final_error"] = qint64(r.finalError);
  report["rendition_error"] = QJsonObject{
      {"brightness", r.rendition.brightness}, {"colour", r.rendition.colour}, {"frames", r.rendition.frames}};
  report["colours"] = WrittenColours(o);
  report["files"] = Files(r.written);
  if (!r.schemeSizes.empty()) {
    QJsonObject sizes;
    for (size_t m = 0; m < r.schemeSizes.size(); ++m)
      sizes[Q(BatchChoiceWord("scheme", int(m)))] = qint64(r.schemeSizes[m]);
    report["scheme_sizes"] = sizes;
  }
  if (r.compressed)
    report["compressed_prg"] = QJsonObject{{"frames", r.compressed->frames},
                                           {"of", r.compressed->total},
                                           {"delay", r.compressed->delay},
                                           {"least_delay", r.compressed->leastDelay},
                                           {"note", Q(r.compressed->note)}};
  QJsonArray notes, warnings;
  for (const std::string& note : r.notes) notes.append(Q(note));
  for (const std::string& warning : r.warnings) warnings.append(Q(warning));
  report["notes"] = notes;
  report["warnings"] = warnings;
  report["error"] = r.error.empty() ? QJsonValue() : QJsonValue(Q(r.error));
  return QJsonDocument(report).toJson(QJsonDocument::Indented).toStdString();
}

std::string WriteBatchReport(const std::string& path, const std::string& json) {
  return SaveBytesReplacing(path, reinterpret_cast<const uint8_t*>(json.data()), json.size());
}
