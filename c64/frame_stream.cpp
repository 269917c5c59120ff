#include "c64/frame_stream.h"

#include <algorithm>

namespace {

constexpr int Cells = 1000;
// A record is two bytes: a gap up to this many unchanged cells is cheaper written as codes.
constexpr int MergedGap = 2;

// ApplyChanges (c64/players/_frame_stream.asm), worst cases: the call and its set-up; a record with codes,
// 77 cycles and 19 a code; a record with none, 66; the end record with the return, 71.
constexpr int64_t CallCycles = 18;
constexpr int64_t RecordCycles = 77;
constexpr int64_t CodeCycles = 19;
constexpr int64_t SkipRecordCycles = 66;
constexpr int64_t EndRecordCycles = 71;
// The main loop's own instructions per picture (Play in _compressed_two_colour.asm, 96 at most) and the
// wait that notices the picture change, rounded up.
constexpr int64_t LoopCycles = 110;

void AppendRecord(std::vector<uint8_t>& out, int skip, const int32_t* codes, int count) {
  out.push_back(uint8_t(skip));
  out.push_back(uint8_t(count));
  for (int i = 0; i < count; ++i) out.push_back(uint8_t(codes[i] & 255));
}

}  // namespace

void AppendPictureChanges(const int32_t* previous, const int32_t* picture, std::vector<uint8_t>& out) {
  auto changed = [&](int i) { return (previous[i] & 255) != (picture[i] & 255); };
  int cursor = 0;
  int i = 0;
  while (i < Cells) {
    if (!changed(i)) {
      ++i;
      continue;
    }
    // A run of changed cells, joined across gaps of up to MergedGap unchanged ones.
    int end = i + 1;
    for (int j = end; j < Cells; ++j) {
      if (changed(j)) {
        end = j + 1;
      } else if (j - end >= MergedGap) {
        break;
      }
    }
    int skip = i - cursor;
    while (skip > 255) {
      AppendRecord(out, 255, nullptr, 0);
      skip -= 255;
    }
    for (int start = i; start < end; start += FrameStreamMaxCount) {
      const int count = std::min(FrameStreamMaxCount, end - start);
      AppendRecord(out, start == i ? skip : 0, picture + start, count);
    }
    cursor = end;
    i = end;
  }
  AppendRecord(out, 0, nullptr, 0);
}

std::vector<uint8_t> EncodeFrameStream(const int32_t* maps, int frames) {
  std::vector<uint8_t> out;
  if (frames < 1) return out;
  for (int i = 0; i < Cells; ++i) out.push_back(uint8_t(maps[i] & 255));
  for (int k = 0; k < frames; ++k)
    AppendPictureChanges(maps + (k == 0 ? frames - 1 : k - 1) * Cells, maps + k * Cells, out);
  return out;
}

namespace {

// Applies the changes at stream[pos] to screen; pos moves past the end record. False with the fault when
// the records run past the stream or the screen.
bool ApplyRecords(const uint8_t* stream, size_t size, size_t& pos, int32_t* screen, std::string* fault) {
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
    for (int i = 0; i < count; ++i) screen[cursor + i] = stream[pos + size_t(i)];
    pos += size_t(count);
    cursor += count;
  }
}

}  // namespace

bool DecodeFrameStream(const uint8_t* stream, size_t size, int frames, int32_t* maps, std::string* fault) {
  if (frames < 1 || frames > 256 || size < size_t(FrameStreamKeyBytes)) {
    if (fault) *fault = "no key picture";
    return false;
  }
  std::vector<int32_t> screen(stream, stream + Cells);
  size_t pos = FrameStreamKeyBytes;
  // Picture 0's changes lead from the last picture to picture 0: applied to the key they leave it as it is.
  for (int k = 0; k < frames; ++k) {
    if (!ApplyRecords(stream, size, pos, screen.data(), fault)) return false;
    std::copy(screen.begin(), screen.end(), maps + k * Cells);
  }
  if (pos != size) {
    if (fault) *fault = "bytes after the last picture";
    return false;
  }
  // The loop closes: picture 0's changes applied to the last picture give picture 0.
  size_t first = FrameStreamKeyBytes;
  if (!ApplyRecords(stream, size, first, screen.data(), fault)) return false;
  if (!std::equal(screen.begin(), screen.end(), maps)) {
    if (fault) *fault = "picture 0's changes do not lead from the last picture to the key";
    return false;
  }
  return true;
}

std::vector<size_t> PictureChangeOffsets(const uint8_t* stream, size_t size, int frames) {
  std::vector<size_t> offsets;
  size_t pos = FrameStreamKeyBytes;
  for (int k = 0; k < frames && pos + 2 <= size; ++k) {
    offsets.push_back(pos);
    for (;;) {
      const int skip = stream[pos], count = stream[pos + 1];
      pos += 2 + size_t(count);
      if ((skip == 0 && count == 0) || pos + 2 > size) break;
    }
  }
  return offsets;
}

int64_t ApplyChangesCycles(const uint8_t* changes) {
  int64_t cycles = CallCycles;
  for (size_t pos = 0;; ) {
    const int skip = changes[pos], count = changes[pos + 1];
    pos += 2 + size_t(count);
    if (count > 0) {
      cycles += RecordCycles + CodeCycles * count;
    } else if (skip > 0) {
      cycles += SkipRecordCycles;
    } else {
      return cycles + EndRecordCycles;
    }
  }
}

std::vector<int64_t> PictureDecodeCycles(const uint8_t* stream, size_t size, int frames) {
  const std::vector<size_t> offsets = PictureChangeOffsets(stream, size, frames);
  std::vector<int64_t> apply;
  for (size_t offset : offsets) apply.push_back(ApplyChangesCycles(stream + offset));
  std::vector<int64_t> cycles;
  const int n = int(apply.size());
  for (int k = 0; k < n; ++k) cycles.push_back(LoopCycles + apply[size_t((k + n - 1) % n)] + apply[size_t(k)]);
  return cycles;
}
