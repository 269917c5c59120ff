// Pictures: PNG through libpng (the embedded banner too), run-length BMPs here, other BMPs and JPEG through
// QImage, 24-bit BMP output.
// Every decoder is bounded: a corrupt, truncated or huge file gives false, never a crash or a huge allocation.
#include "platform/images.h"

#include <png.h>
#include <unistd.h>

#include <QByteArray>
#include <QImage>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sys/stat.h>

namespace {

// Larger than any picture a user would convert; keeps a forged header from asking for gigabytes.
constexpr int MaxSide = 16384;
constexpr uint64_t MaxPixels = 64ull << 20;
constexpr size_t MaxFileBytes = size_t(512) << 20;

struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t offset;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > source->size - source->offset) png_error(png, "truncated");
  std::memcpy(out, source->data + source->offset, count);
  source->offset += count;
}

void PngError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void PngWarning(png_structp, png_const_charp) {}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff length = in.tellg();
  if (length < 0 || uint64_t(length) > MaxFileBytes) return false;
  in.seekg(0, std::ios::beg);
  bytes.resize(size_t(length));
  if (length > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), length)) return false;
  return true;
}

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

// Qt reads an uncompressed BMP that ends early without complaint and leaves the missing rows uninitialised, so
// such a file counts as undecodable here.
bool TruncatedBmp(const std::vector<uint8_t>& b) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || Le(b, 14, 4) < 40) return false;
  const uint32_t compression = Le(b, 30, 4), bits = Le(b, 28, 2);
  if (compression != 0 && compression != 3) return false;  // run-length data has no fixed size
  const int64_t width = int32_t(Le(b, 18, 4)), height = int32_t(Le(b, 22, 4));
  if (width <= 0 || width > MaxSide || height == 0 || height < -MaxSide || height > MaxSide) return false;
  const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
  return b.size() < Le(b, 10, 4) + stride * uint64_t(height < 0 ? -height : height);
}

bool IsRleBmp(const std::vector<uint8_t>& b) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || Le(b, 14, 4) < 40) return false;
  const uint32_t compression = Le(b, 30, 4), bits = Le(b, 28, 2);
  return (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
}

// Run-length BMPs (8 and 4 bits per pixel), decoded here because Qt leaves the pixels such a stream skips (end
// of line, delta, end of picture, a stream that stops early) uninitialised. Skipped pixels show palette entry
// 0, an entry beyond the palette shows black. False when the header or the palette is broken.
bool DecodeRleBmp(const std::vector<uint8_t>& b, Picture& out) {
  const uint32_t bits = Le(b, 28, 2);
  const int64_t width = int32_t(Le(b, 18, 4)), height = int32_t(Le(b, 22, 4));
  if (width <= 0 || width > MaxSide || height <= 0 || height > MaxSide || uint64_t(width * height) > MaxPixels)
    return false;
  const uint64_t headerEnd = 14 + uint64_t(Le(b, 14, 4)), used = Le(b, 46, 4), entries = used ? used : 1u << bits;
  const uint64_t dataStart = Le(b, 10, 4);
  if (entries > (1u << bits) || headerEnd + 4 * entries > b.size() || dataStart > b.size()) return false;
  uint32_t palette[256] = {};
  for (uint64_t i = 0; i < entries; ++i) palette[i] = Le(b, size_t(headerEnd + 4 * i), 3);

  std::vector<uint8_t> index(size_t(width * height), 0);
  size_t at = size_t(dataStart);
  int64_t x = 0, y = 0;  // y counts rows from the bottom
  auto plot = [&](int v) {
    if (x < width && y < height) index[size_t((height - 1 - y) * width + x)] = uint8_t(v);
    ++x;
  };
  // Pixel i of a pair or an absolute run: a byte of its own, or the high then the low nibble of a byte.
  auto pixel = [&](int byte, int i) { return bits == 8 ? byte : i & 1 ? byte & 15 : byte >> 4; };
  while (y < height && at + 2 <= b.size()) {
    const int count = b[at], value = b[at + 1];
    at += 2;
    if (count > 0) {
      for (int i = 0; i < count; ++i) plot(pixel(value, i));
    } else if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // delta
      if (at + 2 > b.size()) break;
      x += b[at];
      y += b[at + 1];
      at += 2;
    } else {  // absolute run of `value` pixels, padded to an even number of bytes
      const size_t bytes = bits == 8 ? size_t(value) : size_t(value + 1) / 2;
      for (int i = 0; i < value; ++i) {
        const size_t byte = at + size_t(bits == 8 ? i : i / 2);
        if (byte >= b.size()) break;
        plot(pixel(b[byte], i));
      }
      at += (bytes + 1) & ~size_t(1);
    }
  }

  Picture picture;
  picture.width = int(width);
  picture.height = int(height);
  picture.pixels.resize(index.size());
  for (size_t i = 0; i < index.size(); ++i) picture.pixels[i] = index[i] < entries ? palette[index[i]] : 0;
  out = std::move(picture);
  return true;
}

bool DecodeWithQt(const std::vector<uint8_t>& bytes, Picture& out) {
  if (TruncatedBmp(bytes)) return false;
  QImage image;
  if (!image.loadFromData(bytes.data(), int(bytes.size()))) return false;
  if (image.width() <= 0 || image.height() <= 0 || image.width() > MaxSide || image.height() > MaxSide) return false;
  QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  if (rgb.isNull()) return false;
  Picture picture;
  picture.width = rgb.width();
  picture.height = rgb.height();
  picture.pixels.resize(size_t(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    const auto* line = reinterpret_cast<const uint32_t*>(rgb.constScanLine(y));
    for (int x = 0; x < picture.width; ++x) picture.pixels[size_t(y) * picture.width + x] = line[x] & 0xFFFFFF;
  }
  out = std::move(picture);
  return true;
}

void PutLe(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, Picture& out) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  PngSource source{data, size, 0};
  // Buffers filled after setjmp live behind a pointer that setjmp never sees change, so a longjmp leaves
  // them in a defined state for their destructors.
  struct Buffers {
    std::vector<uint8_t> rows;
    std::vector<png_bytep> rowPointers;
  };
  const auto buffers = std::make_unique<Buffers>();
  std::vector<uint8_t>& rows = buffers->rows;
  std::vector<png_bytep>& rowPointers = buffers->rowPointers;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, ReadFromMemory);
  png_set_user_limits(png, MaxSide, MaxSide);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (width == 0 || height == 0 || uint64_t(width) * height > MaxPixels) png_error(png, "too large");
  int colourType = png_get_color_type(png, info);
  if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  size_t stride = png_get_rowbytes(png, info);
  if (stride != size_t(width) * 4) png_error(png, "unexpected row layout");
  rows.resize(stride * height);
  rowPointers.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rowPointers[y] = rows.data() + stride * y;
  png_read_image(png, rowPointers.data());
  png_destroy_read_struct(&png, &info, nullptr);

  Picture picture;
  picture.width = int(width);
  picture.height = int(height);
  picture.pixels.resize(size_t(width) * height);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const uint8_t* p = rows.data() + i * 4;
    picture.pixels[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  out = std::move(picture);
  return true;
}

bool LoadPicture(const std::string& path, Picture& out) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, bytes) || bytes.empty()) return false;
  if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) return DecodePng(bytes.data(), bytes.size(), out);
  if (IsRleBmp(bytes)) return DecodeRleBmp(bytes, out);
  return DecodeWithQt(bytes, out);
}

bool SaveBmp24(const std::string& path, const Picture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || picture.pixels.size() != size_t(picture.width) * picture.height)
    return false;
  const size_t stride = (size_t(picture.width) * 3 + 3) & ~size_t(3);
  const size_t imageBytes = stride * picture.height;
  if (imageBytes + 54 > 0xFFFFFFFFull) return false;
  std::vector<uint8_t> file(54 + imageBytes, 0);
  file[0] = 'B';
  file[1] = 'M';
  PutLe(file, 2, uint32_t(file.size()), 4);
  PutLe(file, 10, 54, 4);
  PutLe(file, 14, 40, 4);
  PutLe(file, 18, uint32_t(picture.width), 4);
  PutLe(file, 22, uint32_t(picture.height), 4);
  PutLe(file, 26, 1, 2);
  PutLe(file, 28, 24, 2);
  PutLe(file, 34, uint32_t(imageBytes), 4);
  PutLe(file, 38, 2835, 4);  // 72 dpi
  PutLe(file, 42, 2835, 4);
  for (int y = 0; y < picture.height; ++y) {
    uint8_t* row = file.data() + 54 + stride * size_t(picture.height - 1 - y);  // bottom-up rows
    for (int x = 0; x < picture.width; ++x) {
      uint32_t rgb = picture.At(x, y);
      row[x * 3 + 0] = uint8_t(rgb);
      row[x * 3 + 1] = uint8_t(rgb >> 8);
      row[x * 3 + 2] = uint8_t(rgb >> 16);
    }
  }

  // Written beside the target under a fresh name, then renamed over it: a failed write leaves no partial file
  // and never touches a file the user already has.
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  fchmod(fd, 0644);  // mkstemp creates owner-only files; a saved picture is an ordinary file
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    unlink(name.data());
    return false;
  }
  bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = std::rename(name.data(), path.c_str()) == 0;
  if (!ok) unlink(name.data());
  return ok;
}
