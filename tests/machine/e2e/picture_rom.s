; A display list in low RAM, reached in HALT mode through page 2: every
; line is one 4-bit segment whose pixels all use colour code 0177777 (white),
; after a lead-in unit in entry 0 (black).
        . = 500
start:  mov #<040000+4>, r0
        mov #$100, (r0)+
        clr (r0)+
        mov #$300, (r0)+
        clr (r0)+
        movb #377, @#<040000+02000+129.>
        movb #377, @#<040000+02000+256.+129.>
        mov #<040000+06000>, r0
        mov #300., r1
1$:     mov #$500, (r0)+
        clr (r0)+
        sob r1, 1$
        mov #$600, @#<040000+012000>
        mov #$80, @#<040000+012002>
        mov #<040000+014000>, r0
        mov #26., r1
2$:     mov #$1111, (r0)+
        sob r1, 2$
3$:     br 3$
