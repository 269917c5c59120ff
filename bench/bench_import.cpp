// The clip import against FFmpeg's own decode-and-convert loop of the same frames: 256 frames made of the 64 of
// each clip of ../shared/data (the packets copied four times into one file, so the frames are those of the
// clip), in colour and in grey. The timed part is the import; every iteration also runs the plain loop (read,
// decode with the import's decoder settings, convert to 24-bit BGR with the import's converter settings, no
// storing), and `vs_decode` is the ratio of the two measured side by side. The peaks are measured once in
// forked copies of this process: `peak_MiB` is what the import adds to the resident set, `frames_MiB` the pages
// of the three planes it fills, `decoder_MiB` what the plain loop adds, and `peak_vs_frames_decoder` the
// import's peak over frames plus decoder. Skipped when the data is not there.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "core/state.h"
#include "matching/matching_state.h"
#include "matching/workers.h"
#include "media/avi_import.h"
#include "platform/platform_state.h"
#include "bench_data.h"

namespace {

namespace fs = std::filesystem;

const char* const kClips[] = {"film1906_mjpeg.avi", "pedestrians_h264.mp4"};
constexpr int kFrames = 256;

// The clip's video packets written `copies` times one after another, timestamps moved on by the clip's length.
bool RepeatClip(const std::string& in, const std::string& out, int copies) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, in.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(input, nullptr) >= 0;
  const int video = ok ? av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
  std::vector<AVPacket*> packets;
  AVPacket* packet = av_packet_alloc();
  while (video >= 0 && av_read_frame(input, packet) >= 0) {
    if (packet->stream_index == video) packets.push_back(av_packet_clone(packet));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  AVFormatContext* output = nullptr;
  ok = video >= 0 && !packets.empty() && avformat_alloc_output_context2(&output, nullptr, nullptr, out.c_str()) >= 0;
  AVStream* stream = ok ? avformat_new_stream(output, nullptr) : nullptr;
  ok = stream && avcodec_parameters_copy(stream->codecpar, input->streams[video]->codecpar) >= 0;
  if (ok) {
    stream->codecpar->codec_tag = 0;
    stream->time_base = input->streams[video]->time_base;
    ok = avio_open(&output->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(output, nullptr) >= 0;
  }
  int64_t span = 0;
  for (AVPacket* p : packets) span = std::max(span, p->pts + std::max<int64_t>(p->duration, 1));
  for (int c = 0; ok && c < copies; ++c)
    for (AVPacket* p : packets) {
      AVPacket* copy = av_packet_clone(p);
      copy->stream_index = 0;
      if (copy->pts != AV_NOPTS_VALUE) copy->pts += c * span;
      if (copy->dts != AV_NOPTS_VALUE) copy->dts += c * span;
      av_packet_rescale_ts(copy, input->streams[video]->time_base, stream->time_base);
      ok = av_interleaved_write_frame(output, copy) >= 0;
      av_packet_free(&copy);
      if (!ok) break;
    }
  if (ok) ok = av_write_trailer(output) >= 0;
  if (output) {
    if (output->pb) avio_closep(&output->pb);
    avformat_free_context(output);
  }
  for (AVPacket* p : packets) av_packet_free(&p);
  avformat_close_input(&input);
  return ok;
}

// FFmpeg's own loop over the first `frames` frames: read, decode, convert each to 24-bit BGR; frames converted.
int DecodeAndConvert(const std::string& path, int frames) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return 0;
  avformat_find_stream_info(format, nullptr);
  const AVCodec* codec = nullptr;
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  AVCodecContext* decoder = video >= 0 ? avcodec_alloc_context3(codec) : nullptr;
  int converted = 0;
  if (decoder && avcodec_parameters_to_context(decoder, format->streams[video]->codecpar) >= 0) {
    decoder->thread_count = 4;
    if (avcodec_open2(decoder, codec, nullptr) >= 0) {
      AVPacket* packet = av_packet_alloc();
      AVFrame* frame = av_frame_alloc();
      SwsContext* scaler = nullptr;
      std::vector<uint8_t> bgr;
      auto drain = [&] {
        while (converted < frames && avcodec_receive_frame(decoder, frame) == 0) {
          scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                        frame->width, frame->height, AV_PIX_FMT_BGR24,
                                        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP,
                                        nullptr, nullptr, nullptr);
          const int stride = FFALIGN(frame->width * 3, 32);
          bgr.resize(size_t(stride) * frame->height + 64);
          uint8_t* planes[4] = {bgr.data(), nullptr, nullptr, nullptr};
          int strides[4] = {stride, 0, 0, 0};
          if (sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) == frame->height)
            ++converted;
          av_frame_unref(frame);
        }
      };
      while (converted < frames && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video) avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        drain();
      }
      avcodec_send_packet(decoder, nullptr);
      drain();
      sws_freeContext(scaler);
      av_frame_free(&frame);
      av_packet_free(&packet);
    }
  }
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return converted;
}

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
  return -1;
}

// What `work` adds to the resident set at its peak, in bytes, measured in a forked copy of this process.
double PeakAdded(void (*work)(const std::string&, int), const std::string& path, int colour) {
  int pipe_[2];
  if (pipe(pipe_) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_[0]);
    ResetState();
    ColourMode = colour;
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from the pages resident now
    const long before = StatusKiB("VmHWM:");
    work(path, colour);
    const long added = StatusKiB("VmHWM:") - before;
    if (write(pipe_[1], &added, sizeof added) != sizeof added) _exit(1);
    _exit(0);
  }
  close(pipe_[1]);
  long added = -1;
  if (read(pipe_[0], &added, sizeof added) != sizeof added) added = -1;
  close(pipe_[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return added < 0 ? -1 : double(added) * 1024;
}

void Import(const std::string& path, int) {
  FirstFrame = 0;
  FrameCount = kFrames;
  LoadAviFile(path);
}

void PlainLoop(const std::string& path, int) { DecodeAndConvert(path, kFrames); }

void BM_ClipImport(benchmark::State& state) {
  const std::string source = SharedDataFile(kClips[state.range(0)]);
  const int colour = int(state.range(1));
  if (!fs::exists(source)) {
    SkipForMissingData(state, kClips[state.range(0)]);
    return;
  }
  const std::string path = (fs::temp_directory_path() / ("pelkora-bench-import-" + std::to_string(getpid()) + "-" +
                                                          kClips[state.range(0)]))
                               .string();
  if (!RepeatClip(source, path, kFrames / 64) || DecodeAndConvert(path, kFrames) != kFrames) {
    state.SkipWithError("could not make the 256-frame clip");
    fs::remove(path);
    return;
  }
  av_log_set_level(AV_LOG_QUIET);
  InitState();
  StopWorkers();  // a forked copy has only the thread that forked it
  double importSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(DecodeAndConvert(path, kFrames));
    state.PauseTiming();
    ResetState();
    ColourMode = colour;
    FirstFrame = 0;
    FrameCount = kFrames;
    state.ResumeTiming();
    const auto t1 = std::chrono::steady_clock::now();
    const int stored = LoadAviFile(path);
    const auto t2 = std::chrono::steady_clock::now();
    if (stored != kFrames) {
      state.SkipWithError("the import stored fewer frames");
      break;
    }
    plainSeconds += std::chrono::duration<double>(t1 - t0).count();
    importSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  const double frames = double(kFrames) * FramePixels * 4 * (colour ? 3 : 2) +
                        (colour ? 0.0 : double(kFrames) * GreyFrameWords * 4);
  const double peak = PeakAdded(Import, path, colour), decoder = PeakAdded(PlainLoop, path, colour);
  state.SetLabel(std::string(kClips[state.range(0)]) + (colour ? " colour" : " grey"));
  state.counters["vs_decode"] = plainSeconds > 0 ? importSeconds / plainSeconds : 0;
  state.counters["peak_MiB"] = peak / (1 << 20);
  state.counters["frames_MiB"] = frames / (1 << 20);
  state.counters["decoder_MiB"] = decoder / (1 << 20);
  state.counters["peak_vs_frames_decoder"] = peak / (frames + decoder);
  fs::remove(path);
}
BENCHMARK(BM_ClipImport)->ArgsProduct({{0, 1}, {1, 0}})->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
