// The frame streams the compressed C64 players carry: the frame maps coded so that a 6502 decodes a picture by
// writing only the cells that change, with a cycle bound the export computes the delay from.
//
// Records, the unit of both streams: one picture's changes against another, in screen order:
//     skip (1 byte, 0..255)   cells left as they are
//     count (1 byte, 0..253)  codes that follow, written from the cursor on, which then stands behind them
//     count codes
//   A record with count 0 writes nothing (skip 255 reaches past a long unchanged stretch); the record 0, 0 ends
//   the changes. The encoder starts a new record only across a gap of at least three unchanged cells (a record
//   costs two bytes, a cell one), so a gap of one or two is rewritten as codes; colour changes bridge gaps of up
//   to FrameStreamColourGap.
//
// The streams of the two-colour and "Char Mcol 4" players, of n pictures (n = 1..256), one of three kinds (the
// player's StreamKind byte):
// Sequence: picture 0's 1000 character codes in screen order (the key the player copies into both screens),
//   then for every picture k = 0..n-1 its changes against picture k-1 as records of plain codes (picture 0's
//   against picture n-1, so the loop closes).
// PlayList and XorPlayList, at most FrameStreamMaxBytes:
//   the key;
//   the play list: n low bytes, then n high bytes, of the offset (from the stream's start) of step k's edge,
//   the changes that lead from picture k-1 to picture k (step 0's from picture n-1, so the loop closes);
//   the edges: records of plain codes (PlayList), or records whose codes are XORed into the screen (old code
//   XOR new code; XorPlayList). The encoder stores every edge once: a step between two equal maps points to an
//   empty edge (the end record alone), a stretch that plays again forwards costs the play list and nothing
//   more, and so, with XOR edges, which lead either way, does a stretch that plays backwards.
// The export takes the kind that fits the most frames, and of those the fastest to decode: Sequence (no list
// to look up), PlayList, XorPlayList (the player reads each screen code it XORs).
//
// Mask edges, in any of the three kinds, for the dense twins of these players (masks = true below): an edge
// (a picture's changes) is either records or, where that is fewer bytes, a mask edge: the marker 0, 255 (no
// record has a count of 255), then for each group of 8 cells in screen order (125) a mask byte whose bits name
// the cells that change (bit 7 the group's first) followed by their codes, plain or XORed as the kind's records
// are. Scattered changes cost a bit a cell instead of a record each: 6-12 % fewer bytes on a grainy film, while
// sparse edges stay records. The export takes the dense player only where it fits more frames.
//
// A player shows one screen while it decodes into the other, which holds the picture before the one showing:
// decoding picture k applies the edges of steps k-1 and k. PictureDecodeCycles bounds the 6502 cycles of that
// from the records (c64/players/_frame_stream.asm is the decoder it counts; the player tests measure it).
//
// Colour streams, for the players with a colour per character: picture 0's 1000 codes, then for every picture
// k its code changes against picture k-1 (picture 0's against the last) as records of plain codes, each
// followed by its colour changes, the same records over the colour of each cell (the colour table entry of its
// code) against the picture before. The player applies them to colour RAM as soon as it shows the picture,
// racing the beam down the screen; ColourRaceSlack checks every picture against the beam.
//
//   std::vector<uint8_t> s = EncodeFrameStream(C64FrameMaps, n);
//   DecodeFrameStream(s.data(), s.size(), n, maps, &fault);   // maps (n x 1000) equal C64FrameMaps again
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int FrameStreamKeyBytes = 1000;
constexpr int FrameStreamMaxCount = 253;
constexpr size_t FrameStreamMaxBytes = 65535;  // the play list's offsets are 16 bits
enum class FrameStreamKind : uint8_t { Sequence = 0, PlayList = 1, XorPlayList = 2 };

// The records of one picture's changes against the picture before it, end record included, appended to out;
// gaps of up to mergedGap unchanged cells are written as codes, and with xorCodes every code as its XOR with the
// code before (an edge of the play-list stream).
void AppendPictureChanges(const int32_t* previous, const int32_t* picture, std::vector<uint8_t>& out,
                          int mergedGap = 2, bool xorCodes = false);
constexpr uint8_t FrameStreamMaskMarker = 255;
// A mask edge of the changes from previous to picture, appended to out.
void AppendMaskChanges(const int32_t* previous, const int32_t* picture, std::vector<uint8_t>& out, bool xorCodes);
// An edge of a stream: records, or with masks a mask edge where it is fewer bytes.
void AppendEdge(const int32_t* previous, const int32_t* picture, std::vector<uint8_t>& out, bool xorCodes,
                bool masks);
// The gap a colour stream's colour changes bridge: a record costs about six colours' cycles, so that scattered
// colour changes are written nearly as fast a cell as a full screen of them and keep ahead of the beam.
constexpr int FrameStreamColourGap = 6;
// The stream of maps[0 .. frames*1000-1] (low bytes of the codes); frames 1..256. A play list is empty when
// it would be longer than FrameStreamMaxBytes.
std::vector<uint8_t> EncodeFrameStream(const int32_t* maps, int frames,
                                       FrameStreamKind kind = FrameStreamKind::Sequence, bool masks = false);
// The size EncodeFrameStream(maps, n, kind) has for every n = 1..total (counted, also past
// FrameStreamMaxBytes).
std::vector<int64_t> FrameStreamSizes(const int32_t* maps, int total, FrameStreamKind kind, bool masks = false);
// Decodes a stream of `frames` pictures into maps (frames x 1000). False, with the reason in fault, when the
// stream is malformed or longer than its pictures.
bool DecodeFrameStream(const uint8_t* stream, size_t size, int frames, int32_t* maps, std::string* fault,
                       FrameStreamKind kind = FrameStreamKind::Sequence, bool masks = false);

// Where every picture's changes (the edge of its step) start in a well-formed stream, offsets from its start.
std::vector<size_t> PictureChangeOffsets(const uint8_t* stream, size_t size, int frames,
                                         FrameStreamKind kind = FrameStreamKind::Sequence, bool masks = false);
// 6502 cycles of one ApplyChanges call on the changes at `changes`, at most (indexed reads across a page and
// carries included): the colour players' decoder; with divert the two-colour and "Char Mcol 4" players', which
// with xorCodes XORs the codes in.
int64_t ApplyChangesCycles(const uint8_t* changes, bool divert = false, bool xorCodes = false);
// Cycles the main loop of a two-colour or "Char Mcol 4" player spends on picture k at most: the changes of
// pictures k-1 and k (the edges of steps k-1 and k) applied, and its bookkeeping. One entry per picture; with
// masks, the dense player's (ApplyEdge, every indexed read counted across a page).
std::vector<int64_t> PictureDecodeCycles(const uint8_t* stream, size_t size, int frames,
                                         FrameStreamKind kind = FrameStreamKind::Sequence, bool masks = false);

// ---- colour streams ----
std::vector<uint8_t> EncodeColourFrameStream(const int32_t* maps, int frames, const int32_t* colours);
// Decodes a colour stream into maps; false with the fault also when a picture's colours are not those of its
// codes.
bool DecodeColourFrameStream(const uint8_t* stream, size_t size, int frames, const int32_t* colours, int32_t* maps,
                             std::string* fault);
// Where picture k's code changes (2k) and colour changes (2k + 1) start.
std::vector<size_t> ColourStreamOffsets(const uint8_t* stream, size_t size, int frames);
// 6502 cycles of one ApplyColours call (c64/players/_colour_changes.asm), at most.
int64_t ApplyColoursCycles(const uint8_t* changes);
// Per picture k: the main loop's cycles on it (codes of k-1 and k applied, its colour changes skipped) and the
// interrupt's cycles on the colours of picture k-1, which it applied while picture k was being decoded.
std::vector<int64_t> ColourPictureDecodeCycles(const uint8_t* stream, size_t size, int frames);
// Per picture: the fewest cycles by which its colour changes stay ahead of the beam (negative: a row would be
// drawn before its colours are written). The interrupt at raster line 252 reaches ApplyColours within 220
// cycles; the beam draws row r from line 51 + 8r, and every row before it took 43 cycles from the
// CPU.
std::vector<int64_t> ColourRaceSlack(const uint8_t* stream, size_t size, int frames);
