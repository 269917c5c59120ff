; Shared pieces of every player: the BASIC starter, the start message, the opening sequence, the raster
; interrupt entry and exit, the frame stepping and the colour RAM copy of a frame change.
;
; A player source includes this file first and then lays out its code and data at fixed addresses with
; PadTo. The exports read every parameter and data address from the assembler's label list, so a player
; names each patched byte with a global label. Names used by the exports:
;   FrameDelay   delay byte: a new picture every FrameDelay + 1 video frames
;   FrameCount   number of frames in the frame store
;   StartMessage the 40 screen codes of the start message
;   StartMessageWait  the wait after the start message: `ldy #150`, the frame count at StartMessageWait + 1
; and per player its colour bytes, toggle bytes and data areas (see each player's header).
;
; Memory use common to all players: the program is loaded at $0801 and entered by SYS 2064 at $0810; KERNAL
; and BASIC are switched out for good (IoOnly), so interrupts come through the hardware vector IRQ_VECTOR.
;
; Every player shows nothing (display blanked, border black) from the end of the start message until its first
; picture is complete, and starts with picture 0.

        .include "_c64.asm"

ScreenDefault = $0400           ; the screen that shows the start message
MessageRow    = 11              ; screen row of the start message
MessageScreen = ScreenDefault + MessageRow * 40
MessageColour = COLOR_RAM + MessageRow * 40
RasterLine    = 252             ; below the last text row, so frame changes happen in the lower border
AllRam        = CASSMOT | CASSPLAY | IOEN   ; $34: RAM everywhere
IoOnly        = AllRam | LORAM              ; $35: I/O in, KERNAL and BASIC out
RamUnderIo    = $d000           ; the RAM the I/O area covers
DisplayOff    = $0b             ; VIC_CTRL1: text mode, 25 rows, display blanked (the border colour everywhere)
DisplayOn     = $1b             ; VIC_CTRL1: text mode, 25 rows, display on

; Upper-case screen codes: letters 1..26, the rest as in ASCII.
        .enc "upper"
        .cdef "AZ", $01
        .cdef "  ", $20
        .cdef "!!", $21
        .cdef "09", $30
        .enc "none"

; Fails the assembly if the code has grown past addr, else fills with NOP up to addr.
PadTo   .macro addr
        .cerror * > \addr, "code runs past ", format("$%04x", \addr)
        .fill \addr - *, $ea
        .endm

; 10 SYS 2064, two unused bytes, then the entry at $0810.
BasicStarter .macro
        * = $0801
        .word $080c             ; next BASIC line
        .word 10                ; line number
        .byte $9e               ; SYS
        .text " 2064"
        .byte 0                 ; end of line
        .word 0                 ; end of program
        .word 0                 ; unused
        .cerror * != $0810, "entry moved"
        .endm

; "VIDEO CONVERTED WITH PELKORA!" centred in 40 columns: 5 spaces before, 6 after.
StartMessageText .macro
        .enc "upper"
        .text "     VIDEO CONVERTED WITH PELKORA!      "
        .enc "none"
        .endm

; Spaces on the default screen, colour RAM filled from `fill` (an operand: #8, or an address), the message in
; row 11 in colour 15, border and background black.
ShowStartMessage .macro message, fill
        ldx #0
_clear  lda #$20
        sta ScreenDefault,x
        sta ScreenDefault + $100,x
        sta ScreenDefault + $200,x
        sta ScreenDefault + $2e8,x
        lda \fill
        sta COLOR_RAM,x
        sta COLOR_RAM + $100,x
        sta COLOR_RAM + $200,x
        sta COLOR_RAM + $2e8,x
        inx
        bne _clear
        ldx #39
_text   lda \message,x
        sta MessageScreen,x
        lda #15
        sta MessageColour,x
        dex
        bpl _text
        lda #0
        sta VIC_BORDERCOLOR
        sta VIC_BG_COLOR0
        .endm

; After the wait: blanks the display, then recolours the message row from `colour` (an operand) like the rest of
; colour RAM. Called just below the display window, so no frame shows the recoloured message.
EndStartMessage .macro colour
        lda #DisplayOff
        sta VIC_CTRL1
        ldx #39
        lda \colour
_row    sta MessageColour,x
        dex
        bpl _row
        .endm

; Busy wait for `frames` video frames (1..256): each frame is one pass of raster line 252 followed by 253. The
; count is the operand of the first instruction (ldy #), so an export can shorten the wait by patching one byte.
WaitFrames .macro frames
        ldy #<\frames
_frame  lda VIC_CTRL1
        bmi _frame
        lda VIC_HLINE
        cmp #RasterLine
        bne _frame
_next   lda VIC_HLINE
        cmp #RasterLine + 1
        bne _next
        dey
        bne _frame
        .endm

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

; Both character sets, $1000-$1fff, to $d000-$dfff.
CopyCharsetsUnderIo .macro
        #CopyUnderIo $1000, 16
        .endm

; The first thing a player does: RESTORE raises an NMI that no mask stops, and once the KERNAL is switched out
; it comes through the RAM vector NMI_VECTOR, so that vector points at an RTI before anything switches the KERNAL
; out (a write reaches the RAM under the ROM).
IgnoreNmi .macro
        lda #<_nmi
        sta NMI_VECTOR
        lda #>_nmi
        sta NMI_VECTOR + 1
        jmp _done
_nmi    rti
_done
        .endm

; Stops the CIA interrupts and installs `handler` as raster interrupt at line 252 through IRQ_VECTOR. Interrupts
; stay disabled; the caller enables them. Clears the decimal flag, which SYS takes from $030f and an interrupt
; keeps: the handlers' additions are binary.
InstallRasterIrq .macro handler
        cld
        lda #IoOnly
        sta CPU_PORT
        lda #$7f
        sta CIA1_ICR
        sta CIA2_ICR
        lda CIA1_ICR
        lda CIA2_ICR
        lda #<\handler
        sta IRQ_VECTOR
        lda #>\handler
        sta IRQ_VECTOR + 1
        lda #RasterLine
        sta VIC_HLINE
        lda VIC_CTRL1
        and #$7f
        sta VIC_CTRL1
        lda #$01
        sta VIC_IMR
        sta VIC_IRR
        .endm

; Raster interrupt entry: saves A, X, Y and the memory configuration, then switches I/O in (KERNAL and BASIC
; out).
IrqEnter .macro
        pha
        txa
        pha
        tya
        pha
        lda CPU_PORT
        pha
        lda #IoOnly
        sta CPU_PORT
        .endm

; Raster interrupt exit: acknowledges it by writing `ack` (an operand: #$01, #$ff) to VIC_IRR, restores what
; IrqEnter saved and returns.
IrqLeave .macro ack
        lda \ack
        sta VIC_IRR
        pla
        sta CPU_PORT
        pla
        tay
        pla
        tax
        pla
        rti
        .endm

; Selects the VIC bank from `bits` (an operand: #0..#3, or a variable holding 0..3; 3 is $0000-$3fff, 0 is
; $c000-$ffff), changing only the two bank bits of CIA2_PRA: the serial bus and RS232 lines stay as they are.
SelectVicBank .macro bits
        lda CIA2_PRA
        and #$fc
        ora \bits
        sta CIA2_PRA
        .endm

; The frame wrap every player uses: moves FrameIndex on to the next frame, back to the first after FrameCount
; frames.
NextFrameIndex .macro
        inc FrameIndex
        lda FrameIndex
        cmp FrameCount
        bcc _kept
        lda #0
        sta FrameIndex
_kept
        .endm

; The high byte of frame FrameIndex's address in FrameStore (1024 bytes a frame) into A, carry clear.
FrameStoreHigh .macro
        lda FrameIndex
        asl a
        asl a
        clc
        adc #>FrameStore
        .endm

; Copies the 1000 bytes at `source` into colour RAM in screen order. Begun at the raster interrupt it stays ahead
; of the beam (14 cycles a byte, or 10.4 with unroll 8, against about 12 a cell for the beam), so the next frame
; is drawn with the new colours only; a copy of four interleaved quarters falls behind the beam in rows 5 and 6.
CopyToColourRam .macro source, unroll=1
        ldx #0
        .for base in [0, $100, $200, $2e8]
-
        .for i := 0, i < \unroll, i += 1
        lda \source + base + i,x
        sta COLOR_RAM + base + i,x
        .next
        .if \unroll == 1
        inx
        .else
        txa
        clc
        adc #\unroll
        tax
        .endif
        bne -
        .next
        .endm
