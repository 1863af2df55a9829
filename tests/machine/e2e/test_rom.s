; A ROM that walks the machine through its paths and reports on the console:
; HALT-mode start, page registers, start into USER mode, the frame interrupt
; through 0170 and back, a HI-page access and its event, and a sector of
; drive 0 read through the floppy controller, with a checksum.
;
; The USER program lies at 01000-03777 both in the ROM and, once copied, in
; USER space (physical 041000), so the same addresses hold in both places.

CONDR  = 161060
PICCR  = 161000
PICMR  = 161002
PPIB   = 161032
FDDBR  = 161040
FDDBCR = 161056
FDDMSR = 161070
FDDDR  = 161072
FDDCR  = 161076
HMMU0  = 161200
HMMU2  = 161204
HMMU3  = 161206
UMMU0  = 161220
UMMU1  = 161222
SAVESP = 150000         ; HALT page 6: physical 010000
TICKS  = 42000          ; USER 02000 seen from HALT page 2

        . = 170
        .word hentry, 600   ; HALT-mode entry: HALT mode, priority 7

        . = 500
        jmp @#firmw

; ---- shared by both modes: at the same address in the ROM and in USER space
        . = 1000
user:   mov #1000, sp
        mov #usrmsg, r1
        jsr pc, print
        cmp @#20000, #123456    ; USER page 1 shows physical 060000
        bne 1$
        mov #mapok, r1
        br 2$
1$:     mov #mapbad, r1
2$:     jsr pc, print
3$:     tst @#2000              ; the frame interrupt has been counted
        beq 3$
        mov @#170010, r4        ; the HI page: an event for the firmware
        ; read sector 1 of drive 0, 512 bytes
        mov #3, @#FDDCR
        mov #106, @#FDDDR
        clr @#FDDDR
        clr @#FDDDR
        clr @#FDDDR
        mov #1, @#FDDDR
        mov #2, @#FDDDR
        mov #12, @#FDDDR
        mov #33, @#FDDDR
        mov #377, @#FDDDR
        tst @#FDDBCR
        clr r4
        mov #1000, r2
4$:     mov @#FDDBR, r0
        add r0, r4
        sob r2, 4$
        mov #7, r2
5$:     tst @#FDDDR
        sob r2, 5$
        mov #summsg, r1
        jsr pc, print
        mov r4, r1
        jsr pc, proct
        mov #stamsg, r1
        jsr pc, print
        mov @#FDDMSR, r1
        jsr pc, proct
        mov #donmsg, r1
        jsr pc, print
6$:     br 6$

; prints the zero-terminated text at r1
print:  movb (r1)+, r0
        beq 1$
        mov r0, @#CONDR
        br print
1$:     rts pc

; prints r1 as six octal digits
proct:  clr r2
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
        rts pc

usrmsg: .asciz /USER/<12>
mapok:  .asciz /map ok/<12>
mapbad: .asciz /map bad/<12>
summsg: .asciz /sum /
stamsg: .asciz <12>/status /
donmsg: .asciz <12>/DONE/<12>
        .even

; ---- HALT-mode firmware
        . = 4000
firmw:  mov #157000, sp
        mov #100, @#HMMU2       ; HALT page 2 at physical 040000
        mov #140, @#HMMU3       ; HALT page 3 at physical 060000
        mov #100, @#UMMU0       ; USER page 0 at physical 040000
        mov #140, @#UMMU1       ; USER page 1 at physical 060000
        mov #1000, r0
        mov #41000, r1
        mov #1400, r2
1$:     mov (r0)+, (r1)+
        sob r2, 1$
        mov #123456, @#60000
        clr @#TICKS
        mov #hltmsg, r1
        jsr pc, print
        mov #337, @#PICMR       ; unmask the frame interrupt
        mov #user, r0
        wrpc
        clr r0
        wrps
        start

; every way into HALT mode from USER mode comes here
hentry: mov sp, @#SAVESP
        mov #157000, sp
        bit #4, @#PPIB          ; an interrupt latched?
        beq 2$
        mov #frmmsg, r1
        jsr pc, print
        mov @#PICCR, r1
        jsr pc, proct
        mov #nl, r1
        jsr pc, print
        inc @#TICKS
        mov #377, @#PICMR       ; one frame interrupt is enough
        mov #40, @#PICCR
        br 9$
2$:     mov #himsg, r1
        jsr pc, print
        mov @#PPIB, r1          ; bit 0 clear: it was a read
        jsr pc, proct
        mov #sp1, r1
        jsr pc, print
        mov @#HMMU0, r1         ; the address latched; re-arms PPIB
        jsr pc, proct
        mov #sp1, r1
        jsr pc, print
        mov @#PPIB, r1
        jsr pc, proct
        mov #nl, r1
        jsr pc, print
        clr @#HMMU0             ; acknowledge
9$:     mov @#SAVESP, sp
        start

hltmsg: .asciz /HALT mode/<12>
frmmsg: .asciz /frame /
himsg:  .asciz /HI page /
sp1:    .asciz / /
nl:     .asciz <12>
        .even
