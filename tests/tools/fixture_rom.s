; A small ROM image built at build time by pdp11_assemble.
        .title  fixture
stack = 1000
        . = 0
reset:  mov     #stack, sp
        mov     #message, r1
1$:     movb    (r1)+, r0
        beq     2$
        jsr     pc, putc
        br      1$
2$:     halt
putc:   movb    r0, @#177566
        rts     pc
message:
        .asciz  /READY/<15><12>
        .even
        . = 37776
        .word   reset           ; the last word of the 16 KB image
