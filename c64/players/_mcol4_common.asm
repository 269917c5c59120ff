; Mcol4Player: multicolour characters in the four fixed greys (D021 15, D022 11, D023 12, colour RAM 8).
;
; The including file sets Interlaced (1: CharsetA at $2000 and CharsetB at $2800 alternate on every video frame,
; B with horizontal scroll 1; 0: one character set at $2000) and the addresses FrameDelayAt and MessageAt, then
; includes this file. VIC bank $0000-$3fff, screen $0400. Each new frame's 1024 bytes are copied straight to the
; screen; a new frame is shown every FrameDelay + 1 interrupts; FrameCount sits at $1f00, the last byte.

        .include "_common.asm"

CharsetA    = $2000
CharsetB    = $2800
        .if Interlaced != 0
FrameStore  = $3000
        .else
FrameStore  = $2800
        .endif

FramePtr    = $f0               ; next frame to show
CopyPtr     = $f2
ScreenPtr   = $f4
DelayCounter = $f6
FrameIndex  = $f7
D016Value   = $f8
D018Value   = $f9

        #BasicStarter
        sei
        jmp Start

; Raster interrupt, once per video frame.
Irq
        #IrqEnter
        lda #$1b
        sta $d011
        lda #3
        sta $dd00
        lda #11
        sta $d022
        lda #12
        sta $d023
        lda #15
        sta $d021
        lda D016Value
        sta $d016
        lda D018Value
        sta $d018
        .if Interlaced != 0
        eor #2                  ; character set $2000 <-> $2800
        sta D018Value
        lda D016Value
        eor #1                  ; scroll 0 <-> 1
        sta D016Value
        .endif
        lda DelayCounter
        cmp FrameDelay
        bcc _wait
        jmp ShowFrame
_wait   inc DelayCounter
        jmp IrqEnd

        #PadTo FrameDelayAt
FrameDelay .byte 3

; Copies the next frame to the screen and moves on, back to the first after FrameCount frames.
ShowFrame
        lda #0
        sta DelayCounter
        sta ScreenPtr
        lda #>$0400
        sta ScreenPtr+1
        lda FramePtr
        sta CopyPtr
        lda FramePtr+1
        sta CopyPtr+1
        ldx #4
        jmp CopyFrame

        #PadTo MessageAt
StartMessage #StartMessageText

CopyFrame
        ldy #0
_copy   lda (CopyPtr),y
        sta (ScreenPtr),y
        iny
        bne _copy
        inc CopyPtr+1
        inc ScreenPtr+1
        dex
        bne _copy
        lda FramePtr+1
        clc
        adc #4
        sta FramePtr+1
        inc FrameIndex
        lda FrameIndex
        cmp FrameCount
        bcc IrqEnd
        lda #0
        sta FrameIndex
        lda #>FrameStore
        sta FramePtr+1
IrqEnd
        #IrqLeave #$01

Start   #IgnoreNmi
        #ShowStartMessage StartMessage, #8
        #WaitFrames 150
        #ColourMessageRow #8
        lda #<FrameStore
        sta FramePtr
        lda #>FrameStore
        sta FramePtr+1
        lda #0
        sta DelayCounter
        sta FrameIndex
        lda #$98
        sta D016Value
        lda #$18                ; screen $0400, character set $2000
        sta D018Value
        #InstallRasterIrq Irq
        cli
_forever jmp _forever

        .fill $1f00 - *, 0
FrameCount .byte DefaultFrames
