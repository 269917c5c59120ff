// The training methods beside the classic ones as one record, and the record that gave the lowest total error
// for a given training time on real 64-frame clips (grey and colour): k-means++ seeding with the median LBG
// update (k-medians), the best codebook kept, a share of the mutations aimed at the error, and the swap
// search before the hill climb. The batch command's --best and the main window's "Best settings" both select
// it.
#pragma once

struct TrainingMethods {
  int seeding = 0;    // SeedingMode
  int lbgUpdate = 0;  // LbgUpdate
  int keepBest = 0;   // KeepBest
  int refitShare = 0, relocateShare = 0;  // RefitShare, RelocateShare (percent)
  int swapSearch = 0;                     // SwapSearch
  int shrinkSearch = 0;                   // ShrinkSearch
};

inline constexpr TrainingMethods BestTrainingMethods{1, 1, 1, 20, 30, 1, 1};
