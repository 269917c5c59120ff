; Multicolour player in the four fixed greys decoding a frame stream with mask edges.
Interlaced = 0
Multicolour = 1
MaskEdges = 1
        .include "_compressed_two_colour.asm"
