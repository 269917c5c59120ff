#include "platform/animation_files.h"

extern "C" {
#include <gif_lib.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <unordered_map>

#include "core/state.h"

// ---- palette ----

IndexedPalette::IndexedPalette() {
  // The C64 colours take indexes 0 to 15 in order, so the first other colour met gets 16.
  for (int c = 0; c < 16; ++c) colours_.push_back(C64Colour(c));
}

// Translates pixels to indexes, appending unknown colours to the palette. Earlier indexes stay
// valid because entries are only appended, so several pictures can share one palette.
// GifWriter::Open writes the colour table once, so index every picture before opening the file. On
// false, the colours added so far remain and `indexes` is only partly filled.
bool IndexedPalette::Index(const uint32_t* pixels, int count, std::vector<uint8_t>& indexes) {
  std::unordered_map<uint32_t, uint8_t> known;
  for (size_t i = 0; i < colours_.size(); ++i) known.emplace(colours_[i], uint8_t(i));
  indexes.resize(size_t(count));
  for (int i = 0; i < count; ++i) {
    auto found = known.find(pixels[i]);
    if (found == known.end()) {
      // An index has to fit in a byte, so a 257th colour fails the picture.
      if (colours_.size() == 256) return false;
      found = known.emplace(pixels[i], uint8_t(colours_.size())).first;
      colours_.push_back(pixels[i]);
    }
    indexes[size_t(i)] = found->second;
  }
  return true;
}

// ---- PNG ----

namespace {

// libpng requires that its error handler does not return; this jumps to the setjmp in WritePng.
void PngFailed(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void PngIgnored(png_structp, png_const_charp) {}

// Bits per index for a table of `colours` entries: 1, 2, 4 or 8.
int IndexBits(size_t colours) {
  // Doubling skips the depths PNG lacks: 16 colours give 4 bits, 17 give 8.
  int bits = 1;
  while (bits < 8 && (size_t(1) << bits) < colours) bits *= 2;
  return bits;
}

void AppendToVector(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
void NoFlush(png_structp) {}

bool WritePng(std::vector<uint8_t>& out, const std::vector<uint8_t>& indexes, int width, int height,
              const std::vector<uint32_t>& colours) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngIgnored);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<png_color> table;
  for (uint32_t c : colours) table.push_back({png_byte(RedOf(c)), png_byte(GreenOf(c)), png_byte(BlueOf(c))});
  // Like `table`, built before setjmp, so that a jump back from libpng does not skip its
  // destructor.
  std::vector<uint8_t> row(static_cast<size_t>(width));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, AppendToVector, NoFlush);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), IndexBits(colours.size()), PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, table.data(), int(table.size()));
  png_write_info(png, info);
  // Rows arrive with one index per byte; libpng packs them to the declared depth, for example two
  // pixels per byte at 4 bits.
  png_set_packing(png);
  for (int y = 0; y < height; ++y) {
    std::copy(indexes.begin() + ptrdiff_t(y) * width, indexes.begin() + ptrdiff_t(y + 1) * width, row.begin());
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// A size mismatch gives false with `png` empty; a libpng error can leave the bytes produced so
// far.
bool EncodeIndexedPng(const std::vector<uint8_t>& indexes, int width, int height, const IndexedPalette& palette,
                      std::vector<uint8_t>& png) {
  png.clear();
  return indexes.size() == size_t(width) * size_t(height) && WritePng(png, indexes, width, height, palette.Colours());
}

// ---- GIF ----

namespace {

int GifBytesCounted(GifFileType* gif, const GifByteType*, int length) {
  *static_cast<size_t*>(gif->UserData) += size_t(length);
  return length;
}

// Writes `pixels` (w x h, the whole image) as one image with its lines; false when giflib fails.
bool PutImage(GifFileType* gif, int left, int top, int w, int h, const std::vector<uint8_t>& pixels) {
  if (EGifPutImageDesc(gif, left, top, w, h, false, nullptr) != GIF_OK) return false;
  std::vector<GifPixelType> row(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    std::copy(pixels.begin() + ptrdiff_t(y) * w, pixels.begin() + ptrdiff_t(y + 1) * w, row.begin());
    if (EGifPutLine(gif, row.data(), w) != GIF_OK) return false;
  }
  return true;
}

// The bytes giflib codes a w x h image into with the file's colour table: what two ways of storing the same
// picture cost against each other (the header and table it counts too are the same for both).
size_t CodedBytes(int w, int h, const std::vector<uint8_t>& pixels, const ColorMapObject* map) {
  size_t bytes = 0;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, GifBytesCounted, &error);
  if (!gif) return SIZE_MAX;
  const bool ok = EGifPutScreenDesc(gif, w, h, map->BitsPerPixel, 0, map) == GIF_OK && PutImage(gif, 0, 0, w, h, pixels);
  return EGifCloseFile(gif, &error) == GIF_OK && ok ? bytes : SIZE_MAX;
}

// The smallest rectangle holding every pixel where `next` differs from `shown` (w x h); 1 x 1 at the corner
// when nothing differs, since a GIF image cannot be empty.
struct Rectangle {
  int left = 0, top = 0, width = 1, height = 1;
};
Rectangle ChangedRectangle(const std::vector<uint8_t>& shown, const std::vector<uint8_t>& next, int w, int h) {
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = 0; y < h; ++y) {
    const uint8_t* a = shown.data() + ptrdiff_t(y) * w;
    const uint8_t* b = next.data() + ptrdiff_t(y) * w;
    int x = 0;
    while (x < w && a[x] == b[x]) ++x;
    if (x == w) continue;
    int last = w - 1;
    while (a[last] == b[last]) --last;
    left = std::min(left, x);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

struct GifWriter::State {
  GifFileType* gif = nullptr;
  ColorMapObject* map = nullptr;
  int width = 0, height = 0;
  std::vector<uint8_t> shown;  // the picture a decoder shows after the last one added
  bool ok = true;
};

GifWriter::GifWriter() : state_(std::make_unique<State>()) {}
GifWriter::~GifWriter() { Close(); }

bool GifWriter::Open(const std::string& path, int width, int height, const IndexedPalette& palette) {
  int error = 0;
  State& s = *state_;
  s.gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!s.gif) return false;
  s.width = width;
  s.height = height;
  s.shown.clear();
  EGifSetGifVersion(s.gif, true);
  int bits = 1;
  while ((size_t(1) << bits) < palette.Colours().size()) ++bits;
  std::vector<GifColorType> colours(size_t(1) << bits, GifColorType{0, 0, 0});
  for (size_t i = 0; i < palette.Colours().size(); ++i) {
    const uint32_t c = palette.Colours()[i];
    colours[i] = {GifByteType(RedOf(c)), GifByteType(GreenOf(c)), GifByteType(BlueOf(c))};
  }
  s.map = GifMakeMapObject(int(colours.size()), colours.data());
  s.ok = s.map && EGifPutScreenDesc(s.gif, width, height, bits, 0, s.map) == GIF_OK;
  // The NETSCAPE2.0 extension with loop count 0: play forever.
  static constexpr GifByteType kLoop[3] = {1, 0, 0};
  s.ok = s.ok && EGifPutExtensionLeader(s.gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(s.gif, 11, "NETSCAPE2.0") == GIF_OK &&
         EGifPutExtensionBlock(s.gif, 3, kLoop) == GIF_OK && EGifPutExtensionTrailer(s.gif) == GIF_OK;
  return s.ok;
}

// After the first picture, each one stores only the rectangle that changed from the one before (the pictures
// stay: no disposal), and within it, when the table has an index that none of the changed pixels use and the
// coding comes out smaller, the unchanged pixels as that index made transparent, which codes into long runs.
bool GifWriter::Add(const std::vector<uint8_t>& indexes, int delayHundredths) {
  State& s = *state_;
  if (!s.gif || !s.ok || indexes.size() != size_t(s.width) * size_t(s.height)) return s.ok = false;
  Rectangle r = {0, 0, s.width, s.height};
  if (!s.shown.empty()) r = ChangedRectangle(s.shown, indexes, s.width, s.height);
  std::vector<uint8_t> opaque(size_t(r.width) * size_t(r.height)), transparent;
  bool changedUses[256] = {};
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const size_t at = size_t(r.top + y) * size_t(s.width) + size_t(r.left + x);
      opaque[size_t(y) * size_t(r.width) + size_t(x)] = indexes[at];
      if (s.shown.empty() || s.shown[at] != indexes[at]) changedUses[indexes[at]] = true;
    }
  int clear = NO_TRANSPARENT_COLOR;
  if (!s.shown.empty())
    for (int i = 0; i < s.map->ColorCount && clear == NO_TRANSPARENT_COLOR; ++i)
      if (!changedUses[i]) clear = i;
  if (clear != NO_TRANSPARENT_COLOR) {
    transparent = opaque;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) {
        const size_t at = size_t(r.top + y) * size_t(s.width) + size_t(r.left + x);
        if (s.shown[at] == indexes[at]) transparent[size_t(y) * size_t(r.width) + size_t(x)] = uint8_t(clear);
      }
    if (CodedBytes(r.width, r.height, transparent, s.map) >= CodedBytes(r.width, r.height, opaque, s.map))
      clear = NO_TRANSPARENT_COLOR;
  }
  GraphicsControlBlock control = {DISPOSE_DO_NOT, false, delayHundredths, clear};
  GifByteType extension[4];
  const size_t length = EGifGCBToExtension(&control, extension);
  s.ok = EGifPutExtension(s.gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK &&
         PutImage(s.gif, r.left, r.top, r.width, r.height, clear == NO_TRANSPARENT_COLOR ? opaque : transparent);
  s.shown = indexes;
  return s.ok;
}

bool GifWriter::Close() {
  State& s = *state_;
  GifFreeMapObject(s.map);
  s.map = nullptr;
  if (!s.gif) return s.ok;
  int error = 0;
  s.ok = EGifCloseFile(s.gif, &error) == GIF_OK && s.ok;
  s.gif = nullptr;
  return s.ok;
}

// ---- MP4 ----

namespace {

const AVCodec* H264Encoder() {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  return codec ? codec : avcodec_find_encoder(AV_CODEC_ID_H264);
}

}  // namespace

bool H264EncoderAvailable() { return H264Encoder() != nullptr; }

struct Mp4Writer::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  int64_t next = 0;
  bool headerWritten = false, ok = true;

  // Takes every packet the encoder has ready into the file.
  bool Drain() {
    for (;;) {
      const int got = avcodec_receive_packet(codec, packet);
      // EAGAIN means the encoder wants more pictures and EOF that flushing is complete; both are
      // normal ends.
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return false;
      // Every frame lasts one tick; the encoder leaves the duration unset, and the muxer would then end the
      // track's edit list before the last frame.
      packet->duration = 1;
      // The muxer may choose a finer time base than the encoder's. At 25 frames per second and a
      // stream base of 1/12800, picture 3 moves from tick 3 to 1536 and its duration from 1 to
      // 512.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(format, packet) < 0) return false;
    }
  }
  // Works on a partly opened state too, since the release calls accept null. The reset also sets
  // `ok` back to true, so Close stores its result afterwards.
  void Free() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
    *this = State{};
  }
};

Mp4Writer::Mp4Writer() : state_(std::make_unique<State>()) {}
Mp4Writer::~Mp4Writer() { Close(); }

bool Mp4Writer::Open(const std::string& path, int width, int height, int framesPerSecond) {
  State& s = *state_;
  // libx264 reports its statistics on standard error; failures come back as results.
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* encoder = H264Encoder();
  if (!encoder || avformat_alloc_output_context2(&s.format, nullptr, "mp4", path.c_str()) < 0) return s.ok = false;
  s.codec = avcodec_alloc_context3(encoder);
  s.stream = avformat_new_stream(s.format, nullptr);
  s.frame = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (!s.codec || !s.stream || !s.frame || !s.packet) return s.ok = false;
  s.codec->width = width;
  s.codec->height = height;
  s.codec->pix_fmt = AV_PIX_FMT_YUV420P;
  s.codec->time_base = {1, framesPerSecond};
  s.codec->framerate = {framesPerSecond, 1};
  // The key frame interval stays libx264's own (250 frames): a preview loops from its start, and a key frame
  // every second made the file 1.2x (real clips) to 2.4x (still backgrounds) the size at the same quality.
  // Rec. 601 in limited range: what swscale converts to by default.
  s.codec->colorspace = AVCOL_SPC_SMPTE170M;
  s.codec->color_primaries = AVCOL_PRI_SMPTE170M;
  s.codec->color_trc = AVCOL_TRC_SMPTE170M;
  s.codec->color_range = AVCOL_RANGE_MPEG;
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Pixel art: little loss, and a preset that keeps a 44-picture export quick.
  av_opt_set(s.codec->priv_data, "preset", "fast", 0);
  av_opt_set(s.codec->priv_data, "crf", "14", 0);
  s.frame->format = s.codec->pix_fmt;
  s.frame->width = width;
  s.frame->height = height;
  s.scaler = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr,
                            nullptr, nullptr);
  s.ok = s.scaler && avcodec_open2(s.codec, encoder, nullptr) >= 0 &&
         avcodec_parameters_from_context(s.stream->codecpar, s.codec) >= 0 && av_frame_get_buffer(s.frame, 0) >= 0 &&
         avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  s.stream->time_base = s.codec->time_base;
  s.ok = s.ok && avformat_write_header(s.format, nullptr) >= 0;
  s.headerWritten = s.ok;
  return s.ok;
}

bool Mp4Writer::Add(const uint32_t* pixels) {
  State& s = *state_;
  if (!s.headerWritten || !s.ok) return s.ok = false;
  const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(pixels)};
  const int stride[1] = {s.codec->width * 4};
  // The encoder may still hold a reference to the previous picture's buffer; this gives the frame
  // a new one in that case.
  s.ok = av_frame_make_writable(s.frame) >= 0 &&
         sws_scale(s.scaler, source, stride, 0, s.codec->height, s.frame->data, s.frame->linesize) == s.codec->height;
  // One tick per picture, counted from 0 in units of the encoder's time base.
  s.frame->pts = s.next++;
  s.ok = s.ok && avcodec_send_frame(s.codec, s.frame) >= 0 && s.Drain();
  return s.ok;
}

bool Mp4Writer::Close() {
  State& s = *state_;
  if (!s.format && !s.codec) return s.ok;
  bool ok = s.ok && s.headerWritten;
  // A null frame flushes the pictures the encoder held back. The trailer follows the last packet,
  // and is written only if the header was.
  ok = ok && avcodec_send_frame(s.codec, nullptr) >= 0 && s.Drain() && av_write_trailer(s.format) >= 0;
  // Closed here rather than in Free because a failure to write the last buffered bytes counts
  // towards the result.
  if (s.format && s.format->pb) ok = avio_closep(&s.format->pb) >= 0 && ok;
  s.Free();
  s.ok = ok;
  return ok;
}
