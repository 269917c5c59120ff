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
