; The two-colour hires player that carries its frames as a frame stream (_frame_stream.asm) and decodes each
; picture on the C64: one background colour (D021) and one colour-RAM colour for the whole screen. Included by
; CompressedTwoColourPlayer.asm (Interlaced = 0) and CompressedTwoColourPlayerInterlaced.asm (Interlaced = 1),
; and with Multicolour = 1 by CompressedMcol4Player.asm and CompressedMcol4PlayerInterlaced.asm: multicolour
; characters in the four fixed greys (D021 15, D022 11, D023 12, colour RAM 8), set B shown with horizontal
; scroll 1.
;
; Parameters patched by the export: FrameDelay, ForegroundColour, BackgroundColour, PictureCount (0 = 256),
; StreamKind, and in the dense twins MaskXor.
; Data: character set A at CharsetA (the image's last byte; set B follows it when interlaced), the stream at
; StreamStart up to $cfff, of one of three kinds. StreamKind 0, a sequence: picture 0's 1000 codes, then every
; picture's changes against the one before it, picture 0's against the last picture. StreamKind 1 and 2, a
; play list: picture 0's 1000 codes; the play list, PictureCount low bytes and then
; PictureCount high bytes of the offset from StreamStart of each step's edge (step k leads from picture k-1 to
; picture k, step 0 from the last picture to picture 0); the edges, stored once for every step that joins the
; same two pictures (a stretch played twice): records of plain codes (1), or records whose codes are XORed
; into the screen (2, XorCodes), so that an edge also serves the step back (a stretch played
; backwards after it played forwards). A step between two equal pictures points to an edge that is the end
; record alone.
;
; With MaskEdges = 1 (CompressedTwoColourDensePlayer*.asm, CompressedMcol4DensePlayer*.asm, the dense twins the
; export writes where they fit more frames) an edge of any kind may instead be masks: the marker 0, 255, then
; for each group of 8 cells in screen order a mask byte (bit 7 the group's first cell) followed by the codes of
; the cells it names, XORed in when the export patched MaskXor for XOR edges (ApplyEdge, _frame_stream.asm).
;
; Memory and double buffering as _compressed_player.asm describes them.

        .include "_common.asm"

ColourChanges = 0          ; the colours are settings, not part of the stream
ColourStream = 0           ; (the colour-stream twins of the colour players only)
PlayList = 1               ; the stream may also be a play list (StreamKind)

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
        #NextPicture _count, _show
        jmp _show
_count  inc DelayCounter
_show   lda DisplayMode
        sta VIC_CTRL1
        lda D018Value
        sta VIC_VIDEO_ADR
        eor FieldToggle         ; the other character set on the next frame
        sta D018Value
        #IrqLeave #$ff

        .include "_compressed_player.asm"

; The data follows the code directly: the more room for the stream.
CharsetA
        .byte 0                 ; replaced by the first character set
