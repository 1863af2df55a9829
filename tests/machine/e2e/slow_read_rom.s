; A ROM that reads the disk slowly, so that frames end inside its sector
; reads: in HALT mode it reads four sectors of drive 0 at a time, a byte
; through FDDBR and then a pause, so a transfer spans frames. After each
; transfer it prints the track, the sum of the bytes and the keyboard
; matrix's rows ORed together, which the --input script's keys change; the
; bytes land at physical 0 and up.

CONDR  = 161060
FDDBR  = 161040
FDDBCR = 161056
FDDDR  = 161072
FDDCR  = 161076
KBDR   = 161064
KBDCR  = 161066

        . = 500
        mov #56000, sp          ; HALT page 2 shows physical 0-017777
        clr r5                  ; the track
next:   clr @#FDDCR             ; four sectors
        mov #106, @#FDDDR       ; READ DATA
        clr @#FDDDR             ; drive 0, head 0
        mov r5, @#FDDDR         ; track
        clr @#FDDDR
        mov #1, @#FDDDR         ; sector 1
        mov #2, @#FDDDR
        mov #12, @#FDDDR
        mov #33, @#FDDDR
        mov #377, @#FDDDR
        tst @#FDDBCR
        clr r4
        mov #4000, r2
        mov #40000, r1
1$:     movb @#FDDBR, r0
        movb r0, (r1)+
        add r0, r4
        mov #10, r3
2$:     sob r3, 2$              ; the pause
        sob r2, 1$
        mov #7, r2
3$:     tst @#FDDDR             ; the results
        sob r2, 3$
        mov #trkmsg, r1
        jsr pc, print
        mov r5, r1
        jsr pc, proct
        mov #summsg, r1
        jsr pc, print
        mov r4, r1
        jsr pc, proct
        mov #keymsg, r1
        jsr pc, print
        clr @#KBDCR
        clr r1
        mov #10, r2
4$:     bis @#KBDR, r1
        sob r2, 4$
        jsr pc, proct
        mov #nl, r1
        jsr pc, print
        inc r5
        cmp r5, #120
        blo next
        clr r5
        br next

; prints the zero-terminated text at r1
print:  movb (r1)+, r0
        beq 1$
        mov r0, @#CONDR
        br print
1$:     rts pc

; prints r1 as six octal digits
proct:  mov r2, -(sp)
        mov r3, -(sp)
        clr r2
        asl r1
        rol r2
        add #60, r2
        mov r2, @#CONDR
        mov #5, r3
1$:     clr r2
        asl r1
        rol r2
        asl r1
        rol r2
        asl r1
        rol r2
        add #60, r2
        mov r2, @#CONDR
        sob r3, 1$
        mov (sp)+, r3
        mov (sp)+, r2
        rts pc

trkmsg: .asciz /track /
summsg: .asciz / sum /
keymsg: .asciz / keys /
nl:     .asciz <12>
        .even
