; Multicolour player in the four fixed greys decoding a frame stream, one character set.
Interlaced = 0
Multicolour = 1
        .include "_compressed_two_colour.asm"
