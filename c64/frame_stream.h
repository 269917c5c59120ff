// The frame streams the compressed C64 players carry: the frame maps coded so that a 6502 decodes a picture by
// writing only the cells that change, with a cycle bound the export computes the delay from.
//
// Records, the unit of both streams: one picture's changes against another, in screen order:
//     skip (1 byte, 0..255)   cells left as they are
//     count (1 byte, 0..253)  codes that follow, written from the cursor on, which then stands behind them
//     count codes
//   A record with count 0 writes nothing (skip 255 reaches past a long unchanged stretch); the record 0, 0 ends
//   the changes. The encoder starts a new record only across a gap of at least three unchanged cells (a record
//   costs two bytes, a cell one), so a gap of one or two is rewritten as codes; the edges of a colour player
//   bridge gaps of up to FrameStreamColourGap where their colours would otherwise fall behind the beam.
//
// The streams of the compressed players, of n pictures (n = 1..256), one of three kinds (the player's
// StreamKind byte):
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
// The players with a colour per character (colour RAM, "Char Mcol") carry the same kinds of stream: codes only,
// since the colour of a cell is the colour-table entry of its code. While the main loop applies the edge that
// leads to the next picture (ApplyColourChanges, c64/players/_colour_changes.asm) it also writes, for the cells
// that edge writes, colour records into a buffer at $e800: the edge's records with every code replaced by its
// colour. The raster interrupt that shows the picture applies them to colour RAM (ApplyColours), racing the beam
// down the screen. One buffer serves, as the main loop starts the next decode only after the interrupt that
// showed the picture has written its colours. The edges of these streams bridge wider gaps where the colours
// would otherwise fall behind the beam (AppendColourEdge); ColourRaceSlack checks every edge against the beam,
// ColourPictureDecodeCycles counts the colours' cycles too. Where no picture changes a colour the player writes
// none, and the stream's edges are plain records. Their dense twins take mask edges too (where fewer bytes than
// the colour edge's records): for a mask edge the main loop writes the colours of every cell (ColourEdge).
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
// An edge of a stream: records, or with masks a mask edge where it is fewer bytes; with colourEdges a colour
// player's (AppendColourEdge).
void AppendEdge(const int32_t* previous, const int32_t* picture, std::vector<uint8_t>& out, bool xorCodes,
                bool masks, bool colourEdges = false);
// The widest gap a colour player's edge bridges: a colour record costs about six colours' cycles, so that
// scattered colours are written nearly as fast a cell as a full screen of them and keep ahead of the beam.
constexpr int FrameStreamColourGap = 6;
// The stream of maps[0 .. frames*1000-1] (low bytes of the codes); frames 1..256; with colourEdges a colour
// player's (its edges by AppendColourEdge). A play list is empty when it would be longer than
// FrameStreamMaxBytes.
std::vector<uint8_t> EncodeFrameStream(const int32_t* maps, int frames,
                                       FrameStreamKind kind = FrameStreamKind::Sequence, bool masks = false,
                                       bool colourEdges = false);
// The size EncodeFrameStream(maps, n, kind, masks, colourEdges) has for every n = 1..total (counted, also past
// FrameStreamMaxBytes).
std::vector<int64_t> FrameStreamSizes(const int32_t* maps, int total, FrameStreamKind kind, bool masks = false,
                                      bool colourEdges = false);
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

// ---- the colour players ----
// The fewest cycles by which the colour records derived from `records` (one picture's changes) stay ahead of
// the beam when the interrupt applies them (negative: a row would be drawn before its colours are written). The
// interrupt at raster line 252 reaches ApplyColours within 220 cycles; the beam draws row r from line 51 + 8r,
// and every row before it took 43 cycles from the CPU.
int64_t RecordsRaceSlack(const uint8_t* records);
// A colour player's edge: the records of AppendPictureChanges with the least gap of 2..FrameStreamColourGap whose
// colours stay ahead of the beam (the widest gap when none does).
void AppendColourEdge(const int32_t* previous, const int32_t* picture, std::vector<uint8_t>& out, bool xorCodes);
// 6502 cycles of one ApplyColours call (c64/players/_colour_changes.asm) on the colour records of `changes`,
// at most.
int64_t ApplyColoursCycles(const uint8_t* changes);
// 6502 cycles of one ApplyColourChanges call (the edge applied with its colour records written), with xorCodes
// XORing the codes in, at most.
int64_t ApplyColourChangesCycles(const uint8_t* changes, bool xorCodes = false);
// Per picture k of a colour player's stream: the main loop's cycles on it (as PictureDecodeCycles, step k's edge
// applied by ApplyColourChanges) and the interrupt's cycles on the colours of picture k-1, which it applied in
// the frame picture k's decode started in. With colourFree (no picture changes a colour) the player applies
// step k's edge as the two-colour players do and the interrupt empty colour records.
// With masks, the dense colour player's: a mask edge to the next picture is applied by ApplyMasks, and then every
// cell's colour is read from the screen into four colour records of 250, which the interrupt copies.
std::vector<int64_t> ColourPictureDecodeCycles(const uint8_t* stream, size_t size, int frames,
                                               FrameStreamKind kind = FrameStreamKind::Sequence,
                                               bool colourFree = false, bool masks = false);
// Per picture: RecordsRaceSlack of its step's edge (with masks, of a full screen of colours for a mask edge).
std::vector<int64_t> ColourRaceSlack(const uint8_t* stream, size_t size, int frames,
                                     FrameStreamKind kind = FrameStreamKind::Sequence, bool masks = false);

// ---- the colour-stream twins of the colour players ----
// The colour stream (Compressed*ColourStreamPlayer*.asm): picture 0's 1000 codes, then for every picture k its
// code changes against picture k-1 (picture 0's against the last picture) as records of plain codes, each
// followed by its colour changes: the same records over the colour of each cell (the colour-table entry of its
// code) against the picture before, bridging gaps of up to FrameStreamColourGap. Only the colours that change are
// written, so where few do it decodes faster than the code-only stream; it is a sequence only. The twin's main
// loop applies the codes and passes over the colours, which the interrupt applies as it shows the picture.
std::vector<uint8_t> EncodeColourFrameStream(const int32_t* maps, int frames, const int32_t* colours);
// The size EncodeColourFrameStream(maps, n, colours) has for every n = 1..total.
std::vector<int64_t> ColourFrameStreamSizes(const int32_t* maps, int total, const int32_t* colours);
// Decodes a colour stream into maps; false with the fault also when a picture's colours are not those of its
// codes.
bool DecodeColourFrameStream(const uint8_t* stream, size_t size, int frames, const int32_t* colours, int32_t* maps,
                             std::string* fault);
// Where picture k's code changes (2k) and colour changes (2k + 1) start.
std::vector<size_t> ColourStreamOffsets(const uint8_t* stream, size_t size, int frames);
// Per picture k: the twin's main loop on it (the codes of k-1 and k applied, k's colour changes passed over)
// and the interrupt's cycles on the colours of picture k-1, which it applied while picture k was decoded.
std::vector<int64_t> ColourStreamDecodeCycles(const uint8_t* stream, size_t size, int frames);
// Per picture: RecordsRaceSlack of its colour changes.
std::vector<int64_t> ColourStreamRaceSlack(const uint8_t* stream, size_t size, int frames);
