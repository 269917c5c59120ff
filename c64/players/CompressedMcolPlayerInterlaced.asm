; Multicolour player with a colour per character decoding a frame stream, two character sets alternating
; every frame, the second with horizontal scroll 1.
Interlaced = 1
Multicolour = 1
        .include "_compressed_colour_ram.asm"
