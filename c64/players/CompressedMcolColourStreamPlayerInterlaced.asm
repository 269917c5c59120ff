; "Char Mcol" player decoding a colour stream (the colour records in the stream), two character sets alternating.
Interlaced = 1
Multicolour = 1
ColourStream = 1
        .include "_compressed_colour_ram.asm"
