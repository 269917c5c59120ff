// The MSB-first bit writer every map compression scheme writes with, and the matching reader the decoders use.
//
// A writer appends bits into a zero-filled byte buffer: bit k (0..7) of a byte is worth 2^(7-k), so the first bit
// written is the byte's top bit. It only ever sets bits, which is why the buffer must start zeroed; after the
// eighth bit it moves on to the next byte. Both walk a region that ends before byte `end` (writer) or `size`
// (reader) and never touch a byte from there on. A reader reports running off its end (the reads then return 0):
// a stream from a file may be damaged. A writer is only given bits its region has room for, so a write past the
// end is a broken contract (core/checks.h); where the checks are off the bit is dropped and `overrun` is set.
//
//   BitWriter w = StartBits(buffer, 2, 34);   // bits from byte 2 on, bytes 34 and up left alone
//   PutBit(w, 1); PutBit(w, 0);
//   int next = w.byte + 1;                    // the byte after the one being filled
#pragma once
#include <cstdint>

#include "core/checks.h"

struct BitWriter {
  uint8_t* buffer;
  int end;   // the first byte past the region
  int byte;  // index of the byte being filled
  int bit;   // next bit position within it, 0 = most significant
  bool overrun;  // a write went past end and was dropped
};

struct BitReader {
  const uint8_t* buffer;
  int size;  // bytes readable from buffer[0]
  int byte;
  int bit;
  bool overrun;  // a read went past size; reads then return 0
};

inline BitWriter StartBits(uint8_t* buffer, int firstByte, int end) {
  return BitWriter{buffer, end, firstByte, 0, false};
}

inline void PutBit(BitWriter& w, int value) {
  PELKORA_ASSERT(w.byte < w.end);
  if (w.byte >= w.end) {
    w.overrun = true;
    return;
  }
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
