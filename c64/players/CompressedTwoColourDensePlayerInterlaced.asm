; Two-colour hires player decoding a frame stream with mask edges, two character sets alternating every frame.
Interlaced = 1
Multicolour = 0
MaskEdges = 1
        .include "_compressed_two_colour.asm"
