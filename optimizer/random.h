// The optimizer's one random generator: every random choice of a training run (codebook seeding, mutations,
// minima shocks) is a uniform integer in 0..max drawn from here. Seed it for a reproducible run; tests do.
// Not thread-safe: only the optimizer thread (or a test driving a run synchronously) draws from it.
#pragma once
#include <cstdint>

void SeedRandom(uint64_t seed);
// Uniform in 0..max inclusive; RandomUpTo(0xFFFFFFFF) gives 32 random bits.
uint32_t RandomUpTo(uint32_t max);
// Uniform in 0..n - 1 for n >= 1 (two 32-bit draws, more on the rare rejection), for ranges beyond 32 bits.
uint64_t RandomBelow(uint64_t n);
// An index in 0..count - 1 drawn with probability proportional to weights[index] (all >= 0); -1 when they
// sum to 0.
int RandomWeightedIndex(const int32_t* weights, int count);
