; A ROM that types: it reads the keyboard matrix over and over and writes,
; for every key that went down since the last reading, the key's character
; to the console port. A key's number in the low three bits of a row counts
; when it changes to another number; each of the bits 010-0200 when it is
; set. The characters are the PK-11/16 keys' letters, digits and space;
; other keys (Shift among them) type nothing.
;
; It runs in HALT mode, where no interrupt is taken, and keeps its rows in
; RAM through page 2 (040000 is physical 0), at physical 01000, away from
; the words at 0 where the video finds its display list: the picture stays
; black.

CONDR  = 161060
KBDR   = 161064
KBDCR  = 161066
OLD    = 041000                 ; the rows as last read
NEW    = 041010                 ; the rows just read

        . = 500
start:  mov #050000, sp
        mov #OLD, r0
        mov #8., r1
1$:     clrb (r0)+
        sob r1, 1$

poll:   clr @#KBDCR             ; back to row 0
        mov #NEW, r1
        mov #8., r2
1$:     movb @#KBDR, (r1)+
        sob r2, 1$
        clr r4                  ; the row

row:    movb NEW(r4), r1
        bic #177400, r1
        movb OLD(r4), r2
        bic #177400, r2
        mov r1, r0              ; a key's number changed to another?
        bic #177770, r0
        beq 1$
        mov r2, r3
        bic #177770, r3
        cmp r0, r3
        beq 1$
        mov r4, r3
        ash #4, r3
        add r0, r3
        movb keychr(r3), r0
        jsr pc, emit
1$:     bic r2, r1              ; the bits that were set
        bic #177407, r1
        mov #10, r2
        mov r4, r3
        ash #4, r3
        add #<keychr+8.>, r3
2$:     bit r2, r1
        beq 3$
        movb (r3), r0
        jsr pc, emit
3$:     inc r3
        asl r2
        bit #400, r2
        beq 2$
        movb NEW(r4), OLD(r4)
        inc r4
        cmp r4, #8.
        blo row
        br poll

; the character r0 to the console, unless it is 0
emit:   bic #177400, r0
        beq 1$
        mov r0, @#CONDR
1$:     rts pc

; for each row: 8 characters for the key numbers 0-7 in the low three
; bits, then 5 for the bits 010-0200, and 3 unused
keychr: .byte   0, 0, 0, 0, 0, 0, '8, 0,  '4, 0, '7, 0, 0,  0, 0, 0
        .byte   0, 'J, '1, '3, '2, '6, 0, 0,  'E, '5, 0, 0, 0,  0, 0, 0
        .byte   0, 'F, 'C, 'K, 'U, 'G, 'D, 0,  'P, 'N, 'L, 0, 0,  0, 0, 0
        .byte   0, 'Q, 'Y, 'A, 'W, 'O, 0, 0,  'I, 'R, 'B, 0, 0,  0, 0, 0
        .byte   0, 0, 0, 'M, 'S, 'X, 0, 0,  40, 'T, 0, 0, 0,  0, 0, 0
        .byte   0, 0, 0, 0, 0, 0, 'V, 0,  0, 0, 0, 0, 0,  0, 0, 0
        .byte   0, 0, 0, 0, 0, 0, 'Z, 0,  0, 0, 'H, 0, 0,  0, 0, 0
        .byte   0, 0, 0, 0, 0, 0, '9, 0,  0, 0, '0, 0, 0,  0, 0, 0
