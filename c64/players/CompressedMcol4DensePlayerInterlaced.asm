; Multicolour player in the four fixed greys decoding a frame stream with mask edges, two character sets alternating every frame, the second with horizontal scroll 1.
Interlaced = 1
Multicolour = 1
MaskEdges = 1
        .include "_compressed_two_colour.asm"
