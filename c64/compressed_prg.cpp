#include "c64/compressed_prg.h"

#include <algorithm>

#include "c64/conversion_state.h"
#include "c64/frame_stream.h"
#include "c64/prg_export.h"
#include "core/state.h"
#include "platform/platform_state.h"

namespace {

// The frames from frame 0 on whose cells have the colours (by code) of frame 0's.
int SameColourFrames(const int32_t* maps, int total, const int32_t* colours) {
  for (int f = 1; f < total; ++f)
    for (int i = 0; i < CellsPerFrame; ++i)
      if ((colours[maps[int64_t(f) * CellsPerFrame + i] & 255] & 255) != (colours[maps[i] & 255] & 255)) return f;
  return total;
}

std::string Thousands(int64_t v) {
  std::string digits = std::to_string(v), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

const char* CompressedTwoColourPlayerName(bool interlaced) {
  return interlaced ? "CompressedTwoColourPlayerInterlaced" : "CompressedTwoColourPlayer";
}

const char* CompressedColourRamPlayerName(bool interlaced) {
  return interlaced ? "CompressedColourRamPlayerInterlaced" : "CompressedColourRamPlayer";
}

const char* CompressedMcolPlayerName(bool interlaced) {
  return interlaced ? "CompressedMcolPlayerInterlaced" : "CompressedMcolPlayer";
}

const char* CompressedMcol4PlayerName(bool interlaced) {
  return interlaced ? "CompressedMcol4PlayerInterlaced" : "CompressedMcol4Player";
}

const char* CompressedTwoColourDensePlayerName(bool interlaced) {
  return interlaced ? "CompressedTwoColourDensePlayerInterlaced" : "CompressedTwoColourDensePlayer";
}

const char* CompressedMcol4DensePlayerName(bool interlaced) {
  return interlaced ? "CompressedMcol4DensePlayerInterlaced" : "CompressedMcol4DensePlayer";
}

const char* CompressedColourRamDensePlayerName(bool interlaced) {
  return interlaced ? "CompressedColourRamDensePlayerInterlaced" : "CompressedColourRamDensePlayer";
}

const char* CompressedMcolDensePlayerName(bool interlaced) {
  return interlaced ? "CompressedMcolDensePlayerInterlaced" : "CompressedMcolDensePlayer";
}

const char* CompressedColourRamColourStreamPlayerName(bool interlaced) {
  return interlaced ? "CompressedColourRamColourStreamPlayerInterlaced" : "CompressedColourRamColourStreamPlayer";
}

const char* CompressedMcolColourStreamPlayerName(bool interlaced) {
  return interlaced ? "CompressedMcolColourStreamPlayerInterlaced" : "CompressedMcolColourStreamPlayer";
}

int LeastCompressedDelay(int64_t cycles, bool interlaced) {
  const int64_t hold = std::max<int64_t>(1, (cycles + CompressedFrameCycles - 1) / CompressedFrameCycles);
  return int(std::max<int64_t>(hold - 1, interlaced ? 1 : 0));
}

namespace {

// Encodes the plan's frames of its kind and counts their decode: the stream, the worst cycles and the least
// delay. False, with the note, when a colour would fall behind the beam.
bool EncodePlan(CompressedPlan& plan, const int32_t* maps, bool interlaced, const int32_t* colours) {
  const bool colourEdges = colours && !plan.colourFree && !plan.colourStream;
  plan.stream = plan.colourStream ? EncodeColourFrameStream(maps, plan.frames, colours)
                                  : EncodeFrameStream(maps, plan.frames, plan.kind, plan.masks, colourEdges);
  const uint8_t* s = plan.stream.data();
  const size_t size = plan.stream.size();
  if (colourEdges || plan.colourStream) {
    const std::vector<int64_t> slack = plan.colourStream ? ColourStreamRaceSlack(s, size, plan.frames)
                                                         : ColourRaceSlack(s, size, plan.frames, plan.kind, plan.masks);
    for (size_t k = 0; k < slack.size(); ++k)
      if (slack[k] < 0) {
        plan.note = "Frame " + std::to_string(k + 1) + " changes too many colours to write them ahead of the beam.";
        plan.frames = 0;
        plan.stream.clear();
        return false;
      }
  }
  const std::vector<int64_t> cycles = plan.colourStream ? ColourStreamDecodeCycles(s, size, plan.frames)
                                      : colours ? ColourPictureDecodeCycles(s, size, plan.frames, plan.kind, plan.colourFree,
                                                                            plan.masks)
                                                : PictureDecodeCycles(s, size, plan.frames, plan.kind, plan.masks);
  plan.worstCycles = 0;
  for (int64_t c : cycles) plan.worstCycles = std::max(plan.worstCycles, c);
  plan.leastDelay = LeastCompressedDelay(plan.worstCycles, interlaced);
  // The first decode of a sequence applies picture 0's changes twice (to a screen that holds picture 0 already),
  // and an interlaced player shows picture 0 in the field the timing table says only when that decode ends
  // before the hold's last interrupt. The two-colour and "Char Mcol 4" players switch the interrupt on a few
  // hundred cycles after the start message's wait, which ends at raster line 253, so the first interrupt comes
  // nearly a video frame later (19,063 cycles at least, measured on the C64 model): the decode has the whole hold,
  // as a picture in the loop has. The colour players first copy picture 0's colours, which takes about a frame,
  // so the interrupt may come at once: the decode has one video frame less than the hold. Its cycles are those of
  // picture 0 in the one-picture sequence of the key and picture 0's changes, less the interrupt's colours, which
  // it does not apply yet then (with mask edges they stay counted: a bound).
  if (interlaced && plan.kind == FrameStreamKind::Sequence && plan.frames > 1) {
    const std::vector<size_t> at = plan.colourStream ? ColourStreamOffsets(s, size, plan.frames)
                                                     : PictureChangeOffsets(s, size, plan.frames, plan.kind, plan.masks);
    const size_t end = at[plan.colourStream ? 2 : 1];
    int64_t first = plan.colourStream ? ColourStreamDecodeCycles(s, end, 1)[0]
                    : colours ? ColourPictureDecodeCycles(s, end, 1, plan.kind, plan.colourFree, plan.masks)[0]
                              : PictureDecodeCycles(s, end, 1, plan.kind, plan.masks)[0];
    // The interrupt's colours counted in it (picture 0's changes as colour records), where they are records.
    if (plan.colourStream) first -= ApplyColoursCycles(s + at[1]);
    else if (colourEdges && !plan.masks) first -= ApplyColoursCycles(s + at[0]);
    plan.leastDelay = std::max(plan.leastDelay, colours ? int((first + CompressedFrameCycles - 1) / CompressedFrameCycles)
                                                        : LeastCompressedDelay(first, interlaced));
  }
  return true;
}

}  // namespace

CompressedPlan PlanCompressed(const int32_t* maps, int total, int64_t room, int delay, bool interlaced,
                              const int32_t* colours, int64_t denseRoom, int64_t colourStreamRoom) {
  CompressedPlan plan;
  plan.total = std::clamp(total, 1, 256);
  plan.room = room;
  plan.askedDelay = delay;
  auto fitting = [&](const std::vector<int64_t>& sizes, int64_t in) {
    for (int n = plan.total; n >= 1; --n)
      if (sizes[size_t(n - 1)] <= in) return n;
    return 0;
  };
  // Where every frame has frame 0's colours the colour player writes none (plain edges, no race).
  plan.colourFree = colours && SameColourFrames(maps, plan.total, colours) == plan.total;
  const bool colourEdges = colours && !plan.colourFree;
  std::vector<int64_t> sizes = FrameStreamSizes(maps, plan.total, FrameStreamKind::Sequence, false, colourEdges);
  plan.frames = fitting(sizes, room);
  // A play list, slower to decode, where it fits more frames; XOR edges, slower still, where they fit more;
  // then the same with mask edges in the dense player, where they fit more than any kind without.
  for (const bool masks : {false, true}) {
    if (masks && denseRoom <= 0) break;
    for (const FrameStreamKind kind : {FrameStreamKind::Sequence, FrameStreamKind::PlayList, FrameStreamKind::XorPlayList}) {
      if (plan.frames == plan.total) break;
      if (!masks && kind == FrameStreamKind::Sequence) continue;  // taken above
      std::vector<int64_t> listed = FrameStreamSizes(maps, plan.total, kind, masks, colourEdges);
      const int frames = fitting(listed, masks ? denseRoom : room);
      if (frames > plan.frames) {
        plan.frames = frames;
        plan.kind = kind;
        plan.masks = masks;
        plan.room = masks ? denseRoom : room;
        sizes = std::move(listed);
      }
    }
  }
  plan.allBytes = sizes.back();
  bool encoded = plan.frames > 0 && EncodePlan(plan, maps, interlaced, colours);
  // The colour stream of the colour player's twin where it fits more frames, or as many and decodes faster
  // (a lower least delay, then fewer cycles): it writes only the colours that change.
  if (colours && colourStreamRoom > 0) {
    CompressedPlan twin = plan;
    std::vector<int64_t> twinSizes = ColourFrameStreamSizes(maps, plan.total, colours);
    twin.frames = fitting(twinSizes, colourStreamRoom);
    twin.kind = FrameStreamKind::Sequence;
    twin.colourStream = true;
    twin.room = colourStreamRoom;
    twin.allBytes = twinSizes.back();
    const bool more = twin.frames > plan.frames || (twin.frames == plan.frames && !encoded);
    if ((more || twin.frames == plan.frames) && twin.frames > 0 && EncodePlan(twin, maps, interlaced, colours) &&
        (more || twin.leastDelay < plan.leastDelay ||
         (twin.leastDelay == plan.leastDelay && twin.worstCycles < plan.worstCycles))) {
      plan = std::move(twin);
      sizes = std::move(twinSizes);
      encoded = true;
    }
  }
  if (plan.frames == 0 && plan.note.empty()) {
    plan.note = "Not even one frame fits: its stream needs " + Thousands(sizes[0]) + " bytes, the player has room for " +
                Thousands(room) + ".";
    return plan;
  }
  if (!encoded) return plan;
  plan.delay = std::max(delay, plan.leastDelay);

  if (plan.frames == plan.total) {
    plan.note = "All " + std::to_string(plan.total) + " frames went into the program file (stream " +
                Thousands(int64_t(plan.stream.size())) + " of " + Thousands(plan.room) + " bytes).";
  } else {
    plan.note = std::to_string(plan.frames) + " of " + std::to_string(plan.total) +
                " frames went into the program file: the RAM is full (stream " + Thousands(int64_t(plan.stream.size())) +
                " of " + Thousands(plan.room) + " bytes; all frames would need " + Thousands(plan.allBytes) + ").";
  }
  if (plan.masks) plan.note += " Scattered changes are coded as masks (the dense player).";
  if (plan.colourStream) plan.note += " The colours that change are in the stream (the colour-stream player).";
  if (plan.delay > delay) {
    plan.note += " Delay " + std::to_string(delay) + " is too short to decode every picture in time: written with delay " +
                 std::to_string(plan.delay) + ", the least that is.";
  } else {
    plan.note += " Delay " + std::to_string(plan.delay) + " (the least that decodes every picture in time is " +
                 std::to_string(plan.leastDelay) + ").";
  }
  return plan;
}

namespace {

CompressedOutcome lastOutcome;
[[maybe_unused]] const bool lastOutcomeJoined = JoinWorkspace<lastOutcome>("compressed save outcome");

// The compressed program file the page last wrote (written false: none).
struct WrittenCompressedRecord {
  bool written = false;
  ConvPage page = ConvPage::Hires;
  PreviewPlayer player = {VariantCompressedTwoColour, 0, 0};
};
WrittenCompressedRecord writtenCompressed;
[[maybe_unused]] const bool writtenCompressedJoined =
    JoinWorkspace<writtenCompressed>("written compressed program");

// The play-list settings of a compressed player: the kind, where the list's high bytes start,
// no changes for the first picture (the key), and for XOR edges the decoder's turn to XorCodes (and the XOR
// of ApplyColourChanges).
void PatchPlayList(const PlayerImage* player, const CompressedPlan& plan) {
  auto word = [player](const char* label, int at, int64_t value) {
    const int offset = PlayerLabelOffset(player, label);
    if (offset < 0) return;
    PrgImage[offset + at] = uint8_t(value & 255);
    PrgImage[offset + at + 1] = uint8_t((value >> 8) & 255);
  };
  PatchPlayerByte(player, "StreamKind", int(plan.kind));
  word("ListHighAt", 1, PlayerLabelValue(player, "PlayListLow") + plan.frames);
  for (const char* changes : {"PreviousChanges", "NextChanges"}) word(changes, 0, PlayerLabelValue(player, "NoChanges"));
  if (plan.kind != FrameStreamKind::XorPlayList) return;
  PatchPlayerByte(player, "Divert", 0x4C);     // jmp XorCodes
  PatchPlayerByte(player, "ColourXor", 0x51);  // eor (StreamTarget),y, in the players with a colour per character
  if (plan.masks) PatchPlayerByte(player, "MaskXor", 1);
}

// Bytes from the player's StreamStart to StreamEnd; -1 without the player or its labels.
int64_t StreamRoom(const PlayerImage* player) {
  const int64_t start = player ? PlayerLabelValue(player, "StreamStart") : -1;
  const int64_t end = player ? PlayerLabelValue(player, "StreamEnd") : -1;
  return start < 0 || end < start ? -1 : end - start;
}

// The processed frames planned for the named player and written with its delay, frame count, character sets
// and what `patch` adds (colours); `colours` makes it a colour player's stream and its first `tableSize`
// entries fill the colour table. `dense` and `colourStream`, the names of the player's twins (nullptr: none), are
// written instead where their stream wins: the dense twin's mask edges, the colour-stream twin's colour stream.
void WriteCompressed(SaveReport& report, const std::string& path, const char* name, int delay, bool interlaced,
                     const int32_t* colours, int tableSize, const int32_t* a, const int32_t* b, const int32_t* single,
                     void (*patch)(const PlayerImage*), const char* dense, const char* colourStream = nullptr) {
  lastOutcome = {};
  const int64_t room = StreamRoom(FindPlayer(name));
  const int64_t denseRoom = dense ? StreamRoom(FindPlayer(dense)) : 0;
  const int64_t colourStreamRoom = colourStream ? StreamRoom(FindPlayer(colourStream)) : 0;
  if (room < 0 || denseRoom < 0 || colourStreamRoom < 0) {
    report.failed.push_back({path + ".prg", ""});
    report.note = "The player program is missing from this build.";
    return;
  }
  const CompressedPlan plan =
      PlanCompressed(C64FrameMaps, FrameCount, room, delay, interlaced, colours, denseRoom, colourStreamRoom);
  const char* written = plan.masks ? dense : plan.colourStream ? colourStream : name;
  lastOutcome = {true, plan.frames, plan.total, plan.leastDelay, plan.delay, plan.note, written};
  if (plan.frames == 0) {
    report.refused = plan.note;
    return;
  }
  const PlayerImage* player = LoadPlayer(written);
  const int start = PlayerLabelOffset(player, "StreamStart");
  PatchPlayerByte(player, "FrameDelay", plan.delay);
  PatchPlayerByte(player, "PictureCount", plan.frames);  // 256 is stored as 0
  if (plan.kind != FrameStreamKind::Sequence) PatchPlayList(player, plan);
  const int colourApply = PlayerLabelOffset(player, "ColourApply");
  if (plan.colourFree && colourApply >= 0) {  // jsr ApplyChanges (ApplyEdge): no colour records
    const int64_t apply = PlayerLabelValue(player, plan.masks ? "ApplyEdge" : "ApplyChanges");
    PrgImage[colourApply + 1] = uint8_t(apply & 255);
    PrgImage[colourApply + 2] = uint8_t(apply >> 8);
  }
  if (colours) CopyToPrgImage(PlayerLabelOffset(player, "ColourTable"), colours, tableSize);
  if (patch) patch(player);
  CopyCharsetsToPlayer(player, interlaced, a, b, single);
  std::copy(plan.stream.begin(), plan.stream.end(), PrgImage + start);
  if (WritePrgFile(report, path + ".prg", start + int(plan.stream.size()))) report.note = plan.note;
}

SaveReport WriteHiresCompressedPrg(const std::string& path) {
  SaveReport report;
  const HiresSettingsRecord& s = HiresSettings;
  const bool interlaced = s.Interlace == 1;
  if (s.TwoColour == 1) {
    WriteCompressed(report, path, CompressedTwoColourPlayerName(interlaced), s.FrameDelay, interlaced, nullptr, 0,
                    HiresCharsetA, HiresCharsetB, HiresCharset,
                    [](const PlayerImage* player) {
                      PatchPlayerByte(player, "ForegroundColour", HiresSettings.D800);
                      PatchPlayerByte(player, "BackgroundColour", HiresSettings.D021);
                    },
                    CompressedTwoColourDensePlayerName(interlaced));
  } else {
    WriteCompressed(report, path, CompressedColourRamPlayerName(interlaced), s.FrameDelay, interlaced,
                    HiresCharColours, 257, HiresCharsetA, HiresCharsetB, HiresCharset, nullptr,
                    CompressedColourRamDensePlayerName(interlaced), CompressedColourRamColourStreamPlayerName(interlaced));
  }
  return report;
}

SaveReport WriteMcol4CompressedPrg(const std::string& path) {
  SaveReport report;
  const bool interlaced = Mcol4Settings.Interlace == 1;
  WriteCompressed(report, path, CompressedMcol4PlayerName(interlaced), Mcol4Settings.FrameDelay, interlaced, nullptr,
                  0, Mcol4CharsetA, Mcol4CharsetB, Mcol4Charset, nullptr, CompressedMcol4DensePlayerName(interlaced));
  return report;
}

// Colour-RAM values by code, then D022, D023 and D021; the one character set of a non-interlaced page is set A.
SaveReport WriteMcolCompressedPrg(const std::string& path) {
  SaveReport report;
  const bool interlaced = McolSettings.Interlace == 1;
  WriteCompressed(report, path, CompressedMcolPlayerName(interlaced), McolSettings.FrameDelay, interlaced,
                  McolCharColours, 259, McolCharsetA, McolCharsetB, McolCharsetA, nullptr,
                  CompressedMcolDensePlayerName(interlaced), CompressedMcolColourStreamPlayerName(interlaced));
  return report;
}

}  // namespace

const CompressedOutcome& LastCompressedOutcome() { return lastOutcome; }

std::optional<PreviewPlayer> WrittenCompressedProgram(ConvPage page) {
  if (!writtenCompressed.written || writtenCompressed.page != page) return std::nullopt;
  return writtenCompressed.player;
}

// A program save that wrote nothing (cancelled, refused, failed) leaves the record: the file the page wrote
// before is still the last one.
void NoteProgramSave(ConvPage page, bool compressed, const SaveReport& report) {
  if (report.saved.empty() || !report.failed.empty()) return;
  if (!compressed) return ForgetWrittenCompressedProgram();
  if (lastOutcome.frames > 0)
    writtenCompressed = {true, page, {CompressedVariantOf(page), lastOutcome.delay, lastOutcome.frames}};
}

void ForgetWrittenCompressedProgram() { writtenCompressed = {}; }

const SaveProcedure HiresCompressedPrgSave = {PrgRequest, WriteHiresCompressedPrg};
const SaveProcedure Mcol4CompressedPrgSave = {PrgRequest, WriteMcol4CompressedPrg};
const SaveProcedure McolCompressedPrgSave = {PrgRequest, WriteMcolCompressedPrg};
