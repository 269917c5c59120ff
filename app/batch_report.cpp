#include "app/batch_report.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>

#include "app/batch.h"
#include "c64/conversion.h"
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
    {F::Hires, "Hires"},
};
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Word(const char* option, int value) { return Q(BatchChoiceWord(option, value)); }

QJsonObject TrainingSettings(const BatchOptions& o, const BatchRecord& r) {
  QJsonObject t;
  t["start_frame"] = o.startFrame;
  t["frame_amount"] = FrameCount.load();
  t["color"] = o.colour;
  t["block_amount"] = o.blockAmount;
  t["contrast"] = o.contrast;
  t["brightness"] = o.brightness;
  t["lbg"] = o.lbg;
  t["lbg_iterations"] = o.lbgIterations;
  t["lbg_passes"] = o.lbgPasses;
  t["hill_climb"] = Word("hill-climb", o.hillClimb);
  t["lahc_memory"] = o.lahcMemory;
  t["boundary_value"] = o.boundaryValue;
  t["mutation"] = Word("mutation", o.mutation);
  t["extract"] = Word("extract", o.extract);
  t["slide_x"] = o.slideX;
  t["slide_y"] = o.slideY;
  t["pixel_mutation"] = o.pixelMutation;
  t["update_interval"] = o.updateInterval;
  t["seeding"] = Word("seeding", o.seeding);
  t["lbg_update"] = Word("lbg-update", o.lbgUpdate);
  t["keep_best"] = o.keepBest;
  t["refit_mutations"] = o.refitShare;
  t["relocate_mutations"] = o.relocateShare;
  t["swap_search"] = o.swapSearch;
  t["shrink_search"] = o.shrinkSearch;
  t["mask"] = o.mask.empty() ? QJsonValue() : QJsonValue(Q(o.mask));
  t["multiple_masks"] = o.multipleMasks;
  t["convert_feedback"] = o.convertFeedback;
  t["motion_freeze"] = o.motionFreeze ? QJsonValue(*o.motionFreeze) : QJsonValue();
  t["iterations"] = o.iterations ? QJsonValue(qint64(*o.iterations)) : QJsonValue();
  t["seconds"] = o.seconds ? QJsonValue(*o.seconds) : QJsonValue();
  // The seed is text: JSON numbers lose digits beyond 2^53.
  t["seed"] = QString::number(r.seed);
  return t;
}

// The page's fields as the page holds them now, after its Process.
QJsonObject ConversionSettings(const BatchOptions& o) {
  QJsonObject c;
  const int page = BatchPage(o.mode);
  c["mode"] = Word("mode", int(o.mode));
  for (const auto& [field, name] : kFieldNames)
    if (const int value = ConversionSetting(page, field); value >= 0) c[name] = value;
  return c;
}

QJsonObject OutputSettings(const BatchOptions& o) {
  QJsonObject out;
  out["output"] = Q(o.output);
  out["prg"] = o.writePrg;
  out["raw"] = o.writeRaw;
  out["optimized"] = o.writeOptimized;
  out["scheme"] = Word("scheme", o.scheme);
  out["codebook_picture"] = o.writeCodebookPicture;
  out["vq_stream"] = o.writeVqStream;
  out["preview"] = o.preview.empty() ? QJsonValue() : QJsonValue(Q(o.preview));
  out["quiet"] = o.quiet;
  return out;
}

QJsonArray Files(const std::vector<std::string>& written) {
  QJsonArray files;
  for (const std::string& path : written) {
    std::error_code ec;
    QJsonObject f;
    f["path"] = Q(path);
    f["size"] = qint64(std::filesystem::file_size(path, ec));
    f["sha256"] = Q(FileSha256(path));
    files.append(f);
  }
  return files;
}

}  // namespace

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
  report["settings"] = QJsonObject{{"training", TrainingSettings(o, r)},
                                   {"conversion", ConversionSettings(o)},
                                   {"outputs", OutputSettings(o)}};
  report["training_pool"] = r.trainingPool;
  report["iterations"] = qint64(r.iterations);
  report["training_seconds"] = r.trainingSeconds;
  report["elapsed_seconds"] = r.elapsedSeconds;
  QJsonArray steps;
  for (const BatchProgressStep& s : r.steps)
    steps.append(QJsonObject{{"iterations", qint64(s.iterations)}, {"seconds", s.seconds}, {"error", qint64(s.error)}});
  report["progress"] = steps;
  report["final_error"] = qint64(r.finalError);
  report["files"] = Files(r.written);
  report["error"] = r.error.empty() ? QJsonValue() : QJsonValue(Q(r.error));
  return QJsonDocument(report).toJson(QJsonDocument::Indented).toStdString();
}

std::string WriteBatchReport(const std::string& path, const std::string& json) {
  return SaveBytesReplacing(path, reinterpret_cast<const uint8_t*>(json.data()), json.size());
}
