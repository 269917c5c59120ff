; "Char Mcol" player decoding a frame stream with mask edges, one character set.
Interlaced = 0
Multicolour = 1
MaskEdges = 1
        .include "_compressed_colour_ram.asm"
