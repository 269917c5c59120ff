// Pictures: BMP decoded here (every variant: OS/2 and Windows headers, 1 to 32 bits, bit fields, run-length),
// PNG through libpng (the embedded banner too), JPEG and GIF through Qt's readers, 24-bit BMP output.
// Every decoder is bounded: it keeps no more than the part of the picture that is used, and a corrupt,
// truncated or forged file gives false (or a picture marked damaged), never a crash, a huge allocation or a
// pixel that no decoder wrote.
#include "platform/images.h"

#include <fcntl.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "platform/file_writes.h"

namespace {

constexpr int MaxPngSide = 16384;
// Qt's readers keep their own buffers for the whole picture (a progressive JPEG holds all its coefficients):
// a forged header must not make them ask for more than this.
constexpr int64_t MaxReaderPixels = 24'000'000;
constexpr int ReaderAllocationLimitMb = 96;
// A picture decoded whole (to be scaled) is held twice at four bytes a pixel (the decoder's image or rows,
// then the picture), so it may have at most this many pixels: 64 MB together. A larger JPEG is decoded at a
// reduced size instead (libjpeg's DCT scaling), keeping at least twice what scaling into the frame needs.
constexpr int64_t MaxWholePixels = 8'000'000;
constexpr int ReducedLeastWidth = 2 * PictureCutWidth, ReducedLeastHeight = 2 * PictureCutHeight;

// Why a width x height picture cannot be decoded whole; empty when it can.
std::string WholePictureProblem(int64_t width, int64_t height) {
  if (width * height <= MaxWholePixels) return {};
  return "a " + std::to_string(width) + " x " + std::to_string(height) +
         " picture is " + PictureTooLargeToScale + " (at most 8 million pixels)";
}

// A regular file mapped read-only; the decoders touch only the pages they read.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      reason_ = std::strerror(errno);
      return;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) reason_ = std::strerror(errno);
    else if (!S_ISREG(info.st_mode)) reason_ = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    else if (info.st_size == 0) reason_ = "an empty file";
    if (reason_.empty()) {
      size_ = size_t(info.st_size);
      void* data = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (data == MAP_FAILED) reason_ = std::strerror(errno);
      else data_ = static_cast<const uint8_t*>(data);
    }
    close(fd);
  }
  ~MappedFile() {
    if (data_) munmap(const_cast<uint8_t*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  const uint8_t* data() const { return data_; }
  size_t size() const { return data_ ? size_ : 0; }
  const std::string& reason() const { return reason_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::string reason_;
};

struct Bytes {
  const uint8_t* data;
  size_t size;
  uint32_t Le(size_t at, int bytes) const {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | data[at + i];
    return v;
  }
  // The first four bytes, most significant first.
  uint32_t Be4() const { return uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3]; }
};

// The picture's kept part, black; none (no pixels) when a whole picture would be larger than MaxWholePixels.
Picture CutPicture(int64_t width, int64_t height, int cutWidth, int cutHeight) {
  Picture p;
  p.width = int(cutWidth > 0 ? std::min<int64_t>(width, cutWidth) : width);
  p.height = int(cutHeight > 0 ? std::min<int64_t>(height, cutHeight) : height);
  if (int64_t(p.width) * p.height > MaxWholePixels) p.width = p.height = 0;
  p.pixels.assign(size_t(p.width) * p.height, 0);
  p.fileWidth = int(width);
  p.fileHeight = int(height);
  return p;
}

// ---- BMP ----

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  explicit Channel(uint32_t m = 0) : mask(m), shift(m ? std::countr_zero(m) : 0), max(m ? m >> shift : 0) {}
  uint32_t Of(uint32_t pixel) const {
    return max ? uint32_t((uint64_t((pixel & mask) >> shift) * 255 + max / 2) / max) : 0;
  }
};

struct BmpLayout {
  int64_t width = 0, height = 0;  // height > 0; rows stored bottom-up unless topDown
  bool topDown = false;
  uint32_t bits = 0, compression = 0;
  uint64_t pixelOffset = 0;
  Channel red, green, blue;
  std::vector<uint32_t> palette;
};

constexpr uint32_t BiRgb = 0, BiRle8 = 1, BiRle4 = 2, BiBitfields = 3, BiAlphaBitfields = 6;

// Reads the headers and the palette; false when they are inconsistent with each other or the file.
bool ReadBmpLayout(const Bytes& b, BmpLayout& l) {
  if (b.size < 26 || b.data[0] != 'B' || b.data[1] != 'M') return false;
  const uint32_t headerSize = b.Le(14, 4);
  const bool core = headerSize == 12;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
  if (!core && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 64 && headerSize != 108 &&
      headerSize != 124)
    return false;
  const uint64_t headerEnd = 14 + uint64_t(headerSize);
  if (headerEnd > b.size) return false;
  uint32_t used = 0;
  if (core) {
    l.width = b.Le(18, 2);
    l.height = b.Le(20, 2);
    l.bits = b.Le(24, 2);
  } else {
    l.width = int32_t(b.Le(18, 4));
    l.height = int32_t(b.Le(22, 4));
    l.bits = b.Le(28, 2);
    l.compression = b.Le(30, 4);
    used = b.Le(46, 4);
    // An OS/2 2.x header uses 3 and 4 for Huffman and 24-bit run-length coding.
    if (headerSize == 64 && l.compression > BiRle4) return false;
  }
  if (l.height < 0) {
    l.topDown = true;
    l.height = -l.height;
  }
  if (l.width <= 0 || l.height <= 0) return false;
  const uint32_t c = l.compression, bits = l.bits;
  const bool paletted = bits == 1 || bits == 4 || bits == 8;
  const bool valid = (c == BiRgb && (paletted || bits == 16 || bits == 24 || bits == 32)) ||
                     (c == BiRle8 && bits == 8) || (c == BiRle4 && bits == 4) ||
                     ((c == BiBitfields || c == BiAlphaBitfields) && (bits == 16 || bits == 32));
  if (!valid || (l.topDown && (c == BiRle8 || c == BiRle4))) return false;

  uint64_t paletteStart = headerEnd;
  if (c == BiBitfields || c == BiAlphaBitfields) {
    if (b.size < 66) return false;
    l.red = Channel(b.Le(54, 4)), l.green = Channel(b.Le(58, 4)), l.blue = Channel(b.Le(62, 4));
    if (headerSize == 40) paletteStart += c == BiBitfields ? 12 : 16;
  } else if (bits == 16) {
    l.red = Channel(0x7C00), l.green = Channel(0x03E0), l.blue = Channel(0x001F);
  } else if (bits == 32) {
    l.red = Channel(0xFF0000), l.green = Channel(0xFF00), l.blue = Channel(0xFF);
  }
  l.pixelOffset = b.Le(10, 4);
  if (l.pixelOffset < paletteStart || l.pixelOffset > b.size) return false;
  if (paletted) {
    const int entryBytes = core ? 3 : 4;
    uint64_t entries = std::min<uint64_t>(used && !core ? used : 1u << bits, 1u << bits);
    // Writers that store fewer entries than the depth allows say so only through the pixel offset.
    entries = std::min<uint64_t>(entries, (l.pixelOffset - paletteStart) / entryBytes);
    if (entries == 0) return false;
    l.palette.resize(size_t(entries));
    for (uint64_t i = 0; i < entries; ++i) l.palette[size_t(i)] = b.Le(size_t(paletteStart + i * entryBytes), 3);
  }
  return true;
}

uint32_t PaletteColour(const BmpLayout& l, uint32_t index) {
  return index < l.palette.size() ? l.palette[index] : 0;  // an index beyond the palette shows black
}

// Uncompressed rows. Only a file that holds every row is accepted.
bool DecodeBmpRows(const Bytes& b, const BmpLayout& l, Picture& out, int cutWidth, int cutHeight) {
  const uint64_t stride = (uint64_t(l.width) * l.bits + 31) / 32 * 4;
  if (stride * uint64_t(l.height) > b.size - l.pixelOffset) return false;
  Picture p = CutPicture(l.width, l.height, cutWidth, cutHeight);
  if (p.pixels.empty()) return false;
  for (int y = 0; y < p.height; ++y) {
    const uint64_t fileRow = l.topDown ? uint64_t(y) : uint64_t(l.height - 1 - y);
    const uint8_t* row = b.data + l.pixelOffset + fileRow * stride;
    uint32_t* line = p.pixels.data() + size_t(y) * p.width;
    for (int x = 0; x < p.width; ++x) {
      switch (l.bits) {
        case 1: line[x] = PaletteColour(l, row[x >> 3] >> (7 - (x & 7)) & 1); break;
        case 4: line[x] = PaletteColour(l, x & 1 ? row[x >> 1] & 15 : row[x >> 1] >> 4); break;
        case 8: line[x] = PaletteColour(l, row[x]); break;
        case 24: line[x] = uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x]; break;
        default: {
          const uint32_t v = l.bits == 16 ? Bytes{row + 2 * x, 2}.Le(0, 2) : Bytes{row + 4 * x, 4}.Le(0, 4);
          line[x] = l.red.Of(v) << 16 | l.green.Of(v) << 8 | l.blue.Of(v);
        }
      }
    }
  }
  out = std::move(p);
  return true;
}

// Run-length rows (8 and 4 bits per pixel). Pixels the stream skips (end of line, delta, end of picture) show
// palette entry 0; a stream that stops before its end-of-picture mark leaves entry 0 too and marks the
// picture damaged.
bool DecodeBmpRunLength(const Bytes& b, const BmpLayout& l, Picture& out, int cutWidth, int cutHeight) {
  Picture p = CutPicture(l.width, l.height, cutWidth, cutHeight);
  if (p.pixels.empty()) return false;
  std::vector<uint8_t> index(p.pixels.size(), 0);
  const uint32_t bits = l.bits;
  size_t at = size_t(l.pixelOffset);
  int64_t x = 0, y = 0;  // y counts rows from the bottom
  auto plot = [&](int v) {
    const int64_t top = l.height - 1 - y;
    if (x < p.width && top >= 0 && top < p.height) index[size_t(top * p.width + x)] = uint8_t(v);
    ++x;
  };
  // Pixel i of a pair or an absolute run: a byte of its own, or the high then the low nibble of a byte.
  auto pixel = [&](int byte, int i) { return bits == 8 ? byte : i & 1 ? byte & 15 : byte >> 4; };
  bool ended = false;
  while (y < l.height && at + 2 <= b.size) {
    const int count = b.data[at], value = b.data[at + 1];
    at += 2;
    if (count > 0) {
      for (int i = 0; i < count; ++i) plot(pixel(value, i));
    } else if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      ended = true;
      break;
    } else if (value == 2) {  // delta
      if (at + 2 > b.size) break;
      x += b.data[at];
      y += b.data[at + 1];
      at += 2;
    } else {  // absolute run of `value` pixels, padded to an even number of bytes
      const size_t bytes = bits == 8 ? size_t(value) : size_t(value + 1) / 2;
      if (at + bytes > b.size) break;
      for (int i = 0; i < value; ++i) plot(pixel(b.data[at + size_t(bits == 8 ? i : i / 2)], i));
      at += (bytes + 1) & ~size_t(1);
    }
  }
  for (size_t i = 0; i < index.size(); ++i) p.pixels[i] = PaletteColour(l, index[i]);
  p.damaged = !ended && y < l.height;
  out = std::move(p);
  return true;
}

bool DecodeBmp(const Bytes& b, Picture& out, int cutWidth, int cutHeight) {
  BmpLayout layout;
  if (!ReadBmpLayout(b, layout)) return false;
  if (layout.compression == BiRle8 || layout.compression == BiRle4)
    return DecodeBmpRunLength(b, layout, out, cutWidth, cutHeight);
  return DecodeBmpRows(b, layout, out, cutWidth, cutHeight);
}

// ---- PNG ----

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

// ---- JPEG and GIF through Qt ----

// Qt's readers of these formats write every pixel they return (missing data comes out as the decoder's own
// fill); readers of other formats may not, so they are not used.
// Bounds of a JPEG before Qt's reader sees it: a progressive picture keeps every coefficient of the whole
// picture (two bytes per sample, whatever part is cut out), and each scan is a pass over all of them.
constexpr int64_t MaxJpegCoefficientBytes = int64_t(96) << 20;
constexpr int MaxJpegScans = 256;

// Why a JPEG would take more memory or time than a picture may, from its markers; empty when it is within
// the bounds or is no JPEG.
std::string JpegProblem(const Bytes& b) {
  if (b.size < 4 || b.data[0] != 0xFF || b.data[1] != 0xD8) return {};
  int scans = 0;
  for (size_t i = 2; i + 1 < b.size; ++i)
    if (b.data[i] == 0xFF && b.data[i + 1] == 0xDA) ++scans;  // entropy-coded data stuffs 0xFF as FF 00
  if (scans > MaxJpegScans)
    return "a JPEG of " + std::to_string(scans) + " scans (at most " + std::to_string(MaxJpegScans) + ")";
  // The frame header: walk the marker segments up to the first SOFn.
  for (size_t at = 2; at + 4 <= b.size;) {
    if (b.data[at] != 0xFF) return {};
    const uint8_t marker = b.data[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const size_t length = size_t(b.data[at + 2]) << 8 | b.data[at + 3];
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 10 > b.size) return {};
      const int64_t height = int64_t(b.data[at + 5]) << 8 | b.data[at + 6];
      const int64_t width = int64_t(b.data[at + 7]) << 8 | b.data[at + 8];
      const int64_t components = b.data[at + 9];
      const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      if (progressive && width * height * components * 2 > MaxJpegCoefficientBytes)
        return "a progressive JPEG of " + std::to_string(width) + " x " + std::to_string(height) + " with " +
               std::to_string(components) + " components needs more memory than a picture may take";
      return {};
    }
    if (marker == 0xDA || length < 2) return {};
    at += 2 + length;
  }
  return {};
}

bool QtFormatAccepted(const QByteArray& format) { return format == "jpeg" || format == "gif"; }

// Qt's GIF reader draws the first image onto a canvas of the logical screen's size, whatever part is cut out
// (a 35-byte file claiming 4898 x 4898 took 94 MB). The screen is narrowed to the cut width, and for an image
// that is not interlaced also lowered to the cut height: the reader drops pixels beyond the screen and moves
// to the next row at the image's own width, so the pixels inside the cut stay the same. An interlaced image
// keeps its height (the reader ends each pass at the screen's bottom), and so does a screen of zero size (the
// reader then takes the image's), and so does a picture decoded whole (a cut of 0). The copy of the file with
// the smaller screen; empty when none is needed.
std::vector<uint8_t> GifWithCutScreen(const Bytes& b, int cutWidth, int cutHeight) {
  if (b.size < 13 || std::memcmp(b.data, "GIF8", 4) != 0) return {};
  const uint32_t width = b.Le(6, 2), height = b.Le(8, 2);
  size_t at = 13 + (b.data[10] & 0x80 ? 3u << ((b.data[10] & 7) + 1) : 0);
  bool interlaced = true;  // unless the first image descriptor says otherwise
  while (at < b.size) {
    if (b.data[at] == 0x2C) {
      if (at + 10 <= b.size) interlaced = b.data[at + 9] & 0x40;
      break;
    }
    if (b.data[at] != 0x21 || at + 2 > b.size) break;
    at += 2;  // extension introducer and label, then sub-blocks up to an empty one
    while (at < b.size && b.data[at] != 0) at += 1 + size_t(b.data[at]);
    ++at;
  }
  const uint32_t newWidth = cutWidth > 0 && width > uint32_t(cutWidth) ? uint32_t(cutWidth) : width;
  const uint32_t newHeight =
      cutHeight > 0 && height > uint32_t(cutHeight) && !interlaced ? uint32_t(cutHeight) : height;
  if (newWidth == width && newHeight == height) return {};
  std::vector<uint8_t> copy(b.data, b.data + b.size);
  copy[6] = uint8_t(newWidth), copy[7] = uint8_t(newWidth >> 8);
  copy[8] = uint8_t(newHeight), copy[9] = uint8_t(newHeight >> 8);
  return copy;
}

thread_local int decoderMessages = 0;
std::atomic<void (*)(const std::string&)> passDecoderMessage{nullptr};
// The handler that was there before the counting one, when no program chose where the messages go.
std::atomic<QtMessageHandler> formerMessageHandler{nullptr};

void CountDecoderMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  ++decoderMessages;
  if (auto pass = passDecoderMessage.load()) pass(message.toStdString());
  else if (QtMessageHandler former = formerMessageHandler.load()) former(type, context, message);
}

// Every decode by Qt counts its messages, also in a program that never called InstallDecoderMessageHandler
// (the windows): the counting handler takes over from whatever handler is installed and passes the messages on
// to it.
void CountDecoderMessagesFromNowOn() {
  const QtMessageHandler previous = qInstallMessageHandler(CountDecoderMessage);
  if (previous != CountDecoderMessage) formerMessageHandler = previous;
}

// The size libjpeg decodes a width x height JPEG at for scaling: the smallest of its M/8 reductions that keeps
// at least ReducedLeastWidth x ReducedLeastHeight, or the whole size when none does. Each side is rounded down
// (libjpeg rounds up), so Qt's reader, which picks M from the size asked for, picks this M and at most drops
// the last column or row.
QSize ReducedJpegSize(int width, int height) {
  for (int m = 1; m < 8; ++m) {
    const int w = int(int64_t(width) * m / 8), h = int(int64_t(height) * m / 8);
    if (w >= ReducedLeastWidth && h >= ReducedLeastHeight) return QSize(w, h);
  }
  return QSize(width, height);
}

bool DecodeWithQt(const Bytes& b, Picture& out, int cutWidth, int cutHeight, std::string& why) {
  CountDecoderMessagesFromNowOn();
  const int messagesBefore = decoderMessages;
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(b.data), qsizetype(b.size));
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  QImageReader reader(&buffer);
  reader.setAllocationLimit(ReaderAllocationLimitMb);
  if (!QtFormatAccepted(reader.format())) return false;
  // The size the reader reports for the whole file, before any screen is narrowed: it chooses the cut.
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty() || int64_t(size.width()) * size.height() > MaxReaderPixels) return false;
  const QRect cut(0, 0, cutWidth > 0 ? std::min(size.width(), cutWidth) : size.width(),
                  cutHeight > 0 ? std::min(size.height(), cutHeight) : size.height());
  // A whole picture beyond the bound: a JPEG is read at a reduced size, anything else is refused.
  const bool whole = cutWidth <= 0 && cutHeight <= 0;
  const bool reduced = whole && int64_t(size.width()) * size.height() > MaxWholePixels && reader.format() == "jpeg";
  const QSize decodedSize = reduced ? ReducedJpegSize(size.width(), size.height()) : cut.size();
  if (whole) {
    why = WholePictureProblem(decodedSize.width(), decodedSize.height());
    if (!why.empty()) return false;
  }
  const std::vector<uint8_t> narrowed = reader.format() == "gif" ? GifWithCutScreen(b, cutWidth, cutHeight)
                                                                  : std::vector<uint8_t>();
  QByteArray narrowedBytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(narrowed.data()), qsizetype(narrowed.size()));
  QBuffer narrowedBuffer(&narrowedBytes);
  QImageReader narrowedReader;
  if (!narrowed.empty()) {
    if (!narrowedBuffer.open(QIODevice::ReadOnly)) return false;
    narrowedReader.setDevice(&narrowedBuffer);
    narrowedReader.setFormat("gif");
    narrowedReader.setAllocationLimit(ReaderAllocationLimitMb);
  }
  QImageReader& decoding = narrowed.empty() ? reader : narrowedReader;
  if (reduced) decoding.setScaledSize(decodedSize);
  else decoding.setClipRect(cut);
  QImage image = decoding.read();
  if (image.isNull() || image.size() != decodedSize) return false;
  Picture picture = CutPicture(image.width(), image.height(), 0, 0);
  if (picture.pixels.empty()) return false;
  // Converted a band of rows at a time, so no second image of the whole picture is held.
  constexpr int BandRows = 64;
  for (int top = 0; top < picture.height; top += BandRows) {
    const int rows = std::min(BandRows, picture.height - top);
    const QImage rgb = image.copy(0, top, picture.width, rows).convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull()) return false;
    for (int y = 0; y < rows; ++y) {
      const auto* line = reinterpret_cast<const uint32_t*>(rgb.constScanLine(y));
      uint32_t* row = picture.pixels.data() + size_t(top + y) * picture.width;
      for (int x = 0; x < picture.width; ++x) row[x] = line[x] & 0xFFFFFF;
    }
  }
  picture.damaged = decoderMessages != messagesBefore;
  picture.fileWidth = size.width();
  picture.fileHeight = size.height();
  out = std::move(picture);
  return true;
}

void PutLe(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, Picture& out, int cutWidth, int cutHeight) {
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
    std::vector<uint8_t> rows, scratch;
    Picture picture;
  };
  const auto buffers = std::make_unique<Buffers>();
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, ReadFromMemory);
  png_set_user_limits(png, MaxPngSide, MaxPngSide);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  int colourType = png_get_color_type(png, info);
  if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  if (stride != size_t(width) * 4) png_error(png, "unexpected row layout");
  // Row by row: only the rows that are kept have a buffer of their own. An interlaced picture needs every
  // pass, a plain one ends after its last kept row.
  Picture& picture = buffers->picture;
  picture = CutPicture(width, height, cutWidth, cutHeight);
  if (picture.pixels.empty()) png_error(png, "too large");
  buffers->rows.assign(stride * size_t(picture.height), 0);
  buffers->scratch.assign(stride, 0);
  for (int pass = 0; pass < passes; ++pass) {
    const png_uint_32 rows = passes > 1 ? height : png_uint_32(picture.height);
    for (png_uint_32 y = 0; y < rows; ++y)
      png_read_row(png, y < png_uint_32(picture.height) ? buffers->rows.data() + stride * y : buffers->scratch.data(),
                   nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);

  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* p = buffers->rows.data() + stride * size_t(y) + size_t(x) * 4;
      picture.pixels[size_t(y) * picture.width + x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
  out = std::move(picture);
  return true;
}

void InstallDecoderMessageHandler(void (*pass)(const std::string& message)) {
  passDecoderMessage = pass;
  formerMessageHandler = nullptr;
  qInstallMessageHandler(CountDecoderMessage);
}

bool LoadPicture(const std::string& path, Picture& out, std::string* reason, bool whole) {
  MappedFile file(path);
  auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return false;
  };
  if (!file.data()) return fail(file.reason());
  const Bytes b{file.data(), file.size()};
  if (std::string problem = JpegProblem(b); !problem.empty()) return fail(problem);
  const int cutWidth = whole ? 0 : PictureCutWidth, cutHeight = whole ? 0 : PictureCutHeight;
  bool decoded;
  std::string why;
  if (b.size >= 8 && png_sig_cmp(b.data, 0, 8) == 0) {
    // The size from the header chunk, which libpng reads first.
    if (whole && b.size >= 24) why = WholePictureProblem(Bytes{b.data + 16, 4}.Be4(), Bytes{b.data + 20, 4}.Be4());
    decoded = why.empty() && DecodePng(b.data, b.size, out, cutWidth, cutHeight);
  } else if (b.size >= 2 && b.data[0] == 'B' && b.data[1] == 'M') {
    if (BmpLayout layout; whole && ReadBmpLayout(b, layout)) why = WholePictureProblem(layout.width, layout.height);
    decoded = why.empty() && DecodeBmp(b, out, cutWidth, cutHeight);
  } else {
    decoded = DecodeWithQt(b, out, cutWidth, cutHeight, why);
  }
  return decoded || fail(why.empty() ? "not a picture this program decodes, or damaged" : why);
}

std::vector<uint8_t> Bmp24Bytes(const Picture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || picture.pixels.size() != size_t(picture.width) * picture.height)
    return {};
  const size_t stride = (size_t(picture.width) * 3 + 3) & ~size_t(3);
  const size_t imageBytes = stride * picture.height;
  if (imageBytes + 54 > 0xFFFFFFFFull) return {};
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
  return file;
}

bool SaveBmp24(const std::string& path, const Picture& picture) {
  std::vector<uint8_t> bytes = Bmp24Bytes(picture);
  return !bytes.empty() && SaveBytesReplacing(path, bytes.data(), bytes.size()).empty();
}
