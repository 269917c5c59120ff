; The two-colour hires player that carries its frames as a frame stream (_frame_stream.asm) and decodes each
; picture on the C64: one background colour (D021) and one colour-RAM colour for the whole screen. Included by
; CompressedTwoColourPlayer.asm (Interlaced = 0) and CompressedTwoColourPlayerInterlaced.asm (Interlaced = 1),
; and with Multicolour = 1 by CompressedMcol4Player.asm and CompressedMcol4PlayerInterlaced.asm: multicolour
; characters in the four fixed greys (D021 15, D022 11, D023 12, colour RAM 8), set B shown with horizontal
; scroll 1.
;
; Parameters patched by the export: FrameDelay, ForegroundColour, BackgroundColour, PictureCount (0 = 256).
; Data: character set A at CharsetA (the image's last byte; set B follows it when interlaced), the stream at
; StreamStart up to $cfff: picture 0's 1000 codes, then every picture's changes against the one before it,
; picture 0's against the last picture.
;
; Memory: the character sets are copied to $d000 (under the I/O area); the VIC shows bank $c000 with one of two
; screens, $e000 or $e400 (under the KERNAL), and set A ($d000) or, on alternate frames of the interlaced
; player, set B ($d800). Both screens start as picture 0.
;
; Double buffering: the main loop decodes the next picture into the hidden screen, which holds the picture
; before the one showing, so it applies two pictures' changes: the showing one's and the next one's. Then it
; sets Ready. The raster interrupt shows the hidden screen by $d018 in the lower border once the current
; picture has had its FrameDelay + 1 frames and Ready is set; a picture that is not ready stays longer, which
; the export's delay rules out. No frame ever shows a screen being decoded. The display stays blanked until
; the first picture is decoded.

        .include "_common.asm"

Screen0    = $e000              ; $d018 upper nibble 8
Screen1    = $e400              ; $d018 upper nibble 9
D018Set0   = $84                ; screen $e000, characters $d000

        #BasicStarter
Entry   sei
        jmp Opening

        .include "_frame_stream.asm"

; Once per video frame at raster line 252.
Irq
        #IrqEnter
        #SelectVicBank #0       ; bank $c000-$ffff
        lda BackgroundColour
        sta VIC_BG_COLOR0
        lda D016Value
        sta VIC_CTRL2
        eor ScrollToggle        ; the other scroll on the next frame
        sta D016Value
        .if Multicolour != 0
        lda #11
        sta VIC_BG_COLOR1
        lda #12
        sta VIC_BG_COLOR2
        .endif
; The next picture shows once the current one has stayed FrameDelay + 1 frames (an interlaced one both of its
; fields at least) and the main loop has decoded it.
        lda DelayCounter
        cmp FrameDelay
        bcc _count
        cmp LeastDelay
        bcc _count
        lda Ready
        beq _show               ; late: the picture stays
        lda #0
        sta DelayCounter
        sta Ready
        lda #DisplayOn
        sta DisplayMode
        lda D018Value
        eor #$10                ; the other screen
        sta D018Value
        jmp _show
_count  inc DelayCounter
_show   lda DisplayMode
        sta VIC_CTRL1
        lda D018Value
        sta VIC_VIDEO_ADR
        eor FieldToggle         ; the other character set on the next frame
        sta D018Value
        #IrqLeave #$ff

; Decodes picture after picture into the hidden screen; runs with the interrupt between any two instructions.
Play    lda Ready
        bne Play                ; the decoded picture is not showing yet
Decode  lda D018Value
        and #$10
        beq +
        lda #>Screen0           ; $e400 shows
        bne ++
+       lda #>Screen1
+       sta HiddenHigh
        lda PreviousChanges
        sta StreamSource
        lda PreviousChanges + 1
        sta StreamSource + 1
        lda HiddenHigh
        jsr ApplyChanges        ; the hidden screen now holds the picture showing
        lda NextChanges
        sta StreamSource
        sta PreviousChanges
        lda NextChanges + 1
        sta StreamSource + 1
        sta PreviousChanges + 1
        lda HiddenHigh
        jsr ApplyChanges        ; and now the next one
        dec PicturesLeft
        bne +
        lda PictureCount        ; after the last picture, picture 0's changes
        sta PicturesLeft
        lda #<Changes
        sta StreamSource
        lda #>Changes
        sta StreamSource + 1
+       lda StreamSource
        sta NextChanges
        lda StreamSource + 1
        sta NextChanges + 1
        lda #1
        sta Ready
Decoded jmp Play
PlayEnd

; The interlace switch, run once by the opening: alternate the character sets on every frame and hold every
; picture for two frames at least.
ToggleCode
        .if Interlaced != 0
        lda #$02
        sta FieldToggle
        lda #1
        sta LeastDelay
        .if Multicolour != 0
        sta ScrollToggle
        .endif
        .endif
        rts

FieldToggle     .byte 0         ; XORed into D018Value on every frame: 2 alternates the character sets
ScrollToggle    .byte 0         ; XORed into D016Value on every frame: 1 alternates the horizontal scroll
        .if Multicolour != 0
D016Value       .byte $d8       ; multicolour, 40 columns, scroll 0
        .else
D016Value       .byte $c8       ; hires, 40 columns
        .endif
LeastDelay      .byte 0         ; the delay counter a picture change needs at least: 1 shows both fields
DelayCounter    .byte 0
Ready           .byte 0         ; 1: the hidden screen holds the next picture
DisplayMode     .byte DisplayOff
D018Value       .byte D018Set0 | $10   ; $e400 counts as showing, so picture 0 is decoded into $e000
HiddenHigh      .byte 0
PicturesLeft    .byte 1         ; pictures to decode until the stream starts over
PreviousChanges .word Changes   ; the changes of the picture showing (picture 0's twice at the start)
NextChanges     .word Changes   ; the changes of the picture to decode next
FrameDelay       .byte 3
        .if Multicolour != 0
ForegroundColour .byte 8        ; colour RAM of every cell: multicolour, colour 0
        .else
ForegroundColour .byte 0        ; colour RAM of every cell
        .endif
BackgroundColour .byte 15       ; D021
PictureCount     .byte 1
StartMessage     #StartMessageText

; Copies `pages` pages from `source` into the RAM under the I/O area from $d000, then switches I/O back in with
; KERNAL and BASIC out.
CopyUnderIo .macro source, pages
        lda #AllRam
        sta CPU_PORT
        ldx #0
_copy   .for page := 0, page < \pages, page += 1
        lda \source + page * $100,x
        sta RamUnderIo + page * $100,x
        .next
        inx
        bne _copy
        lda #IoOnly
        sta CPU_PORT
        .endm

; Start message, character sets under the I/O area, picture 0 into both screens, the 150-frame wait, then the
; raster interrupt shows what the main loop decodes.
Opening #IgnoreNmi
        #ShowStartMessage StartMessage, ForegroundColour
        .if Interlaced != 0
        #CopyUnderIo CharsetA, 16
        .else
        #CopyUnderIo CharsetA, 8
        .endif
        ldx #0
        .for base in [0, $100, $200, $2e8]
-       lda StreamStart + base,x
        sta Screen0 + base,x
        sta Screen1 + base,x
        inx
        bne -
        .next
        lda PictureCount
        sta PicturesLeft
        #WaitFrames 150
        #EndStartMessage ForegroundColour
        jsr ToggleCode
        #InstallRasterIrq Irq
        cli
        jmp Play

; The data follows the code directly: the more room for the stream.
CharsetA
        .if Interlaced != 0
CharsetB    = CharsetA + $800
StreamStart = CharsetA + $1000
        .else
StreamStart = CharsetA + $800
        .endif
Changes     = StreamStart + 1000
StreamEnd   = $d000             ; the stream ends before the I/O area
        .byte 0                 ; replaced by the first character set
