; KEEP.COM: stays resident holding KB kilobytes (its PSP included), so that
; the next program finds that much less conventional memory.
; nasm -f bin -DKB=n -o KEEP.COM keep.asm
        org 100h
        mov dx, KB * 64                 ; paragraphs
        mov ax, 3100h
        int 21h
