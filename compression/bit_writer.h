// The MSB-first bit writer every map compression scheme writes with, and the matching reader the decoders use.
//
// A writer appends bits into a zero-filled byte buffer: bit k (0..7) of a byte is worth 2^(7-k), so the first bit
// written is the byte's top bit. It only ever sets bits, which is why the buffer must start zeroed; after the
// eighth bit it moves on to the next byte. A reader walks the same bits back and reports running off the end of
// its buffer instead of reading past it.
//
//   BitWriter w = StartBits(buffer, 2);   // bits from byte 2 on
//   PutBit(w, 1); PutBit(w, 0);
//   int next = w.byte + 1;                // the byte after the one being filled
#pragma once
#include <cstdint>

struct BitWriter {
  uint8_t* buffer;
  int byte;  // index of the byte being filled
  int bit;   // next bit position within it, 0 = most significant
};

struct BitReader {
  const uint8_t* buffer;
  int size;  // bytes readable from buffer[0]
  int byte;
  int bit;
  bool overrun;  // a read went past size; reads then return 0
};

inline BitWriter StartBits(uint8_t* buffer, int firstByte) { return BitWriter{buffer, firstByte, 0}; }

inline void PutBit(BitWriter& w, int value) {
  if (value) w.buffer[w.byte] = uint8_t(w.buffer[w.byte] | (0x80 >> w.bit));
  if (++w.bit == 8) {
    w.bit = 0;
    ++w.byte;
  }
}

inline BitReader StartReading(const uint8_t* buffer, int size, int firstByte) {
  return BitReader{buffer, size, firstByte, 0, firstByte > size};
}

inline int GetBit(BitReader& r) {
  if (r.byte >= r.size) {
    r.overrun = true;
    return 0;
  }
  int value = (r.buffer[r.byte] >> (7 - r.bit)) & 1;
  if (++r.bit == 8) {
    r.bit = 0;
    ++r.byte;
  }
  return value;
}
