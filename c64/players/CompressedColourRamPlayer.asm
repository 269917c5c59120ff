; Hires player with a colour per character decoding a frame stream, one character set.
Interlaced = 0
Multicolour = 0
        .include "_compressed_colour_ram.asm"
