; The frame stream decoder every compressed player shares: it applies one picture's changes to a screen.
;
; A picture's changes are records against the picture before it: a skip byte (cells left as they are), a
; count byte (0..254) and that many character codes written from there on in screen order. A count of 0
; writes nothing (a skip of 255 with no codes reaches past a long unchanged stretch); the record 0, 0 ends the
; picture. ApplyXorChanges, in the players that also play a play list (PlayList = 1), XORs every code into the
; screen: its records are edges that lead either way between two pictures. The encoder and a decoder in C++ are
; c64/frame_stream.{h,cpp}, which also bound the cycles of ApplyChanges from these instruction counts.

StreamSource = $f7              ; the next record
StreamTarget = $f9              ; screen address of the cursor, less 2: codes and target share Y from 2 on

; Applies the changes at (StreamSource) to the screen at page A (its high byte), leaving StreamSource behind
; the picture's end record, two codes a pass; ApplyXorChanges (the play-list players) XORs the codes in. Uses
; A, X and Y. Each routine stays in one page, so no branch takes a cycle more than the cycle bound counts.
ApplyChangesCode .macro xorCodes
        sec
        sbc #1
        sta StreamTarget + 1
        lda #$fe
        sta StreamTarget
_record ldy #0
        lda (StreamSource),y    ; cells skipped
        clc
        adc StreamTarget
        sta StreamTarget
        bcc +
        inc StreamTarget + 1
+       iny
        lda (StreamSource),y    ; codes that follow
        beq _noCodes
        iny
        lsr a                   ; pairs, and one more when the count is odd
        tax
        bcc _pair
        lda (StreamSource),y
        .if \xorCodes != 0
        eor (StreamTarget),y
        .endif
        sta (StreamTarget),y
        iny
        txa
        beq _done
_pair   lda (StreamSource),y
        .if \xorCodes != 0
        eor (StreamTarget),y
        .endif
        sta (StreamTarget),y
        iny
        lda (StreamSource),y
        .if \xorCodes != 0
        eor (StreamTarget),y
        .endif
        sta (StreamTarget),y
        iny
        dex
        bne _pair
_done   tya                     ; the source moves past the record (count + 2 bytes)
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
        bcc _record
        inc StreamTarget + 1
        jmp _record
_noCodes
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
        bne _record
        rts
        .endm

ApplyChanges
        #ApplyChangesCode 0
ApplyChangesEnd
        .cerror (ApplyChanges >> 8) != ((ApplyChangesEnd - 1) >> 8), "ApplyChanges crosses a page"
        .if PlayList != 0
ApplyXorChanges
        #ApplyChangesCode 1
ApplyXorChangesEnd
        .cerror (ApplyXorChanges >> 8) != ((ApplyXorChangesEnd - 1) >> 8), "ApplyXorChanges crosses a page"
        .endif
