; The two-colour hires player: one background colour (D021) and one colour-RAM colour for the whole screen.
; Included by TwoColourPlayer.asm (Interlaced = 0) and TwoColourPlayerInterlaced.asm (Interlaced = 1); the two
; images differ only in the eight bytes at ToggleCode ($08f8), which are NOPs in the non-interlaced one.
;
; Parameters patched by the export: FrameDelay ($0914), ForegroundColour ($095e), BackgroundColour ($095f),
; FrameCount ($0961). Data: character set A at $1000 (the image's last byte), set B at $1800, frames of 1024
; bytes from $2000. The character sets are copied to $d000-$dfff; the VIC shows bank $c000 with the screen at
; $e000 and set A ($d000) or, on alternate frames of the interlaced player, set B ($d800).

        .include "_common.asm"

CharsetA   = $1000
CharsetB   = $1800
FrameStore = $2000
Screen     = $e000
D018SetA   = $84                ; screen $e000, characters $d000

        #BasicStarter
Entry   sei
        jmp Opening

; Once per video frame at raster line 252; placed so that the character-set toggle lands at $08f8.
        #PadTo $08f8 - (ToggleCode - Irq)
Irq
        #IrqEnter
        lda #$1b                ; text mode, display on, 25 rows
        sta $d011
        lda #0                  ; VIC bank $c000-$ffff
        sta $dd00
        lda BackgroundColour
        sta $d021
        lda #$c8                ; hires, 40 columns
        sta $d016
        lda D018Value
        sta $d018
        .cerror * != $08f8, "toggle moved"
ToggleCode                      ; the other character set on the next frame
        .if Interlaced != 0
        lda D018Value
        eor #$02
        sta D018Value
        .else
        .fill 8, $ea
        .endif
        .cerror * != $0900, "toggle is not eight bytes"

; A new picture every FrameDelay + 1 frames.
        lda DelayCounter
        cmp FrameDelay
        beq NextFrame
        inc DelayCounter
        jmp IrqExit
        #PadTo $0914
FrameDelay .byte 3

; The frame is copied in screen order, which keeps ahead of the beam from line 252 on: the frame drawn next
; shows the new picture whole (four interleaved quarters would fall behind it in rows 5 and 6).
NextFrame
        lda #0
        sta DelayCounter
        ldx #0
Source0 lda FrameStore,x
        sta Screen,x
        inx
        bne Source0
Source1 lda FrameStore + $100,x
        sta Screen + $100,x
        inx
        bne Source1
Source2 lda FrameStore + $200,x
        sta Screen + $200,x
        inx
        bne Source2
Source3 lda FrameStore + $300,x
        sta Screen + $300,x
        inx
        bne Source3
        jmp AdvanceFrame

DelayCounter .byte 0
FrameIndex   .byte 0

        #PadTo $095e
ForegroundColour .byte 0        ; colour RAM of every cell
BackgroundColour .byte 15       ; D021
D018Value        .byte D018SetA
FrameCount       .byte 1
StartMessage     #StartMessageText
        .cerror * != $098a, "start message moved"

; The copy source moves on by $400 and returns to the first frame after FrameCount frames.
AdvanceFrame
        #NextFrameIndex
        #FrameStoreHigh
        sta Source0 + 2
        adc #1
        sta Source1 + 2
        adc #1
        sta Source2 + 2
        adc #1
        sta Source3 + 2

IrqExit
        #IrqLeave #$ff

; Start message, character sets under the I/O area, the 150-frame wait, then everything runs from the
; raster interrupt.
Opening #IgnoreNmi
        #ShowStartMessage StartMessage, ForegroundColour
        #CopyCharsetsUnderIo
        #WaitFrames 150
        #ColourMessageRow ForegroundColour
        #InstallRasterIrq Irq
        cli
Idle    jmp Idle

        #PadTo CharsetA
        .byte 0                 ; replaced by the first character set
