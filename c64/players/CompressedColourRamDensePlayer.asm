; Hires player with a colour per character decoding a frame stream with mask edges, one character set.
Interlaced = 0
Multicolour = 0
MaskEdges = 1
        .include "_compressed_colour_ram.asm"
