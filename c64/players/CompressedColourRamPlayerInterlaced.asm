; Hires player with a colour per character decoding a frame stream, two character sets alternating every
; frame.
Interlaced = 1
Multicolour = 0
        .include "_compressed_colour_ram.asm"
