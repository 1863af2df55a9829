; A ROM that shows the keyboard matrix: eight bands of 32 lines, band r for
; row r, each cut into eight blocks of 96 pixels, block b white while bit b
; of the row is set. The rows are read through KBDR in a loop, so the picture
; follows the keys within a frame. Lines 256-299 stay black.
;
; Everything lies in the first 8 KB of RAM, reached in HALT mode through
; page 2 (040000 is physical 0):
;   02000  palette: entry 129 (nibble 1 of a 4-bit segment) is white
;   06000  line table, 300 words
;   012000 nine segment descriptors, one a band and a black one
;   014000 the bands' pixel bytes, 64 a band (51 units used)

KBDR   = 161064
KBDCR  = 161066
RAM    = 040000

        . = 500
start:  mov #<RAM+4>, r0
        mov #$100, (r0)+        ; palette at word $100
        clr (r0)+
        mov #$300, (r0)+        ; line table at word $300
        clr (r0)+
        movb #377, @#<RAM+02000+129.>
        movb #377, @#<RAM+02000+256.+129.>

; descriptors: 4-bit pixels, one byte a unit, data of band r at word $600+16r
        mov #<RAM+012000>, r0
        mov #$600, r1
        mov #9., r2
1$:     mov r1, (r0)+
        mov #$80, (r0)+
        add #16., r1
        sob r2, 1$

; line table: 32 lines a band, then the black descriptor
        mov #<RAM+06000>, r0
        mov #$500, r1
        mov #8., r2
2$:     mov #32., r3
3$:     mov r1, (r0)+
        clr (r0)+
        sob r3, 3$
        inc r1
        sob r2, 2$
        mov #44., r3
4$:     mov r1, (r0)+
        clr (r0)+
        sob r3, 4$

; the rows, for ever
scan:   mov #0, @#KBDCR         ; back to row 0
        mov #<RAM+014000>, r2
        mov #8., r3
row:    mov @#KBDR, r0
        mov r2, r4
        mov #8., r5
bit:    clr r1
        ror r0
        bcc 5$
        mov #021, r1            ; both nibbles: entry 129
5$:     movb r1, (r4)+
        movb r1, (r4)+
        movb r1, (r4)+
        movb r1, (r4)+
        movb r1, (r4)+
        movb r1, (r4)+
        sob r5, bit
        add #64., r2
        sob r3, row
        br scan
