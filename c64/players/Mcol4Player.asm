; Mcol4Player, non-interlaced: one character set of double-width pixels.
Interlaced = 0
FrameDelayAt = $08f3
MessageAt = $093e
DefaultFrames = 42
        .include "_mcol4_common.asm"
