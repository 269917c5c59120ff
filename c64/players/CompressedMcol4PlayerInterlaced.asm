; Multicolour player in the four fixed greys decoding a frame stream, two character sets alternating every
; frame, the second with horizontal scroll 1.
Interlaced = 1
Multicolour = 1
        .include "_compressed_two_colour.asm"
