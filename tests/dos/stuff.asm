; STUFF.COM: puts keys into the BIOS keyboard buffer (INT 16h AH=05h) and
; ends, so that the next program finds them waiting. Each argument is one
; key as four hex digits, scan code then character: STUFF 1C0D 011B.
; Exit code 1 when the buffer is full or an argument is not a key.
        org 100h
        mov si, 81h
.next:
        lodsb
        cmp al, ' '
        je .next
        cmp al, 0Dh
        je .done
        xor cx, cx
        mov bx, 4
.digit:
        sub al, '0'
        cmp al, 9
        jbe .add
        and al, 0DFh                    ; a-f as A-F, less '0'
        sub al, 'A' - '0' - 10
        cmp al, 10
        jb .bad
        cmp al, 15
        ja .bad
.add:
        shl cx, 4
        or cl, al
        dec bx
        jz .key
        lodsb
        jmp .digit
.key:
        mov ah, 05h
        int 16h
        test al, al
        jnz .bad
        jmp .next
.done:
        mov ax, 4C00h
        int 21h
.bad:
        mov ax, 4C01h
        int 21h
