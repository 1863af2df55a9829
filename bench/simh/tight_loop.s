        .title  The tight loop: dec r0 / bne
;
; Runs from 0500, the pc the processor starts at. Each pass counts r0 down
; from 0, 65536 times round the two instructions; r5 counts the passes.
; The benchmark reads the labels and the assignments below: the pass count
; is the word at PASSES (0: 65536, so korvalith's frames end the run long
; before the halt; for SIMH the benchmark deposits a count that halts after
; about as many instructions), ITERATIONS is r0's count of a pass (0: 65536),
; COUNTER the instruction of the inner loop that decrements r0.

        . = 500
start:  mov     #0, r5
PASSES = start + 2
ITERATIONS = 0
outer:  clr     r0
loop:
counter: dec    r0
        bne     loop
tail:   sob     r5, outer
done:   halt
