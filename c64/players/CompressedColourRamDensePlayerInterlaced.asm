; Hires player with a colour per character decoding a frame stream with mask edges, two character sets alternating.
Interlaced = 1
Multicolour = 0
MaskEdges = 1
        .include "_compressed_colour_ram.asm"
