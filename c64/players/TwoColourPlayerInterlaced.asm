; Two-colour hires player, two character sets shown on alternate video frames.
Interlaced = 1
        .include "_two_colour_player.asm"
