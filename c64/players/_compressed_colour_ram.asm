; The hires player with a colour per character that carries its frames as a frame stream (_frame_stream.asm)
; and decodes each picture on the C64: colour RAM of every cell is the colour-table entry of its code. Included
; by CompressedColourRamPlayer.asm (Interlaced = 0) and CompressedColourRamPlayerInterlaced.asm (Interlaced = 1),
; and with Multicolour = 1 by CompressedMcolPlayer.asm and CompressedMcolPlayerInterlaced.asm: multicolour
; characters (colour-RAM values 8 + colour) with the three shared colours, set B shown with horizontal scroll 1.
;
; Parameters patched by the export: FrameDelay, PictureCount (0 = 256), StreamKind. Data: ColourTable (the
; image's last byte; 256 colour-RAM values by character code, then D021, or multicolour D022, D023, D021),
; character set A at CharsetA (set B follows it when interlaced), the stream at StreamStart up to $cfff, of the
; kinds the two-colour players carry (_compressed_two_colour.asm: a sequence of pictures, a play list of edges
; or of XOR edges): character codes only.
;
; Memory and double buffering as _compressed_player.asm describes them. While the main loop applies the edge
; that leads to the next picture it derives that edge's colour records (the colour-table entry of every code it
; wrote, ApplyColourChanges in _colour_changes.asm) into the buffer at $e800; the raster interrupt that shows the
; picture then applies them to colour RAM, ahead of the beam from the lower border down, so no frame ever shows
; old colours. Where no picture changes a colour the export patches ColourApply (_compressed_player.asm): no
; colour records at all.
;
; With MaskEdges = 1 (CompressedColourRamDensePlayer*.asm, CompressedMcolDensePlayer*.asm, the dense twins the
; export writes where they fit more frames) an edge may also be masks, as in the two-colour dense twins
; (ApplyEdge, _frame_stream.asm); for a mask edge to the next picture the main loop writes the colours of every
; cell, read from the decoded screen, as four records of 250 (ColourEdge, _colour_changes.asm).
;
; With ColourStream = 1 (Compressed*ColourStreamPlayer*.asm, the colour-stream twins) the stream is a sequence
; whose pictures carry their code changes and then their colour changes (only the cells whose colour changes),
; which the main loop passes over (SkipChanges) for the interrupt to apply: the export writes them where they
; fit as many frames and decode faster.

        .include "_common.asm"

        .weak
ColourStream = 0           ; 1: the colour-stream twin, the colour records in the stream
        .endweak
ColourChanges = 1          ; colour RAM follows every picture's codes
PlayList = 1 - ColourStream ; the stream may also be a play list (StreamKind); the twin's is a sequence

        #BasicStarter
Entry   sei
        jmp Opening

        .include "_frame_stream.asm"
        .include "_colour_changes.asm"

; Once per video frame at raster line 252.
Irq
        #IrqEnter
        #NextPicture _count, _show  ; its colours follow at once
        jsr SetVideo
        lda PendingColours
        sta ColourSource
        lda PendingColours + 1
        sta ColourSource + 1
        jsr ApplyColours
        jmp _leave
_count  inc DelayCounter
_show   jsr SetVideo
_leave  #IrqLeave #$ff

; The VIC registers of the frame drawn next.
SetVideo
        #SelectVicBank #0       ; bank $c000-$ffff
        lda Background
        sta VIC_BG_COLOR0
        .if Multicolour != 0
        lda RegisterD022
        sta VIC_BG_COLOR1
        lda RegisterD023
        sta VIC_BG_COLOR2
        .endif
        lda D016Value
        sta VIC_CTRL2
        eor ScrollToggle        ; the other scroll on the next frame
        sta D016Value
        lda DisplayMode
        sta VIC_CTRL1
        lda D018Value
        sta VIC_VIDEO_ADR
        eor FieldToggle         ; the other character set on the next frame
        sta D018Value
        rts

        .include "_compressed_player.asm"

; The data follows the code directly: the more room for the stream.
ColourTable
        .if Multicolour != 0
RegisterD022 = ColourTable + 256
RegisterD023 = ColourTable + 257
Background  = ColourTable + 258
CharsetA    = ColourTable + 259
        .else
Background  = ColourTable + 256
CharsetA    = ColourTable + 257
        .endif
        .byte 0                 ; replaced by the colour table
