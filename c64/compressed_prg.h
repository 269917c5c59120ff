// The compressed program file of the hires page (two-colour, or with a colour per character), the "Char Mcol 4"
// page and the "Char Mcol" page, a sequence or a play list (with a colour per character its colours derived on
// the C64 from the codes): the player that decodes the frame stream (c64/frame_stream.h) on the C64, with as many
// frames as the stream fits in its free RAM and the least delay at which every picture is decoded before it is
// due. In a play list a stretch of frames that plays again (forwards, or with XOR edges backwards too, e.g. a
// clip joined to itself reversed) costs two bytes a frame.
//
// Free RAM for the stream: from the player's "StreamStart" up to "StreamEnd" ($d000; the character sets and
// the two screens live under the I/O area and the KERNAL). The frames are the longest run 0..n-1 of the
// processed frames whose stream fits (picture 0's changes close the loop from frame n-1, so the size is
// computed for each n; no play-list stream is longer than FrameStreamMaxBytes).
//
// Timing: the player decodes a picture while the one before it shows, so a hold of h video frames must cover
// the picture's decode cycles (PictureDecodeCycles; with a colour per character ColourPictureDecodeCycles). A
// video frame leaves the main loop CompressedFrameCycles at least: 312 x 63 cycles less 25 bad lines of 43 and
// the raster interrupt (250 with its latency). An interlaced sequence's first decode (picture 0's changes twice)
// must also end before the hold's last interrupt, or picture 0 would start in the other field than the timing
// table's: within the hold in the two-colour and "Char Mcol 4" players, within one video frame less in the colour
// players, whose opening may end just as the first interrupt comes. The delay written is the page's delay or,
// when that is too short for some picture, the least that is long enough; the note says which.
//
//   CompressedPlan plan = PlanCompressed(maps, frameCount, room, delay, interlaced, colours or nullptr);
//   SaveReport r = HiresCompressedPrgSave.write(path);   // path + ".prg", note from the plan
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "c64/frame_stream.h"
#include "c64/player_timing.h"
#include "c64/raw_export.h"

constexpr int64_t CompressedFrameCycles = 312 * 63 - 25 * 43 - 250;

struct CompressedPlan {
  int frames = 0;              // pictures in the program file
  int total = 0;               // processed frames
  std::vector<uint8_t> stream; // their frame stream
  FrameStreamKind kind = FrameStreamKind::Sequence;  // the kind that fits the most frames
  bool masks = false;          // the stream has mask edges: it is for the dense player
  bool colourFree = false;     // with colours: no picture changes a colour (all have picture 0's)
  bool colourStream = false;   // with colours: a colour stream (EncodeColourFrameStream), for the twin player
  int64_t room = 0;            // bytes free for the stream
  int64_t allBytes = 0;        // the stream of all processed frames
  int64_t worstCycles = 0;     // the largest PictureDecodeCycles (ColourPictureDecodeCycles)
  int leastDelay = 0;          // the least delay at which every picture is decoded in time
  int delay = 0;               // the delay written: the page's, or leastDelay when that is larger
  int askedDelay = 0;
  std::string note;
};

// The names of the player images.
const char* CompressedTwoColourPlayerName(bool interlaced);
const char* CompressedColourRamPlayerName(bool interlaced);
const char* CompressedMcolPlayerName(bool interlaced);
const char* CompressedMcol4PlayerName(bool interlaced);
// The dense twins of the two-colour and "Char Mcol 4" players, which also decode mask edges.
const char* CompressedTwoColourDensePlayerName(bool interlaced);
const char* CompressedMcol4DensePlayerName(bool interlaced);
// The dense twins of the colour-RAM and "Char Mcol" players.
const char* CompressedColourRamDensePlayerName(bool interlaced);
const char* CompressedMcolDensePlayerName(bool interlaced);
// The colour-stream twins of the colour-RAM and "Char Mcol" players, which carry the colour changes in the stream.
const char* CompressedColourRamColourStreamPlayerName(bool interlaced);
const char* CompressedMcolColourStreamPlayerName(bool interlaced);
// The least delay whose hold (delay + 1 video frames) covers `cycles` of decoding; interlaced pictures stay
// both fields.
int LeastCompressedDelay(int64_t cycles, bool interlaced);
// The plan for maps[0 .. total*1000-1] in a player with `room` bytes for the stream; `colours` (256 entries
// by code) makes it a colour player's (colour edges, their race against the beam and the colours' cycles). With
// denseRoom (the room of the player's dense twin), a stream with mask edges where it fits more frames than any
// without. With colours and colourStreamRoom (the room of the colour-stream twin), the colour
// stream where it fits more frames than the code-only kinds, or as many and decodes faster (a lower least delay,
// then fewer cycles). No frames (and the reason in the note) when nothing can be written.
CompressedPlan PlanCompressed(const int32_t* maps, int total, int64_t room, int delay, bool interlaced,
                              const int32_t* colours = nullptr, int64_t denseRoom = 0, int64_t colourStreamRoom = 0);

// What the last compressed save planned (frames 0 when it wrote nothing); a run's report and summary show it.
struct CompressedOutcome {
  bool planned = false;
  int frames = 0, total = 0, leastDelay = 0, delay = 0;
  std::string note;
  const char* player = nullptr;  // the player image written
};
const CompressedOutcome& LastCompressedOutcome();

// The compressed program the page last wrote, as it plays; none when the page's last program file was "Save C64
// Prg"'s or nothing was written since the page was processed or a setting changed. NoteProgramSave records
// a program save's report, ForgetWrittenCompressedProgram clears the record.
std::optional<PreviewPlayer> WrittenCompressedProgram(ConvPage page);
void NoteProgramSave(ConvPage page, bool compressed, const SaveReport& report);
void ForgetWrittenCompressedProgram();

// "Save C64 Prg" compressed, for the hires, "Char Mcol 4" and "Char Mcol" pages: path + ".prg".
extern const SaveProcedure HiresCompressedPrgSave;
extern const SaveProcedure Mcol4CompressedPrgSave;
extern const SaveProcedure McolCompressedPrgSave;
