; The frame stream decoder every compressed player shares: it applies one picture's changes to a screen.
;
; A picture's changes are records against the picture before it: a skip byte (cells left as they are), a
; count byte (0..254) and that many character codes written from there on in screen order. A count of 0
; writes nothing (a skip of 255 with no codes reaches past a long unchanged stretch); the record 0, 0 ends the
; picture. The encoder and a decoder in C++ are c64/frame_stream.{h,cpp}, which also bound the cycles of
; ApplyChanges from these instruction counts.
;
; The players that also play a play list (PlayList = 1) can XOR every code into the screen instead, for edges
; that lead either way between two pictures: the export then turns the `bit` at Divert into a `jmp` to
; XorCodes, which writes a record's codes XORed and returns to ApplyChanges for the next record. (The
; routine's labels are plain ones so that Divert, between them, can be one too.)

;
; The players with MaskEdges = 1 (the dense twins) also take edges of masks (ApplyEdge, below).

        .weak
MaskEdges = 0                   ; 1: edges may be masks (ApplyEdge)
        .endweak

StreamSource = $f7              ; the next record
StreamTarget = $f9              ; screen address of the cursor, less 2: codes and target share Y from 2 on

; Applies the changes at (StreamSource) to the screen at page A (its high byte), leaving StreamSource behind
; the picture's end record, two codes a pass. Uses A, X and Y. The routine stays in one page, so no branch
; takes a cycle more than the cycle bound counts.
ApplyChanges
        sec
        sbc #1
        sta StreamTarget + 1
        lda #$fe
        sta StreamTarget
ChangesRecord
        ldy #0
        lda (StreamSource),y    ; cells skipped
        clc
        adc StreamTarget
        sta StreamTarget
        bcc +
        inc StreamTarget + 1
+       iny
        lda (StreamSource),y    ; codes that follow
        beq ChangesNone
        iny
        .if PlayList != 0
Divert  bit XorCodes            ; patched to jmp XorCodes for XOR edges
        .endif
        lsr a                   ; pairs, and one more when the count is odd
        tax
        bcc ChangesPair
        lda (StreamSource),y
        sta (StreamTarget),y
        iny
        txa
        beq ChangesDone
ChangesPair
        lda (StreamSource),y
        sta (StreamTarget),y
        iny
        lda (StreamSource),y
        sta (StreamTarget),y
        iny
        dex
        bne ChangesPair
ChangesDone
        tya                     ; the source moves past the record (count + 2 bytes)
        clc
        adc StreamSource
        sta StreamSource
        bcc +
        inc StreamSource + 1
+       dey                     ; the cursor past the codes (count cells)
        dey
        tya
        clc
        adc StreamTarget
        sta StreamTarget
        bcc ChangesRecord
        inc StreamTarget + 1
        jmp ChangesRecord
ChangesNone
        dey
        lda (StreamSource),y    ; a skip of 0 without codes ends the picture
        tax
        lda StreamSource
        clc
        adc #2
        sta StreamSource
        bcc +
        inc StreamSource + 1
+       txa
        bne ChangesRecord
        rts
ApplyChangesEnd
        .cerror (ApplyChanges >> 8) != ((ApplyChangesEnd - 1) >> 8), "ApplyChanges crosses a page"

        .if PlayList != 0
; A record's codes XORed into the screen, as ApplyChanges writes them (A the count, Y at the first code).
XorCodes
        lsr a
        tax
        bcc _pair
        lda (StreamSource),y
        eor (StreamTarget),y
        sta (StreamTarget),y
        iny
        txa
        beq _done
_pair   lda (StreamSource),y
        eor (StreamTarget),y
        sta (StreamTarget),y
        iny
        lda (StreamSource),y
        eor (StreamTarget),y
        sta (StreamTarget),y
        iny
        dex
        bne _pair
_done   jmp ChangesDone
XorCodesEnd
        .cerror (XorCodes >> 8) != ((XorCodesEnd - 1) >> 8), "XorCodes crosses a page"
        .endif

        .if MaskEdges != 0
; Mask edges (the players with MaskEdges = 1): an edge is either records, as above, or the marker 0, 255 (no
; record has a count of 255) followed by one mask byte for each group of 8 cells, 125 in all in screen order,
; each followed by the codes of the cells its set bits name (bit 7 the group's first cell). With MaskXor set
; (XOR edges) the codes are XORed into the screen. c64/frame_stream.cpp counts the cycles of these routines.
MaskBits = StreamTarget         ; the mask of the group being written (StreamTarget is free meanwhile)

; Applies the edge at (StreamSource), records or masks, to the screen at page A, leaving StreamSource behind it.
ApplyEdge
        tax
        ldy #1
        lda (StreamSource),y
        cmp #255
        beq ApplyMasks
        txa
        jmp ApplyChanges

; One group's 8 cells: cell k stores at Screen0 + k,X, the operand's high byte set to the screen's page; with
; `all` every cell, with no mask to test (a mask of $ff).
MaskCells .macro xor, all
        .for _k := 0, _k < 8, _k += 1
        .if \all == 0
        asl MaskBits
        bcc +
        .endif
        lda (StreamSource),y
        .if \xor != 0
        eor Screen0 + _k,x
        .endif
        sta Screen0 + _k,x
        iny
+
        .next
        .endm

; Sets (sta) or moves on (inc) the screen page of the stores of the plain loop, or of the XOR loop: the high
; byte of each store's operand (and the eor's), at its place in the cells' code.
MaskPages .macro store, bits, all, xor
        .for _k := 0, _k < 8, _k += 1
        .if \xor != 0
        \store \bits + 13 * _k + 8
        \store \bits + 13 * _k + 11
        \store \all + 9 * _k + 4
        \store \all + 9 * _k + 7
        .else
        \store \bits + 10 * _k + 8
        \store \all + 6 * _k + 4
        .endif
        .next
        .endm

; The stores' operands set to the screen's page (A), then the groups.
ApplyMasks
        txa
        ldy MaskXor
        bne ApplyXorMasks
        #MaskPages sta, MaskPlainCells, MaskPlainAll, 0
        jsr MaskStart
        jmp MaskGroup
ApplyXorMasks
        #MaskPages sta, MaskXorCells, MaskXorAll, 1
        jsr MaskStart
        jmp MaskXorGroup

; The source moves on by Y, which starts again at 0.
MaskSource
        tya
        clc
        adc StreamSource
        sta StreamSource
        bcc +
        inc StreamSource + 1
+       ldy #0
        rts

; A page of the screen done; on the last one the groups end at its 29th (cell 1000).
MaskPageCount
        dec MaskPagesLeft
        bne +
        lda #29 * 8
        sta MaskStop + 1
        sta MaskXorStop + 1
+       rts

MaskStart
        lda #1                  ; no group ends the first three pages early
        sta MaskStop + 1
        sta MaskXorStop + 1
        lda #3
        sta MaskPagesLeft
        ldx #0
        ldy #2                  ; past the marker
        rts

; The XOR loop's page step (here, where it fills the page before the plain loop).
MaskXorPage
        #MaskPages inc, MaskXorCells, MaskXorAll, 1
        jsr MaskPageCount
        jmp MaskXorStop

; The groups, plain codes. A group reads 9 bytes at most, so Y stays below 256 when it starts below 247. Each
; loop stays in one page (so no branch in it takes a cycle more than frame_stream.cpp counts): padded to the
; next page where it would cross one.
        .if (* & $ff) + (MaskPlainEnd - MaskEmpty) > $100
        .align $100
        .endif
MaskEmpty
        iny
        jmp MaskNext
MaskFull
        iny
MaskPlainAll
        #MaskCells 0, 1
        jmp MaskNext
MaskGroup
        lda (StreamSource),y    ; the group's mask
        beq MaskEmpty
        cmp #$ff
        beq MaskFull
        sta MaskBits
        iny
MaskPlainCells
        #MaskCells 0, 0
MaskNext
        txa
        clc
        adc #8
        tax
        beq MaskPlainPage
MaskStop
        cpx #1                  ; operand: past the last group on the screen's last page, else 1
        beq MaskPlainDone
        cpy #247
        bcs +
        jmp MaskGroup
+       jsr MaskSource
        jmp MaskGroup
MaskPlainDone
        jmp MaskSource
MaskPlainEnd
        .cerror (MaskEmpty >> 8) != ((MaskPlainEnd - 1) >> 8), "the plain mask loop crosses a page"
MaskPlainPage
        #MaskPages inc, MaskPlainCells, MaskPlainAll, 0
        jsr MaskPageCount
        jmp MaskStop

; The groups, codes XORed in.
        .if (* & $ff) + (MaskXorEnd - MaskXorEmpty) > $100
        .align $100
        .endif
MaskXorEmpty
        iny
        jmp MaskXorNext
MaskXorFull
        iny
MaskXorAll
        #MaskCells 1, 1
        jmp MaskXorNext
MaskXorGroup
        lda (StreamSource),y
        beq MaskXorEmpty
        cmp #$ff
        beq MaskXorFull
        sta MaskBits
        iny
MaskXorCells
        #MaskCells 1, 0
MaskXorNext
        txa
        clc
        adc #8
        tax
        beq MaskXorToPage
MaskXorStop
        cpx #1
        beq MaskXorDone
        cpy #247
        bcs +
        jmp MaskXorGroup
+       jsr MaskSource
        jmp MaskXorGroup
MaskXorDone
        jmp MaskSource
MaskXorToPage
        jmp MaskXorPage
MaskXorEnd
        .cerror (MaskXorEmpty >> 8) != ((MaskXorEnd - 1) >> 8), "the XOR mask loop crosses a page"

MaskPagesLeft .byte 0
MaskXor       .byte 0           ; 1: the codes are XORed in (patched by the export for XOR edges)
        .endif
