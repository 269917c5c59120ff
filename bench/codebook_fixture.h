// Benchmark support: a full codebook of 256 source blocks as trained codebooks of real clips look, smooth
// gradients with noise. The mode searches are exhaustive, so this stands in for any picture.
#pragma once
#include <random>

// Fills C64SourceBlocks with the 256 entries, drawing the noise from `random`.
void FillGradientCodebook(std::mt19937& random);
// The state once initialised, ColourMode 1, that codebook (seed 5) in the C64 arrays and `frames` maps that
// use the entries unevenly, as the conversion window leaves them after opening.
void FillConversion(int frames);
