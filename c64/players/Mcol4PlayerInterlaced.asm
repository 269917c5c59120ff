; Mcol4Player, interlaced: even pixel columns in CharsetA, odd ones in CharsetB one pixel to the right.
Interlaced = 1
FrameDelayAt = $0903
MessageAt = $094e
DefaultFrames = 40
        .include "_mcol4_common.asm"
