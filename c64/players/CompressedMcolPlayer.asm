; Multicolour player with a colour per character decoding a frame stream, one character set.
Interlaced = 0
Multicolour = 1
        .include "_compressed_colour_ram.asm"
