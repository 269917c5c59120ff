; McolPlayer, interlaced: the two character sets alternate with the scroll at the video rate.
Interlaced = 1
        .include "_mcol_common.asm"
