; Colour-RAM changes of a picture, applied by the raster interrupt right after it shows the picture's screen:
; records as in _frame_stream.asm (skip, count, values), the values colours. The copy takes two cells a pass,
; so it keeps ahead of the beam down the screen even when every cell changes (c64/frame_stream.h checks every
; picture against the beam from these instruction counts).

ColourSource = $f3              ; the next record
ColourTarget = $f5              ; colour RAM address of the cursor, less 2

; Applies the colour changes at (ColourSource) to colour RAM. Uses A, X and Y; stays in one page.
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

; Moves StreamSource past one picture's records without applying them.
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
