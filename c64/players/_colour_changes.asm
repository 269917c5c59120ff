; Colour-RAM changes of a picture, applied by the raster interrupt right after it shows the picture's screen:
; records as in _frame_stream.asm (skip, count, values), the values colours, which the main loop derives from
; the picture's edge while it applies it (ApplyColourChanges below). The copy takes two cells a pass, so it
; keeps ahead of the beam down the screen even when every cell changes (c64/frame_stream.h checks every edge's
; records against the beam from these instruction counts).

ColourSource = $f3              ; the next record
ColourTarget = $f5              ; colour RAM address of the cursor, less 2

; Applies the colour changes at (ColourSource) to colour RAM. Uses A, X and Y; stays in one page (in the dense
; twins it starts on the next page where it would cross into it).
        .if MaskEdges != 0 && (* >> 8) != ((* + ApplyColoursEnd - ApplyColours - 1) >> 8)
        .align $100
        .endif
ApplyColours
        lda #<(COLOR_RAM - 2)
        sta ColourTarget
        lda #>(COLOR_RAM - 2)
        sta ColourTarget + 1
_record ldy #0
        lda (ColourSource),y    ; cells skipped
        clc
        adc ColourTarget
        sta ColourTarget
        bcc +
        inc ColourTarget + 1
+       iny
        lda (ColourSource),y    ; colours that follow
        beq _noCodes
        iny
        lsr a                   ; pairs, and one more when the count is odd
        tax
        bcc _pair
        lda (ColourSource),y
        sta (ColourTarget),y
        iny
        txa
        beq _done
_pair   lda (ColourSource),y
        sta (ColourTarget),y
        iny
        lda (ColourSource),y
        sta (ColourTarget),y
        iny
        dex
        bne _pair
_done   tya                     ; the source moves past the record (count + 2 bytes)
        clc
        adc ColourSource
        sta ColourSource
        bcc +
        inc ColourSource + 1
+       dey                     ; the cursor past the colours
        dey
        tya
        clc
        adc ColourTarget
        sta ColourTarget
        bcc _record
        inc ColourTarget + 1
        jmp _record
_noCodes
        dey
        lda (ColourSource),y    ; a skip of 0 without colours ends the picture
        tax
        lda ColourSource
        clc
        adc #2
        sta ColourSource
        bcc +
        inc ColourSource + 1
+       txa
        bne _record
        rts
ApplyColoursEnd
        .cerror (ApplyColours >> 8) != ((ApplyColoursEnd - 1) >> 8), "ApplyColours crosses a page"

        .if ColourStream != 0
; Moves StreamSource past one picture's records without applying them (the colour-stream twins: the colour
; records follow the code changes in the stream).
SkipChanges
        ldy #1
        lda (StreamSource),y    ; count
        tax
        dey
        ora (StreamSource),y    ; 0 with a skip of 0: the end record
        php
        txa
        clc
        adc #2
        adc StreamSource
        sta StreamSource
        bcc +
        inc StreamSource + 1
+       plp
        bne SkipChanges
        rts
SkipChangesEnd
        .cerror (SkipChanges >> 8) != ((SkipChangesEnd - 1) >> 8), "SkipChanges crosses a page"
        .else
; The colour records of a decoded picture, derived on the C64 from the edge that leads to it (the colour of a
; cell is the colour-table entry of its code): the edge's records with every code replaced by its colour, at
; ColourBuffer plus the low byte of the edge's address, so that the record being written moves on with the
; edge's own address (one carry for both). An edge is at most about 1.1 KB (1,000 codes in four records and the
; end record, or 250 one-code records; no more than three skips of 255), so the records end below $ed00.
ColourBuffer = $e800            ; under the KERNAL, behind the two screens
ColourRecord = $fb              ; where ApplyColourChanges writes the record it is at

; Applies the changes at (StreamSource) to the screen at page A as ApplyChanges does, and writes their colour
; records for the interrupt that shows the picture (PendingColours): the colours of the codes written, so that
; XORed codes give theirs too. Leaves StreamSource behind the end record. Uses A, X and Y; stays in one page (it
; starts on the next page where it would cross into it). (Its labels are plain ones so that ColourXor, between
; them, can be one too.)
        .if (* >> 8) != ((* + ApplyColourChangesEnd - ApplyColourChanges - 1) >> 8)
        .align $100
        .endif
ApplyColourChanges
        sec
        sbc #1
        sta StreamTarget + 1
        lda #$fe
        sta StreamTarget
        lda StreamSource
        sta ColourRecord
        sta PendingColours
        lda #>ColourBuffer
        sta ColourRecord + 1
        sta PendingColours + 1
ColourRecords
        ldy #0
        lda (StreamSource),y    ; cells skipped
        sta (ColourRecord),y
        clc
        adc StreamTarget
        sta StreamTarget
        bcc +
        inc StreamTarget + 1
+       iny
        lda (StreamSource),y    ; codes that follow, as many colours
        sta (ColourRecord),y
        beq ColourNone
        clc
        adc #2
        sta ColourCodesEnd + 1
        iny
ColourCode
        lda (StreamSource),y    ; the code
ColourXor
        cmp #StreamTarget       ; the export makes it eor (StreamTarget),y for XOR edges
        sta (StreamTarget),y
        tax
        lda ColourTable,x
        sta (ColourRecord),y
        iny
ColourCodesEnd
        cpy #0                  ; operand: count + 2, set for the record
        bne ColourCode
        tya                     ; edge and colour records move on by count + 2 bytes
        clc
        adc StreamSource
        sta StreamSource
        sta ColourRecord
        bcc +
        inc StreamSource + 1
        inc ColourRecord + 1
+       dey                     ; the cursor past the codes
        dey
        tya
        clc
        adc StreamTarget
        sta StreamTarget
        bcc ColourRecords
        inc StreamTarget + 1
        bcs ColourRecords       ; always: the carry is set
ColourNone
        dey
        lda (StreamSource),y    ; a skip of 0 without codes ends the picture
        tax
        lda StreamSource
        clc
        adc #2
        sta StreamSource
        sta ColourRecord
        bcc +
        inc StreamSource + 1
        inc ColourRecord + 1
+       txa
        bne ColourRecords
        rts
ApplyColourChangesEnd
        .cerror (ApplyColourChanges >> 8) != ((ApplyColourChangesEnd - 1) >> 8), "ApplyColourChanges crosses a page"
        

        .if MaskEdges != 0
; The dense twins (MaskEdges = 1): the edge to the next picture may be masks. Its colours are then those of
; every cell, read from the decoded screen through the colour table into four records of 250 at ColourBuffer:
; 1,010 bytes, below $ec00. (A mask edge changes most cells, and a full screen of colours keeps ahead of the
; beam.) c64/frame_stream.cpp counts the cycles of both routines.

; Applies the edge at (StreamSource), records (ApplyColourChanges) or masks, to the screen at page A, and leaves
; its colour records in PendingColours.
ColourEdge
        tax
        ldy #1
        lda (StreamSource),y
        cmp #255
        beq +
        txa
        jmp ApplyColourChanges
+       .cerror (* >> 8) != ((* - 4) >> 8), "ColourEdge's branch crosses a page"
        jsr ApplyMasks
        lda HiddenHigh

; The colours of the whole screen at page A, as records at ColourBuffer, for PendingColours.
DeriveColours
        sta DeriveSource1 + 2   ; cell 250 r + x - 1 for x = 250..1: pages A - 1, A, A + 1, A + 2
        tax
        dex
        stx DeriveSource0 + 2
        inx
        inx
        stx DeriveSource2 + 2
        inx
        stx DeriveSource3 + 2
        lda #0
        ldx #250
        .for _r := 0, _r < 4, _r += 1
        sta ColourBuffer + 252 * _r         ; skip 0
        stx ColourBuffer + 252 * _r + 1     ; 250 colours
        .next
        sta ColourBuffer + 1008             ; the end record
        sta ColourBuffer + 1009
        lda #<ColourBuffer
        sta PendingColours
        lda #>ColourBuffer
        sta PendingColours + 1
        ldx #250
DeriveSource0
        ldy @w $ff,x            ; operand's high byte patched above
        lda ColourTable,y
        sta ColourBuffer + 1,x
        dex
        bne DeriveSource0
        .cerror (DeriveSource0 >> 8) != ((* - 1) >> 8), "a colour loop's branch crosses a page"
        ldx #250
DeriveSource1
        ldy @w $f9,x
        lda ColourTable,y
        sta ColourBuffer + 252 + 1,x
        dex
        bne DeriveSource1
        .cerror (DeriveSource1 >> 8) != ((* - 1) >> 8), "a colour loop's branch crosses a page"
        ldx #250
DeriveSource2
        ldy @w $f3,x
        lda ColourTable,y
        sta ColourBuffer + 2 * 252 + 1,x
        dex
        bne DeriveSource2
        .cerror (DeriveSource2 >> 8) != ((* - 1) >> 8), "a colour loop's branch crosses a page"
        ldx #250
DeriveSource3
        ldy @w $ed,x
        lda ColourTable,y
        sta ColourBuffer + 3 * 252 + 1,x
        dex
        bne DeriveSource3
        .cerror (DeriveSource3 >> 8) != ((* - 1) >> 8), "a colour loop's branch crosses a page"
        rts
        .endif
        .endif
