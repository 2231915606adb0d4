; CR0.COM: writes the processor's CR0 to standard output as eight hex
; digits and a line end (a 386 or later in real mode). Run before and after
; another program, it shows whether that program gave CR0 back as it found
; it, the coprocessor emulation bit (04h) among the rest.
        org 100h
        cpu 386
        mov ebx, cr0
        mov di, line
        mov cx, 8
.digit:
        rol ebx, 4
        mov al, bl
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .store
        add al, 'A' - '9' - 1
.store:
        mov [di], al
        inc di
        loop .digit
        mov ah, 40h
        mov bx, 1
        mov cx, line_end - line
        mov dx, line
        int 21h
        mov ax, 4C00h
        int 21h
line:   db "00000000", 13, 10
line_end:
