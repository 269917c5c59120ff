; Two-colour hires player decoding a frame stream, two character sets alternating every frame.
Interlaced = 1
Multicolour = 0
        .include "_compressed_two_colour.asm"
