; The C64 hardware the players touch, named as the usual C64 assembler include files name it: VIC-II
; registers VIC_..., CIA registers CIA1_... and CIA2_..., COLOR_RAM, and the processor port with its bits.

; Processor port: which of BASIC, KERNAL, I/O and character ROM the CPU sees, and the cassette lines.
CPU_PORT        = $01
LORAM           = $01
HIRAM           = $02
IOEN            = $04           ; I/O rather than the character ROM, while LORAM or HIRAM is set
CASSPLAY        = $10
CASSMOT         = $20           ; set: cassette motor off

; VIC-II
VIC_CTRL1       = $d011         ; raster bit 8, extended colour, bitmap, display enable, 25 rows, y scroll
VIC_HLINE       = $d012         ; raster line; on write the raster interrupt line
VIC_CTRL2       = $d016         ; multicolour, 40 columns, x scroll
VIC_VIDEO_ADR   = $d018         ; screen and character set (or bitmap) inside the VIC bank
VIC_IRR         = $d019         ; interrupt request register: a 1 acknowledges
VIC_IMR         = $d01a         ; interrupt mask register
VIC_BORDERCOLOR = $d020
VIC_BG_COLOR0   = $d021
VIC_BG_COLOR1   = $d022
VIC_BG_COLOR2   = $d023

COLOR_RAM       = $d800

; CIA 1 interrupts reach the CPU as IRQ, CIA 2 interrupts as NMI.
CIA1_ICR        = $dc0d
CIA2_PRA        = $dd00         ; bits 0-1: VIC bank (inverted); the rest: serial bus and RS232 lines
CIA2_ICR        = $dd0d

; 6502 hardware vectors: with the KERNAL switched out the CPU reads them from RAM.
NMI_VECTOR      = $fffa
IRQ_VECTOR      = $fffe
