; BitmapPlayer, multicolour bitmap.
ModeD016 = $98
        .include "_bitmap_common.asm"
