; BAND.COM: the intro's scroller loop as a small DOS program, for comparing
; the processor time of the virtual PC with an emulator's running the same
; work. Each frame: wait for the start of a vertical retrace (3DAh bit 3),
; move a 320 x 28 band three pixels left in a buffer and give it three new
; columns, copy the band to screen line 170 (A000:D480), and ask DOS whether
; a key waits (INT 21h AH=0Bh). Ends on a key, or after the number of frames
; given on the command line (default 1400: 20 s at 70 frames a second).
;   nasm -f bin -o BAND.COM band.asm        run: BAND 2100
        cpu     8086
        org     100h

BAND_ROWS   equ 28
BAND_BYTES  equ 320 * BAND_ROWS
BAND_OFFSET equ 170 * 320

start:
        cld
        call    read_count
        mov     [frames_left], ax

        mov     ax, 0013h               ; 320 x 200, 256 colours
        int     10h

        mov     di, band                ; a pattern to move: 0, 1, 2, ... per byte
        mov     cx, BAND_BYTES
        xor     al, al
fill:   stosb
        inc     al
        loop    fill

frame:
        mov     dx, 3DAh
in_retrace:                             ; let a retrace under way end ...
        in      al, dx
        test    al, 8
        jnz     in_retrace
before_retrace:                         ; ... and wait for the next to start
        in      al, dx
        test    al, 8
        jz      before_retrace

        mov     si, band + 3            ; each row: 317 bytes left, 3 new at the right
        mov     di, band
        mov     bl, BAND_ROWS
        mov     al, [colour]
next_row:
        mov     cx, 317
        rep     movsb
        stosb
        stosb
        stosb
        add     si, 3
        inc     al
        dec     bl
        jnz     next_row
        inc     byte [colour]

        push    es                      ; the band to the screen, a word at a time
        mov     ax, 0A000h
        mov     es, ax
        mov     si, band
        mov     di, BAND_OFFSET
        mov     cx, BAND_BYTES / 2
        rep     movsw
        pop     es

        mov     ah, 0Bh                 ; a key waiting ends the loop
        int     21h
        or      al, al
        jnz     done
        dec     word [frames_left]
        jnz     frame

done:   mov     ax, 0003h               ; back to the text mode
        int     10h
        mov     ax, 4C00h
        int     21h

; The decimal number on the command line (PSP 81h, ended by 0Dh) in AX;
; 1400 when there is none.
read_count:
        mov     si, 81h
        xor     bx, bx
.digit: lodsb
        cmp     al, 0Dh
        je      .end
        sub     al, '0'
        cmp     al, 9
        ja      .digit                  ; blanks and anything else are skipped
        mov     cl, al
        xor     ch, ch
        mov     ax, 10
        mul     bx
        add     ax, cx
        mov     bx, ax
        jmp     .digit
.end:   mov     ax, bx
        or      ax, ax
        jnz     .ok
        mov     ax, 1400
.ok:    ret

colour:      db 0
frames_left: dw 0
band:        times BAND_BYTES db 0
