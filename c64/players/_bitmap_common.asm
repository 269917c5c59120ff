; BitmapPlayer: bitmap cells per codebook entry, built into two display buffers in turn.
;
; The including file sets ModeD016 ($98 multicolour, $c8 hires) and includes this file.
;
; Data (written by the export): EntryBitmaps $1000 (8 bytes per entry), EntryScreen $1800 (screen byte per
; entry), EntryColours $1900 (colour RAM per entry) and the background at $1a00; frames of 1000 map bytes at the
; slots of FrameSlotTable (high bytes). Buffer A: VIC bank $8000 (screen $8c00, bitmap $a000); buffer B: bank
; $c000 (screen $dc00, bitmap $e000); the next frame's colours are staged at $cc00 and copied into colour RAM
; when its buffer is shown. The main program builds with all RAM visible; the raster interrupt keeps the screen
; black for the first 50 interrupts, shows frame 0 with the first one after them and then a new frame every
; Delay + 1 = 11 interrupts. DD00Value holds the bank bits of the buffer shown (0: B, 1: A).

        .include "_common.asm"

EntryBitmaps = $1000
EntryScreen = $1800
EntryColours = $1900
Background  = $1a00
Staging     = $cc00

MapPtr      = $f0               ; builder: next map byte
BitmapPtr   = $f2               ; builder: next cell of the hidden bitmap
ScreenPtr   = $f4
StagePtr    = $f6
SourcePtr   = $f8
GroupsLeft  = $fa
Cell        = $fb
DelayCounter = $fc
BlankLeft   = $fd               ; interrupts still shown black
BuiltBuffer = $fe               ; buffer built last: 0 B, 1 A

        #BasicStarter
        sei
        jmp Start

; Raster interrupt, once per video frame.
Irq
        #IrqEnter
        lda BlankLeft
        beq _shown
        dec BlankLeft
        lda #$7b                ; an invalid mode: black; no frame is swapped in yet
        sta VIC_CTRL1
        jmp _ack
_shown  lda #$3b                ; bitmap mode, display on
        sta VIC_CTRL1
        lda #ModeD016
        sta VIC_CTRL2
        lda Background
        sta VIC_BG_COLOR0
        #SelectVicBank DD00Value
        lda D018Value
        sta VIC_VIDEO_ADR
        lda DelayCounter
        cmp Delay
        bcs _swap
        inc DelayCounter
        jmp _ack
_swap   lda BuildRequest
        bne _ack                ; the next frame is not complete yet
        lda #0
        sta DelayCounter
        jsr ShowBuilt
_ack
        #IrqLeave #$01

; Shows the buffer built last, aims the builder at the other one and at the next frame, moves the staged
; colours into colour RAM and asks for the build.
ShowBuilt
        lda BuiltBuffer
        bne _showA
        lda #0
        sta DD00Value
        lda #$78
        sta D018Value
        lda #$a0
        ldx #$8c
        ldy #1
        bne _aim
_showA  lda #1
        sta DD00Value
        lda #$38
        sta D018Value
        lda #$e0
        ldx #$dc
        ldy #0
_aim    sta BitmapPtr+1
        stx ScreenPtr+1
        sty BuiltBuffer
        #SelectVicBank DD00Value
        lda D018Value
        sta VIC_VIDEO_ADR
        #NextFrameIndex
        jsr AimAtFrame
        #CopyToColourRam Staging, 8     ; unrolled: the builder needs every cycle of the other ten frames
        lda #1
        sta BuildRequest
        rts

; Builder pointers: the map of frame FrameIndex, cell 0 of the hidden bitmap and screen, the staging area.
AimAtFrame
        ldx FrameIndex
        lda FrameSlotTable,x
        sta MapPtr+1
        lda #0
        sta MapPtr
        sta BitmapPtr
        sta ScreenPtr
        sta StagePtr
        lda #>Staging
        sta StagePtr+1
        rts

; Builds one frame: 1001 cells (the frame's first pad byte included) in 7 groups of 143, each cell the 8 bitmap
; bytes, the screen byte and the colour of its entry. About 175 cycles a cell, so a frame is built well within the
; ten video frames between two swaps.
BuildFrame
        lda #7
        sta GroupsLeft
_group  ldy #0
_cell   sty Cell
        lda (MapPtr),y
        tax
        lda EntryScreen,x
        sta (ScreenPtr),y
        lda EntryColours,x
        sta (StagePtr),y
        lda EntryLow,x
        sta SourcePtr
        lda EntryHigh,x
        sta SourcePtr+1
        ldy #0
        .for i := 0, i < 8, i += 1
        lda (SourcePtr),y
        sta (BitmapPtr),y
        .if i < 7
        iny
        .endif
        .next
        lda BitmapPtr
        clc
        adc #8
        sta BitmapPtr
        bcc +
        inc BitmapPtr+1
+       ldy Cell
        iny
        cpy #143
        bne _cell
        .for pointer in [MapPtr, ScreenPtr, StagePtr]
        lda pointer
        clc
        adc #143
        sta pointer
        bcc +
        inc pointer+1
+
        .next
        dec GroupsLeft
        bne _group
        rts

        #PadTo $0ac4
EntryLow
        .for e := 0, e < 256, e += 1
        .byte <(EntryBitmaps + 8 * e)
        .next
EntryHigh
        .for e := 0, e < 256, e += 1
        .byte >(EntryBitmaps + 8 * e)
        .next
FrameIndex .byte 0
BuildRequest .byte 0
Delay   .byte 10
DD00Value .byte 0
D018Value .byte $b8
FrameSlotTable
        .for slot := $20, slot <= $88, slot += 4
        .byte slot
        .next
        .byte $90, $94, $98, $9c, $c0, $c4, $c8, $d0, $d4, $d8
StartMessage #StartMessageText
FrameCount .byte 27
        .cerror FrameSlotTable != $0cc9 || StartMessage != $0cee || FrameCount != $0d16, "variables moved"

Start   #IgnoreNmi
        #ShowStartMessage StartMessage, #8
StartMessageWait #WaitFrames 150
        #EndStartMessage #8
        lda #0
        sta FrameIndex
        sta BuildRequest
        sta BuiltBuffer
        lda #50
        sta BlankLeft
        lda Delay               ; frame 0 is swapped in as the black start ends
        sta DelayCounter
        jsr AimAtFrame
        lda #$e0                ; frame 0 goes into buffer B
        sta BitmapPtr+1
        lda #$dc
        sta ScreenPtr+1
        lda #1
        sta BuildRequest
        #InstallRasterIrq Irq
        cli
Main    lda #AllRam             ; the hidden screens lie under the I/O area and the ROMs
        sta CPU_PORT
_wait   lda BuildRequest
        beq _wait
        jsr BuildFrame
        lda #0
        sta BuildRequest
        jmp _wait

        #PadTo EntryBitmaps
        .byte 0                 ; replaced by the first bitmap byte of entry 0
