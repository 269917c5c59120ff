; The two-colour hires player: one background colour (D021) and one colour-RAM colour for the whole screen.
; Included by TwoColourPlayer.asm (Interlaced = 0) and TwoColourPlayerInterlaced.asm (Interlaced = 1); the two
; images differ only in the eight bytes at ToggleCode ($08f8), which are NOPs in the non-interlaced one.
;
; Parameters patched by the export: FrameDelay ($0914), ForegroundColour ($095e), BackgroundColour ($095f),
; FrameCount ($0961). Data: character set A at $1000 (the image's last byte), set B at $1800, frames of 1024
; bytes from $2000. The character sets are copied to $d000-$dfff; the VIC shows bank $c000 with the screen at
; $e000 and set A ($d000) or, on alternate frames of the interlaced player, set B ($d800). The display stays
; blanked until the first picture is on the screen, which nothing fills before.

        .include "_common.asm"

CharsetA   = $1000
CharsetB   = $1800
FrameStore = $2000
Screen     = $e000
D018SetA   = $84                ; screen $e000, characters $d000

FieldToggle = $fb               ; XORed into D018Value on every frame: 2 alternates the character sets
LeastDelay  = $fc               ; the delay counter a picture change needs at least: 1 shows both fields

        #BasicStarter
Entry   sei
        jmp Opening

; Once per video frame at raster line 252.
Irq
        #IrqEnter
        lda DisplayMode
        sta VIC_CTRL1
        #SelectVicBank #0       ; bank $c000-$ffff
        lda BackgroundColour
        sta VIC_BG_COLOR0
        lda #$c8                ; hires, 40 columns
        sta VIC_CTRL2
        lda D018Value
        sta VIC_VIDEO_ADR
        eor FieldToggle         ; the other character set on the next frame
        sta D018Value

; A new picture every FrameDelay + 1 frames, and an interlaced one for both of its fields at least.
        lda DelayCounter
        cmp FrameDelay
        bcc _wait
        cmp LeastDelay
        bcc _wait
        jmp NextFrame
_wait   inc DelayCounter
        jmp IrqExit

        #PadTo $08f8
; The interlace switch, run once by the opening: alternate the character sets on every frame and hold every
; picture for two frames at least.
ToggleCode
        .if Interlaced != 0
        lda #$02
        sta FieldToggle
        lda #1
        sta LeastDelay
        .else
        .fill 8, $ea
        .endif
        .cerror * != $0900, "toggle is not eight bytes"
        rts

DelayCounter .byte 0
FrameIndex   .byte 0
DisplayMode  .byte DisplayOff   ; VIC_CTRL1: blanked until the first picture is copied

        #PadTo $0914
FrameDelay .byte 3

; The frame is copied in screen order, which keeps ahead of the beam from line 252 on: the frame drawn next
; shows the new picture whole (four interleaved quarters would fall behind it in rows 5 and 6). So the display
; goes on before the first copy.
NextFrame
        lda #0
        sta DelayCounter
        lda #DisplayOn
        sta DisplayMode
        sta VIC_CTRL1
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
StartMessageWait #WaitFrames 150
        #EndStartMessage ForegroundColour
        lda #0
        sta FieldToggle
        sta LeastDelay
        jsr ToggleCode
        #InstallRasterIrq Irq
        cli
Idle    jmp Idle

        #PadTo CharsetA
        .byte 0                 ; replaced by the first character set
