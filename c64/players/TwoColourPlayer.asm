; Two-colour hires player, one character set.
Interlaced = 0
        .include "_two_colour_player.asm"
