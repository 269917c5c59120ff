; McolPlayer, non-interlaced: one character set of double-width pixels.
Interlaced = 0
        .include "_mcol_common.asm"
