#include "optimizer/random.h"

#include <random>

namespace {

// xoshiro256** (Blackman and Vigna): fast, 256 bits of state, good enough for a stochastic search.
uint64_t state[4];

uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

uint64_t Next() {
  uint64_t result = Rotl(state[1] * 5, 7) * 9;
  uint64_t t = state[1] << 17;
  state[2] ^= state[0];
  state[3] ^= state[1];
  state[1] ^= state[2];
  state[0] ^= state[3];
  state[2] ^= t;
  state[3] = Rotl(state[3], 45);
  return result;
}

uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Until someone seeds it, each process draws a different sequence.
struct StartSeed {
  StartSeed() { SeedRandom((uint64_t(std::random_device{}()) << 32) ^ std::random_device{}()); }
} startSeed;

}  // namespace

void SeedRandom(uint64_t seed) {
  for (uint64_t& s : state) s = SplitMix(seed);
}

uint32_t RandomUpTo(uint32_t max) {
  uint32_t x = uint32_t(Next() >> 32);
  if (max == 0xFFFFFFFFu) return x;
  // Lemire's multiply-and-reject: exactly uniform over 0..max.
  uint32_t range = max + 1;
  uint64_t m = uint64_t(x) * range;
  uint32_t low = uint32_t(m);
  if (low < range) {
    uint32_t threshold = (0u - range) % range;
    while (low < threshold) {
      x = uint32_t(Next() >> 32);
      m = uint64_t(x) * range;
      low = uint32_t(m);
    }
  }
  return uint32_t(m >> 32);
}

int RandomWeightedIndex(const int32_t* weights, int count) {
  uint64_t total = 0;
  for (int i = 0; i < count; ++i) total += uint64_t(weights[i]);
  if (total == 0) return -1;
  const uint64_t target = RandomBelow(total);
  uint64_t sum = 0;
  for (int i = 0; i < count; ++i) {
    sum += uint64_t(weights[i]);
    if (sum > target) return i;
  }
  return count - 1;
}

uint64_t RandomBelow(uint64_t n) {
  // Rejecting the lowest 2^64 mod n values leaves a whole number of copies of 0..n - 1.
  const uint64_t threshold = (0 - n) % n;
  for (;;) {
    uint64_t x = (uint64_t(RandomUpTo(0xFFFFFFFFu)) << 32) | RandomUpTo(0xFFFFFFFFu);
    if (x >= threshold) return x % n;
  }
}
