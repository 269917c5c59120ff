#include "c64/frame_stream.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int Cells = 1000;

// ApplyChanges (c64/players/_frame_stream.asm), worst cases: the call and its set-up; a record with codes,
// 101 cycles and 33 a pair of codes (the odd one counted in the 101); a record with none, 66; the end record
// with the return, 71.
constexpr int64_t CallCycles = 18;
constexpr int64_t RecordCycles = 101;
constexpr int64_t PairCycles = 33;
constexpr int64_t SkipRecordCycles = 66;
constexpr int64_t EndRecordCycles = 71;
// In the two-colour and "Char Mcol 4" players a record with codes takes the `bit` at Divert, 4 cycles more; with
// XOR edges it jumps to XorCodes and back instead (6) and reads the screen for every code (6 more a code).
constexpr int64_t DivertRecordCycles = RecordCycles + 4;
constexpr int64_t XorRecordCycles = RecordCycles + 6 + 6;
constexpr int64_t XorPairCycles = PairCycles + 12;
// The main loop's own instructions per picture (Play in _compressed_player.asm, 110 at most) and the
// wait that notices the picture change (13), rounded up.
constexpr int64_t LoopCycles = 130;
// The loop of the players that also play a play list (_compressed_two_colour.asm): its sequence path, 7 more
// for the kind's branch; its play-list path, which looks up the next step's edge (45 more at most).
constexpr int64_t SequenceLoopCycles = LoopCycles + 10;
constexpr int64_t ListLoopCycles = 180;

// The cycles of a walk over the records at `changes` (ApplyChanges, ApplyColours, ApplyColourChanges): `call`
// once; a record with codes `record`, `pair` a pair of codes and `code` a code; a record without codes `skip`;
// the end record `end`.
struct WalkCosts {
  int64_t call, record, pair, code, skip, end;
};
int64_t WalkCycles(const uint8_t* changes, const WalkCosts& c) {
  int64_t cycles = c.call;
  for (size_t pos = 0;;) {
    const int skip = changes[pos], count = changes[pos + 1];
    pos += 2 + size_t(count);
    if (count > 0) {
      cycles += c.record + c.pair * (count / 2) + c.code * count;
    } else if (skip > 0) {
      cycles += c.skip;
    } else {
      return cycles + c.end;
    }
  }
}
// Mask edges (ApplyEdge and ApplyMasks in _frame_stream.asm), worst cases with every indexed read across a
// page, plain codes and XORed ones: ApplyEdge's look at the marker and its way on to ApplyChanges for records
// (19); for masks the call, the look and the set-up of the stores (129 and 195); a group whose mask is 0 (35);
// one whose mask is $ff (143, 175); any other (102, and 12 or 16 a code); Y moved on into the source after a
// group (32 more); a step to the next page of the screen (123 or 221 more, 131 or 229 to the last); the last
// group's end, moving the source on and returning (22 more).
struct MaskCycles {
  int64_t setup, full, code, page, lastPage;
};
constexpr MaskCycles PlainMaskCycles = {129, 143, 12, 123, 131};
constexpr MaskCycles XorMaskCycles = {195, 175, 16, 221, 229};
constexpr int64_t EdgeRecordsCycles = 19;
constexpr int64_t MaskEmptyCycles = 35;
constexpr int64_t MaskGroupCycles = 102;
constexpr int64_t MaskSourceCycles = 32;
constexpr int64_t MaskEndCycles = 22;
constexpr int MaskGroups = Cells / 8;

void AppendRecord(std::vector<uint8_t>& out, int skip, const int32_t* codes, const int32_t* before, int count) {
  out.push_back(uint8_t(skip));
  out.push_back(uint8_t(count));
  for (int i = 0; i < count; ++i) out.push_back(uint8_t((codes[i] ^ (before ? before[i] : 0)) & 255));
}

}  // namespace

void AppendPictureChanges(const int32_t* previous, const int32_t* picture, std::vector<uint8_t>& out,
                          int mergedGap, bool xorCodes) {
  const int32_t* before = xorCodes ? previous : nullptr;
  auto changed = [&](int i) { return (previous[i] & 255) != (picture[i] & 255); };
  int cursor = 0;
  int i = 0;
  while (i < Cells) {
    if (!changed(i)) {
      ++i;
      continue;
    }
    // A run of changed cells, joined across gaps of up to mergedGap unchanged ones.
    int end = i + 1;
    for (int j = end; j < Cells; ++j) {
      if (changed(j)) {
        end = j + 1;
      } else if (j - end >= mergedGap) {
        break;
      }
    }
    int skip = i - cursor;
    while (skip > 255) {
      AppendRecord(out, 255, nullptr, nullptr, 0);
      skip -= 255;
    }
    for (int start = i; start < end; start += FrameStreamMaxCount) {
      const int count = std::min(FrameStreamMaxCount, end - start);
      AppendRecord(out, start == i ? skip : 0, picture + start, before ? before + start : nullptr, count);
    }
    cursor = end;
    i = end;
  }
  AppendRecord(out, 0, nullptr, nullptr, 0);
}

void AppendMaskChanges(const int32_t* previous, const int32_t* picture, std::vector<uint8_t>& out, bool xorCodes) {
  out.push_back(0);
  out.push_back(FrameStreamMaskMarker);
  for (int g = 0; g < Cells; g += 8) {
    const size_t mask = out.size();
    out.push_back(0);
    for (int i = g; i < g + 8; ++i)
      if ((previous[i] & 255) != (picture[i] & 255)) {
        out[mask] = uint8_t(out[mask] | (0x80 >> (i - g)));
        out.push_back(uint8_t((picture[i] ^ (xorCodes ? previous[i] : 0)) & 255));
      }
  }
}

void AppendEdge(const int32_t* previous, const int32_t* picture, std::vector<uint8_t>& out, bool xorCodes,
                bool masks, bool colourEdges) {
  const size_t start = out.size();
  if (colourEdges) {
    AppendColourEdge(previous, picture, out, xorCodes);
  } else {
    AppendPictureChanges(previous, picture, out, 2, xorCodes);
  }
  if (!masks) return;
  int changed = 0;
  for (int i = 0; i < Cells; ++i) changed += (previous[i] & 255) != (picture[i] & 255);
  if (size_t(2 + MaskGroups + changed) >= out.size() - start) return;  // records where masks save nothing
  out.resize(start);
  AppendMaskChanges(previous, picture, out, xorCodes);
}

namespace {

// An id for every frame: frames with the same codes (low bytes) share one.
std::vector<int> MapIds(const int32_t* maps, int frames) {
  std::unordered_map<std::string, int> seen;
  std::vector<int> ids;
  std::string key(size_t(Cells), '\0');
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < Cells; ++i) key[size_t(i)] = char(maps[int64_t(f) * Cells + i] & 255);
    ids.push_back(seen.emplace(key, int(seen.size())).first->second);
  }
  return ids;
}

// The edge from map a to map b: XOR records lead either way, so they join the two maps either way round;
// records of plain codes lead from a to b only.
uint64_t EdgeKey(int a, int b, bool xorEdges) {
  if (xorEdges && a > b) std::swap(a, b);
  return (uint64_t(uint32_t(a)) << 32) | uint32_t(b);
}

int64_t EdgeBytes(const int32_t* maps, int from, int to, bool masks, bool colourEdges) {
  std::vector<uint8_t> scratch;  // as many bytes with XORed codes as with plain ones
  AppendEdge(maps + int64_t(from) * Cells, maps + int64_t(to) * Cells, scratch, false, masks, colourEdges);
  return int64_t(scratch.size());
}

}  // namespace

std::vector<uint8_t> EncodeFrameStream(const int32_t* maps, int frames, FrameStreamKind kind, bool masks,
                                       bool colourEdges) {
  std::vector<uint8_t> out;
  if (frames < 1 || frames > 256) return out;
  for (int i = 0; i < Cells; ++i) out.push_back(uint8_t(maps[i] & 255));
  if (kind == FrameStreamKind::Sequence) {
    for (int k = 0; k < frames; ++k)
      AppendEdge(maps + (k == 0 ? frames - 1 : k - 1) * Cells, maps + k * Cells, out, false, masks, colourEdges);
    return out;
  }
  const bool xorEdges = kind == FrameStreamKind::XorPlayList;
  out.resize(size_t(FrameStreamKeyBytes + 2 * frames), 0);
  const std::vector<int> ids = MapIds(maps, frames);
  std::unordered_map<uint64_t, size_t> edges;
  auto step = [&](int k, int from) {
    const auto [at, added] = edges.emplace(EdgeKey(ids[size_t(from)], ids[size_t(k)], xorEdges), out.size());
    if (added)
      AppendEdge(maps + int64_t(from) * Cells, maps + int64_t(k) * Cells, out, xorEdges, masks, colourEdges);
    out[size_t(FrameStreamKeyBytes + k)] = uint8_t(at->second & 255);
    out[size_t(FrameStreamKeyBytes + frames + k)] = uint8_t(at->second >> 8);
  };
  for (int k = 1; k < frames; ++k) step(k, k - 1);
  step(0, frames - 1);
  if (out.size() > FrameStreamMaxBytes) out.clear();
  return out;
}

std::vector<int64_t> FrameStreamSizes(const int32_t* maps, int total, FrameStreamKind kind, bool masks,
                                      bool colourEdges) {
  std::vector<int64_t> sizes;
  if (kind == FrameStreamKind::Sequence) {
    int64_t chain = FrameStreamKeyBytes;  // the key and the changes of pictures 1..n-1
    for (int n = 1; n <= total; ++n) {
      if (n > 1) chain += EdgeBytes(maps, n - 2, n - 1, masks, colourEdges);
      sizes.push_back(chain + EdgeBytes(maps, n - 1, 0, masks, colourEdges));
    }
    return sizes;
  }
  const bool xorEdges = kind == FrameStreamKind::XorPlayList;
  const std::vector<int> ids = MapIds(maps, total);
  std::unordered_set<uint64_t> listed;
  int64_t edges = 0;  // the edges of steps 1..n-1
  for (int n = 1; n <= total; ++n) {
    if (n > 1 && listed.insert(EdgeKey(ids[size_t(n - 2)], ids[size_t(n - 1)], xorEdges)).second)
      edges += EdgeBytes(maps, n - 2, n - 1, masks, colourEdges);
    const bool closed = listed.count(EdgeKey(ids[size_t(n - 1)], ids[0], xorEdges)) > 0;
    sizes.push_back(FrameStreamKeyBytes + 2 * n + edges + (closed ? 0 : EdgeBytes(maps, n - 1, 0, masks, colourEdges)));
  }
  return sizes;
}

namespace {

// Applies the changes at stream[pos] to screen (XORed in with xorCodes); pos moves past the end record. False
// with the fault when the records run past the stream or the screen.
bool ApplyRecords(const uint8_t* stream, size_t size, size_t& pos, int32_t* screen, std::string* fault,
                  bool xorCodes = false) {
  int cursor = 0;
  for (;;) {
    if (pos + 2 > size) {
      if (fault) *fault = "the stream ends inside a picture";
      return false;
    }
    const int skip = stream[pos], count = stream[pos + 1];
    pos += 2;
    if (count == 0 && skip == 0) return true;
    cursor += skip;
    if (count > FrameStreamMaxCount || cursor + count > Cells || pos + size_t(count) > size) {
      if (fault) *fault = "a record writes past the screen or the stream";
      return false;
    }
    for (int i = 0; i < count; ++i)
      screen[cursor + i] = xorCodes ? (screen[cursor + i] ^ stream[pos + size_t(i)]) & 255 : stream[pos + size_t(i)];
    pos += size_t(count);
    cursor += count;
  }
}

// A mask edge at stream[pos] (its marker checked) applied to screen; pos moves past it.
bool ApplyMasks(const uint8_t* stream, size_t size, size_t& pos, int32_t* screen, std::string* fault, bool xorCodes) {
  pos += 2;
  for (int g = 0; g < Cells; g += 8) {
    if (pos >= size) {
      if (fault) *fault = "the stream ends inside a picture's masks";
      return false;
    }
    const int mask = stream[pos++];
    for (int i = g; i < g + 8; ++i) {
      if (!(mask & (0x80 >> (i - g)))) continue;
      if (pos >= size) {
        if (fault) *fault = "the stream ends inside a picture's masks";
        return false;
      }
      screen[i] = xorCodes ? (screen[i] ^ stream[pos]) & 255 : stream[pos];
      ++pos;
    }
  }
  return true;
}

bool IsMaskEdge(const uint8_t* stream, size_t size, size_t pos) {
  return pos + 2 <= size && stream[pos] == 0 && stream[pos + 1] == FrameStreamMaskMarker;
}

// An edge, records or (with masks) a mask edge.
bool ApplyEdgeAt(const uint8_t* stream, size_t size, size_t& pos, int32_t* screen, std::string* fault, bool xorCodes,
                 bool masks) {
  if (masks && IsMaskEdge(stream, size, pos)) return ApplyMasks(stream, size, pos, screen, fault, xorCodes);
  return ApplyRecords(stream, size, pos, screen, fault, xorCodes);
}

// The offset just past the edge at pos, or size when it runs past the stream.
size_t EdgeEnd(const uint8_t* stream, size_t size, size_t pos, bool masks) {
  if (masks && IsMaskEdge(stream, size, pos)) {
    pos += 2;
    for (int g = 0; g < MaskGroups && pos < size; ++g) pos += 1 + size_t(__builtin_popcount(stream[pos]));
    return std::min(pos, size);
  }
  for (;;) {
    if (pos + 2 > size) return size;
    const int skip = stream[pos], count = stream[pos + 1];
    pos += 2 + size_t(count);
    if (skip == 0 && count == 0) return std::min(pos, size);
  }
}

}  // namespace

bool DecodeFrameStream(const uint8_t* stream, size_t size, int frames, int32_t* maps, std::string* fault,
                       FrameStreamKind kind, bool masks) {
  const bool listed = kind != FrameStreamKind::Sequence;
  const size_t edgesStart = size_t(FrameStreamKeyBytes + (listed ? 2 * std::max(frames, 0) : 0));
  if (frames < 1 || frames > 256 || size < edgesStart) {
    if (fault) *fault = listed ? "no key picture or play list" : "no key picture";
    return false;
  }
  std::vector<int32_t> screen(stream, stream + Cells);
  std::copy(screen.begin(), screen.end(), maps);
  // A sequence's pictures follow one another, picture 0's changes first; a play list names each step's edge.
  size_t pos = edgesStart, end = edgesStart;
  const std::vector<size_t> offsets =
      listed ? PictureChangeOffsets(stream, size, frames, kind, masks) : std::vector<size_t>{};
  if (!listed) {  // picture 0's changes come first: passed over here, applied last to close the loop
    std::vector<int32_t> scratch(screen);
    if (!ApplyEdgeAt(stream, size, pos, scratch.data(), fault, false, masks)) return false;
    end = pos;
  }
  for (int k = 1; k <= frames; ++k) {
    if (listed) {
      pos = offsets[size_t(k % frames)];
      if (pos < edgesStart) {
        if (fault) *fault = "a step's edge starts inside the key or the play list";
        return false;
      }
    } else if (k == frames) {
      pos = edgesStart;
    }
    if (!ApplyEdgeAt(stream, size, pos, screen.data(), fault, kind == FrameStreamKind::XorPlayList, masks))
      return false;
    end = std::max(end, pos);
    if (k < frames) std::copy(screen.begin(), screen.end(), maps + int64_t(k) * Cells);
  }
  if (end != size) {
    if (fault) *fault = "bytes after the last picture's changes";
    return false;
  }
  // The loop closes: picture 0's changes lead from the last picture back to the key.
  if (!std::equal(screen.begin(), screen.end(), maps)) {
    if (fault) *fault = "picture 0's changes do not lead from the last picture to the key";
    return false;
  }
  return true;
}

std::vector<size_t> PictureChangeOffsets(const uint8_t* stream, size_t size, int frames, FrameStreamKind kind,
                                         bool masks) {
  std::vector<size_t> offsets;
  if (kind == FrameStreamKind::Sequence) {
    for (size_t pos = FrameStreamKeyBytes; int(offsets.size()) < frames && pos + 2 <= size;
         pos = EdgeEnd(stream, size, pos, masks))
      offsets.push_back(pos);
    return offsets;
  }
  if (frames < 1 || size < size_t(FrameStreamKeyBytes + 2 * frames)) return offsets;
  for (int k = 0; k < frames; ++k)
    offsets.push_back(size_t(stream[FrameStreamKeyBytes + k]) | size_t(stream[FrameStreamKeyBytes + frames + k]) << 8);
  return offsets;
}

int64_t ApplyChangesCycles(const uint8_t* changes, bool divert, bool xorCodes) {
  const int64_t record = xorCodes ? XorRecordCycles : divert ? DivertRecordCycles : RecordCycles;
  const int64_t pair = xorCodes ? XorPairCycles : PairCycles;
  return WalkCycles(changes, {CallCycles, record, pair, 0, SkipRecordCycles, EndRecordCycles});
}

namespace {

int64_t ApplyMasksCycles(const uint8_t* changes, bool xorCodes) {
  const MaskCycles& c = xorCodes ? XorMaskCycles : PlainMaskCycles;
  int64_t cycles = c.setup;
  size_t pos = 2;
  int y = 2;  // the decoder's index into the source, which it moves on into the source past 246
  for (int g = 0; g < MaskGroups; ++g) {
    const int mask = changes[pos], codes = __builtin_popcount(mask);
    cycles += mask == 0 ? MaskEmptyCycles : mask == 255 ? c.full : MaskGroupCycles + c.code * codes;
    pos += 1 + size_t(codes);
    y += 1 + codes;
    if (g + 1 == MaskGroups) break;
    if ((g + 1) % 32 == 0) cycles += g + 1 == 96 ? c.lastPage : c.page;
    if (y >= 247) {
      cycles += MaskSourceCycles;
      y = 0;
    }
  }
  return cycles + MaskEndCycles;
}

// The colour records a dense colour player writes for a mask edge: every cell's colour, in four records of 250.
const std::vector<uint8_t>& FullScreenColours() {
  static const std::vector<uint8_t> records = [] {
    std::vector<uint8_t> r;
    for (int k = 0; k < 4; ++k) {
      r.insert(r.end(), {0, 250});
      r.insert(r.end(), 250, 0);
    }
    r.insert(r.end(), {0, 0});
    return r;
  }();
  return records;
}

// ColourEdge in the dense colour players (c64/players/_colour_changes.asm), worst cases: its look at the marker
// on the way to ApplyColourChanges (19); on the way to ApplyMasks (the look as ApplyEdge's, counted in
// ApplyMasksCycles), the call, the screen's page and the return (16 more), and DeriveColours, every cell's
// colour read from the screen (82 and four loops of 250 cells, 20 cycles a cell, 2 for each loop's start less
// the last branch's 1).
constexpr int64_t ColourEdgeRecordsCycles = 19;
constexpr int64_t ColourEdgeMasksCycles = 16;
constexpr int64_t DeriveColoursCycles = 82 + 4 * (2 + 250 * 20 - 1);

// Per picture k: the main loop's bookkeeping and the edges of steps k-1 and k applied (with masks by the dense
// player's ApplyEdge); with colours the second by ApplyColourChanges (with masks by ColourEdge), and the
// interrupt's colours of step k-1's edge, or with colourFree by ApplyChanges (ApplyEdge), and the interrupt's
// empty colour records.
std::vector<int64_t> DecodeCycles(const uint8_t* stream, size_t size, int frames, FrameStreamKind kind, bool masks,
                                  bool colours, bool colourFree = false) {
  static const uint8_t noColours[] = {0, 0};
  const std::vector<size_t> offsets = PictureChangeOffsets(stream, size, frames, kind, masks);
  const bool xorCodes = kind == FrameStreamKind::XorPlayList;
  std::vector<int64_t> apply;
  for (size_t offset : offsets)
    apply.push_back(!masks                               ? ApplyChangesCycles(stream + offset, true, xorCodes)
                    : IsMaskEdge(stream, size, offset) ? ApplyMasksCycles(stream + offset, xorCodes)
                                                       : EdgeRecordsCycles + ApplyChangesCycles(stream + offset, true, xorCodes));
  const int64_t loop = kind == FrameStreamKind::Sequence ? SequenceLoopCycles : ListLoopCycles;
  std::vector<int64_t> cycles;
  const size_t n = offsets.size();
  for (size_t k = 0; k < n; ++k) {
    const size_t before = (k + n - 1) % n;
    if (!colours || colourFree) {
      cycles.push_back(loop + apply[before] + apply[k] + (colours ? ApplyColoursCycles(noColours) : 0));
      continue;
    }
    const bool maskNext = masks && IsMaskEdge(stream, size, offsets[k]);
    const bool maskBefore = masks && IsMaskEdge(stream, size, offsets[before]);
    const int64_t next = maskNext ? ColourEdgeMasksCycles + ApplyMasksCycles(stream + offsets[k], xorCodes) +
                                        DeriveColoursCycles
                                  : (masks ? ColourEdgeRecordsCycles : 0) +
                                        ApplyColourChangesCycles(stream + offsets[k], xorCodes);
    cycles.push_back(loop + apply[before] + next +
                     ApplyColoursCycles(maskBefore ? FullScreenColours().data() : stream + offsets[before]));
  }
  return cycles;
}

}  // namespace

std::vector<int64_t> PictureDecodeCycles(const uint8_t* stream, size_t size, int frames, FrameStreamKind kind,
                                         bool masks) {
  return DecodeCycles(stream, size, frames, kind, masks, false);
}

// ---- the colour players ----

namespace {

// ApplyColours, worst cases: the call and its set-up; a record, 101 cycles and 33 a pair of colours (the odd
// one counted in the 101); code j of a record is written within 60 + 33 * (j / 2 + 1) cycles of its start;
// records without colours as in ApplyChanges.
constexpr int64_t ColourCallCycles = 16;
constexpr int64_t ColourRecordCycles = 101;
constexpr int64_t ColourPairCycles = 33;
constexpr int64_t ColourFirstCycles = 60;
// ApplyColourChanges (c64/players/_colour_changes.asm), worst cases: the call and its set-up, 19 cycles more
// than ApplyChanges'; a record with codes, 102 cycles and 34 a code (38 XORed in); a record with none, 84; the
// end record with the return, 89.
constexpr int64_t ColourChangesCallCycles = CallCycles + 19;
constexpr int64_t ColourChangesRecordCycles = 102;
constexpr int64_t ColourChangesCodeCycles = 34;
constexpr int64_t ColourChangesXorCodeCycles = 38;
constexpr int64_t ColourChangesSkipRecordCycles = 84;
constexpr int64_t ColourChangesEndRecordCycles = 89;
// From raster line 252 to ApplyColours: the interrupt's latency, entry, the screen switch and the registers
// (187 at most, counted from the interrupt in _compressed_colour_ram.asm), rounded up.
constexpr int64_t ColourRaceStart = 220;

}  // namespace

int64_t RecordsRaceSlack(const uint8_t* records) {
  // Cycles the CPU has from ApplyColours' start until the beam starts row r.
  auto budget = [](int row) { return int64_t(312 - 252 + 51 + 8 * row) * 63 - 43 * row - ColourRaceStart; };
  int64_t least = budget(0), elapsed = ColourCallCycles;
  int cursor = 0;
  for (size_t pos = 0;;) {
    const int skip = records[pos], count = records[pos + 1];
    pos += 2 + size_t(count);
    cursor += skip;
    if (count == 0) {
      if (skip == 0) return least;
      elapsed += SkipRecordCycles;
      continue;
    }
    for (int j = 0; j < count; ++j)
      least = std::min(least,
                       budget((cursor + j) / 40) - (elapsed + ColourFirstCycles + ColourPairCycles * (j / 2 + 1)));
    elapsed += ColourRecordCycles + ColourPairCycles * (count / 2);
    cursor += count;
  }
}

void AppendColourEdge(const int32_t* previous, const int32_t* picture, std::vector<uint8_t>& out, bool xorCodes) {
  const size_t start = out.size();
  for (int gap = 2;; ++gap) {
    out.resize(start);
    AppendPictureChanges(previous, picture, out, gap, xorCodes);
    if (gap == FrameStreamColourGap || RecordsRaceSlack(out.data() + start) >= 0) return;
  }
}

int64_t ApplyColoursCycles(const uint8_t* changes) {
  return WalkCycles(changes,
                    {ColourCallCycles, ColourRecordCycles, ColourPairCycles, 0, SkipRecordCycles, EndRecordCycles});
}

int64_t ApplyColourChangesCycles(const uint8_t* changes, bool xorCodes) {
  const int64_t code = xorCodes ? ColourChangesXorCodeCycles : ColourChangesCodeCycles;
  return WalkCycles(changes, {ColourChangesCallCycles, ColourChangesRecordCycles, 0, code,
                              ColourChangesSkipRecordCycles, ColourChangesEndRecordCycles});
}

std::vector<int64_t> ColourPictureDecodeCycles(const uint8_t* stream, size_t size, int frames, FrameStreamKind kind,
                                               bool colourFree, bool masks) {
  return DecodeCycles(stream, size, frames, kind, masks, true, colourFree);
}

std::vector<int64_t> ColourRaceSlack(const uint8_t* stream, size_t size, int frames, FrameStreamKind kind,
                                     bool masks) {
  std::vector<int64_t> slack;
  for (size_t offset : PictureChangeOffsets(stream, size, frames, kind, masks))
    slack.push_back(RecordsRaceSlack(masks && IsMaskEdge(stream, size, offset) ? FullScreenColours().data()
                                                                                : stream + offset));
  return slack;
}

// ---- the colour-stream twins ----

namespace {

// SkipChanges (_colour_changes.asm in the twins): the call, and 53 cycles a record.
constexpr int64_t SkipCallCycles = 6;
constexpr int64_t SkipChangesRecordCycles = 53;
// The twin's main loop: the loop without a play list and the pending colours (14).
constexpr int64_t ColourStreamLoopCycles = LoopCycles + 14;

std::vector<int32_t> ColoursOf(const int32_t* map, const int32_t* colours) {
  std::vector<int32_t> c(Cells);
  for (int i = 0; i < Cells; ++i) c[size_t(i)] = colours[map[i] & 255] & 255;
  return c;
}

// A picture of the colour stream: its code changes against previous, then its colour changes.
void AppendColourStreamPicture(const int32_t* previous, const int32_t* picture, const int32_t* colours,
                               std::vector<uint8_t>& out) {
  AppendPictureChanges(previous, picture, out);
  AppendPictureChanges(ColoursOf(previous, colours).data(), ColoursOf(picture, colours).data(), out,
                       FrameStreamColourGap);
}

int64_t ColourStreamPictureBytes(const int32_t* previous, const int32_t* picture, const int32_t* colours) {
  std::vector<uint8_t> scratch;
  AppendColourStreamPicture(previous, picture, colours, scratch);
  return int64_t(scratch.size());
}

int64_t SkipCycles(const uint8_t* stream, size_t size, size_t pos) {
  int64_t cycles = SkipCallCycles;
  for (;;) {
    cycles += SkipChangesRecordCycles;
    const int skip = stream[pos], count = stream[pos + 1];
    pos += 2 + size_t(count);
    if ((skip == 0 && count == 0) || pos + 2 > size) return cycles;
  }
}

}  // namespace

std::vector<uint8_t> EncodeColourFrameStream(const int32_t* maps, int frames, const int32_t* colours) {
  std::vector<uint8_t> out;
  if (frames < 1 || frames > 256) return out;
  for (int i = 0; i < Cells; ++i) out.push_back(uint8_t(maps[i] & 255));
  for (int k = 0; k < frames; ++k)
    AppendColourStreamPicture(maps + (k == 0 ? frames - 1 : k - 1) * Cells, maps + k * Cells, colours, out);
  return out;
}

std::vector<int64_t> ColourFrameStreamSizes(const int32_t* maps, int total, const int32_t* colours) {
  std::vector<int64_t> sizes;
  int64_t chain = FrameStreamKeyBytes;  // the key and the changes of pictures 1..n-1
  for (int n = 1; n <= total; ++n) {
    if (n > 1) chain += ColourStreamPictureBytes(maps + (n - 2) * Cells, maps + (n - 1) * Cells, colours);
    sizes.push_back(chain + ColourStreamPictureBytes(maps + (n - 1) * Cells, maps, colours));
  }
  return sizes;
}

bool DecodeColourFrameStream(const uint8_t* stream, size_t size, int frames, const int32_t* colours, int32_t* maps,
                             std::string* fault) {
  if (frames < 1 || frames > 256 || size < size_t(FrameStreamKeyBytes)) {
    if (fault) *fault = "no key picture";
    return false;
  }
  std::vector<int32_t> screen(stream, stream + Cells);
  std::vector<int32_t> colourRam = ColoursOf(screen.data(), colours);
  auto picture = [&](size_t& pos) {
    if (!ApplyRecords(stream, size, pos, screen.data(), fault) ||
        !ApplyRecords(stream, size, pos, colourRam.data(), fault))
      return false;
    if (colourRam != ColoursOf(screen.data(), colours)) {
      if (fault) *fault = "a picture's colours are not those of its codes";
      return false;
    }
    return true;
  };
  size_t pos = FrameStreamKeyBytes;
  for (int k = 0; k < frames; ++k) {
    if (!picture(pos)) return false;
    std::copy(screen.begin(), screen.end(), maps + k * Cells);
  }
  if (pos != size) {
    if (fault) *fault = "bytes after the last picture";
    return false;
  }
  size_t first = FrameStreamKeyBytes;
  if (!picture(first)) return false;
  if (!std::equal(screen.begin(), screen.end(), maps)) {
    if (fault) *fault = "picture 0's changes do not lead from the last picture to the key";
    return false;
  }
  return true;
}

std::vector<size_t> ColourStreamOffsets(const uint8_t* stream, size_t size, int frames) {
  std::vector<size_t> offsets;
  for (size_t pos = FrameStreamKeyBytes; int(offsets.size()) < 2 * frames && pos + 2 <= size;
       pos = EdgeEnd(stream, size, pos, false))
    offsets.push_back(pos);
  return offsets;
}

std::vector<int64_t> ColourStreamDecodeCycles(const uint8_t* stream, size_t size, int frames) {
  const std::vector<size_t> offsets = ColourStreamOffsets(stream, size, frames);
  const size_t n = offsets.size() / 2;
  std::vector<int64_t> cycles;
  for (size_t k = 0; k < n; ++k) {
    const size_t before = (k + n - 1) % n;
    cycles.push_back(ColourStreamLoopCycles + ApplyChangesCycles(stream + offsets[2 * before]) +
                     ApplyChangesCycles(stream + offsets[2 * k]) + SkipCycles(stream, size, offsets[2 * k + 1]) +
                     ApplyColoursCycles(stream + offsets[2 * before + 1]));
  }
  return cycles;
}

std::vector<int64_t> ColourStreamRaceSlack(const uint8_t* stream, size_t size, int frames) {
  const std::vector<size_t> offsets = ColourStreamOffsets(stream, size, frames);
  std::vector<int64_t> slack;
  for (size_t k = 1; k < offsets.size(); k += 2) slack.push_back(RecordsRaceSlack(stream + offsets[k]));
  return slack;
}
