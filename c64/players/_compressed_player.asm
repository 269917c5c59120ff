; The main loop, settings and opening the compressed players share, included by _compressed_two_colour.asm
; (ColourChanges = 0) and _compressed_colour_ram.asm (ColourChanges = 1). The including file has the raster
; interrupt (built around NextPicture below) and, after this, the data: CharsetA and, with colour changes,
; ColourTable in front of it. With ColourChanges = 1 the main loop, as it applies the edge that leads to the
; next picture, also writes that edge's colour records (ApplyColourChanges, _colour_changes.asm) and leaves them
; in PendingColours for the interrupt that shows the picture; the colours of every cell come from the colour
; table, so the two-colour settings ForegroundColour and BackgroundColour are left out. One buffer of colour
; records serves: the main loop decodes the next picture only once Ready is clear, and the interrupt that clears
; it has written the colours before it returns. Where no picture changes a colour (all pictures have the colours
; of picture 0, which the opening writes) the export turns ColourApply into a call of ApplyChanges, and the
; interrupt applies the empty records at NoChanges. With ColourStream = 1 (the colour-stream twins,
; _compressed_colour_ram.asm) the colour records come in the stream instead, after each picture's code changes:
; the main loop applies the codes, leaves the colour records where they are for the interrupt (SkipChanges) and
; plays a sequence only.
;
; Memory: the character sets are copied to $d000 (under the I/O area); the VIC shows bank $c000 with one of two
; screens, $e000 or $e400 (under the KERNAL), and set A ($d000) or, on alternate frames of the interlaced
; player, set B ($d800). Both screens start as picture 0.
;
; Double buffering: the main loop decodes the next picture into the hidden screen, which holds the picture
; before the one showing, so it applies two pictures' changes: the showing one's and the next one's. Then it
; sets Ready. With PlayList = 1 and a play list (StreamKind 1 or 2, _compressed_two_colour.asm) the changes are
; the edges of the list: the edge that led to the picture showing and the one from it to the next; the list's
; steps run 0..n-1 and wrap, the first decode (picture 0, the key) applies none. The raster interrupt shows the
; hidden screen by $d018 in the lower border once the current
; picture has had its FrameDelay + 1 frames and Ready is set; a picture that is not ready stays longer, which
; the export's delay rules out. No frame ever shows a screen being decoded. The display stays blanked until
; the first picture is decoded.

Screen0    = $e000              ; $d018 upper nibble 8
Screen1    = $e400              ; $d018 upper nibble 9
D018Set0   = $84                ; screen $e000, characters $d000

; The stream follows the character sets, which start at CharsetA (the including file's data layout).
        .if Interlaced != 0
CharsetB    = CharsetA + $800
StreamStart = CharsetA + $1000
        .else
StreamStart = CharsetA + $800
        .endif
Changes     = StreamStart + 1000
PlayListLow = StreamStart + 1000  ; a play list's low bytes
StreamEnd   = $d000             ; the stream ends before the I/O area

; The raster interrupt's picture change, in the interrupt's scope: the next picture shows once the current one
; has stayed FrameDelay + 1 frames (an interlaced one both of its fields at least) and the main loop has decoded
; it. Falls through with the hidden screen in D018Value; branches to `wait` while the picture is held, and to
; `late` when it is due but not decoded yet.
NextPicture .segment wait, late
        lda DelayCounter
        cmp FrameDelay
        bcc \wait
        cmp LeastDelay
        bcc \wait
        lda Ready
        beq \late               ; late: the picture stays
        lda #0
        sta DelayCounter
        sta Ready
        lda #DisplayOn
        sta DisplayMode
        lda D018Value
        eor #$10                ; the other screen
        sta D018Value
        .endsegment

; Decodes picture after picture into the hidden screen; runs with the interrupt between any two instructions.
Play    lda Ready
        bne Play                ; the decoded picture is not showing yet
Decode  lda D018Value
        and #$10
        beq +
        lda #>Screen0           ; $e400 shows
        bne ++
+       lda #>Screen1
+       sta HiddenHigh
        lda PreviousChanges
        sta StreamSource
        lda PreviousChanges + 1
        sta StreamSource + 1
        lda HiddenHigh
        .if MaskEdges != 0
        jsr ApplyEdge           ; the hidden screen now holds the picture showing
        .else
        jsr ApplyChanges        ; the hidden screen now holds the picture showing
        .endif
        lda NextChanges
        sta StreamSource
        sta PreviousChanges
        lda NextChanges + 1
        sta StreamSource + 1
        sta PreviousChanges + 1
        lda HiddenHigh
        .if ColourStream != 0
        jsr ApplyChanges        ; and now the next one
        lda StreamSource        ; its colour changes, for the interrupt that shows it
        sta PendingColours
        lda StreamSource + 1
        sta PendingColours + 1
        jsr SkipChanges
        .elsif ColourChanges != 0
ColourApply
        .if MaskEdges != 0
        jsr ColourEdge          ; and now the next one, records or masks, its colours for the interrupt that
                                ; shows it (the export makes it jsr ApplyEdge where no picture changes a colour)
        .else
        jsr ApplyColourChanges  ; and now the next one, its colours for the interrupt that shows it (the export
                                ; makes it jsr ApplyChanges where no picture changes a colour)
        .endif
        .elsif MaskEdges != 0
        jsr ApplyEdge           ; and now the next one
        .else
        jsr ApplyChanges        ; and now the next one
        .endif
        .if PlayList != 0
        lda StreamKind
        beq NextInSequence
        ldy Step                ; the next step's edge, from the play list
        iny
        cpy PictureCount        ; 0 (256 pictures): Y wraps by itself
        bne +
        ldy #0
+       sty Step
        lda PlayListLow,y
        clc
        adc #<StreamStart
        sta NextChanges
ListHighAt
        lda PlayListLow + 1,y   ; operand patched: PlayListLow + PictureCount, the high bytes
        adc #>StreamStart
        sta NextChanges + 1
        jmp NextFound
NextInSequence
        .endif
        dec PicturesLeft
        bne +
        lda PictureCount        ; after the last picture, picture 0's changes
        sta PicturesLeft
        lda #<Changes
        sta StreamSource
        lda #>Changes
        sta StreamSource + 1
+       lda StreamSource
        sta NextChanges
        lda StreamSource + 1
        sta NextChanges + 1
NextFound
        lda #1
        sta Ready
Decoded jmp Play
PlayEnd

; The interlace switch, run once by the opening: alternate the character sets on every frame and hold every
; picture for two frames at least.
ToggleCode
        .if Interlaced != 0
        lda #$02
        sta FieldToggle
        lda #1
        sta LeastDelay
        .if Multicolour != 0
        sta ScrollToggle
        .endif
        .endif
        rts

FieldToggle     .byte 0         ; XORed into D018Value on every frame: 2 alternates the character sets
ScrollToggle    .byte 0         ; XORed into D016Value on every frame: 1 alternates the horizontal scroll
        .if Multicolour != 0
D016Value       .byte $d8       ; multicolour, 40 columns, scroll 0
        .else
D016Value       .byte $c8       ; hires, 40 columns
        .endif
LeastDelay      .byte 0         ; the delay counter a picture change needs at least: 1 shows both fields
DelayCounter    .byte 0
Ready           .byte 0         ; 1: the hidden screen holds the next picture
DisplayMode     .byte DisplayOff
D018Value       .byte D018Set0 | $10   ; $e400 counts as showing, so picture 0 is decoded into $e000
HiddenHigh      .byte 0
PicturesLeft    .byte 1         ; pictures to decode until the stream starts over
PreviousChanges .word Changes   ; the changes of the picture showing (picture 0's twice at the start)
NextChanges     .word Changes   ; the changes of the picture to decode next
        .if PlayList != 0
StreamKind      .byte 0         ; 0: a sequence of pictures; 1: a play list of edges; 2: of XOR edges (the export
                                ; then also patches ListHighAt's operand, the two changes above to NoChanges and,
                                ; with XOR edges, Divert to a jmp)
Step            .byte 0         ; play list: the step of the picture decoded last
NoChanges       .byte 0, 0      ; an end record alone: the edge to picture 0 (the key) at the start
        .endif
        .if ColourStream != 0
PendingColours  .word 0         ; the colour changes of the decoded picture
FrameDelay       .byte 3
        .elsif ColourChanges != 0
PendingColours  .word NoChanges ; the colour records of the decoded picture (none where no picture changes a
                                ; colour)
FrameDelay       .byte 3
        .else
FrameDelay       .byte 3
        .if Multicolour != 0
ForegroundColour .byte 8        ; colour RAM of every cell: multicolour, colour 0
        .else
ForegroundColour .byte 0        ; colour RAM of every cell
        .endif
BackgroundColour .byte 15       ; D021
        .endif
PictureCount     .byte 1
StartMessage     #StartMessageText

; CopyUnderIo (with the players' common macros) page by page in a loop (the play-list players: fewer bytes,
; more room for the stream).
CopyUnderIoLoop .macro source, pages
        lda #AllRam
        sta CPU_PORT
        ldx #\pages
        ldy #0
_copy   lda \source,y          ; both high bytes move on a page at a time
        sta RamUnderIo,y
        iny
        bne _copy
        inc _copy + 2
        inc _copy + 5
        dex
        bne _copy
        lda #IoOnly
        sta CPU_PORT
        .endm

; Start message, character sets under the I/O area, picture 0 into both screens, the 150-frame wait, then the
; raster interrupt shows what the main loop decodes.
Opening #IgnoreNmi
        .if ColourChanges != 0
        #ShowStartMessage StartMessage, #8
        .else
        #ShowStartMessage StartMessage, ForegroundColour
        .endif
        .if PlayList != 0
        #CopyUnderIoLoop CharsetA, 8 + 8 * Interlaced
        ldy #4                  ; picture 0 into both screens, four pages (the 24 bytes past it land in the
        ldx #0                  ; screens' unused tail and sprite pointers, no sprite shows)
KeyCopy lda StreamStart,x
        sta Screen0,x
        sta Screen1,x
        inx
        bne KeyCopy
        inc KeyCopy + 2
        inc KeyCopy + 5
        inc KeyCopy + 8
        dey
        bne KeyCopy
        .else
        .if Interlaced != 0
        #CopyUnderIo CharsetA, 16
        .else
        #CopyUnderIo CharsetA, 8
        .endif
        ldx #0
        .for base in [0, $100, $200, $2e8]
-       lda StreamStart + base,x
        sta Screen0 + base,x
        sta Screen1 + base,x
        inx
        bne -
        .next
        .endif
        lda PictureCount
        sta PicturesLeft
StartMessageWait #WaitFrames 150
        .if ColourChanges != 0
        #EndStartMessage #8
        ldx #0                  ; picture 0's colours, while the display is blanked
        .for base in [0, $100, $200, $2e8]
-       ldy StreamStart + base,x
        lda ColourTable,y
        sta COLOR_RAM + base,x
        inx
        bne -
        .next
        .else
        #EndStartMessage ForegroundColour
        .endif
        jsr ToggleCode
        #InstallRasterIrq Irq
        cli
        jmp Play
