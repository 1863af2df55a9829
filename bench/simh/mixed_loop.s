        .title  The mixed loop: add (r1)+,r3 / mov / ash / bic / add / sob
;
; Runs from 0500, the pc the processor starts at. Each pass walks r1 over
; a buffer of ITERATIONS words in RAM (040000 is RAM in both korvalith's
; HALT mode and SIMH's unmapped 11/73), so r1 never leaves RAM; r2 points
; at a word of RAM past the buffer; r5 counts the passes. The benchmark
; reads the labels and the assignments below: the pass count is the word
; at PASSES (0: 65536, so korvalith's frames end the run long before the
; halt; for SIMH the benchmark deposits a count that halts after about as
; many instructions), COUNTER the instruction of the inner loop that
; decrements r0.

BUFFER = 40000
ITERATIONS = 4096.

        . = 500
start:  mov     #0, r5
PASSES = start + 2
        mov     #BUFFER + <2 * ITERATIONS>, r2
        clr     r3
        clr     r4
outer:  mov     #BUFFER, r1
        mov     #ITERATIONS, r0
loop:   add     (r1)+, r3
        mov     r3, (r2)
        ash     #-2, r3
        bic     #17, r4
        add     r3, r4
counter: sob    r0, loop
tail:   sob     r5, outer
done:   halt
