; Mcol4Player: multicolour characters in the four fixed greys (D021 15, D022 11, D023 12, colour RAM 8).
;
; The including file sets Interlaced (1: CharsetA at $2000 and CharsetB at $2800 alternate on every video frame,
; B with horizontal scroll 1; 0: one character set at $2000) and the addresses FrameDelayAt and MessageAt, then
; includes this file. VIC bank $0000-$3fff, screen $0400. Each new frame's 1024 bytes are copied straight to the
; screen; a new frame is shown every FrameDelay + 1 interrupts (interlaced: every two at least, so that both of
; its fields show); FrameCount sits at $1f00, the last byte. The screen still holds the start message until the
; first frame is copied, so the display stays blanked until then.

        .include "_common.asm"

CharsetA    = $2000
CharsetB    = $2800
        .if Interlaced != 0
FrameStore  = $3000
LeastDelay  = 1
        .else
FrameStore  = $2800
LeastDelay  = 0
        .endif

FramePtr    = $f0               ; next frame to show
CopyPtr     = $f2
ScreenPtr   = $f4
DelayCounter = $f6
FrameIndex  = $f7
D016Value   = $f8
D018Value   = $f9
DisplayMode = $fa               ; VIC_CTRL1: blanked until the first frame is copied

        #BasicStarter
        sei
        jmp Start

; Raster interrupt, once per video frame.
Irq
        #IrqEnter
        lda DisplayMode
        sta VIC_CTRL1
        #SelectVicBank #3       ; bank $0000-$3fff
        lda #11
        sta VIC_BG_COLOR1
        lda #12
        sta VIC_BG_COLOR2
        lda #15
        sta VIC_BG_COLOR0
        lda D016Value
        sta VIC_CTRL2
        lda D018Value
        sta VIC_VIDEO_ADR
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
        .if LeastDelay != 0
        cmp #LeastDelay
        bcc _wait
        .endif
        jmp ShowFrame
_wait   inc DelayCounter
        jmp IrqEnd

        #PadTo FrameDelayAt
FrameDelay .byte 3

; Copies the next frame to the screen and moves on. The copy keeps ahead of the beam from line 252 on, so the
; display goes on before it.
ShowFrame
        lda #DisplayOn
        sta DisplayMode
        sta VIC_CTRL1
        lda #0
        sta DelayCounter
        sta ScreenPtr
        lda #>ScreenDefault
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
        #NextFrameIndex
        #FrameStoreHigh
        sta FramePtr+1
IrqEnd
        #IrqLeave #$01

Start   #IgnoreNmi
        #ShowStartMessage StartMessage, #8
StartMessageWait #WaitFrames 150
        #EndStartMessage #8
        lda #<FrameStore
        sta FramePtr
        lda #>FrameStore
        sta FramePtr+1
        lda #0
        sta DelayCounter
        sta FrameIndex
        lda #DisplayOff
        sta DisplayMode
        lda #$98
        sta D016Value
        lda #$18                ; screen $0400, character set $2000
        sta D018Value
        #InstallRasterIrq Irq
        cli
_forever jmp _forever

        .fill $1f00 - *, 0
FrameCount .byte DefaultFrames
