; Two-colour hires player decoding a frame stream, two character sets alternating every frame.
Interlaced = 1
        .include "_compressed_two_colour.asm"
