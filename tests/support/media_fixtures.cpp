/*
 * Generates media files from computed pixels and samples, so a test can work out what a decoder
 * should return, and handles the scratch files around them. A clip goes frame by frame from the
 * pixel formula through a BGR buffer, the scaler and the encoder to the muxer, while audio packets
 * are filled by hand and go straight to the muxer. Both writers keep their libav objects in one
 * owning struct, so an early return releases them. Failures come back as false or an empty result.
 */
#include "support/media_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

// Each channel wraps at 256. Frame 1 at (2, 3) gives red 14 + 13 = 27, green 15 + 29 = 44 and blue
// 1 + 3 = 4, so 0x1B2C04.
uint32_t ClipPixel(int frame, int x, int y) {
  uint32_t r = uint32_t(x * 7 + frame * 13) & 255;
  uint32_t g = uint32_t(y * 5 + frame * 29) & 255;
  uint32_t b = uint32_t((x ^ y) + frame * 3) & 255;
  return r << 16 | g << 8 | b;
}

namespace {

struct Muxer {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVPacket* packet = nullptr;
  // Runs on every return path, with members possibly still null. The output file is closed before
  // the format context, because the context holds the pointer to it.
  ~Muxer() {
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }
};

// Moves finished packets from the encoder to the file until it wants another frame (EAGAIN) or has
// been flushed (EOF); both count as success. Emptying it after each frame lets the encoder accept
// the next one.
bool Drain(Muxer& m) {
  for (;;) {
    int r = avcodec_receive_packet(m.codec, m.packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    // Writing the header may change the stream's time base, so timestamps are converted here. At
    // 25 fps, frame 3 becomes 120 in a stream counting milliseconds.
    av_packet_rescale_ts(m.packet, m.codec->time_base, m.stream->time_base);
    m.packet->stream_index = m.stream->index;
    if (av_interleaved_write_frame(m.format, m.packet) < 0) return false;
  }
}

}  // namespace

// The order matters: the encoder is opened before its parameters are copied to the stream, and the
// header is written before any packet. A failure after the file is opened can leave a partial file
// at the path.
bool WriteClip(const std::string& path, const ClipRecipe& recipe) {
  av_log_set_level(AV_LOG_QUIET);
  Muxer m;
  if (avformat_alloc_output_context2(&m.format, nullptr, recipe.container.c_str(), path.c_str()) < 0) return false;
  AVCodecID id = recipe.codec ? AVCodecID(recipe.codec) : AV_CODEC_ID_FFV1;
  const AVCodec* encoder = avcodec_find_encoder(id);
  if (!encoder) return false;
  m.stream = avformat_new_stream(m.format, nullptr);
  m.codec = avcodec_alloc_context3(encoder);
  m.packet = av_packet_alloc();
  if (!m.stream || !m.codec || !m.packet) return false;
  AVPixelFormat pixelFormat = recipe.pixelFormat >= 0 ? AVPixelFormat(recipe.pixelFormat) : encoder->pix_fmts[0];
  m.codec->width = recipe.width;
  m.codec->height = recipe.height;
  m.codec->pix_fmt = pixelFormat;
  m.codec->time_base = AVRational{1, recipe.fps};
  m.codec->framerate = AVRational{recipe.fps, 1};
  m.codec->gop_size = recipe.gop;
  m.codec->refs = recipe.refs;
  m.codec->max_b_frames = recipe.bFrames;
  if (id == AV_CODEC_ID_MPEG4) m.codec->bit_rate = 4'000'000;
  // Some containers keep the codec's setup data in their header instead of in the packets. The
  // flag must be set before the encoder is opened, as that is when the data is produced.
  if (m.format->oformat->flags & AVFMT_GLOBALHEADER) m.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (id == AV_CODEC_ID_H264) av_dict_set(&options, "preset", "ultrafast", 0);
  const int opened = avcodec_open2(m.codec, encoder, &options);
  // Opening leaves unrecognised options in the dictionary, so it is freed whether or not opening
  // succeeded.
  av_dict_free(&options);
  if (opened < 0) return false;
  m.stream->time_base = m.codec->time_base;
  m.stream->avg_frame_rate = m.codec->framerate;
  if (avcodec_parameters_from_context(m.stream->codecpar, m.codec) < 0) return false;
  if (avio_open(&m.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(m.format, nullptr) < 0) return false;

  // Source and target sizes are equal, so this converts only the pixel format.
  SwsContext* scaler = sws_getContext(recipe.width, recipe.height, AV_PIX_FMT_BGR24, recipe.width, recipe.height, pixelFormat,
                                      SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  AVFrame* frame = av_frame_alloc();
  bool ok = scaler && frame;
  if (ok) {
    frame->width = recipe.width;
    frame->height = recipe.height;
    frame->format = pixelFormat;
    ok = av_frame_get_buffer(frame, 0) >= 0;
  }
  std::vector<uint8_t> bgr(size_t(recipe.width) * recipe.height * 3);
  for (int f = 0; ok && f < recipe.frames; ++f) {
    for (int y = 0; y < recipe.height; ++y)
      for (int x = 0; x < recipe.width; ++x) {
        uint32_t p = ClipPixel(f, x, y);
        // The buffer is packed without row padding, three bytes a pixel with blue first, matching
        // BGR24.
        uint8_t* q = &bgr[(size_t(y) * recipe.width + x) * 3];
        q[0] = uint8_t(p), q[1] = uint8_t(p >> 8), q[2] = uint8_t(p >> 16);
      }
    // The encoder may still hold a reference to the previous frame's buffer; this gives the frame
    // a buffer of its own before it is overwritten.
    ok = av_frame_make_writable(frame) >= 0;
    const uint8_t* source[4] = {bgr.data(), nullptr, nullptr, nullptr};
    int sourceStride[4] = {recipe.width * 3, 0, 0, 0};
    if (ok) ok = sws_scale(scaler, source, sourceStride, 0, recipe.height, frame->data, frame->linesize) == recipe.height;
    // Timestamps count frames, since the codec's time base is one frame. With firstPts 5, the clip
    // runs 5, 6, 7 and so on.
    frame->pts = recipe.firstPts + f;
    if (ok) ok = avcodec_send_frame(m.codec, frame) >= 0 && Drain(m);
  }
  // Reached on success and failure alike, as errors only end the loop; both calls accept null.
  av_frame_free(&frame);
  sws_freeContext(scaler);
  if (!ok) return false;
  // A null frame starts the flush. Without it, frames the encoder holds back, as with B-frames,
  // would be missing from the file.
  avcodec_send_frame(m.codec, nullptr);
  return Drain(m) && av_write_trailer(m.format) >= 0;
}

bool WriteAudioOnly(const std::string& path) {
  av_log_set_level(AV_LOG_QUIET);
  Muxer m;
  if (avformat_alloc_output_context2(&m.format, nullptr, "matroska", path.c_str()) < 0) return false;
  m.stream = avformat_new_stream(m.format, nullptr);
  m.packet = av_packet_alloc();
  if (!m.stream || !m.packet) return false;
  // PCM needs no encoder, so the stream is described by hand and the codec context stays null.
  AVCodecParameters* p = m.stream->codecpar;
  p->codec_type = AVMEDIA_TYPE_AUDIO;
  p->codec_id = AV_CODEC_ID_PCM_S16LE;
  p->sample_rate = 8000;
  p->format = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&p->ch_layout, 1);
  m.stream->time_base = AVRational{1, 8000};
  if (avio_open(&m.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(m.format, nullptr) < 0) return false;
  for (int i = 0; i < 8; ++i) {
    // The muxer takes over the packet's data when writing, so each round needs a new buffer. 1600
    // bytes are 800 mono 16-bit samples, a tenth of a second; the eight packets make 0.8 seconds.
    if (av_new_packet(m.packet, 1600) < 0) return false;
    std::fill(m.packet->data, m.packet->data + 1600, uint8_t(i * 17));
    m.packet->pts = m.packet->dts = int64_t(i) * 800;
    m.packet->duration = 800;
    m.packet->stream_index = 0;
    av_packet_rescale_ts(m.packet, AVRational{1, 8000}, m.stream->time_base);
    if (av_interleaved_write_frame(m.format, m.packet) < 0) return false;
  }
  return av_write_trailer(m.format) >= 0;
}

// The pixels must hold at least width * height entries. The alpha byte is set to opaque, and 95 is
// the quality passed to the image writer.
bool WritePictureFile(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels,
                      const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, 0xFF000000u | pixels[size_t(y) * width + x]);
  return image.save(QString::fromStdString(path), format, 95);
}

std::string MakeScratchDirectory(const std::string& stem) {
  // mkdtemp replaces the six X characters in place, hence the writable, null-terminated copy.
  // Failure gives an empty string, which RemoveTree ignores.
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

void RemoveTree(const std::string& path) {
  std::error_code error;
  if (!path.empty()) std::filesystem::remove_all(path, error);
}

// A file that can't be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// Lists one level only, files and directories alike. Sorting is needed because directory iteration
// has no fixed order; a directory that can't be opened gives an empty list.
std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}
