; The MZ header around the flat image: no relocations (the start-up finds its
; segment in CS), the stack at the start-up's real-mode stack, and the zeroed
; data and the protected-mode stack as the minimum allocation.
; nasm -f bin -DIMAGE="image.bin" -DEXTRA_PARAGRAPHS=n -DSTACK_POINTER=n
bits 16
header:
        db 'MZ'
        dw (file_end - header) % 512    ; bytes in the last page
        dw (file_end - header + 511) / 512 ; pages
        dw 0                            ; relocations
        dw (image - header) / 16        ; header paragraphs
        dw EXTRA_PARAGRAPHS             ; minimum allocation
        dw 0FFFFh                       ; maximum allocation
        dw 0                            ; SS, relative to the image
        dw STACK_POINTER
        dw 0                            ; checksum
        dw 0                            ; IP
        dw 0                            ; CS, relative to the image
        dw 1Ch                          ; relocation table
        dw 0                            ; overlay
        times 32 - ($ - $$) db 0
image:
        incbin IMAGE
file_end:
