#include "platform/avifile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

struct AviStream {
  AviFile* file = nullptr;
  int index = 0;  // stream index inside the container
  long start = 0;
  long length = 0;
  AVRational rate{0, 1};  // as the container states it; 0/1 when it states none
};

struct AviFile {
  AVFormatContext* format = nullptr;
  std::string url;
  std::vector<std::unique_ptr<AviStream>> streams;
  bool readStarted = false;  // a decoder has read packets, so the next one must rewind first
};

struct AviGetFrame {
  AviStream* stream = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int maxWidth = 0, maxHeight = 0;  // 0: whole frames
  SwsContext* scaler = nullptr;
  int scalerWidth = 0, scalerHeight = 0, scalerFormat = -1;
  long next = 0;  // decode index of the frame the decoder delivers next
  bool inputEnded = false;
  bool decoderEnded = false;
  bool pending = false;  // `frame` holds the frame at `next`, decoded by a seek
  // The timestamp of the first frame the stream delivers, once decoded: positions count from it (a container
  // that reorders frames may start them later than the stream's start time).
  bool firstSeen = false;
  int64_t firstTimestamp = 0;
  std::vector<uint8_t> topDown;  // converted rows, top row first
  std::vector<uint8_t> output;   // header + bottom-up rows
  // Bytes of the picture buffers the decoder holds now (its threads take them too), and whether it asked for
  // more than the bound allows; then `problem` says so and the decoder delivers nothing more.
  std::atomic<size_t> frameBytes{0};
  std::atomic<bool> overBound{false};
  // A picture buffer could not be had at all (the process is out of memory): the decoder would go on with
  // damaged pictures, so it delivers nothing more and `problem` says so.
  std::atomic<bool> outOfMemory{false};
  std::string problem;
};

namespace {

// Larger frames are refused rather than decoded: a damaged header can claim any size, and the decoder keeps
// several frames of that size.
constexpr int64_t MaxFramePixels = MaxClipFramePixels;
// Each frame-decoding thread holds frames of its own, so their number bounds the decoder's memory too.
constexpr int MaxDecoderThreads = 4;
// No single allocation inside the libraries may exceed this.
constexpr size_t MaxLibraryAllocation = size_t(64) << 20;
constexpr int MaxFailuresPerPacket = 64;
// The picture buffers one decoder may hold at once: its reference frames, the frames its threads work on and
// the one delivered. A stream that needs more (a 4096 x 2304 4:4:4 stream with a few reference frames) is
// refused rather than decoded: together with the decoder's tables it stays within 100 MB.
constexpr size_t MaxDecoderFrameBytes = size_t(72) << 20;

std::mutex initMutex;
int initCount = 0;

bool IsVideo(const AVStream* st) {
  return st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

AVFormatContext* OpenFormat(const std::string& url) {
  AVFormatContext* format = nullptr;
  AVDictionary* options = nullptr;
  // Local files only: a playlist-like container must not make the import reach out to the network.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  // Media containers only: a concat list, playlist or picture-sequence pattern, whatever its name, would open
  // other files (one of them perhaps an output of the same run). A demuxer matches when one of its names is
  // listed ("mov" stands for mov, mp4, m4a, 3gp, ...; "matroska" for matroska and webm).
  av_dict_set(&options, "format_whitelist", "avi,mov,matroska,gif,mpeg,mpegts,flv,asf", 0);
  int result = avformat_open_input(&format, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (result < 0) return nullptr;
  return format;
}

AVRational StatedRate(const AVStream* st) {
  if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) return st->avg_frame_rate;
  if (st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0) return st->r_frame_rate;
  return AVRational{0, 1};
}

long StartInFrames(const AVStream* st) {
  if (st->start_time == AV_NOPTS_VALUE || st->start_time <= 0) return 0;
  AVRational rate = StatedRate(st);
  if (rate.num <= 0) return 0;
  double frames = double(st->start_time) * av_q2d(st->time_base) * av_q2d(rate);
  if (!(frames >= 0) || frames > double(1 << 30)) return 0;
  return long(std::llround(frames));
}

// Counts the stream's packets in a second pass over the file, for containers that do not store a frame count.
long CountFrames(const std::string& url, int streamIndex) {
  AVFormatContext* format = OpenFormat(url);
  if (!format) return 0;
  long count = 0;
  AVPacket* packet = av_packet_alloc();
  while (packet && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == streamIndex && count < (1L << 30)) ++count;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return count;
}

// One picture buffer of a decoder, counted while it lives.
struct CountedBuffer {
  AVBufferRef* buffer;
  std::atomic<size_t>* held;
  size_t size;
};

void ReleaseCounted(void* opaque, uint8_t*) {
  auto* counted = static_cast<CountedBuffer*>(opaque);
  counted->held->fetch_sub(counted->size);
  av_buffer_unref(&counted->buffer);
  delete counted;
}

// The decoder's own buffers, each wrapped so that the bytes it holds are counted; a picture that would take
// them past MaxDecoderFrameBytes is not allocated. Called on the decoder's threads, possibly at the same time.
int CountedGetBuffer(AVCodecContext* codec, AVFrame* frame, int flags) {
  auto* g = static_cast<AviGetFrame*>(codec->opaque);
  const int result = avcodec_default_get_buffer2(codec, frame, flags);
  if (result < 0) {
    if (result == AVERROR(ENOMEM)) g->outOfMemory = true;
    return result;
  }
  bool wrapped = true;
  for (AVBufferRef*& buffer : frame->buf) {
    if (!buffer) continue;
    // Runs on the decoder's threads: an exception must not leave here.
    auto* counted = new (std::nothrow) CountedBuffer{buffer, &g->frameBytes, buffer->size};
    AVBufferRef* wrapper = counted ? av_buffer_create(buffer->data, buffer->size, ReleaseCounted, counted, 0) : nullptr;
    if (!wrapper) {
      delete counted;
      wrapped = false;
      g->outOfMemory = true;
      break;
    }
    g->frameBytes.fetch_add(counted->size);
    buffer = wrapper;
  }
  if (wrapped && frame->nb_extended_buf == 0 && g->frameBytes.load() <= MaxDecoderFrameBytes) return 0;
  if (wrapped) g->overBound = true;
  av_frame_unref(frame);
  return AVERROR(ENOMEM);
}

// Decoding threads for frames of this size: each thread holds pictures of its own, so large frames get fewer.
int DecoderThreads(const AVCodecParameters* p) {
  const int size = av_image_get_buffer_size(AVPixelFormat(p->format), p->width, p->height, 64);
  const int64_t frame = size > 0 ? size : int64_t(p->width) * p->height * 4;
  return int(std::clamp<int64_t>(int64_t(MaxDecoderFrameBytes) / (4 * std::max<int64_t>(frame, 1)), 1,
                                 MaxDecoderThreads));
}

// Feeds packets until the decoder delivers a frame. False at the end of the decodable data. Packets and
// frames that fail to decode are passed over: the next frame that decodes is delivered.
bool DecodeNext(AviGetFrame* g) {
  AVFormatContext* format = g->stream->file->format;
  int failures = 0;  // errors since the last packet; a decoder that only reports errors has nothing more to give
  while (!g->decoderEnded) {
    int result = avcodec_receive_frame(g->codec, g->frame);
    if (g->overBound || g->outOfMemory) {
      av_frame_unref(g->frame);
      if (g->problem.empty()) {
        const char* format = av_get_pix_fmt_name(g->codec->pix_fmt);
        g->problem = "decoding the clip (" + std::to_string(g->codec->width) + " x " +
                     std::to_string(g->codec->height) + (format ? std::string(" ") + format : std::string()) +
                     (g->overBound ? ") needs more than " + std::to_string(MaxDecoderFrameBytes >> 20) +
                                         " MB of pictures"
                                   : std::string(") ran out of memory"));
      }
      g->decoderEnded = true;
      break;
    }
    if (result == 0) return true;
    if (result == AVERROR_EOF || (result != AVERROR(EAGAIN) && ++failures > MaxFailuresPerPacket)) {
      g->decoderEnded = true;
      break;
    }
    if (result != AVERROR(EAGAIN)) continue;
    if (g->inputEnded) {
      g->decoderEnded = true;  // a decoder that wants input after the flush has nothing more to give
      break;
    }
    bool got = false;
    g->stream->file->readStarted = true;
    while (av_read_frame(format, g->packet) >= 0) {
      if (g->packet->stream_index == g->stream->index) {
        got = true;
        break;
      }
      av_packet_unref(g->packet);
    }
    if (!got) {
      g->inputEnded = true;
      avcodec_send_packet(g->codec, nullptr);
      continue;
    }
    avcodec_send_packet(g->codec, g->packet);
    av_packet_unref(g->packet);
    failures = 0;
  }
  return false;
}

bool Rewind(AviGetFrame* g) {
  AVFormatContext* format = g->stream->file->format;
  const AVStream* st = format->streams[g->stream->index];
  int64_t target = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
  if (av_seek_frame(format, g->stream->index, target, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(format, g->stream->index, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE) < 0)
    return false;
  avcodec_flush_buffers(g->codec);
  av_frame_unref(g->frame);
  g->next = 0;
  g->inputEnded = false;
  g->decoderEnded = false;
  g->pending = false;
  return true;
}

// The rate positions are counted in: the stated one, else 25 frames a second.
AVRational PositionRate(const AviStream* stream) { return stream->rate.num > 0 ? stream->rate : AVRational{25, 1}; }

const int* CoefficientsFor(const AVFrame* f) {
  int space = f->colorspace;
  if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RGB || space == AVCOL_SPC_RESERVED)
    space = f->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  return sws_getCoefficients(space);
}

// Converts the decoded frame into top-down 24-bit BGR rows, `stride` bytes apart, in `rows`. False when the
// frame cannot be converted.
bool ConvertRows(AviGetFrame* g, std::vector<uint8_t>& rows, int& w, int& h, int& stride) {
  const AVFrame* f = g->frame;
  if (f->width <= 0 || f->height <= 0 || int64_t(f->width) * f->height > MaxFramePixels || f->format < 0)
    return false;
  // A top-left cut needs no change of the plane pointers, only a smaller size.
  w = g->maxWidth > 0 ? std::min(f->width, g->maxWidth) : f->width;
  h = g->maxHeight > 0 ? std::min(f->height, g->maxHeight) : f->height;
  if (!g->scaler || w != g->scalerWidth || h != g->scalerHeight || f->format != g->scalerFormat) {
    g->scaler = sws_getCachedContext(g->scaler, w, h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_BGR24,
                                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP,
                                     nullptr, nullptr, nullptr);
    if (!g->scaler) return false;
    sws_setColorspaceDetails(g->scaler, CoefficientsFor(f), f->color_range == AVCOL_RANGE_JPEG,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    g->scalerWidth = w;
    g->scalerHeight = h;
    g->scalerFormat = f->format;
  }
  stride = FFALIGN(w * 3, 32);
  rows.resize(size_t(stride) * h + 64);
  uint8_t* destination[4] = {rows.data(), nullptr, nullptr, nullptr};
  int destinationStride[4] = {stride, 0, 0, 0};
  return sws_scale(g->scaler, f->data, f->linesize, 0, h, destination, destinationStride) == h;
}

// Converts the decoded frame into header + bottom-up BGR rows. False when the frame cannot be converted.
bool BuildBitmap(AviGetFrame* g) {
  int w = 0, h = 0, convertedStride = 0;
  if (!ConvertRows(g, g->topDown, w, h, convertedStride)) return false;
  uint32_t rowBytes = (uint32_t(w) * 3 + 3) & ~3u;
  uint32_t imageSize = rowBytes * uint32_t(h);
  g->output.assign(sizeof(AviBitmapInfoHeader) + imageSize, 0);
  AviBitmapInfoHeader header{40, w, h, 1, 24, 0, imageSize, 0, 0, 0, 0};
  std::memcpy(g->output.data(), &header, sizeof header);
  uint8_t* pixels = g->output.data() + sizeof header;
  for (int y = 0; y < h; ++y)
    std::memcpy(pixels + size_t(h - 1 - y) * rowBytes, g->topDown.data() + size_t(y) * convertedStride,
                size_t(w) * 3);
  return true;
}

}  // namespace

void AVIFileInit() {
  std::lock_guard<std::mutex> guard(initMutex);
  // Damaged clips are expected input; the decoders' complaints about them are not for the user's terminal.
  if (initCount++ == 0) {
    av_log_set_level(AV_LOG_QUIET);
    av_max_alloc(MaxLibraryAllocation);
  }
}

void AVIFileExit() {
  std::lock_guard<std::mutex> guard(initMutex);
  if (initCount > 0) --initCount;
}

long AVIFileOpen(AviFile** file, const char* name, unsigned mode, const void* handler) {
  if (!file) return AviErrorFileOpen;
  *file = nullptr;
  if (!name || !*name) return AviErrorFileOpen;
  auto opened = std::make_unique<AviFile>();
  // The "file:" prefix makes every name a plain path, whatever characters it contains.
  opened->url = std::string("file:") + name;
  opened->format = OpenFormat(opened->url);
  if (!opened->format) return AviErrorFileOpen;
  if (avformat_find_stream_info(opened->format, nullptr) < 0 && opened->format->nb_streams == 0) {
    avformat_close_input(&opened->format);
    return AviErrorFileOpen;
  }
  *file = opened.release();
  return AviOk;
}

long AVIFileGetStream(AviFile* file, AviStream** stream, uint32_t type, long index) {
  if (!stream) return AviErrorNoData;
  *stream = nullptr;
  if (!file || type != AviStreamTypeVideo || index < 0) return AviErrorNoData;
  long seen = 0;
  for (unsigned i = 0; i < file->format->nb_streams; ++i) {
    const AVStream* st = file->format->streams[i];
    if (!IsVideo(st) || seen++ != index) continue;
    auto s = std::make_unique<AviStream>();
    s->file = file;
    s->index = int(i);
    s->start = StartInFrames(st);
    s->rate = StatedRate(st);
    s->length = st->nb_frames > 0 && st->nb_frames < (1LL << 30) ? long(st->nb_frames) : CountFrames(file->url, int(i));
    *stream = s.get();
    file->streams.push_back(std::move(s));
    return AviOk;
  }
  return AviErrorNoData;
}

long AVIStreamStart(AviStream* stream) { return stream ? stream->start : 0; }

long AVIStreamLength(AviStream* stream) { return stream ? stream->length : 0; }

void AVIStreamFrameSize(AviStream* stream, int* width, int* height) {
  const AVCodecParameters* p = stream ? stream->file->format->streams[stream->index]->codecpar : nullptr;
  if (width) *width = p ? std::max(p->width, 0) : 0;
  if (height) *height = p ? std::max(p->height, 0) : 0;
}

long AVIStreamRate(AviStream* stream) {
  if (!stream || stream->rate.num <= 0) return 0;
  return long(std::clamp<int64_t>(av_rescale(stream->rate.num, 1000, stream->rate.den), 0, INT32_MAX));
}

long AVIStreamPositionAt(AviStream* stream, long long milliseconds) {
  if (!stream) return 0;
  const AVRational rate = PositionRate(stream);
  const int64_t frames = av_rescale_rnd(std::max(0LL, milliseconds), rate.num, int64_t(rate.den) * 1000,
                                        AVRounding(AV_ROUND_NEAR_INF));
  return long(std::min<int64_t>(frames, INT32_MAX) + stream->start);
}

AviGetFrame* AVIStreamGetFrameOpen(AviStream* stream, uintptr_t format, int maxWidth, int maxHeight) {
  if (!stream) return nullptr;
  const AVStream* st = stream->file->format->streams[stream->index];
  const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
  if (!decoder || int64_t(st->codecpar->width) * st->codecpar->height > MaxFramePixels) return nullptr;
  auto g = std::make_unique<AviGetFrame>();
  g->stream = stream;
  g->maxWidth = maxWidth;
  g->maxHeight = maxHeight;
  g->codec = avcodec_alloc_context3(decoder);
  g->packet = av_packet_alloc();
  g->frame = av_frame_alloc();
  bool ready = g->codec && g->packet && g->frame && avcodec_parameters_to_context(g->codec, st->codecpar) >= 0;
  if (ready) {
    g->codec->thread_count = DecoderThreads(st->codecpar);
    g->codec->opaque = g.get();
    g->codec->get_buffer2 = CountedGetBuffer;
    g->codec->max_pixels = MaxFramePixels;
    g->codec->pkt_timebase = st->time_base;
    ready = avcodec_open2(g->codec, decoder, nullptr) >= 0;
  }
  if (ready && stream->file->readStarted) ready = Rewind(g.get());
  if (!ready) {
    AVIStreamGetFrameClose(g.release());
    return nullptr;
  }
  return g.release();
}

bool AVIStreamSeekFrame(AviGetFrame* g, long position) {
  if (!g) return false;
  const long index = position - g->stream->start;
  if (index < 0 || index >= g->stream->length) return false;
  AVFormatContext* format = g->stream->file->format;
  const AVStream* st = format->streams[g->stream->index];
  const AVRational period = av_inv_q(PositionRate(g->stream));
  if (!g->firstSeen) {
    // Decoded once from the start; the frame stays for a read of position 0.
    if (g->next > 0 && !Rewind(g)) return false;
    if (!DecodeNext(g)) return false;
    g->pending = true;
    g->firstSeen = true;
    g->firstTimestamp = g->frame->best_effort_timestamp;
  }
  if (g->firstTimestamp == AV_NOPTS_VALUE) return false;
  const int64_t target = g->firstTimestamp + av_rescale_q(index, period, st->time_base);
  // A frame whose timestamp is within half a frame of the position's is the one asked for.
  const int64_t half = std::max<int64_t>(av_rescale_q(1, period, st->time_base) / 2, 0);
  g->stream->file->readStarted = true;
  if (av_seek_frame(format, g->stream->index, target, AVSEEK_FLAG_BACKWARD) < 0) {
    Rewind(g);
    return false;
  }
  avcodec_flush_buffers(g->codec);
  av_frame_unref(g->frame);
  g->inputEnded = g->decoderEnded = g->pending = false;
  while (DecodeNext(g)) {
    const int64_t at = g->frame->best_effort_timestamp;
    if (at == AV_NOPTS_VALUE || at > target + half) break;  // no timestamps, or the seek went past the frame
    if (at >= target - half) {
      g->next = index;
      g->pending = true;
      return true;
    }
    av_frame_unref(g->frame);
  }
  Rewind(g);
  return false;
}

namespace {

// Decodes up to `position`; true when g->frame holds its frame.
bool DecodeAt(AviGetFrame* g, long position) {
  if (!g) return false;
  long index = position - g->stream->start;
  if (index < 0 || index >= g->stream->length) return false;
  if (index < g->next && !Rewind(g)) return false;
  while (g->next <= index) {
    if (g->pending)
      g->pending = false;
    else if (!DecodeNext(g))
      return false;
    ++g->next;
    if (g->next <= index) av_frame_unref(g->frame);
  }
  return true;
}

}  // namespace

const void* AVIStreamGetFrame(AviGetFrame* g, long position) {
  if (!DecodeAt(g, position)) return nullptr;
  bool built = BuildBitmap(g);
  av_frame_unref(g->frame);
  return built ? g->output.data() : nullptr;
}

bool AVIStreamGetFrameRows(AviGetFrame* g, long position, std::vector<uint8_t>& rows, int* width, int* height,
                           int* stride) {
  if (!DecodeAt(g, position)) return false;
  int w = 0, h = 0, s = 0;
  const bool converted = ConvertRows(g, rows, w, h, s);
  av_frame_unref(g->frame);
  if (converted) *width = w, *height = h, *stride = s;
  return converted;
}

const char* AVIStreamGetFrameProblem(AviGetFrame* g) { return g && !g->problem.empty() ? g->problem.c_str() : nullptr; }

long AVIStreamGetFrameClose(AviGetFrame* g) {
  if (!g) return AviErrorNoData;
  sws_freeContext(g->scaler);
  av_frame_free(&g->frame);
  av_packet_free(&g->packet);
  avcodec_free_context(&g->codec);
  delete g;
  return AviOk;
}

long AVIFileRelease(AviFile* file) {
  if (!file) return 0;
  avformat_close_input(&file->format);
  delete file;
  return 0;
}
