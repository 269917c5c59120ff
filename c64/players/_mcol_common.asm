; McolPlayer: multicolour characters with a colour-RAM colour per character and the three shared colours.
;
; The including file sets Interlaced (1: the two character sets alternate on every video frame, the odd pixel
; columns one pixel to the right of the even ones; 0: one character set) and includes this file.
;
; Data (written by the export): ColourTable $0e00-$0eff colour-RAM value (8 + colour) per character, then D022,
; D023, D021 at $0f00-$0f02; CharsetA $1000 and CharsetB $1800, copied under the I/O area to $d000 / $d800;
; frames of 1024 bytes from FrameStore $2000. VIC bank $c000-$ffff: screens alternate between $e000 and $e400
; (one shown while the other is built), colours of the next frame are collected in $e800 and copied into colour
; RAM when its screen is shown. Building a frame takes three interrupts (set up, then two halves of 512 bytes), so
; FrameDelay must be at least 2; a new frame is shown every FrameDelay + 1 interrupts.

        .include "_common.asm"

ColourTable = $0e00
RegisterD022 = ColourTable + $100
RegisterD023 = ColourTable + $101
RegisterD021 = ColourTable + $102
CharsetA    = $1000
CharsetB    = $1800
FrameStore  = $2000
ColourBuffer = $e800

FramePtr    = $f0               ; next frame byte to copy
ScreenPtr   = $f2               ; hidden screen being built
BufferPtr   = $f4               ; colour buffer being built
BuildState  = $f6               ; 0 done, 1 set up, 2 first half, 3 second half
DelayCounter = $f7
DisplayMode = $f8               ; $d011: blank until the first frame is shown
FrameIndex  = $f9
PagesLeft   = $fa

        #BasicStarter
        sei
        jmp Start

; Raster interrupt, once per video frame.
Irq
        #IrqEnter
        lda DisplayMode
        sta VIC_CTRL1
        #SelectVicBank #0       ; bank $c000-$ffff
        lda RegisterD022
        sta VIC_BG_COLOR1
        lda RegisterD023
        sta VIC_BG_COLOR2
        lda RegisterD021
        sta VIC_BG_COLOR0
        lda D018Value
        sta VIC_VIDEO_ADR
        jmp Toggle

; One step of building the hidden screen and the colour buffer.
BuildStep
        lda BuildState
        cmp #1
        bne _half
        lda #0
        sta ScreenPtr
        sta BufferPtr
        lda #$e4                ; the screen not shown: $e400 while $e000 is shown
        ldx D018Value
        cpx #$90
        bcc +
        lda #$e0
+       sta ScreenPtr+1
        lda #>ColourBuffer
        sta BufferPtr+1
        lda #2
        sta BuildState
        rts
_half   lda #2
        sta PagesLeft
_page   ldy #0
_byte   lda (FramePtr),y
        sta (ScreenPtr),y
        tax
        lda ColourTable,x
        sta (BufferPtr),y
        iny
        bne _byte
        inc FramePtr+1
        inc ScreenPtr+1
        inc BufferPtr+1
        dec PagesLeft
        bne _page
        inc BuildState
        lda BuildState
        cmp #4
        bne _done
        lda #0
        sta BuildState
        #NextFrameIndex
        #FrameStoreHigh
        sta FramePtr+1
_done   rts

        #PadTo $08f9
; The 22 bytes that alternate the character sets and the horizontal scroll.
Toggle
        .if Interlaced != 0
        lda D018Value
        eor #2
        sta D018Value
        sta VIC_VIDEO_ADR
        lda D016Value
        eor #1
        sta D016Value
        sta VIC_CTRL2
        .else
        lda #$98
        sta VIC_CTRL2
        .fill 17, $ea
        .endif
        .cerror * != $090f, "toggle block is not 22 bytes"
        jmp FrameStep

        #PadTo $0928
FrameDelay .byte 3

; A new frame every FrameDelay + 1 interrupts, once its build is complete.
FrameStep
        lda BuildState
        beq _count
        jsr BuildStep
_count  lda DelayCounter
        cmp FrameDelay
        bcs _swap
        inc DelayCounter
        jmp IrqEnd
_swap   lda BuildState
        bne IrqEnd
        lda #0
        sta DelayCounter
        lda D018Value
        eor #$10
        sta D018Value
        sta VIC_VIDEO_ADR
        lda #DisplayOn
        sta DisplayMode
        sta VIC_CTRL1
        #CopyToColourRam ColourBuffer
        lda #1
        sta BuildState
        jsr BuildStep
IrqEnd
        #IrqLeave #$01

        #PadTo $0a8b
D018Value .byte $84             ; screen $e000, character set $d000
        .byte 0
FrameCount .byte 20
        .byte 0
StartMessage #StartMessageText
D016Value .byte $98             ; multicolour, 40 columns, scroll 0

Start   #IgnoreNmi
        #ShowStartMessage StartMessage, #8
StartMessageWait #WaitFrames 150
        #EndStartMessage #8
        lda #DisplayOff
        sta DisplayMode
        #CopyCharsetsUnderIo
        lda #<FrameStore
        sta FramePtr
        lda #>FrameStore
        sta FramePtr+1
        lda #0
        sta ScreenPtr
        sta BufferPtr
        sta DelayCounter
        sta FrameIndex
        lda #$e4
        sta ScreenPtr+1
        lda #>ColourBuffer
        sta BufferPtr+1
        lda #2
        sta BuildState
        #InstallRasterIrq Irq
        cli
_forever jmp _forever

        #PadTo ColourTable
        .byte 0                 ; replaced by the first byte of the colour table
