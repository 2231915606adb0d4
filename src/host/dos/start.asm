; The DOS start-up: the real-mode entry, the switch to a flat 32-bit protected
; mode whose segments begin where DOS loaded the image, the way back to real
; mode for every BIOS and DOS call and for every hardware interrupt but the
; one the program hooks, and the real-mode interrupt handlers (Ctrl+Break,
; Ctrl+C, critical error, and the stand-in of the program's hooked one). Everything the real-mode code touches lies in the first 64 KB of the
; image, section .text16, which the linker script puts first.
;
; Selectors: 08h flat code and 10h flat data (base = the image's linear
; address, limit 4 GB), 18h and 20h the same base with real-mode limits
; (64 KB, 16-bit), loaded before protection is switched off so that the
; segment caches hold what real mode expects.

CODE32 equ 08h
DATA32 equ 10h
CODE16 equ 18h
DATA16 equ 20h

; Loads every data segment register, the stack's included, with one selector.
%macro LOAD_DATA_SEGMENTS 1
        mov ax, %1
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
%endmacro

extern dos_main
extern __bss_start, __bss_end, __stack_top, __program_paragraphs
extern dos_processor_line

global entry16
global dos_image_base, dos_psp_segment, dos_heap_segment, dos_heap_paragraphs
global dos_break_flag, dos_critical_code, dos_fpu_present
global dos_real_int
global dos_irq_stub, dos_irq_handler, dos_irq_vector
global dos_break_handler, dos_ctrl_c_handler, dos_critical_handler

section .note.GNU-stack noalloc noexec nowrite progbits
section .text16 progbits alloc exec write align=16
bits 16

; ---- The entry from DOS: CS = the image, DS = ES = the PSP, SS:SP = rm_stack_top
entry16:
        cld
        mov ax, cs
        mov ds, ax
        mov [dos_psp_segment], es
        mov [image_segment], ax
        mov [call_real.segment], ax

        ; The 8086 and 80186 keep flag bits 12-15 set, the 80286 in real mode
        ; keeps them clear: neither can run the 32-bit code.
        pushf
        pop bx
        mov ax, bx
        and ax, 0FFFh
        push ax
        popf
        pushf
        pop ax
        and ax, 0F000h
        cmp ax, 0F000h
        je .old_processor
        mov ax, 0F000h
        push ax
        popf
        pushf
        pop ax
        push bx
        popf
        test ax, 0F000h
        jz .old_processor

        ; A memory manager or a DPMI host already runs the processor in
        ; virtual 8086 mode; switching modes is then its business, not ours.
        smsw ax
        test al, 1
        jnz .virtual_mode
        mov eax, cr0
        mov [rm_cr0], eax

        ; Keep what the image, its data and its stack need; the rest of the
        ; largest block DOS gave us goes back, then comes again as the heap.
        mov bx, __program_paragraphs
        add bx, [image_segment]
        sub bx, [dos_psp_segment]
        mov es, [dos_psp_segment]
        mov ah, 4Ah
        int 21h
        jc .no_memory
        mov bx, 0FFFFh
        mov ah, 48h
        int 21h                         ; fails, BX = the largest free block
        mov ah, 48h
        int 21h
        jc .no_heap
        mov [dos_heap_segment], ax
        mov [dos_heap_paragraphs], bx
.no_heap:

        ; A coprocessor answers FNINIT/FNSTSW with a zero status word.
        fninit
        mov word [fpu_status], 5A5Ah
        fnstsw [fpu_status]
        cmp word [fpu_status], 0
        jne .no_fpu
        mov byte [dos_fpu_present], 1
.no_fpu:

        ; Descriptor bases, the tables' linear addresses.
        movzx eax, word [image_segment]
        shl eax, 4
        mov [dos_image_base], eax
        mov si, gdt + 8
        mov cx, 4
.patch:
        mov [si + 2], ax
        ror eax, 16
        mov [si + 4], al
        mov [si + 7], ah
        ror eax, 16
        add si, 8
        loop .patch
        mov ebx, eax
        add eax, gdt
        mov [gdtr + 2], eax
        mov eax, ebx
        add eax, idt
        mov [pm_idtr + 2], eax

        cli
        o32 lgdt [gdtr]
        o32 lidt [pm_idtr]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp dword CODE32:start32

        ; The program's own refusal of an old processor ends with exit code 0.
.old_processor:
        mov dx, dos_processor_line
        mov bl, 0
        jmp .fail
.virtual_mode:
        mov dx, virtual_mode_line
        mov bl, 0FFh
        jmp .fail
.no_memory:
        mov dx, no_memory_line
        mov bl, 0FFh
.fail:
        mov ah, 09h
        int 21h
        mov ah, 4Ch
        mov al, bl
        int 21h

; ---- Back to real mode for one interrupt, and up again (IF = 0 throughout
; the switch). [rm_vector] is the interrupt; with [rm_load] set, the register
; block goes in before and comes out after, and interrupts are enabled for
; the call as a real-mode program would have them. Each mode keeps a CR0 of
; its own: real mode gets DOS's back at every switch down, so what protected
; mode sets there (the coprocessor emulation bit) reaches neither DOS, the
; BIOS, nor the program DOS runs after this one, whichever way this one ends.
bits 32
call_real:
        pushad
        push ds
        push es
        push fs
        push gs
        mov [pm_esp], esp
        jmp CODE16:.pm16
bits 16
.pm16:
        LOAD_DATA_SEGMENTS DATA16
        mov eax, cr0
        mov [pm_cr0], eax
        mov eax, [rm_cr0]
        mov cr0, eax
        db 0EAh                         ; jmp far .segment:.rm
        dw .rm
.segment:
        dw 0
.rm:
        mov ax, cs
        mov ds, ax
        mov ss, ax
        mov esp, rm_stack_top
        o32 lidt [rm_idtr]
        cmp byte [rm_load], 0
        je .call
        mov eax, [r_eax]
        mov ebx, [r_ebx]
        mov ecx, [r_ecx]
        mov edx, [r_edx]
        mov esi, [r_esi]
        mov edi, [r_edi]
        mov ebp, [r_ebp]
        mov es, [r_es]
        mov ds, [r_ds]
        sti
.call:
        db 0CDh                         ; int [.vector]
.vector:
        db 0
        cli
        pushf                           ; before any compare changes CF and ZF
        cmp byte [cs:rm_load], 0
        je .no_results
        pop word [cs:r_flags]
        mov [cs:r_eax], eax
        mov [cs:r_ebx], ebx
        mov [cs:r_ecx], ecx
        mov [cs:r_edx], edx
        mov [cs:r_esi], esi
        mov [cs:r_edi], edi
        mov [cs:r_ebp], ebp
        mov [cs:r_ds], ds
        mov [cs:r_es], es
        jmp .up
.no_results:
        add sp, 2
.up:
        mov ax, cs
        mov ds, ax
        o32 lidt [pm_idtr]
        mov eax, cr0
        mov [rm_cr0], eax
        mov eax, [pm_cr0]
        mov cr0, eax
        jmp dword CODE32:.pm32
bits 32
.pm32:
        LOAD_DATA_SEGMENTS DATA32
        mov esp, [pm_esp]
        pop gs
        pop fs
        pop es
        pop ds
        popad
        ; The program's hooked interrupt came while the processor was in
        ; real mode: its handler runs now, as soon as protected mode is back.
        cmp byte [dos_irq_pending], 0
        je .no_hooked
        mov byte [dos_irq_pending], 0
        cmp dword [dos_irq_handler], 0
        je .no_hooked
        pushad
        cld
        call [dos_irq_handler]
        popad
.no_hooked:
        ret

; void dos_real_int(uint8_t vector, DosRegisters* registers)
dos_real_int:
        pushfd
        cli
        push esi
        push edi
        cld
        mov al, [esp + 16]
        mov [call_real.vector], al
        mov byte [rm_load], 1
        mov esi, [esp + 20]
        mov edi, r_block
        mov ecx, r_block_end - r_block
        rep movsb
        call call_real
        cld
        mov esi, r_block
        mov edi, [esp + 20]
        mov ecx, r_block_end - r_block
        rep movsb
        pop edi
        pop esi
        popfd
        ret

; ---- Protected-mode start: zeroed data, the interrupt table, the program.
start32:
        LOAD_DATA_SEGMENTS DATA32
        mov esp, __stack_top
        cld
        mov edi, __bss_start
        mov ecx, __bss_end
        sub ecx, edi
        xor eax, eax
        rep stosb

        ; Every vector gets a gate: 0-31 their own stubs, 70h-77h the slave
        ; interrupt controller's lines, the rest the unexpected-interrupt stub.
        xor ebx, ebx
.gate:
        mov eax, unexpected
        cmp ebx, 32
        jae .not_low
        mov eax, [low_stubs + ebx * 4]
        jmp .set
.not_low:
        cmp ebx, 70h
        jb .set
        cmp ebx, 77h
        ja .set
        mov eax, [slave_stubs + ebx * 4 - 70h * 4]
.set:
        mov [idt + ebx * 8], ax
        mov word [idt + ebx * 8 + 2], CODE32
        mov word [idt + ebx * 8 + 4], 8E00h      ; present, 32-bit interrupt gate
        shr eax, 16
        mov [idt + ebx * 8 + 6], ax
        inc ebx
        cmp ebx, 256
        jb .gate

        sti
        call dos_main
.stop:
        hlt
        jmp .stop

; ---- Interrupts in protected mode. Vectors 8-15 are both the processor's
; exceptions and the master controller's IRQ 0-7 (DOS's mapping, kept so that
; real mode sees the PC it expects): the controller's in-service register
; tells which. 9, 14 (no paging) and 15 cannot be raised by this program's
; code and are always IRQs, so a spurious IRQ 7 also goes to the BIOS.
; The program's hooked vector goes to its protected-mode handler instead.
reflect:                                ; [esp] = vector
        push eax
        mov al, [esp + 4]
        cmp dword [dos_irq_handler], 0
        je .real
        cmp al, [dos_irq_vector]
        jne .real
        pushad
        cld
        call [dos_irq_handler]
        popad
        pop eax
        add esp, 4
        iretd
.real:
        mov [call_real.vector], al
        mov byte [rm_load], 0
        call call_real
        pop eax
        add esp, 4
        iretd

%macro EXCEPTION 1
exception_%1:
        push dword %1
        jmp fault
%endmacro

%macro IRQ_OR_EXCEPTION 1
exception_%1:
        push eax
        mov al, 0Bh                     ; OCW3: read the in-service register
        out 20h, al
        in al, 20h
        mov ah, al
        mov al, 0Ah                     ; and back to the request register
        out 20h, al
        test ah, 1 << (%1 - 8)
        pop eax
        jz .fault
        push dword %1
        jmp reflect
.fault:
        push dword %1
        jmp fault
%endmacro

%macro IRQ 1
irq_%1:
        push dword %1
        jmp reflect
%endmacro

%assign v 0
%rep 8
EXCEPTION v
%assign v v + 1
%endrep
IRQ_OR_EXCEPTION 8
IRQ 9
IRQ_OR_EXCEPTION 10
IRQ_OR_EXCEPTION 11
IRQ_OR_EXCEPTION 12
IRQ_OR_EXCEPTION 13
IRQ 14
IRQ 15
%assign v 16
%rep 16
EXCEPTION v
%assign v v + 1
%endrep
%assign v 70h
%rep 8
IRQ v
%assign v v + 1
%endrep

unexpected:
        push dword 0FFh
; The run-time's error exit with the address of the faulting instruction: the
; word above the vector is the error code for 8 and 10-14, else EIP.
fault:
        mov eax, [esp]
        mov ebx, [esp + 4]
        cmp eax, 8
        je .code
        cmp eax, 10
        jb .eip
        cmp eax, 14
        ja .eip
.code:
        mov ebx, [esp + 8]
.eip:
        mov esp, __stack_top
        push ebx
        extern dos_fault
        call dos_fault

align 4
low_stubs:
%assign v 0
%rep 8
        dd exception_ %+ v
%assign v v + 1
%endrep
        dd exception_8, irq_9, exception_10, exception_11, exception_12, exception_13, irq_14, irq_15
%assign v 16
%rep 16
        dd exception_ %+ v
%assign v v + 1
%endrep
slave_stubs:
%assign v 70h
%rep 8
        dd irq_ %+ v
%assign v v + 1
%endrep

; ---- Real-mode handlers, installed by the C++ side through DOS.
bits 16
; INT 1Bh: the BIOS saw Ctrl+Break. The console acts on the flag.
dos_break_handler:
        mov byte [cs:dos_break_flag], 1
        iret
; INT 23h: DOS saw Ctrl+C and echoed ^C; returning goes on with the call.
dos_ctrl_c_handler:
        mov byte [cs:dos_break_flag], 2
        iret
; INT 24h: a critical error; its code (DI) is kept, the answer is Fail.
dos_critical_handler:
        mov [cs:dos_critical_code], di
        mov al, 3
        iret

; The program's hooked interrupt in real mode (in a BIOS or DOS call): only
; noted, for its protected-mode handler to run on the way back up. Until
; then the line stays in service and the card unanswered, which holds back
; no interrupt of a higher priority (the timer, the keyboard).
dos_irq_stub:
        mov byte [cs:dos_irq_pending], 1
        iret

; ---- Data reached from both modes.
align 4
dos_image_base:         dd 0
pm_esp:                 dd 0
rm_cr0:                 dd 0
pm_cr0:                 dd 0
dos_irq_handler:        dd 0
image_segment:          dw 0
dos_psp_segment:        dw 0
dos_heap_segment:       dw 0
dos_heap_paragraphs:    dw 0
dos_critical_code:      dw 0
fpu_status:             dw 0
dos_break_flag:         db 0
dos_fpu_present:        db 0
dos_irq_vector:         db 0
dos_irq_pending:        db 0
rm_load:                db 0

; The register block of a real-mode call, laid out as DosRegisters.
align 4
r_block:
r_eax:   dd 0
r_ebx:   dd 0
r_ecx:   dd 0
r_edx:   dd 0
r_esi:   dd 0
r_edi:   dd 0
r_ebp:   dd 0
r_ds:    dw 0
r_es:    dw 0
r_flags: dw 0
         dw 0
r_block_end:

align 8
gdt:
        dq 0
        dw 0FFFFh, 0
        db 0, 9Ah, 0CFh, 0              ; 08h code, 32-bit, 4 GB
        dw 0FFFFh, 0
        db 0, 92h, 0CFh, 0              ; 10h data, 4 GB
        dw 0FFFFh, 0
        db 0, 9Ah, 00h, 0               ; 18h code, 16-bit, 64 KB
        dw 0FFFFh, 0
        db 0, 92h, 00h, 0               ; 20h data, 64 KB
gdt_end:
gdtr:    dw gdt_end - gdt - 1
         dd 0
pm_idtr: dw 256 * 8 - 1
         dd 0
rm_idtr: dw 3FFh
         dd 0

virtual_mode_line: db "Error: the processor runs in virtual 8086 mode; start without a memory manager.", 13, 10, "$"
no_memory_line:    db "Error: not enough memory.", 13, 10, "$"

align 8
idt:            times 256 * 8 db 0
rm_stack:       times 2048 db 0
global rm_stack_top
rm_stack_top:
