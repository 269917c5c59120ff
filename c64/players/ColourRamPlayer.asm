; The hires player with a colour per character: colour RAM of every cell is the colour-table entry of its
; character code, so each frame needs a new colour RAM. Frames are built into the hidden one of two screens
; ($e000, $e400) together with a colour buffer ($e800) over three interrupts, then shown at once: the screen
; by $d018, the colours by copying the buffer into colour RAM. Building takes three interrupts: the one that
; shows a frame only picks the hidden screen for the next, the two after it copy 512 bytes each; hence a delay
; of at least 2 (a new picture every FrameDelay + 1 interrupts).
;
; Parameters patched by the export: ToggleByte ($08f6: 2 alternates the character sets $d000/$d800 on every
; frame, 0 keeps $d000), FrameDelay ($0914, at least 2), FrameCount ($0a79). Data: ColourTable at $0e00 (the
; image's last byte; 256 colours by character code, then D021 at $0f00), character sets at $1000 and $1800,
; frames of 1024 bytes from $2000.

        .include "_common.asm"

ColourTable  = $0e00
Background   = ColourTable + 256
CharsetA     = $1000
CharsetB     = $1800
FrameStore   = $2000
ScreenLow    = $e000            ; $d018 upper nibble 8
ScreenHigh   = $e400            ; $d018 upper nibble 9
ColourBuffer = $e800

; Builder states: 0 idle, 1 about to start (picks the hidden screen), 2 first half, 3 second half.
BuildIdle = 0
BuildStart = 1
BuildFirstHalf = 2
BuildSecondHalf = 3

        #BasicStarter
Entry   sei
        jmp Opening

; Colour buffer into colour RAM, together with the switch of screens.
CopyColourBuffer
        #CopyToColourRam ColourBuffer
        rts

; 512 bytes of the frame at FrameHi from page offset A (0 or 2) into the hidden screen, and for every character
; code its colour into the colour buffer.
CopyHalf
        sta HalfPage
        clc
        adc FrameHi
        sta HalfSource0 + 2
        adc #1
        sta HalfSource1 + 2
        lda HalfPage
        clc
        adc HiddenHi
        sta HalfScreen0 + 2
        adc #1
        sta HalfScreen1 + 2
        lda HalfPage
        clc
        adc #>ColourBuffer
        sta HalfColour0 + 2
        adc #1
        sta HalfColour1 + 2
        ldx #0
-
HalfSource0 lda FrameStore,x
HalfScreen0 sta ScreenHigh,x
        tay
        lda ColourTable,y
HalfColour0 sta ColourBuffer,x
HalfSource1 lda FrameStore + $100,x
HalfScreen1 sta ScreenHigh + $100,x
        tay
        lda ColourTable,y
HalfColour1 sta ColourBuffer + $100,x
        inx
        bne -
        rts

        #PadTo $08f6
ToggleByte   .byte 2
FrameIndex   .byte 0
FrameHi      .byte >FrameStore  ; the frame being built
HiddenHi     .byte >ScreenHigh  ; the screen being built
HalfPage     .byte 0
DisplayMode  .byte DisplayOff

        #PadTo $0914
FrameDelay   .byte 3

; Once per video frame at raster line 252.
Irq
        #IrqEnter
        #SelectVicBank #0       ; bank $c000-$ffff
        lda Background
        sta VIC_BG_COLOR0

; A new picture every FrameDelay + 1 frames: the screen built last becomes visible with its colours, and
; building of the next one starts. $d018 (and, with the first picture, the display) is written before any
; copying, while the beam is still in the lower border, so the frame drawn next never mixes the old and the
; new screen, character set or colours.
        lda DelayCounter
        cmp FrameDelay
        beq ShowBuilt
        inc DelayCounter
        lda D018Value
        eor ToggleByte
        sta D018Value
        sta VIC_VIDEO_ADR
        jsr BuildStep
        jmp SetDisplay
ShowBuilt
        lda #0
        sta DelayCounter
        lda D018Value
        eor #$10
        eor ToggleByte
        sta D018Value
        sta VIC_VIDEO_ADR
        lda #DisplayOn
        sta DisplayMode
        sta VIC_CTRL1
        jsr CopyColourBuffer
        lda #BuildStart
        sta BuildState
        jsr BuildStep
SetDisplay
        lda DisplayMode
        sta VIC_CTRL1

        #IrqLeave #$ff

; One step of building the next frame.
BuildStep
        lda BuildState
        cmp #BuildStart
        beq PickHidden
        cmp #BuildFirstHalf
        beq FirstHalf
        cmp #BuildSecondHalf
        beq SecondHalf
        rts
PickHidden                      ; the screen that $d018 does not show
        lda D018Value
        and #$10
        beq +
        lda #>ScreenLow
        bne ++
+       lda #>ScreenHigh
+       sta HiddenHi
        lda #BuildFirstHalf
        sta BuildState
        rts
FirstHalf
        lda #0
        jsr CopyHalf
        lda #BuildSecondHalf
        sta BuildState
        rts
SecondHalf
        lda #2
        jsr CopyHalf
        lda #BuildIdle
        sta BuildState
        #NextFrameIndex
        #FrameStoreHigh
        sta FrameHi
        rts

        #PadTo $0a77
D018Value    .byte $84          ; screen $e000, characters $d000
DelayCounter .byte 0
FrameCount   .byte 1
BuildState   .byte BuildFirstHalf ; the first frame is built before anything is shown
StartMessage #StartMessageText
        .cerror * != $0aa3, "start message moved"

; Start message, the 150-frame wait, blank display, character sets under the I/O area, then everything runs
; from the raster interrupt.
Opening #IgnoreNmi
        #ShowStartMessage StartMessage, #8
StartMessageWait #WaitFrames 150
        #EndStartMessage #8
        #CopyCharsetsUnderIo
        lda #$c8                ; hires, 40 columns
        sta VIC_CTRL2
        #InstallRasterIrq Irq
        cli
Idle    jmp Idle

        #PadTo ColourTable
        .byte 0                 ; replaced by the colour table
