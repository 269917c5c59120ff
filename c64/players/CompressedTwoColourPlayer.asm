; Two-colour hires player decoding a frame stream, one character set.
Interlaced = 0
Multicolour = 0
        .include "_compressed_two_colour.asm"
