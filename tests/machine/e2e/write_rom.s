; A ROM that writes the disks, in HALT mode: four sectors of drive 0 at
; track 3, head 1, sector 4 from a pattern written through FDDBR; then
; four sectors of drive 1 from its last sector on (only the last lies in the
; image); then one sector of drive 0 at track 0, head 0, sector 1. After
; each WRITE DATA it reads the seven results and prints the first and the
; status; then DONE.

CONDR  = 161060
FDDBR  = 161040
FDDBCR = 161056
FDDMSR = 161070
FDDDR  = 161072
FDDCR  = 161076

        . = 500
        mov #56000, sp
        clr r0                  ; four sectors
        mov #4, r1              ; drive 0, head 1
        mov #3, r2              ; track 3
        mov #4, r3              ; sector 4
        mov #11, r4             ; the pattern's seed
        jsr pc, write
        clr r0                  ; four sectors
        mov #5, r1              ; drive 1, head 1
        mov #117, r2            ; track 79
        mov #12, r3             ; sector 10
        mov #123, r4
        jsr pc, write
        mov #3, r0              ; one sector
        clr r1                  ; drive 0, head 0
        clr r2
        mov #1, r3
        mov #51, r4
        jsr pc, write
        mov #donmsg, r1
        jsr pc, print
1$:     br 1$

; WRITE DATA of the transfer size r0 to drive and head r1, track r2,
; sector r3, from 2048 bytes of a pattern seeded by r4
write:  tst @#FDDBCR            ; the buffer from its start
        mov #4000, r5
1$:     mov r4, @#FDDBR
        add #7, r4
        sob r5, 1$
        mov r0, @#FDDCR
        mov #105, @#FDDDR       ; WRITE DATA
        mov r1, @#FDDDR
        mov r2, @#FDDDR
        mov r1, @#FDDDR
        mov r3, @#FDDDR
        mov #2, @#FDDDR
        mov #12, @#FDDDR
        mov #33, @#FDDDR
        mov #377, @#FDDDR
        mov @#FDDDR, r5         ; the first result
        mov #6, r4
2$:     tst @#FDDDR
        sob r4, 2$
        mov #wrmsg, r1
        jsr pc, print
        mov r5, r1
        jsr pc, proct
        mov #stmsg, r1
        jsr pc, print
        mov @#FDDMSR, r1
        jsr pc, proct
        mov #nl, r1
        jsr pc, print
        rts pc

; prints the zero-terminated text at r1
print:  movb (r1)+, r0
        beq 1$
        mov r0, @#CONDR
        br print
1$:     rts pc

; prints r1 as three octal digits (0-0777)
proct:  mov r1, r0
        ash #-6, r0
        bic #177770, r0
        add #60, r0
        mov r0, @#CONDR
        mov r1, r0
        ash #-3, r0
        bic #177770, r0
        add #60, r0
        mov r0, @#CONDR
        bic #177770, r1
        add #60, r1
        mov r1, @#CONDR
        rts pc

wrmsg:  .asciz /written /
stmsg:  .asciz / status /
donmsg: .asciz /DONE/<12>
nl:     .asciz <12>
        .even
