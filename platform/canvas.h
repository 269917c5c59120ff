// Canvas: a w x h buffer of 0x00RRGGBB words that the logic draws into from any thread. A Qt widget
// (platform/canvas_widget.h) shows it and forwards mouse events to a plain handler; `version` tells the widget
// when to repaint.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

struct Canvas {
  Canvas(int width, int height) : w(width), h(height), pixels(size_t(width) * height, 0) {}
  const int w, h;
  std::vector<uint32_t> pixels;
  std::mutex mutex;
  std::atomic<unsigned> version{0};

  void Plot(int x, int y, uint32_t rgb) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    std::lock_guard<std::mutex> guard(mutex);
    pixels[size_t(y) * w + x] = rgb;
    version.fetch_add(1, std::memory_order_relaxed);
  }
  uint32_t Get(int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    std::lock_guard<std::mutex> guard(mutex);
    return pixels[size_t(y) * w + x];
  }
  void Fill(int x0, int y0, int fw, int fh, uint32_t rgb) {
    std::lock_guard<std::mutex> guard(mutex);
    for (int y = y0 < 0 ? 0 : y0; y < y0 + fh && y < h; ++y)
      for (int x = x0 < 0 ? 0 : x0; x < x0 + fw && x < w; ++x) pixels[size_t(y) * w + x] = rgb;
    version.fetch_add(1, std::memory_order_relaxed);
  }
  // Replaces all pixels at once from a w*h buffer (one lock for a whole redraw).
  void Assign(const uint32_t* source) {
    std::lock_guard<std::mutex> guard(mutex);
    pixels.assign(source, source + size_t(w) * h);
    version.fetch_add(1, std::memory_order_relaxed);
  }
  std::vector<uint32_t> Snapshot() {
    std::lock_guard<std::mutex> guard(mutex);
    return pixels;
  }
};
