; A ROM for console monitor sessions. Everything runs in HALT mode, where no
; interrupt is taken, so each session is the same from run to run.
;
; The start sets a stack in RAM and jumps to address 1, where the monitor's
; first stop waits. An odd PC fetches the word at the even address below
; it, so from there the NOPs at 0 run as PC steps 1, 3, 5 ... A session
; moves on with 'j' to the routines at 01000, whose costs in ticks are:
; mov #n,Rn 24, inc Rn 8, a taken branch or sob 16 (8 not taken), jsr with
; an index word 44, rts 28.
;
; The debugger's session goes to 02000: a loop that stores a RAM word,
; calls the routine at 01016 and reads an I/O-page register (PICMR).

        . = 0
        nop                     ; 0 ... 16: run from PC 1 after the jump
        nop
        nop
        nop
        nop
        nop
        nop
        nop

        . = 500
        mov #50000, sp          ; HALT page 2 shows physical 0: the stack
        jmp @#1                 ; lies at physical 07776 and below

        . = 1000
count:  mov #5, r1              ; 1000: a counted loop
1$:     inc r0                  ; 1004
        sob r1, 1$              ; 1006
        jsr pc, sub             ; 1010
        br count                ; 1014

sub:    inc r2                  ; 1016
        inc r3                  ; 1020
        rts pc                  ; 1022

round:  inc r4                  ; 1024: once round per 24 ticks
        br round                ; 1026

        . = 2000
watch:  clr r0                  ; 2000
1$:     inc r0                  ; 2002
        mov r0, @#40100         ; 2004: HALT page 2, physical 0100
        jsr pc, sub             ; 2010
        mov @#161002, r1        ; 2014: PICMR
        inc r4                  ; 2020
        br 1$                   ; 2022
