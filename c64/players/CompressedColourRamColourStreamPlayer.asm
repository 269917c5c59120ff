; Hires player with a colour per character decoding a colour stream (the colour records in the stream), one character set.
Interlaced = 0
Multicolour = 0
ColourStream = 1
        .include "_compressed_colour_ram.asm"
