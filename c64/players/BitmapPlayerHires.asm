; BitmapPlayer, hires bitmap.
ModeD016 = $c8
        .include "_bitmap_common.asm"
