// k-means++ seeding over the training pool with SAD distances: the first entry is a uniform pool block, each
// further entry a pool block drawn with probability proportional to its distance to the nearest entry chosen
// so far (D-weighted, which suits the L1 error the codebook is judged by). As in greedy k-means++, several
// blocks are drawn for each entry and the one that leaves the smallest summed distance is taken, which gives
// a better start than a single draw at a small cost. A block already chosen has
// distance 0, so as long as the pool has blocks left the entries are distinct pool blocks; once every block
// is taken the rest are uniform pool blocks. All draws come from the run's generator (optimizer/random.h).
//
// Fills entries 0 .. codebookSize - 1 of Codebook in the run's packing and leaves the others alone. The
// distance updates run on the column-phase workers, each phase on its own slice of the pool, so the result
// does not depend on the threads. Each entry chosen counts as progress of the step the caller began
// (matching/step_progress.h). Caller holds StateLock.
#pragma once

void SeedKMeansPlusPlus(int colour, int codebookSize);
