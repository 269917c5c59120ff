// The video file library the clip import calls: the ten AVIFile calls, on FFmpeg (libavformat demuxes,
// libavcodec decodes, libswscale converts). Any container and codec FFmpeg reads works: AVI, MP4, MKV, MOV,
// animated GIF, in any size, frame rate and pixel format.
//
// Use: AVIFileInit; AVIFileOpen; AVIFileGetStream for the first video stream; AVIStreamStart and AVIStreamLength
// give the positions s .. s + L - 1; AVIStreamGetFrameOpen; AVIStreamGetFrame per position; then
// AVIStreamGetFrameClose, AVIFileRelease, AVIFileExit.
//
// Positions count the frames the decoder delivers, in display order, from the stream's start s (the stream's
// start time in frames, usually 0). A frame that does not decode produces no position of its own, so the frames
// after it move up by one and the last positions of the stream return null. Reading positions in ascending order
// decodes each frame once; a position behind the last one read restarts decoding at the beginning.
//
// A decoded frame is a 40-byte bitmap info header (size 40, width, height > 0, 1 plane, 24 bits, uncompressed,
// image size) directly followed by the rows bottom-up, 24-bit BGR, each row padded to a multiple of 4 bytes. It
// stays valid until the next AVIStreamGetFrame or AVIStreamGetFrameClose on the same decoder.
#pragma once
#include <cstdint>
#include <vector>

struct AviFile;
struct AviStream;
struct AviGetFrame;

constexpr unsigned AviShareDenyWrite = 32;            // open mode OF_SHARE_DENY_WRITE
constexpr uint32_t AviStreamTypeVideo = 0x73646976;   // 'vids'
constexpr uintptr_t AviBestDisplayFormat = 1;         // AVIStreamGetFrameOpen: the decoder's choice (24-bit BGR)
constexpr long AviOk = 0;
constexpr long AviErrorFileOpen = -1;
constexpr long AviErrorNoData = -2;

// The bitmap info header at the start of every decoded frame (little-endian on disk and in memory).
struct AviBitmapInfoHeader {
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;
  uint32_t clrImportant;
};
static_assert(sizeof(AviBitmapInfoHeader) == 40);

void AVIFileInit();
// 0 and *file set on success; an empty, missing or unreadable name fails. `mode` and `handler` are accepted for
// the calling convention only (files are opened for reading).
long AVIFileOpen(AviFile** file, const char* name, unsigned mode, const void* handler);
// The index-th stream of `type` (only video streams exist here; attached cover pictures do not count).
long AVIFileGetStream(AviFile* file, AviStream** stream, uint32_t type, long index);
long AVIStreamStart(AviStream* stream);
// The size of the stream's frames as the container states it (0 x 0 when it states none).
void AVIStreamFrameSize(AviStream* stream, int* width, int* height);
// The stream's frame rate in thousandths of a frame a second as the container states it (0: none stated).
long AVIStreamRate(AviStream* stream);
// The position of the frame shown `milliseconds` after the stream's start (at the stated rate, else 25 a second).
long AVIStreamPositionAt(AviStream* stream, long long milliseconds);
// Frames in the stream as the container states them, else as counted by reading the whole stream.
long AVIStreamLength(AviStream* stream);
// Frames larger than this (4096 x 2304, beyond every 4K format) are not decoded: AVIStreamGetFrameOpen gives
// null for a stream that states a larger size.
constexpr long long MaxClipFramePixels = 4096LL * 2304;
// Null when no decoder exists for the stream's codec or its frames are larger than MaxClipFramePixels. With maxWidth and maxHeight above 0 every frame is cut
// to its top-left maxWidth x maxHeight pixels before conversion: a caller that uses only that part of a large
// frame (the clip import uses 320 x 200) gets the same pixels without converting and copying the rest.
AviGetFrame* AVIStreamGetFrameOpen(AviStream* stream, uintptr_t format, int maxWidth = 0, int maxHeight = 0);
// Makes `position` the next frame AVIStreamGetFrame decodes without decoding the frames before it: seeks to the
// key frame at or before its timestamp (the first frame's timestamp plus the position's time at the stated rate)
// and decodes forward to the frame whose timestamp that is. False
// when the stream cannot seek there (no index, no timestamps, a seek that lands past it); reading then goes on
// frame by frame as before, which reaches the same position by counting.
bool AVIStreamSeekFrame(AviGetFrame* decoder, long position);
// The decoded frame at `position`, or null (outside s .. s + L - 1, end of decodable data, frame too large).
const void* AVIStreamGetFrame(AviGetFrame* decoder, long position);
// The same frame's pixels as AVIStreamGetFrame gives, top row first, 24-bit BGR, rows *stride bytes apart, in
// `rows` (resized as needed; a caller that keeps the vector gets no allocation per frame). Beside the ten calls:
// it spares the clip import the bottom-up copy. False where AVIStreamGetFrame returns null.
bool AVIStreamGetFrameRows(AviGetFrame* decoder, long position, std::vector<uint8_t>& rows, int* width, int* height,
                           int* stride);
// Why the decoder stopped delivering frames when it was not the end of the stream or a damaged frame: a stream
// whose decoding needs more memory for its pictures than the bound (72 MB) is refused this way. Null otherwise.
const char* AVIStreamGetFrameProblem(AviGetFrame* decoder);
long AVIStreamGetFrameClose(AviGetFrame* decoder);
// Releases the file and its streams (decoders must be closed before).
long AVIFileRelease(AviFile* file);
void AVIFileExit();
