// The compressed players on the C64 model and the frame stream they carry: the stream decodes in
// C++ to the maps it was made from, and the program file the export writes plays every frame of a small clip
// exactly, in order, each for its hold, wrapping after the last, with every video frame the beam draws showing
// one whole picture; the decoder's cycles on the model stay within the bound the export takes its delay from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "c64/compressed_prg.h"
#include "c64/conversion_state.h"
#include "c64/frame_stream.h"
#include "c64/modes.h"
#include "c64/player_images.h"
#include "c64/player_timing.h"
#include "c64model/c64.h"
#include "core/state.h"
#include "matching/matching_state.h"
#include "platform/platform_state.h"
#include "support/player_start.h"
#include "support/state_fixture.h"

namespace fs = std::filesystem;
using c64model::C64;
using c64model::Picture;

namespace {

constexpr int kCells = 1000;

// ---- the stream in C++ ----

using Maps = std::vector<int32_t>;

// Frames that change in stretches: long unchanged runs (more than 255 cells), and gaps of one, two and three
// unchanged cells between changed ones.
Maps StretchMaps(int frames) {
  Maps maps(size_t(frames) * kCells);
  for (int f = 0; f < frames; ++f)
    for (int k = 0; k < kCells; ++k) {
      const bool changes = (k >= 10 && k < 14) || k == 16 || k == 19 || k == 23 || (k >= 600 && k < 990) || k == 999;
      maps[size_t(f * kCells + k)] = changes ? (k * 3 + f * 7) % 24 : k % 24;
    }
  return maps;
}

// Every cell differs from the same cell of the frame before, the last frame's from the first's too.
Maps EveryCellMaps(int frames) {
  Maps maps(size_t(frames) * kCells);
  for (int f = 0; f < frames; ++f)
    for (int k = 0; k < kCells; ++k) maps[size_t(f * kCells + k)] = (k * 7 + f * 5 + k / 40) % 24;
  return maps;
}

// 256 frames, each unlike the others in a few cells: the most a program file holds, stored as count 0.
Maps ManyFrameMaps(int frames) {
  Maps maps(size_t(frames) * kCells, 0);
  for (int f = 0; f < frames; ++f) {
    maps[size_t(f * kCells + f % 40)] = 1 + f % 23;
    maps[size_t(f * kCells + 960 + f / 40)] = 1 + f / 40;
  }
  return maps;
}

Maps RandomMaps(int frames, unsigned seed) {
  std::mt19937 random(seed);
  Maps maps(size_t(frames) * kCells);
  for (int f = 0; f < frames; ++f)
    for (int k = 0; k < kCells; ++k) {
      const bool keep = f > 0 && random() % 4 != 0;
      maps[size_t(f * kCells + k)] = keep ? maps[size_t((f - 1) * kCells + k)] : int32_t(random() % 256);
    }
  return maps;
}

// A clip played forwards and then backwards without repeating its ends (0, 1, .., n/2, .., 1): the first
// n/2 + 1 frames of `clip`.
Maps PingPongOf(Maps (*clip)(int), int frames) {
  const Maps forwards = clip(frames / 2 + 1);
  Maps maps(size_t(frames) * kCells);
  for (int f = 0; f < frames; ++f) {
    const int from = std::min(f, frames - f);
    std::copy(forwards.begin() + from * kCells, forwards.begin() + (from + 1) * kCells, maps.begin() + f * kCells);
  }
  return maps;
}
// Every cell changing from picture to picture.
Maps PingPongMaps(int frames) { return PingPongOf(EveryCellMaps, frames); }

// Every fifth cell changes from frame to frame, a different fifth each frame, and the first 8 cells of every
// row (a mask of $ff): a record a scattered cell (three bytes) against a bit and a code as masks, so only the
// dense players hold many of these frames. No two of the first 120 frames are the same.
Maps ScatterMaps(int frames) {
  Maps maps(size_t(frames) * kCells);
  for (int f = 0; f < frames; ++f)
    for (int k = 0; k < kCells; ++k) {
      const int changes = k % 40 < 8 ? f : (f + k % 5) / 5;  // how often the cell has changed
      maps[size_t(f * kCells + k)] = (k * 5 + changes * (7 + 3 * (k / 40))) % 24;
    }
  return maps;
}

// The scattered clip forwards and then backwards, and played twice.
Maps ScatterPingPongMaps(int frames) { return PingPongOf(ScatterMaps, frames); }
Maps ScatterTwiceMaps(int frames) {
  Maps maps = ScatterMaps(frames / 2);
  maps.insert(maps.end(), maps.begin(), maps.end());
  return maps;
}

// Scattered frames, every eighth changing every cell: edges of masks and of records in one stream.
Maps ScatterEveryCellMaps(int frames) {
  Maps maps = ScatterMaps(frames);
  for (int f = 7; f < frames; f += 8)
    for (int k = 0; k < kCells; ++k) maps[size_t(f * kCells + k)] = (maps[size_t(f * kCells + k)] + 1) % 24;
  return maps;
}

// The loop-closing edge changes every cell while each other picture changes one stretch of cells only: the
// frames turn the screen over stretch by stretch, and picture 0 turns it back at once. A sequence's first decode
// applies picture 0's changes twice, far longer than any picture's decode in the loop, and in the colour players
// the opening may end just as the first interrupt comes: unless the delay covers that too, an interlaced player
// shows picture 0 an interrupt late, in the other field (the colour-RAM one did at delays 0 and 1).
Maps HeavyWrapMaps(int frames) {
  Maps maps(size_t(frames) * kCells);
  const int stretch = (kCells + frames - 2) / (frames - 1);
  for (int f = 0; f < frames; ++f)
    for (int k = 0; k < kCells; ++k) maps[size_t(f * kCells + k)] = ((k * 7 + k / 40) % 24 + (k < f * stretch)) % 24;
  return maps;
}

constexpr FrameStreamKind kKinds[] = {FrameStreamKind::Sequence, FrameStreamKind::PlayList,
                                      FrameStreamKind::XorPlayList};

// A clip played twice, every cell changing from picture to picture.
Maps TwiceMaps(int frames) {
  Maps maps = EveryCellMaps(frames / 2);
  maps.insert(maps.end(), maps.begin(), maps.end());
  return maps;
}

// Every kind decodes to the maps it was made from, and so do the colour players' streams (codes only), whose
// edges' colour records keep ahead of the beam: they bridge wider gaps than the codes alone would only where the
// colours would fall behind it (a record for every fourth cell, as a full screen of changes does not).
TEST(CompressedPlayerStream, DecodesToTheMapsItWasMadeFrom) {
  struct Case {
    const char* name;
    Maps maps;
    int frames;
  };
  const Case cases[] = {
      {"one frame", RandomMaps(1, 1), 1},
      {"two frames", RandomMaps(2, 2), 2},
      {"stretches", StretchMaps(6), 6},
      {"every cell", EveryCellMaps(5), 5},
      {"still", Maps(size_t(4) * kCells, 9), 4},
      {"random, 40 frames", RandomMaps(40, 3), 40},
      {"256 frames", ManyFrameMaps(256), 256},
      {"forwards and backwards", PingPongMaps(8), 8},
      {"scattered", ScatterMaps(4), 4},
  };
  for (const Case& c : cases)
    for (const FrameStreamKind kind : kKinds)
      for (const bool colourEdges : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(int(kind)) +
                     (colourEdges ? ", colour edges" : ""));
        const std::vector<uint8_t> stream = EncodeFrameStream(c.maps.data(), c.frames, kind, false, colourEdges);
        Maps decoded(c.maps.size(), -1);
        std::string fault;
        ASSERT_TRUE(DecodeFrameStream(stream.data(), stream.size(), c.frames, decoded.data(), &fault, kind)) << fault;
        EXPECT_EQ(decoded, c.maps);
        EXPECT_EQ(PictureChangeOffsets(stream.data(), stream.size(), c.frames, kind).size(), size_t(c.frames));
        if (!colourEdges) continue;
        EXPECT_EQ(FrameStreamSizes(c.maps.data(), c.frames, kind, false, true).back(), int64_t(stream.size()));
        for (int64_t slack : ColourRaceSlack(stream.data(), stream.size(), c.frames, kind)) EXPECT_GE(slack, 0);
        const std::vector<uint8_t> plain = EncodeFrameStream(c.maps.data(), c.frames, kind);
        const std::vector<int64_t> plainSlack = ColourRaceSlack(plain.data(), plain.size(), c.frames, kind);
        const bool behind = *std::min_element(plainSlack.begin(), plainSlack.end()) < 0;
        EXPECT_EQ(behind, std::string(c.name) == "scattered");
        EXPECT_EQ(stream == plain, !behind);
      }
}

// The colour-stream twins' stream: every picture's code changes, then only the colours that change (none where
// every code has one colour), keeping ahead of the beam; it decodes to the maps it was made from, and a stream
// cut short, a byte too many, a colour that is not its code's or picture 0's changes that do not close the loop
// are refused.
TEST(CompressedPlayerStream, ColourStreamDecodesToTheMapsAndRefusesMalformedOnes) {
  std::vector<int32_t> colours(256), oneColour(256, 3);
  for (int c = 0; c < 256; ++c) colours[size_t(c)] = c % 5;
  struct Case {
    const char* name;
    Maps maps;
    int frames;
  };
  const Case cases[] = {
      {"one frame", RandomMaps(1, 1), 1},       {"stretches", StretchMaps(6), 6},
      {"every cell", EveryCellMaps(5), 5},      {"random, 40 frames", RandomMaps(40, 3), 40},
      {"scattered", ScatterMaps(4), 4},         {"256 frames", ManyFrameMaps(256), 256},
  };
  for (const Case& c : cases)
    for (const std::vector<int32_t>* table : {&colours, &oneColour}) {
      SCOPED_TRACE(std::string(c.name) + (table == &oneColour ? ", one colour" : ""));
      const std::vector<uint8_t> stream = EncodeColourFrameStream(c.maps.data(), c.frames, table->data());
      Maps decoded(c.maps.size(), -1);
      std::string fault;
      ASSERT_TRUE(DecodeColourFrameStream(stream.data(), stream.size(), c.frames, table->data(), decoded.data(), &fault))
          << fault;
      EXPECT_EQ(decoded, c.maps);
      EXPECT_EQ(ColourFrameStreamSizes(c.maps.data(), c.frames, table->data()).back(), int64_t(stream.size()));
      const std::vector<size_t> offsets = ColourStreamOffsets(stream.data(), stream.size(), c.frames);
      ASSERT_EQ(offsets.size(), size_t(2 * c.frames));
      for (int64_t slack : ColourStreamRaceSlack(stream.data(), stream.size(), c.frames)) EXPECT_GE(slack, 0);
      if (table == &oneColour) {
        for (int k = 0; k < c.frames; ++k) EXPECT_EQ(stream[offsets[size_t(2 * k + 1)]] | stream[offsets[size_t(2 * k + 1)] + 1], 0);
      }
    }
  const Maps maps = StretchMaps(3);
  const std::vector<uint8_t> stream = EncodeColourFrameStream(maps.data(), 3, colours.data());
  const std::vector<size_t> offsets = ColourStreamOffsets(stream.data(), stream.size(), 3);
  std::vector<uint8_t> longer = stream, wrongColour = stream, open = stream;
  longer.push_back(0);
  wrongColour[offsets[3] + 2] ^= 1;  // picture 1's first colour
  open[offsets[0] + 2] ^= 5;         // a code of picture 0's changes, its colour the same (the table repeats by 5)
  for (const auto& b : {std::vector<uint8_t>(stream.begin(), stream.end() - 1), longer, wrongColour, open}) {
    Maps decoded(maps.size());
    std::string fault;
    EXPECT_FALSE(DecodeColourFrameStream(b.data(), b.size(), 3, colours.data(), decoded.data(), &fault));
    EXPECT_FALSE(fault.empty());
  }
}

// With mask edges: every kind decodes to the maps, and an edge is a mask edge exactly where that is fewer bytes
// than its records (scattered changes; never where every cell or a few stretches change), a colour player's
// records too (its colour edges).
TEST(CompressedPlayerStream, MaskEdgesDecodeToTheMapsWhereTheyAreFewerBytes) {
  struct Case {
    const char* name;
    Maps maps;
    int frames;
    bool masked;  // some edge is a mask edge
  };
  const Case cases[] = {
      {"scattered", ScatterMaps(6), 6, true},
      {"scattered and every cell", ScatterEveryCellMaps(8), 8, true},
      {"scattered forwards and backwards", ScatterPingPongMaps(8), 8, true},
      {"random, 40 frames", RandomMaps(40, 3), 40, true},
      {"every cell", EveryCellMaps(5), 5, false},
      {"stretches", StretchMaps(6), 6, false},
      {"one frame", ScatterMaps(1), 1, false},
      {"256 frames", ManyFrameMaps(256), 256, false},
  };
  for (const Case& c : cases)
    for (const FrameStreamKind kind : kKinds)
      for (const bool colourEdges : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(int(kind)) + (colourEdges ? ", colour edges" : ""));
        const std::vector<uint8_t> stream = EncodeFrameStream(c.maps.data(), c.frames, kind, true, colourEdges);
        Maps decoded(c.maps.size(), -1);
        std::string fault;
        ASSERT_TRUE(DecodeFrameStream(stream.data(), stream.size(), c.frames, decoded.data(), &fault, kind, true)) << fault;
        EXPECT_EQ(decoded, c.maps);
        const std::vector<size_t> edges = PictureChangeOffsets(stream.data(), stream.size(), c.frames, kind, true);
        ASSERT_EQ(edges.size(), size_t(c.frames));
        bool masked = false;
        for (int k = 0; k < c.frames; ++k) {
          const int32_t* before = c.maps.data() + size_t((k + c.frames - 1) % c.frames) * kCells;
          const int32_t* now = c.maps.data() + size_t(k) * kCells;
          std::vector<uint8_t> records, masks;
          if (colourEdges) {
            AppendColourEdge(before, now, records, false);
          } else {
            AppendPictureChanges(before, now, records);
          }
          AppendMaskChanges(before, now, masks, false);
          const bool mask = stream[edges[size_t(k)]] == 0 && stream[edges[size_t(k)] + 1] == FrameStreamMaskMarker;
          EXPECT_EQ(mask, masks.size() < records.size()) << "picture " << k;
          masked |= mask;
        }
        EXPECT_EQ(masked, c.masked);
        EXPECT_EQ(FrameStreamSizes(c.maps.data(), c.frames, kind, true, colourEdges).back(), int64_t(stream.size()));
        if (colourEdges) {  // a mask edge's colours (every cell's) keep ahead of the beam too
          for (int64_t slack : ColourRaceSlack(stream.data(), stream.size(), c.frames, kind, true)) EXPECT_GE(slack, 0);
        }
      }
  // A mask edge: the marker, 125 masks and a code for every changed cell.
  Maps before(kCells, 0), after(kCells, 0);
  for (int k : {0, 7, 8, 500, 999}) after[size_t(k)] = 3;
  std::vector<uint8_t> masks;
  AppendMaskChanges(before.data(), after.data(), masks, false);
  ASSERT_EQ(masks.size(), size_t(2 + 125 + 5));
  EXPECT_EQ(masks[2], 0x81);  // cells 0 and 7, then their codes
  EXPECT_EQ(masks[5], 0x80);  // cell 8
}

// The race on its own: a full screen of changes and changes every seventh cell keep ahead of the beam, a record
// for every fourth cell alone does not.
TEST(CompressedPlayerStream, RecordsRaceSlackFindsColoursTheBeamWouldOvertake) {
  Maps sparse(size_t(2) * kCells, 0);
  for (int k = 0; k < kCells; k += 7) sparse[size_t(kCells + k)] = 1;
  for (const Maps& maps : {EveryCellMaps(2), sparse}) {
    std::vector<uint8_t> records;
    AppendPictureChanges(maps.data(), maps.data() + kCells, records, FrameStreamColourGap);
    EXPECT_GE(RecordsRaceSlack(records.data()), 0);
  }
  std::vector<uint8_t> slow;
  for (int k = 0; k < 250; ++k) slow.insert(slow.end(), {uint8_t(k == 0 ? 0 : 3), 1, 5});
  slow.insert(slow.end(), {0, 0});
  EXPECT_LT(RecordsRaceSlack(slow.data()), 0);
}

// A still clip costs the key and an end record a picture (a play list: the key, two bytes a step and one empty
// edge); a stretch that plays again forwards costs only its steps in a play list, and one that plays again
// backwards with XOR edges; a gap of one or two unchanged cells is written as codes, one of three starts a new
// record. FrameStreamSizes counts what EncodeFrameStream writes for every length.
TEST(CompressedPlayerStream, CostsOnlyWhatChanges) {
  const Maps still(size_t(3) * kCells, 5);
  EXPECT_EQ(EncodeFrameStream(still.data(), 3).size(), size_t(FrameStreamKeyBytes + 3 * 2));
  EXPECT_EQ(EncodeFrameStream(still.data(), 3, FrameStreamKind::PlayList).size(), size_t(FrameStreamKeyBytes + 3 * 2 + 2));
  // Every cell changes: an edge is 1,000 codes in four records and the end record, 1,010 bytes.
  const Maps once = EveryCellMaps(3), pingPong = PingPongMaps(6);  // 0 1 2 and 0 1 2 3 2 1
  Maps again = once;  // 0 1 2 0 1 2
  again.insert(again.end(), once.begin(), once.end());
  struct Case {
    const Maps* maps;
    FrameStreamKind kind;
    int edges;
  };
  for (const Case c : {Case{&again, FrameStreamKind::Sequence, 6}, Case{&again, FrameStreamKind::PlayList, 3},
                       Case{&pingPong, FrameStreamKind::PlayList, 6}, Case{&pingPong, FrameStreamKind::XorPlayList, 3}}) {
    SCOPED_TRACE(int(c.kind));
    const size_t list = c.kind == FrameStreamKind::Sequence ? 0 : 6 * 2;
    EXPECT_EQ(EncodeFrameStream(c.maps->data(), 6, c.kind).size(), size_t(FrameStreamKeyBytes) + list + size_t(c.edges) * 1010);
  }
  Maps joined = pingPong;  // the ping-pong clip, the still picture, the first clip twice
  joined.insert(joined.end(), still.begin(), still.end());
  joined.insert(joined.end(), again.begin(), again.end());
  for (const FrameStreamKind kind : kKinds) {
    const std::vector<int64_t> sizes = FrameStreamSizes(joined.data(), 15, kind);
    ASSERT_EQ(sizes.size(), 15u);
    for (int n = 1; n <= 15; ++n)
      EXPECT_EQ(sizes[size_t(n - 1)], int64_t(EncodeFrameStream(joined.data(), n, kind).size())) << n << int(kind);
  }
  struct Gap {
    int gap;
    size_t bytes;  // the changes of a picture with two changed cells `gap` cells apart
  };
  for (const Gap g : {Gap{1, 2 + 3 + 2}, Gap{2, 2 + 4 + 2}, Gap{3, 2 + 1 + 2 + 1 + 2}, Gap{300, 2 + 1 + 2 + 2 + 1 + 2}}) {
    SCOPED_TRACE(g.gap);
    Maps before(kCells, 0), after(kCells, 0);
    after[100] = after[size_t(100 + g.gap + 1)] = 1;
    std::vector<uint8_t> changes;
    AppendPictureChanges(before.data(), after.data(), changes);
    EXPECT_EQ(changes.size(), g.bytes);
  }
}

// Cut short, a byte too many, a record past the screen, picture 0's changes that do not close the loop, and in
// a play list an edge inside the key or the list.
TEST(CompressedPlayerStream, RefusesMalformedStreams) {
  const Maps maps = StretchMaps(3);
  for (const FrameStreamKind kind : kKinds) {
    SCOPED_TRACE(int(kind));
    const std::vector<uint8_t> stream = EncodeFrameStream(maps.data(), 3, kind);
    Maps decoded(maps.size());
    std::string fault;
    std::vector<uint8_t> longer = stream;
    longer.push_back(0);
    const std::vector<size_t> edges = PictureChangeOffsets(stream.data(), stream.size(), 3, kind);
    ASSERT_EQ(edges.size(), 3u);
    std::vector<uint8_t> pastScreen = stream;
    pastScreen[edges[1]] = 255;  // picture 1's first skip: its later records would run past cell 999
    std::vector<uint8_t> open = stream;
    open[edges[0] + 2] ^= 1;  // a code of picture 0's changes: the last picture no longer leads back to the key
    std::vector<std::vector<uint8_t>> bad = {std::vector<uint8_t>(stream.begin(), stream.end() - 1), longer, pastScreen, open};
    if (kind != FrameStreamKind::Sequence) {
      bad.push_back(stream);
      bad.back()[FrameStreamKeyBytes + 1] = bad.back()[FrameStreamKeyBytes + 3 + 1] = 0;  // step 1's edge at offset 0
    }
    for (const auto& b : bad) {
      EXPECT_FALSE(DecodeFrameStream(b.data(), b.size(), 3, decoded.data(), &fault, kind));
      EXPECT_FALSE(fault.empty());
    }
    EXPECT_FALSE(DecodeFrameStream(stream.data(), stream.size(), 4, decoded.data(), &fault, kind));
  }
  // Mask edges cut short, a byte too many, and a mask naming a cell more than its codes.
  const Maps scattered = ScatterMaps(3);
  for (const FrameStreamKind kind : kKinds) {
    SCOPED_TRACE(int(kind));
    const std::vector<uint8_t> stream = EncodeFrameStream(scattered.data(), 3, kind, true);
    const std::vector<size_t> edges = PictureChangeOffsets(stream.data(), stream.size(), 3, kind, true);
    ASSERT_EQ(stream[edges[2] + 1], FrameStreamMaskMarker);
    Maps decoded(scattered.size());
    std::string fault;
    std::vector<uint8_t> longer = stream, extraCell = stream;
    longer.push_back(0);
    size_t mask = edges[2] + 2;  // the first group's mask that is not $ff names one cell more
    while (extraCell[mask] == 255) mask += 9;
    extraCell[mask] = uint8_t(extraCell[mask] | (extraCell[mask] + 1));
    for (const auto& b : {std::vector<uint8_t>(stream.begin(), stream.end() - 1), longer, extraCell}) {
      EXPECT_FALSE(DecodeFrameStream(b.data(), b.size(), 3, decoded.data(), &fault, kind, true));
      EXPECT_FALSE(fault.empty());
    }
  }
}

// ---- the export's plan ----

// Every cell changing: the key and five pictures of 1000 codes in four records and an end record, 6,050 bytes;
// one frame alone is the key and an empty picture. Nothing plays twice: a sequence, no play list.
TEST(CompressedPlayerPlan, FitsTheFramesTheRoomHoldsAndTheLeastDelay) {
  const Maps maps = EveryCellMaps(5);
  struct Case {
    int64_t room;
    int delay, interlaced;
    int frames, written;  // frames in the file; the delay written
    const char* noteHas;
  };
  const Case cases[] = {
      {6050, 0, 0, 5, 1, "All 5 frames went into the program file (stream 6,050 of 6,050 bytes)."},
      {6049, 0, 0, 4, 1, "4 of 5 frames went into the program file: the RAM is full"},
      {6050, 0, 0, 5, 1, "Delay 0 is too short to decode every picture in time: written with delay 1, the least that is."},
      {6050, 5, 1, 5, 5, "Delay 5 (the least that decodes every picture in time is 1)."},
      {999, 0, 0, 0, 0, "Not even one frame fits: its stream needs 1,002 bytes, the player has room for 999."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.noteHas);
    const CompressedPlan plan = PlanCompressed(maps.data(), 5, c.room, c.delay, c.interlaced == 1);
    EXPECT_EQ(plan.frames, c.frames);
    EXPECT_NE(plan.note.find(c.noteHas), std::string::npos) << plan.note;
    if (c.frames == 0) continue;
    EXPECT_EQ(plan.delay, c.written);
    EXPECT_EQ(plan.kind, FrameStreamKind::Sequence);
    Maps decoded(size_t(plan.frames) * kCells);
    ASSERT_TRUE(DecodeFrameStream(plan.stream.data(), plan.stream.size(), plan.frames, decoded.data(), nullptr));
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), maps.begin()));
  }
}

// Every cell changing, six pictures: the clip 0 1 2 played twice, 7,060 bytes as a sequence, 4,042 as a play
// list (three edges); the ping-pong clip 0 1 2 3 2 1, 7,060 as a sequence, 7,072 as a play list of plain codes
// (six edges), 4,042 with XOR edges (three). A play list only where it fits more frames than a sequence, XOR
// edges only where they fit more than plain codes.
TEST(CompressedPlayerPlan, TakesTheFastestKindThatFitsTheMostFrames) {
  const Maps once = EveryCellMaps(3), pingPong = PingPongMaps(6);
  Maps again = once;
  again.insert(again.end(), once.begin(), once.end());
  struct Case {
    const Maps* maps;
    int64_t room;
    int frames;
    FrameStreamKind kind;
  };
  for (const Case c : {Case{&again, 7060, 6, FrameStreamKind::Sequence}, Case{&again, 4042, 6, FrameStreamKind::PlayList},
                       Case{&pingPong, 7060, 6, FrameStreamKind::Sequence},
                       Case{&pingPong, 7059, 6, FrameStreamKind::XorPlayList},
                       Case{&pingPong, 4042, 6, FrameStreamKind::XorPlayList},
                       Case{&pingPong, 4041, 3, FrameStreamKind::Sequence}}) {
    SCOPED_TRACE(c.room);
    const CompressedPlan plan = PlanCompressed(c.maps->data(), 6, c.room, 0, false);
    EXPECT_EQ(plan.frames, c.frames);
    EXPECT_EQ(plan.kind, c.kind);
    Maps decoded(size_t(plan.frames) * kCells);
    ASSERT_TRUE(DecodeFrameStream(plan.stream.data(), plan.stream.size(), plan.frames, decoded.data(), nullptr, c.kind));
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), c.maps->begin()));
  }
}

// Scattered changes: the dense player's stream only where it fits more frames than every kind without masks
// (in its own room), and of the mask streams the fastest kind that fits the most.
TEST(CompressedPlayerPlan, TakesMaskEdgesOnlyWhereTheyFitMoreFrames) {
  const Maps scattered = ScatterMaps(6), twice = ScatterTwiceMaps(12);
  const int64_t recordsAll = FrameStreamSizes(scattered.data(), 6, FrameStreamKind::Sequence).back();
  const int64_t masksAll = FrameStreamSizes(scattered.data(), 6, FrameStreamKind::Sequence, true).back();
  const int64_t twiceMasks = FrameStreamSizes(twice.data(), 12, FrameStreamKind::PlayList, true).back();
  const int64_t fiveMasks = FrameStreamSizes(scattered.data(), 6, FrameStreamKind::Sequence, true)[4];
  ASSERT_LT(masksAll, recordsAll);
  ASSERT_LE(FrameStreamSizes(scattered.data(), 6, FrameStreamKind::Sequence)[4], recordsAll - 1);
  struct Case {
    const Maps* maps;
    int total;
    int64_t room, denseRoom;
    int frames;
    bool masks;
    FrameStreamKind kind;
  };
  for (const Case c : {Case{&scattered, 6, recordsAll, recordsAll, 6, false, FrameStreamKind::Sequence},
                       Case{&scattered, 6, recordsAll - 1, masksAll, 6, true, FrameStreamKind::Sequence},
                       Case{&scattered, 6, recordsAll - 1, 0, 5, false, FrameStreamKind::Sequence},
                       Case{&scattered, 6, recordsAll - 1, fiveMasks, 5, false, FrameStreamKind::Sequence},
                       Case{&twice, 12, twiceMasks, twiceMasks, 12, true, FrameStreamKind::PlayList}}) {
    SCOPED_TRACE(std::to_string(c.room) + " " + std::to_string(c.denseRoom));
    const CompressedPlan plan = PlanCompressed(c.maps->data(), c.total, c.room, 0, false, nullptr, c.denseRoom);
    EXPECT_EQ(plan.frames, c.frames);
    EXPECT_EQ(plan.masks, c.masks);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(plan.note.find("masks") != std::string::npos, c.masks) << plan.note;
    Maps decoded(size_t(plan.frames) * kCells);
    ASSERT_TRUE(DecodeFrameStream(plan.stream.data(), plan.stream.size(), plan.frames, decoded.data(), nullptr, c.kind,
                                  c.masks));
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), c.maps->begin()));
  }
}

// A colour player: the colour stream (its twin) where it fits more frames than the code-only kinds, or as many
// and decodes faster. Every cell changing its colour: the twin decodes faster (the main loop passes over the
// colours, where the code-only player derives them), but fits fewer frames in the same room. One colour for
// every code: the code-only player writes no colours and is the faster, but the twin, with more room, fits more.
TEST(CompressedPlayerPlan, TakesTheColourStreamWhereItFitsAsManyAndDecodesFaster) {
  std::vector<int32_t> colours(256), oneColour(256, 3);
  for (int c = 0; c < 256; ++c) colours[size_t(c)] = c % 5 + 1;
  const Maps everyCell = EveryCellMaps(5);
  Maps recoloured = everyCell;  // every cell's colour changes from picture to picture
  for (size_t i = 0; i < recoloured.size(); ++i) recoloured[i] = int32_t(i % kCells % 20 + 21 * (i / kCells % 2));
  struct Case {
    const char* name;
    const Maps* maps;
    const std::vector<int32_t>* colours;
    int twinRoomLess;  // the twin's room: its stream of all frames less this
    int64_t room;      // the code-only player's; 0: its stream of all frames
    int frames;
    bool colourStream;
  };
  const int64_t oneColourFour = FrameStreamSizes(everyCell.data(), 5, FrameStreamKind::Sequence)[3];
  const Case cases[] = {
      {"every colour changes", &recoloured, &colours, 0, 0, 5, true},
      {"the twin fits fewer", &recoloured, &colours, 1, 0, 5, false},
      {"one colour, as many", &everyCell, &oneColour, 0, 0, 5, false},
      {"one colour, the twin fits more", &everyCell, &oneColour, 0, oneColourFour, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t* table = c.colours->data();
    const int64_t twinRoom = ColourFrameStreamSizes(c.maps->data(), 5, table).back() - c.twinRoomLess;
    const int64_t room = c.room > 0 ? c.room : FrameStreamSizes(c.maps->data(), 5, FrameStreamKind::Sequence, false,
                                                                c.colours == &colours).back();
    const CompressedPlan plan = PlanCompressed(c.maps->data(), 5, room, 0, false, table, 0, twinRoom);
    ASSERT_EQ(plan.frames, c.frames) << plan.note;
    EXPECT_EQ(plan.colourStream, c.colourStream);
    EXPECT_EQ(plan.note.find("colour-stream player") != std::string::npos, c.colourStream) << plan.note;
    const CompressedPlan codeOnly = PlanCompressed(c.maps->data(), 5, room, 0, false, table);
    EXPECT_FALSE(codeOnly.colourStream);
    if (c.room == 0 && c.twinRoomLess == 0) {
      EXPECT_EQ(plan.colourStream, plan.worstCycles < codeOnly.worstCycles) << plan.worstCycles << " " << codeOnly.worstCycles;
    }
    Maps decoded(size_t(plan.frames) * kCells);
    ASSERT_TRUE(plan.colourStream
                    ? DecodeColourFrameStream(plan.stream.data(), plan.stream.size(), plan.frames, table, decoded.data(), nullptr)
                    : DecodeFrameStream(plan.stream.data(), plan.stream.size(), plan.frames, decoded.data(), nullptr));
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), c.maps->begin()));
  }
}

TEST(CompressedPlayerPlan, LeastDelayHoldsTheDecode) {
  struct Case {
    int64_t cycles;
    bool interlaced;
    int delay;
  };
  for (const Case c : {Case{0, false, 0}, Case{CompressedFrameCycles, false, 0}, Case{CompressedFrameCycles + 1, false, 1},
                       Case{3 * CompressedFrameCycles + 1, false, 3}, Case{0, true, 1},
                       Case{2 * CompressedFrameCycles + 1, true, 2}})
    EXPECT_EQ(LeastCompressedDelay(c.cycles, c.interlaced), c.delay) << c.cycles << (c.interlaced ? " interlaced" : "");
}

// ---- the players on the model ----

uint32_t Average(int a, int b) {
  return RgbWord((C64PaletteR[a] + C64PaletteR[b]) / 2, (C64PaletteG[a] + C64PaletteG[b]) / 2,
                 (C64PaletteB[a] + C64PaletteB[b]) / 2);
}

struct ClipCase {
  const char* name;
  int interlace, delay;
  Maps (*maps)(int);
  int frames;
  int twoColour = 1;  // 0: a colour per character
  int mcol4 = 0;      // 1: the "Char Mcol 4" page
  int mcol = 0;       // 1: the "Char Mcol" page (twoColour 0)
};

Maps OneStretchFrame(int) { return StretchMaps(1); }

class CompressedPlayerTest : public StateTest, public testing::WithParamInterface<ClipCase> {
 protected:
  static constexpr int kEntries = 24;

  void SetUp() override {
    StateTest::SetUp();
    const ClipCase& c = GetParam();
    HiresSettings = {};
    HiresSettings.TwoColour = c.twoColour;
    HiresSettings.Interlace = c.interlace;
    HiresSettings.FrameDelay = c.delay;
    HiresSettings.D021 = 6;
    HiresSettings.D800 = 7;
    HiresSettings.Predither = 0;
    HiresSettings.DitherOn = 0;
    std::mt19937 random(11);
    CodebookSize = kEntries;
    for (int e = 0; e < kEntries; ++e) {
      int a = int(random() % 16), b = int(random() % 16);
      if (OneColour()) std::tie(a, b) = std::pair{0, 14};
      for (int i = 0; i < 64; ++i) {
        const int pick = int(random() % 3);
        C64SourceBlocks[e * 64 + i] = pick == 0 ? C64Colour(a) : pick == 1 ? C64Colour(b) : Average(a, b);
      }
    }
    Mcol4Settings = {};
    Mcol4Settings.Interlace = c.interlace;
    Mcol4Settings.FrameDelay = c.delay;
    Mcol4Settings.DitherOn = 0;
    const Maps maps = c.maps(c.frames);
    frames_ = int(maps.size()) / kCells;
    FrameCount = frames_;
    std::copy(maps.begin(), maps.end(), C64FrameMaps);
    McolSettings = {};
    McolSettings.Interlace = c.interlace;
    McolSettings.FrameDelay = c.delay;
    McolSettings.DitherOn = 0;
    if (c.mcol4) {
      ProcessMulticolour4();
    } else if (c.mcol) {
      ProcessMulticolourChar();
    } else {
      ProcessHires();
    }

    file_ = SavedFile();
    // The player written: the page's, its dense twin for the clips named ...Masked, its colour-stream twin for
    // those named ...ColourStream.
    const bool masked = Masked(), twin = ColourStream();
    const bool lace = c.interlace == 1;
    const char* name = c.mcol4       ? (masked ? CompressedMcol4DensePlayerName(lace) : CompressedMcol4PlayerName(lace))
                       : c.mcol      ? (twin     ? CompressedMcolColourStreamPlayerName(lace)
                                        : masked ? CompressedMcolDensePlayerName(lace)
                                                 : CompressedMcolPlayerName(lace))
                       : c.twoColour ? (masked ? CompressedTwoColourDensePlayerName(lace) : CompressedTwoColourPlayerName(lace))
                       : twin        ? CompressedColourRamColourStreamPlayerName(lace)
                       : masked      ? CompressedColourRamDensePlayerName(lace)
                                     : CompressedColourRamPlayerName(lace);
    ASSERT_STREQ(LastCompressedOutcome().player, name) << report_.note;
    player_ = FindPlayer(name);
    ASSERT_NE(player_, nullptr);
    ASSERT_FALSE(report_.Failed()) << report_.refused;
    ASSERT_GT(file_.size(), 2u);
    // A colour player writes colour records, but none where no picture changes a colour.
    if (!c.twoColour && !twin) {
      const size_t at = size_t(Label("ColourApply") - 0x07FF + 1);
      EXPECT_EQ(file_[at] | file_[at + 1] << 8, Label(ColourFree() ? (masked ? "ApplyEdge" : "ApplyChanges")
                                                                 : (masked ? "ColourEdge" : "ApplyColourChanges")));
    }
    delay_ = file_[size_t(Label("FrameDelay") - 0x07FF)];
    hold_ = delay_ + 1;
    // The delay written is the page's or the least that decodes in time, and the note says which.
    ASSERT_GE(delay_, c.delay);
    const std::string said = delay_ > c.delay ? "written with delay " + std::to_string(delay_) + ", the least that is."
                                              : "Delay " + std::to_string(delay_) + " (the least";
    EXPECT_NE(report_.note.find(said), std::string::npos) << report_.note;
    EXPECT_NE(report_.note.find("All " + std::to_string(frames_) + " frames went into the program file"), std::string::npos)
        << report_.note;
    // The clips named ...Listed fit the player's RAM as a play list only, ...Xor... with XOR edges only.
    if (std::string(c.name).find("Listed") != std::string::npos) {
      EXPECT_EQ(Kind(), FrameStreamKind::PlayList);
    }
    if (std::string(c.name).find("Xor") != std::string::npos) {
      EXPECT_EQ(Kind(), FrameStreamKind::XorPlayList);
    }
  }

  int Label(const char* name) const { return int(PlayerLabelValue(player_, name)); }
  ConvPage Page() const { return GetParam().mcol4 ? ConvPage::Mcol4 : GetParam().mcol ? ConvPage::Mcol : ConvPage::Hires; }
  // The kind of stream of a compressed program (the export's choice, a byte of the player).
  FrameStreamKind Kind() const {
    return ColourStream() ? FrameStreamKind::Sequence : FrameStreamKind(file_[size_t(Label("StreamKind") - 0x07FF)]);
  }
  // The cycle bound of every picture of the program's stream (the export's, by variant).
  std::vector<int64_t> Bound(const uint8_t* stream, size_t size) const {
    if (ColourStream()) return ColourStreamDecodeCycles(stream, size, frames_);
    return GetParam().twoColour ? PictureDecodeCycles(stream, size, frames_, Kind(), Masked())
                                : ColourPictureDecodeCycles(stream, size, frames_, Kind(), ColourFree(), Masked());
  }
  // The colour-stream twin: the clips named ...ColourStream, where it fits as many frames and decodes faster.
  bool ColourStream() const { return std::string(GetParam().name).find("ColourStream") != std::string::npos; }
  // The dense player: the clips named ...Masked.
  bool Masked() const { return std::string(GetParam().name).find("Masked") != std::string::npos; }
  // Every entry in the same two colours: the clips named ...OneColour.
  static bool OneColour() { return std::string(GetParam().name).find("OneColour") != std::string::npos; }
  // No picture changes a colour: one colour, or one picture.
  bool ColourFree() const { return OneColour() || frames_ == 1; }

  // The page's "Save C64 Prg" compressed as the settings stand, read back; its report in report_.
  std::vector<uint8_t> SavedFile() {
    const ClipCase& c = GetParam();
    const fs::path path = fs::temp_directory_path() / ("pelkora-compressed-" + std::to_string(getpid()) + "-" + c.name);
    report_ = (c.mcol4 ? Mcol4CompressedPrgSave : c.mcol ? McolCompressedPrgSave : HiresCompressedPrgSave).write(path.string());
    std::ifstream in(path.string() + ".prg", std::ios::binary);
    std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(path.string() + ".prg");
    return file;
  }

  // The colour index of pixel p when the VIC draws picture `frame` with character set `set` (of "Char Mcol 4":
  // multicolour in the greys 15, 11, 12 and 0, set B scrolled one pixel right).
  int ExpectedPixel(const int32_t* set, int frame, int p) const {
    const int x = p % 320, y = p / 320;
    if (GetParam().mcol4) {
      const int sx = set == Mcol4CharsetB ? x - 1 : x;
      if (sx < 0) return 15;
      const int code = C64FrameMaps[frame * kCells + (y / 8) * 40 + sx / 8] & 255;
      const int bits = (set[code * 8 + y % 8] >> (6 - 2 * (sx % 8 / 2))) & 3;
      return bits == 0 ? 15 : bits == 1 ? 11 : bits == 2 ? 12 : 0;
    }
    if (GetParam().mcol) {  // colour RAM 8 + c: multicolour with D022, D023 and D021; below 8: hires
      const int sx = set == McolCharsetB ? x - 1 : x;
      const int d021 = McolCharColours[258] & 15;
      if (sx < 0) return d021;
      const int code = C64FrameMaps[frame * kCells + (y / 8) * 40 + sx / 8] & 255;
      const int ram = McolCharColours[code] & 15, byte = set[code * 8 + y % 8];
      if (ram < 8) return (byte & (128 >> (sx % 8))) ? ram : d021;
      const int bits = (byte >> (6 - 2 * (sx % 8 / 2))) & 3;
      return bits == 0 ? d021 : bits == 1 ? McolCharColours[256] & 15 : bits == 2 ? McolCharColours[257] & 15 : ram & 7;
    }
    const int code = C64FrameMaps[frame * kCells + (y / 8) * 40 + x / 8] & 255;
    const bool twoColour = GetParam().twoColour == 1;
    if (set[code * 8 + y % 8] & (128 >> (x % 8))) return twoColour ? HiresSettings.D800 : HiresCharColours[code];
    return twoColour ? HiresSettings.D021 : HiresCharColours[256];
  }
  // The character set the VIC shows in field 0 or 1.
  static const int32_t* Charset(int field) {
    if (GetParam().mcol4) return !GetParam().interlace ? Mcol4Charset : field ? Mcol4CharsetB : Mcol4CharsetA;
    if (GetParam().mcol) return GetParam().interlace && field ? McolCharsetB : McolCharsetA;
    return !GetParam().interlace ? HiresCharset : field ? HiresCharsetB : HiresCharsetA;
  }
  bool Shows(const Picture& drawn, const int32_t* set, int frame) const {
    for (int p = 0; p < 64000; ++p)
      if (drawn[size_t(p)] != ExpectedPixel(set, frame, p)) return false;
    return true;
  }

  // Runs the program file to its first picture and then `count` video frames more, and tells for each drawn
  // frame which picture it shows whole (-1: none, a torn or wrong frame) and in which field.
  struct Drawn {
    int picture, field;
  };
  // With `disturb`, RESTORE is pressed every third frame (an NMI wherever the CPU is) and SYS leaves the
  // decimal flag set.
  std::vector<Drawn> Watch(const std::vector<uint8_t>& file, int count, bool disturb = false) const {
    C64 m;
    EXPECT_TRUE(m.LoadPrg(file));
    m.Start(0x0810);
    if (disturb) m.Cpu().p |= c64model::FlagD;
    m.CaptureDisplay(true);
    std::vector<Drawn> drawn;
    uint64_t presses = 0;
    for (int frame = 0; frame < 400 + count && int(drawn.size()) < count; ++frame) {
      const uint8_t d018 = m.VicReg(0x18), ctrl = m.VicReg(0x11);  // what the next frame is drawn with
      if (disturb && frame % 3 == 0 && !m.KernalVisible()) {
        m.PressRestore();
        ++presses;
      }
      if (!m.RunFrames(1)) {
        ADD_FAILURE() << m.StopReason();
        break;
      }
      if (drawn.empty() && (m.IrqCount() == 0 || !(ctrl & 0x10))) continue;  // message, then blanked
      const int field = (d018 >> 1) & 1;
      const int32_t* set = Charset(field);
      int shown = -1;
      const int expected = drawn.empty() ? 0 : (drawn.back().picture + 1) % frames_;
      for (int f : {drawn.empty() ? 0 : drawn.back().picture, expected})
        if (shown < 0 && f >= 0 && Shows(m.DisplayedFrame(), set, f)) shown = f;
      for (int f = 0; f < frames_ && shown < 0; ++f)
        if (Shows(m.DisplayedFrame(), set, f)) shown = f;
      drawn.push_back({shown, field});
    }
    EXPECT_EQ(int(drawn.size()), count);
    EXPECT_EQ(m.NmiCount(), presses);
    return drawn;
  }

  int frames_ = 0, delay_ = 0, hold_ = 0;
  const PlayerImage* player_ = nullptr;
  SaveReport report_;
  std::vector<uint8_t> file_;
};

// Two loops and a picture: every drawn frame shows picture (k / hold) mod n whole, an interlaced picture both
// fields in turn.
TEST_P(CompressedPlayerTest, PlaysEveryFrameWholeForItsHoldAndWraps) {
  const std::vector<Drawn> drawn = Watch(file_, (2 * frames_ + 1) * hold_);
  const PlayerTiming& timing = PlayerTimings[CompressedVariantOf(Page())];
  for (size_t k = 0; k < drawn.size(); ++k) {
    ASSERT_EQ(drawn[k].picture, int(k) / hold_ % frames_) << "video frame " << k << " of the pictures, hold " << hold_;
    if (GetParam().interlace && k > 0) {
      ASSERT_NE(drawn[k].field, drawn[k - 1].field) << "video frame " << k;
    }
    if (GetParam().interlace) {
      ASSERT_EQ(drawn[k].field, PlayedFrameAt(timing, delay_, frames_, int64_t(k)).field) << "video frame " << k;
    }
  }
}

// RESTORE (an NMI that no mask stops) pressed while the player decodes or shows, and the decimal flag that SYS
// may leave set, change nothing of what is drawn.
TEST_P(CompressedPlayerTest, RestoreKeyAndDecimalFlagLeavePlayingAlone) {
  const std::vector<Drawn> drawn = Watch(file_, (2 * frames_ + 1) * hold_, true);
  for (size_t k = 0; k < drawn.size(); ++k)
    ASSERT_EQ(drawn[k].picture, int(k) / hold_ % frames_) << "video frame " << k << " of the pictures, hold " << hold_;
}

// The start as every player starts: the message, frames with nothing visible, then picture 0 for its full hold;
// with the start message skipped, black from the start.
TEST_P(CompressedPlayerTest, StartsBlackThenShowsPictureZeroForItsFullTime) {
  const bool interlaced = GetParam().interlace == 1;
  const PictureCheck looksRight = [&](const ShownFrame& shown, int picture) {
    const int32_t* set = Charset(shown.Field());
    return Shows(shown.picture, set, picture);
  };
  ExpectCleanStart(file_, {hold_, frames_, interlaced}, looksRight);
  PlayerStartMessage = 0;
  ExpectCleanStart(SavedFile(), {hold_, frames_, interlaced, false}, looksRight);
}

// Clips whose decode needs more than the shortest hold.
class CompressedPlayerLateTest : public CompressedPlayerTest {};

// With a delay shorter than the least the export would write, a picture whose decode is not done stays on
// longer: every drawn frame still shows one whole picture, the pictures keep their order, and some come late.
TEST_P(CompressedPlayerLateTest, ALatePictureStaysWholeAndLonger) {
  const int start = Label("StreamStart");
  const uint8_t* stream = file_.data() + (start - 0x07FF);
  const size_t size = file_.size() - size_t(start - 0x07FF);
  const std::vector<int64_t> bound = Bound(stream, size);
  const bool interlaced = GetParam().interlace == 1;
  const int least = LeastCompressedDelay(*std::max_element(bound.begin(), bound.end()), interlaced);
  ASSERT_GT(least, interlaced ? 1 : 0);
  hold_ = least + 1;
  std::vector<uint8_t> file = file_;
  file[size_t(Label("FrameDelay") - 0x07FF)] = uint8_t(least - 1);
  const std::vector<Drawn> drawn = Watch(file, 4 * frames_ * hold_);
  int run = 0, longest = 0;
  std::vector<bool> seen(size_t(frames_), false);
  for (size_t k = 0; k < drawn.size(); ++k) {
    ASSERT_GE(drawn[k].picture, 0) << "video frame " << k << " shows no whole picture";
    if (k > 0 && drawn[k].picture != drawn[k - 1].picture) {
      ASSERT_EQ(drawn[k].picture, (drawn[k - 1].picture + 1) % frames_) << "video frame " << k;
      run = 0;
    }
    longest = std::max(longest, ++run);
    seen[size_t(drawn[k].picture)] = true;
  }
  EXPECT_GT(longest, least) << "no picture came late at delay " << least - 1;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), frames_);
}

// At every raster interrupt the screen the VIC shows is the picture's map, cell for cell, and colour RAM holds
// the colours of its codes.
TEST_P(CompressedPlayerTest, ShowsEachMapCellForCell) {
  C64 m;
  ASSERT_TRUE(m.LoadPrg(file_));
  m.Start(0x0810);
  int picture = -1;
  uint16_t screen = 0;
  for (int k = 0; k < 300 + (2 * frames_ + 1) * hold_ && picture < 2 * frames_; ++k) {
    ASSERT_TRUE(m.RunUntilIrqReturn(300ull * C64::kCyclesPerFrame)) << m.StopReason();
    if (!(m.VicReg(0x11) & 0x10)) continue;
    if (m.ScreenBase() != screen || frames_ == 1) {
      ++picture;
      screen = m.ScreenBase();
    }
    const int frame = picture % frames_;
    for (int i = 0; i < kCells; ++i)
      ASSERT_EQ(m.Ram(uint16_t(screen + i)), C64FrameMaps[frame * kCells + i] & 255) << "picture " << picture << " cell " << i;
    if (GetParam().twoColour) continue;
    for (int i = 0; i < kCells; ++i)
      ASSERT_EQ(m.ColourRam(i) & 15, (GetParam().mcol ? McolCharColours : HiresCharColours)[C64FrameMaps[frame * kCells + i] & 255] & 15)
          << "picture " << picture << " colour of cell " << i;
  }
  EXPECT_EQ(picture, 2 * frames_);
}

// The decoder's cycles for every picture, counted on the model from the start of a picture's decode to its
// end without the interrupts, and with a colour per character the interrupt's colour changes of the picture
// showing meanwhile, stay within the bound the delay is computed from.
TEST_P(CompressedPlayerTest, DecodesWithinTheCycleBound) {
  const int start = Label("StreamStart");
  const std::vector<uint8_t> stream(file_.begin() + (start - 0x07FF), file_.end());
  const bool twoColour = GetParam().twoColour == 1;
  const std::vector<int64_t> bound = Bound(stream.data(), stream.size());
  ASSERT_EQ(int(bound.size()), frames_);
  const uint16_t colours = twoColour ? 0 : uint16_t(Label("ApplyColours"));
  const uint16_t coloursEnd = twoColour ? 0 : uint16_t(Label("ApplyColoursEnd"));
  int64_t colourCycles = 0;
  const uint16_t decode = uint16_t(Label("Decode")), decoded = uint16_t(Label("Decoded"));
  const uint16_t irq = uint16_t(Label("Irq")), irqEnd = uint16_t(Label("Play"));
  C64 m;
  ASSERT_TRUE(m.LoadPrg(file_));
  m.Start(0x0810);
  std::vector<int64_t> measured;
  int64_t cycles = -1;
  int64_t firstDecode = -1, firstIrq = -1;  // the first decode's start, the first interrupt after it
  int irqsBefore = 0;
  while (int(measured.size()) < 2 * frames_ + 1) {
    const uint16_t pc = m.Cpu().pc;
    const int n = m.Step();
    ASSERT_NE(n, 0) << m.StopReason();
    if (pc == decode && firstDecode < 0) {
      firstDecode = int64_t(m.Cycles());
      irqsBefore = int(m.IrqCount());
    }
    if (m.Cpu().pc == irq && firstDecode >= 0 && firstIrq < 0) firstIrq = int64_t(m.Cycles());
    if (pc == decode) cycles = 0;
    const bool inInterrupt = (pc >= irq && pc < irqEnd) || m.Cpu().pc == irq;
    if (cycles >= 0 && !inInterrupt) cycles += n;
    if (pc >= colours && pc < coloursEnd) colourCycles += n;
    if (pc == decoded && cycles >= 0) {
      measured.push_back(cycles + colourCycles);
      cycles = -1;
      colourCycles = 0;
    }
  }
  // The two-colour and "Char Mcol 4" players (the export gives their first decode the whole hold) switch the
  // interrupt on nearly a video frame before it first comes.
  if (twoColour) {
    EXPECT_EQ(irqsBefore, 0);
    EXPECT_GE(firstIrq - firstDecode, CompressedFrameCycles);
  }
  int64_t worst = 0;
  for (size_t i = 1; i < measured.size(); ++i) {  // the first decode, picture 0's in the blank, is not timed
    const int picture = int(i % size_t(frames_));
    EXPECT_LE(measured[i], bound[size_t(picture)]) << "picture " << picture;
    worst = std::max(worst, measured[i]);
  }
  RecordProperty("worst_decode_cycles", std::to_string(worst));
  RecordProperty("delay", std::to_string(delay_));
}

INSTANTIATE_TEST_SUITE_P(
    Clips, CompressedPlayerTest,
    testing::Values(ClipCase{"Stretches", 0, 0, StretchMaps, 4}, ClipCase{"EveryCell", 0, 0, EveryCellMaps, 5},
                    ClipCase{"EveryCellSlow", 0, 4, EveryCellMaps, 3}, ClipCase{"OneFrame", 0, 0, OneStretchFrame, 1},
                    ClipCase{"StretchesInterlaced", 1, 0, StretchMaps, 3},
                    ClipCase{"EveryCellInterlaced", 1, 2, EveryCellMaps, 4},
                    ClipCase{"MostFrames", 0, 0, ManyFrameMaps, 256}, ClipCase{"ForwardsBackwards", 0, 0, PingPongMaps, 6},
                    ClipCase{"ForwardsBackwardsXor", 0, 0, PingPongMaps, 80},
                    ClipCase{"TwiceListed", 0, 0, TwiceMaps, 80},
                    ClipCase{"ColourRamStretchesColourStream", 0, 0, StretchMaps, 4, 0},
                    ClipCase{"ColourRamEveryCellColourStream", 0, 0, EveryCellMaps, 5, 0},
                    ClipCase{"ColourRamOneFrame", 0, 3, OneStretchFrame, 1, 0},
                    ClipCase{"ColourRamEveryCellInterlacedColourStream", 1, 0, EveryCellMaps, 3, 0},
                    ClipCase{"ColourRamScatteredColourStream", 0, 0, ScatterMaps, 4, 0},
                    ClipCase{"ColourRamEveryCellLong", 0, 0, EveryCellMaps, 40, 0},
                    ClipCase{"McolEveryCellLongInterlaced", 1, 0, EveryCellMaps, 40, 0, 0, 1},
                    ClipCase{"ColourRamScatterMasked", 0, 0, ScatterMaps, 80, 0},
                    ClipCase{"ColourRamScatterEveryCellMaskedInterlaced", 1, 0, ScatterEveryCellMaps, 60, 0},
                    ClipCase{"McolScatterForwardsBackwardsXorMasked", 0, 0, ScatterPingPongMaps, 160, 0, 0, 1},
                    ClipCase{"McolScatterMaskedInterlaced", 1, 0, ScatterMaps, 80, 0, 0, 1},
                    ClipCase{"McolOneColourScatterMasked", 0, 0, ScatterMaps, 80, 0, 0, 1},
                    ClipCase{"McolOneColourForwardsBackwardsXorInterlaced", 1, 0, PingPongMaps, 80, 0, 0, 1},
                    ClipCase{"ColourRamForwardsBackwardsXor", 0, 0, PingPongMaps, 80, 0},
                    ClipCase{"ColourRamTwiceListedInterlaced", 1, 0, TwiceMaps, 80, 0},
                    ClipCase{"Mcol4Stretches", 0, 0, StretchMaps, 4, 1, 1},
                    ClipCase{"Mcol4EveryCellInterlaced", 1, 0, EveryCellMaps, 4, 1, 1},
                    ClipCase{"Mcol4ForwardsBackwardsInterlaced", 1, 0, PingPongMaps, 8, 1, 1},
                    ClipCase{"Mcol4ForwardsBackwardsXorInterlaced", 1, 0, PingPongMaps, 80, 1, 1},
                    ClipCase{"ScatterMasked", 0, 0, ScatterMaps, 80},
                    ClipCase{"ScatterEveryCellMaskedInterlaced", 1, 0, ScatterEveryCellMaps, 60},
                    ClipCase{"ScatterTwiceListedMasked", 0, 0, ScatterTwiceMaps, 160},
                    ClipCase{"Mcol4ScatterMaskedInterlaced", 1, 0, ScatterMaps, 80, 1, 1},
                    ClipCase{"Mcol4ScatterForwardsBackwardsXorMasked", 0, 0, ScatterPingPongMaps, 160, 1, 1},
                    ClipCase{"McolStretchesColourStream", 0, 0, StretchMaps, 4, 0, 0, 1},
                    ClipCase{"McolOneColourScatteredColourStream", 0, 0, ScatterMaps, 4, 0, 0, 1},
                    ClipCase{"McolEveryCellInterlacedColourStream", 1, 0, EveryCellMaps, 4, 0, 0, 1},
                    ClipCase{"McolForwardsBackwardsXorInterlaced", 1, 0, PingPongMaps, 80, 0, 0, 1},
                    ClipCase{"McolTwiceListed", 0, 2, TwiceMaps, 80, 0, 0, 1},
                    ClipCase{"Mcol4HeavyWrapInterlaced", 1, 1, HeavyWrapMaps, 41, 1, 1},
                    ClipCase{"ColourRamHeavyWrapInterlacedColourStream", 1, 0, HeavyWrapMaps, 41, 0},
                    ClipCase{"McolHeavyWrapInterlacedColourStream", 1, 0, HeavyWrapMaps, 41, 0, 0, 1}),
    [](const testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(
    Clips, CompressedPlayerLateTest,
    testing::Values(ClipCase{"EveryCell", 0, 0, EveryCellMaps, 5}, ClipCase{"ForwardsBackwardsXor", 0, 0, PingPongMaps, 80},
                    ClipCase{"ScatterMasked", 0, 0, ScatterMaps, 80},
                    ClipCase{"ScatterTwiceListedMasked", 0, 0, ScatterTwiceMaps, 160},
                    ClipCase{"ColourRamEveryCellColourStream", 0, 0, EveryCellMaps, 5, 0},
                    ClipCase{"ColourRamEveryCellInterlacedColourStream", 1, 0, EveryCellMaps, 3, 0},
                    ClipCase{"McolEveryCellColourStream", 0, 0, EveryCellMaps, 5, 0, 0, 1},
                    ClipCase{"ColourRamForwardsBackwardsXor", 0, 0, PingPongMaps, 80, 0},
                    ClipCase{"ColourRamEveryCellLong", 0, 0, EveryCellMaps, 40, 0},
                    ClipCase{"ColourRamScatterMasked", 0, 0, ScatterMaps, 80, 0}),
    [](const testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

}  // namespace
