; Hand-written: no packaged toolchain here builds 16-bit DOS programs, so the DOS self-extracting program is nasm.
;
; A real-mode MZ program (386 or later, for its 32-bit arithmetic) followed by an LZH archive. The MZ header
; declares only this program's image, so DOS never loads the archive; the archive starts right after the
; image (FILE_SIZE), which the program reads through its own path from the environment.
;
;   NAME.EXE              lists the archive, unpacks into the current folder after asking
;   NAME.EXE FOLDER       the same into FOLDER
;   NAME.EXE /AUTO FOLDER no questions: never replaces a file, exit code of the first failure
;
; Exit codes: 0 done, 1 wrong command line, 2 archive damaged or not unpacked here, 3 a name refused,
; 4 an existing file kept, 5 a folder or file could not be written, 6 cancelled.
;
; Members: headers of levels 0-2, -lh0-, -lh4- to -lh7-, folders (-lhd-). Every file is written under a
; temporary name beside its final one, its CRC-16 checked, and only then renamed. Names are checked part by
; part as DOS 8.3 names (code page 932 double-byte characters kept whole, so 0x5C as a second byte is no
; separator); a name that would leave the folder or that DOS cannot hold is refused.
;
; The source is UTF-8; the build turns it into code page 932 before assembling, so the texts are Shift_JIS.

        bits 16
        cpu 386

WINDOW_PARAS    equ 1000h       ; 64 KiB: the largest LZH window, and 16-bit offsets wrap around it
INBUF_SIZE      equ 4096
HDR_MAX         equ 4096
PATH_MAX        equ 80          ; DOS path limit, NUL included
NC              equ 510
NT              equ 19
NO_SINGLE       equ 0FFFFh

EXIT_USAGE      equ 1
EXIT_DAMAGED    equ 2
EXIT_REFUSED    equ 3
EXIT_KEPT       equ 4
EXIT_WRITE      equ 5
EXIT_CANCELLED  equ 6

; a Huffman table: the one symbol of a zero-bit code (or NO_SINGLE), counts by length 0..16, symbols in
; canonical order
%define T_SINGLE 0
%define T_COUNT  2
%define T_SYM    36

        section head start=0
        db 'MZ'
        dw FILE_SIZE % 512
        dw (FILE_SIZE + 511) / 512
        dw 0                            ; no relocations
        dw 2                            ; header paragraphs
        dw EXTRA_PARAS                  ; memory beyond the image: exactly what the program uses, so that
        dw EXTRA_PARAS                  ; DOS keeps the rest free for the window
        dw 0                            ; SS (relative): the one segment
        dw STACK_TOP - code_begin
        dw 0
        dw start - code_begin
        dw 0                            ; CS (relative)
        dw 1Ch
        dw 0
        times 32 - ($ - $$) db 0

        section code follows=head vstart=0
code_begin:

; ---------------------------------------------------------------------------------------------------------
start:
        mov bx, ds                      ; the PSP
        mov ax, cs
        mov ds, ax
        mov es, ax
        cld
        mov di, code_end                ; DOS does not clear the memory beyond the image
        mov cx, stack_bottom - code_end
        xor al, al
        rep stosb
        mov [psp], bx
        mov ax, 2523h                   ; Ctrl-C and Ctrl-Break only set a flag: a member is never cut off
        mov dx, on_break                ; with its temporary file left behind
        int 21h
        call make_crc_table
        call parse_command_line
        jnc .args_ok
        mov si, msg_usage
        call put_err
        mov al, EXIT_USAGE
        jmp exit
.args_ok:
        mov ah, 48h                     ; the window
        mov bx, WINDOW_PARAS
        int 21h
        jnc .have_memory
        mov si, msg_memory
        call put_err
        mov al, EXIT_WRITE
        jmp exit
.have_memory:
        mov [winseg], ax
        call open_self
        jnc .opened
        mov si, msg_no_archive
        call put_err
        mov al, EXIT_DAMAGED
        jmp exit
.opened:
        cmp byte [auto], 0
        jne .unpack
        call list_archive
        jc .finish
        mov si, msg_ask_start
        call put_out
        mov si, keys_yn
        call ask
        cmp al, 'Y'
        je .unpack
        mov al, EXIT_CANCELLED
        call note_exit
        jmp .finish
.unpack:
        call make_output_folder
        jc .finish
        call unpack_all
.finish:
        cmp byte [auto], 0
        jne .done
        call report
.done:
        mov al, [exit_code]
exit:
        mov ah, 4Ch
        int 21h

on_break:
        mov byte [cs:cancelled], 1
        iret

; ---------------------------------------------------------------------------------------------------------
; The command line: none, FOLDER, or /AUTO FOLDER. CF on anything else.
parse_command_line:
        push ds
        mov si, 81h
        mov ds, [cs:psp]
        mov cl, [80h]
        xor ch, ch
        mov di, cmdline
        rep movsb
        pop ds
        mov byte [di], 0
        mov si, cmdline
        call next_token                 ; si = token, cx = length
        jcxz .none
        cmp byte [si], '/'
        jne .folder
        cmp cx, 5
        jne .bad
        mov eax, [si + 1]
        and eax, 0DFDFDFDFh
        cmp eax, 'AUTO'
        jne .bad
        mov byte [auto], 1
        add si, cx
        call next_token
        jcxz .bad
.folder:
        cmp cx, PATH_MAX - 20
        ja .bad
        mov di, folder
        push cx
        rep movsb
        pop cx
        mov byte [di], 0
        mov [folder_len], cx
        call next_token
        jcxz .none
.bad:
        stc
        ret
.none:
        clc
        ret

; si -> text: skips blanks; si = the token, cx = its length (0 at the end)
next_token:
        lodsb
        cmp al, ' '
        je next_token
        cmp al, 9
        je next_token
        dec si
        xor cx, cx
.count:
        mov bx, si
        add bx, cx
        mov al, [bx]
        cmp al, ' '
        jbe .end
        inc cx
        jmp .count
.end:
        ret

; ---------------------------------------------------------------------------------------------------------
; Opens the program's own file, found after the environment's strings. CF when it cannot.
open_self:
        push ds
        mov es, [psp]
        mov es, [es:2Ch]
        xor di, di
.scan:
        cmp word [es:di], 0
        je .found
        inc di
        cmp di, 8000h
        jb .scan
        pop ds
        push ds
        pop es
        stc
        ret
.found:
        lea si, [di + 4]                ; past the two zeros and the count of strings that follow
        push es
        pop ds                          ; ds = the environment
        pop es                          ; es = our segment
        push es
        mov di, selfpath
        mov cx, 127
.copy:
        lodsb
        stosb
        test al, al
        loopnz .copy
        pop ds
        push ds
        pop es
        mov byte [selfpath + 127], 0
        mov ax, 3D00h
        mov dx, selfpath
        int 21h
        jc .fail
        mov [hfile], ax
        mov dword [arcpos], FILE_SIZE
.fail:
        ret

; ---------------------------------------------------------------------------------------------------------
; The listing before the question: every member's name and size, the count, the total, the folder.
list_archive:
        mov si, msg_title
        call put_out
.next:
        call read_header
        jc .damaged
        jz .end
        cmp byte [refused_kind], 0
        jne .odd_name
        call build_name
        jc .odd_name
        mov si, outpath
        add si, [name_at]
        call put_out
        jmp .size
.odd_name:
        mov si, msg_odd_name
        call put_out
.size:
        cmp byte [method], 'd'
        je .folder
        mov si, msg_gap
        call put_out
        mov eax, [orig]
        call put_number_out
        mov si, msg_bytes
        call put_out
        inc dword [count]
        mov eax, [orig]
        add [total], eax
        jmp .line
.folder:
        mov si, msg_folder_mark
        call put_out
.line:
        mov si, crlf
        call put_out
        mov eax, [datapos]
        add eax, [packed]
        mov [arcpos], eax
        jmp .next
.damaged:
        mov si, msg_damaged
        call put_err
        mov al, EXIT_DAMAGED
        call note_exit
        stc
        ret
.end:
        mov eax, [count]
        call put_number_out
        mov si, msg_files_total
        call put_out
        mov eax, [total]
        call put_number_out
        mov si, msg_bytes
        call put_out
        mov si, crlf
        call put_out
        mov si, msg_destination
        call put_out
        mov si, folder
        cmp byte [folder], 0
        jne .named
        mov si, msg_current_folder
.named:
        call put_out
        mov si, crlf
        call put_out
        mov dword [arcpos], FILE_SIZE
        mov dword [count], 0
        clc
        ret

report:
        mov eax, [done_files]
        call put_number_out
        mov si, msg_done
        call put_out
        cmp byte [exit_code], 0
        je .ok
        mov si, msg_some_failed
        call put_out
.ok:
        ret

; ---------------------------------------------------------------------------------------------------------
; The output folder given on the command line, made when missing (each part in turn). CF on failure.
make_output_folder:
        mov cx, [folder_len]
        jcxz .ok
        mov si, folder
        mov di, outpath
        rep movsb
        mov byte [di], 0
        mov cx, [folder_len]
        call make_folders_upto
        jnc .ok
        mov si, folder
        call put_err
        mov si, msg_cannot_write
        call put_err
        mov al, EXIT_WRITE
        call note_exit
        stc
        ret
.ok:
        clc
        ret

; Makes every folder along outpath[0..cx) (cx itself the end of the last one). CF when one cannot be made
; or a file is in the way.
make_folders_upto:
        push cx
        xor bx, bx
.walk:
        cmp bx, cx
        jae .last
        mov al, [outpath + bx]
        call is_lead
        jnc .not_lead
        add bx, 2
        jmp .walk
.not_lead:
        cmp al, '\'
        jne .step
        test bx, bx
        jz .step                        ; the root
        cmp byte [outpath + bx - 1], ':'
        je .step                        ; "A:\"
        mov byte [outpath + bx], 0
        call make_one_folder
        mov byte [outpath + bx], '\'
        jc .fail
.step:
        inc bx
        jmp .walk
.last:
        mov bx, cx
        cmp byte [outpath + bx - 1], ':'
        je .done
        cmp byte [outpath + bx - 1], '\'
        je .done
        mov al, [outpath + bx]
        mov byte [outpath + bx], 0
        push ax
        call make_one_folder
        pop ax
        mov [outpath + bx], al
        jc .fail
.done:
        pop cx
        clc
        ret
.fail:
        pop cx
        stc
        ret

; outpath (NUL-terminated) becomes a folder unless it is one. CF when it cannot, or a file has the name.
make_one_folder:
        push bx
        push cx
        mov ax, 4300h
        mov dx, outpath
        int 21h
        jc .make
        test cl, 10h
        jnz .ok
        stc
        jmp .out
.make:
        mov ah, 39h
        mov dx, outpath
        int 21h
        jc .out
.ok:
        clc
.out:
        pop cx
        pop bx
        ret

; ---------------------------------------------------------------------------------------------------------
; Every member in turn; a refused or damaged member does not stop the ones after it while the headers hold.
unpack_all:
.next:
        cmp byte [cancelled], 0
        jne .cancel
        call read_header
        jc .damaged
        jz .end
        call unpack_member
        cmp byte [stop], 0
        jne .end
        mov eax, [datapos]
        add eax, [packed]
        mov [arcpos], eax
        jmp .next
.cancel:
        mov al, EXIT_CANCELLED
        call note_exit
        ret
.damaged:
        mov si, msg_damaged
        call put_err
        mov al, EXIT_DAMAGED
        call note_exit
.end:
        ret

unpack_member:
        cmp byte [refused_kind], 0
        jne .refuse
        call build_name
        jnc .name_ok
.refuse:
        call put_raw_name
        mov si, msg_refused
        call put_err
        mov al, EXIT_REFUSED
        jmp note_exit
.name_ok:
        mov al, [method]
        cmp al, 'd'
        je .folder
        cmp al, '0'
        je .method_ok
        cmp al, '4'
        jb .unsupported
        cmp al, '7'
        jbe .method_ok
.unsupported:
        call put_name
        mov si, msg_unsupported
        call put_err
        mov al, EXIT_DAMAGED
        jmp note_exit
.folder:
        mov cx, [path_len]
        call make_folders_upto
        jnc .ok
        jmp write_failed
.ok:
        ret
.method_ok:
        ; the folders above the file
        mov cx, [last_sep]
        test cx, cx
        jz .no_parent
        call make_folders_upto
        jnc .no_parent
        jmp write_failed
.no_parent:
        mov byte [replace], 0
        mov ax, 4300h
        mov dx, outpath
        int 21h
        jc .absent
        cmp byte [auto], 0
        jne .keep
        cmp byte [replace_all], 0
        jne .replace
        test cl, 10h
        jnz .keep                       ; a folder of that name is never replaced
        call put_name_out
        mov si, msg_ask_replace
        call put_out
        mov si, keys_ynaq
        call ask
        cmp al, 'Y'
        je .replace
        cmp al, 'A'
        jne .not_all
        mov byte [replace_all], 1
        jmp .replace
.not_all:
        cmp al, 'Q'
        jne .keep
        mov byte [stop], 1
        mov al, EXIT_CANCELLED
        jmp note_exit
.keep:
        call put_name
        mov si, msg_kept
        call put_err
        mov al, EXIT_KEPT
        jmp note_exit
.replace:
        mov byte [replace], 1
.absent:
        cmp byte [auto], 0
        jne .quiet
        mov si, msg_unpacking
        call put_out
        call put_name_out
        mov si, crlf
        call put_out
.quiet:
        call create_temp
        jc write_failed
        call decode_member              ; al = 0 or an exit code
        push ax
        mov ax, 5701h                   ; the time from the header
        mov bx, [ofile]
        mov cx, [dostime]
        mov dx, [dostime + 2]
        int 21h
        mov ah, 3Eh
        mov bx, [ofile]
        int 21h
        pop ax
        jc .close_failed
        test al, al
        jnz .failed
        cmp byte [replace], 0
        je .rename
        mov ax, 4301h
        xor cx, cx
        mov dx, outpath
        int 21h
        mov ah, 41h
        mov dx, outpath
        int 21h
        jc .write_failed_temp
.rename:
        mov ah, 56h                     ; never replaces: fails when the name has appeared meanwhile
        mov dx, temppath
        mov di, outpath
        int 21h
        jc .write_failed_temp
        test byte [attr], 1
        jz .counted
        mov ax, 4301h
        mov cx, 1
        mov dx, outpath
        int 21h
.counted:
        inc dword [done_files]
        ret
.close_failed:
        mov al, EXIT_WRITE
.failed:
        push ax
        call delete_temp
        call put_name
        pop ax
        mov si, msg_damaged_member
        cmp al, EXIT_DAMAGED
        je .say
        mov si, msg_cannot_write
        cmp al, EXIT_CANCELLED
        jne .say
        mov si, msg_cancelled
        mov byte [stop], 1
.say:
        push ax
        call put_err
        pop ax
        jmp note_exit
.write_failed_temp:
        call delete_temp
write_failed:
        call put_name
        mov si, msg_cannot_write
        call put_err
        mov al, EXIT_WRITE
        jmp note_exit

; al = an exit code: kept when it is the first failure
note_exit:
        cmp byte [exit_code], 0
        jne .had
        mov [exit_code], al
.had:
        ret

; temppath = the file's folder + "~ZTSFXnn.TMP", created new (never an existing file). CF when none can be.
create_temp:
        mov si, outpath
        mov di, temppath
        mov cx, [name_end_of_dir]
        rep movsb
        mov si, temp_template
        mov cx, 13
        rep movsb
        mov bx, di
        sub bx, 7                       ; the two digits
        mov byte [bx], '0'
.try:
        mov byte [bx + 1], '0'
.try_low:
        mov ah, 5Bh
        xor cx, cx
        mov dx, temppath
        int 21h
        jnc .made
        cmp ax, 50h                     ; exists: the next number
        je .again
        cmp ax, 5                       ; some DOS say "access denied" for an existing file
        jne .fail
.again:
        inc byte [bx + 1]
        cmp byte [bx + 1], '9'
        jbe .try_low
        inc byte [bx]
        cmp byte [bx], '9'
        jbe .try
.fail:
        stc
        ret
.made:
        mov [ofile], ax
        clc
        ret

delete_temp:
        mov ah, 41h
        mov dx, temppath
        int 21h
        ret

; ---------------------------------------------------------------------------------------------------------
; Reads the header at arcpos. CF: damaged or not readable here. ZF: the archive's end. Otherwise method,
; packed, orig, crc, dostime, attr, the raw name (rawname, rawname_len) and datapos are set.
read_header:
        mov eax, [arcpos]
        call seek
        jc .bad
        mov cx, 22
        mov dx, hdr
        call read_file
        jc .bad
        test ax, ax
        jz .end
        cmp byte [hdr], 0
        je .end
        cmp ax, 22
        jne .bad
        cmp byte [hdr + 2], '-'
        jne .bad
        cmp byte [hdr + 6], '-'
        jne .bad
        cmp byte [hdr + 3], 'l'
        jne .bad_method
        cmp byte [hdr + 4], 'h'
        jne .bad_method
        mov al, [hdr + 5]
        mov [method], al
        mov eax, [hdr + 7]
        mov [packed], eax
        mov eax, [hdr + 11]
        mov [orig], eax
        mov word [rawname_len], 0
        mov word [rawdir_len], 0
        mov byte [refused_kind], 0
        mov byte [attr], 20h
        mov al, [hdr + 20]
        cmp al, 2
        je level2
        ja .bad
        jmp level01
.bad_method:
        mov byte [method], '?'          ; an LZH method this program lacks: said so when unpacked
        mov al, [hdr + 20]
        cmp al, 2
        je level2
        jb level01
.bad:
        stc
        ret
.end:
        cmp dword [arcpos], FILE_SIZE
        je .bad                         ; no member at all: the archive part is missing
        xor ax, ax                      ; ZF, no CF
        ret

level01:
        movzx cx, byte [hdr]
        add cx, 2
        mov [hdr_total], cx
        cmp cx, 24
        jb .bad
        sub cx, 22
        mov dx, hdr + 22
        call read_exact
        jc .bad
        ; the checksum of bytes 2.. of the header
        mov si, hdr + 2
        mov cx, [hdr_total]
        sub cx, 2
        xor ah, ah
.sum:
        lodsb
        add ah, al
        loop .sum
        cmp ah, [hdr + 1]
        jne .bad
        movzx bx, byte [hdr + 21]       ; the name's length
        lea ax, [bx + 24]
        cmp byte [hdr + 20], 1
        jne .room
        add ax, 3
.room:
        cmp ax, [hdr_total]
        ja .bad
        mov si, hdr + 22
        mov di, rawname
        mov cx, bx
        mov [rawname_len], cx
        rep movsb
        mov ax, [bx + hdr + 22]
        mov [crc_want], ax
        mov eax, [hdr + 15]
        mov [dostime], eax
        mov al, [hdr + 19]
        mov [attr], al
        movzx eax, word [hdr_total]
        add eax, [arcpos]
        mov [datapos], eax
        cmp byte [hdr + 20], 0
        je .done
        ; level 1: the extensions follow the base header, counted in the packed size
        mov bx, [hdr_total]
        mov cx, [bx + hdr - 2]
.ext:
        jcxz .done
        cmp cx, 3
        jb .bad
        cmp cx, HDR_MAX
        ja .bad
        movzx eax, cx
        add [datapos], eax
        sub [packed], eax
        jb .bad
        mov dx, ext
        call read_exact
        jc .bad
        mov si, ext
        call apply_extension
        mov bx, cx
        mov cx, [bx + ext - 2]
        jmp .ext
.done:
        or al, 1                        ; ZF clear, CF clear
        ret
.bad:
        stc
        ret

level2:
        mov cx, [hdr]
        mov [hdr_total], cx
        cmp cx, 26
        jb .bad
        cmp cx, HDR_MAX
        ja .bad
        sub cx, 22
        mov dx, hdr + 22
        call read_exact
        jc .bad
        mov ax, [hdr + 21]
        mov [crc_want], ax
        mov eax, [hdr + 15]
        call unix_to_dos
        mov [dostime], eax
        movzx eax, word [hdr_total]
        add eax, [arcpos]
        mov [datapos], eax
        mov word [hcrc_at], 0
        mov bx, 24                      ; the first extension's size
.ext:
        mov cx, [bx + hdr]
        jcxz .check
        cmp cx, 3
        jb .bad
        lea si, [bx + 2]
        mov ax, si
        add ax, cx
        jc .bad
        cmp ax, [hdr_total]
        ja .bad
        cmp byte [si + hdr], 0
        jne .apply
        cmp cx, 5
        jb .apply
        lea ax, [si + 1]
        mov [hcrc_at], ax
.apply:
        push bx
        add si, hdr
        call apply_extension
        pop bx
        add bx, cx                      ; the next size sits at the end of this extension
        jmp .ext
.check:
        mov bx, [hcrc_at]
        test bx, bx
        jz .ok
        mov ax, [bx + hdr]
        push ax
        mov word [bx + hdr], 0
        mov si, hdr
        mov cx, [hdr_total]
        xor dx, dx
        call crc_block
        pop ax
        cmp ax, dx
        jne .bad
.ok:
        or al, 1
        ret
.bad:
        stc
        ret

; si -> an extension of cx bytes (type, data, the next size): takes names, attributes, the Unix mode.
apply_extension:
        push cx
        push si
        push di
        sub cx, 3                       ; the data's length
        mov al, [si]
        inc si
        cmp al, 01h
        je .name
        cmp al, 02h
        je .dir
        cmp al, 40h
        je .attr
        cmp al, 50h
        je .mode
        jmp .out
.name:
        cmp cx, 255
        ja .too_long
        mov di, rawname
        mov [rawname_len], cx
        rep movsb
        jmp .out
.dir:
        cmp cx, 255
        ja .too_long
        mov di, rawdir
        mov [rawdir_len], cx
        rep movsb
        jmp .out
.attr:
        jcxz .out
        mov al, [si]
        mov [attr], al
        jmp .out
.mode:
        cmp cx, 2
        jb .out
        mov ax, [si]
        and ax, 0F000h
        cmp ax, 0A000h
        jne .out
        mov byte [refused_kind], 1
        jmp .out
.too_long:
        mov byte [refused_kind], 1      ; never a shorter path in its place
.out:
        pop di
        pop si
        pop cx
        ret

; eax = seconds since 1970 (UTC) -> eax = DOS date << 16 | time; before 1980 gives 1980-01-01 0:00
unix_to_dos:
        xor edx, edx
        mov ecx, 86400
        div ecx                         ; eax = days, edx = seconds of the day
        push eax
        mov eax, edx
        xor edx, edx
        mov ecx, 60
        div ecx
        shr dx, 1
        mov bx, dx                      ; seconds / 2
        xor edx, edx
        div ecx                         ; eax = hours, edx = minutes
        shl ax, 11
        shl dx, 5
        or ax, dx
        or ax, bx
        mov [tmp_time], ax
        pop eax
        mov cx, 1970
.year:
        mov bx, 365
        test cx, 3
        jnz .len
        inc bx
.len:
        movzx ebx, bx
        cmp eax, ebx
        jb .month
        sub eax, ebx
        inc cx
        jmp .year
.month:
        mov si, month_days
        mov dx, 1                       ; month
.mloop:
        movzx bx, byte [si]
        cmp dx, 2
        jne .mlen
        test cx, 3
        jnz .mlen
        inc bx
.mlen:
        cmp ax, bx
        jb .mdone
        sub ax, bx
        inc si
        inc dx
        jmp .mloop
.mdone:
        inc ax                          ; day of the month
        cmp cx, 1980
        jb .early
        sub cx, 1980
        shl cx, 9
        shl dx, 5
        or ax, dx
        or ax, cx
        shl eax, 16
        mov ax, [tmp_time]
        ret
.early:
        mov eax, (((0 << 9) | (1 << 5) | 1) << 16)
        ret

; ---------------------------------------------------------------------------------------------------------
; The member's path under the folder, from rawdir + rawname: outpath = folder '\' name, checked part by
; part. CF when the name is refused. Sets name_at (where the name starts in outpath), path_len, last_sep
; (the length of outpath up to its last separator, 0 for none) and name_end_of_dir (where the file's own
; name starts, for the temporary name beside it).
build_name:
        mov si, folder
        mov di, outpath
        mov cx, [folder_len]
        rep movsb
        cmp word [folder_len], 0
        je .prefix_done
        mov al, [di - 1]
        cmp al, '\'
        je .prefix_done
        cmp al, ':'
        je .prefix_done
        mov al, '\'
        stosb
.prefix_done:
        mov ax, di
        sub ax, outpath
        mov [name_at], ax
        mov [name_end_of_dir], ax
        mov word [last_sep], 0
        ; the raw path: folder part then name
        mov si, rawdir
        mov cx, [rawdir_len]
        mov bx, rawjoin
        xchg di, bx
        rep movsb
        cmp word [rawdir_len], 0
        je .join_name
        mov al, 0FFh
        stosb
.join_name:
        mov si, rawname
        mov cx, [rawname_len]
        rep movsb
        mov cx, di
        sub cx, rawjoin                 ; cx = raw length
        xchg di, bx                     ; di -> outpath, bx -> end of the raw path
        mov si, rawjoin
        mov byte [part_len], 0
        mov byte [ext_len], 0
        mov byte [dot_seen], 0
        mov [part_at], di
        mov byte [any_part], 0
.byte:
        cmp si, bx
        jae .end
        mov ax, di
        sub ax, outpath
        cmp ax, PATH_MAX - 3
        jae .refuse
        lodsb
        cmp al, '\'
        je .separator
        cmp al, '/'
        je .separator
        cmp al, 0FFh
        je .separator
        call is_lead
        jnc .single
        cmp si, bx
        jae .refuse                     ; a first byte without its second
        mov ah, [si]
        call is_trail
        jc .refuse
        inc si
        stosw
        mov al, 2
        call count_char
        jc .refuse
        jmp .byte
.single:
        cmp al, 21h
        jb .refuse
        cmp al, 7Fh
        je .refuse
        jb .ascii
        cmp al, 0A1h                    ; single-byte katakana
        jb .refuse
        cmp al, 0DFh
        ja .refuse
        jmp .plain
.ascii:
        push di
        push cx
        mov di, forbidden
        mov cx, forbidden_end - forbidden
        push es
        push ds
        pop es
        repne scasb
        pop es
        pop cx
        pop di
        je .refuse
        cmp al, '.'
        je .dot
        cmp al, 'a'
        jb .plain
        cmp al, 'z'
        ja .plain
        sub al, 20h
.plain:
        stosb
        mov al, 1
        call count_char
        jc .refuse
        jmp .byte
.dot:
        cmp byte [part_len], 0
        je .refuse                      ; ".", "..", ".x"
        cmp byte [dot_seen], 0
        jne .refuse
        mov byte [dot_seen], 1
        stosb
        jmp .byte
.separator:
        cmp byte [part_len], 0
        jne .close_part
        cmp byte [any_part], 0
        je .refuse                      ; a leading separator: an absolute name
        jmp .byte                       ; "a\\b", a folder part's closing separator
.close_part:
        call finish_part
        jc .refuse
        mov ax, di
        sub ax, outpath
        mov [last_sep], ax
        mov al, '\'
        stosb
        mov ax, di
        sub ax, outpath
        mov [name_end_of_dir], ax
        mov [part_at], di
        jmp .byte
.end:
        cmp byte [part_len], 0
        je .trailing
        call finish_part
        jc .refuse
        jmp .whole
.trailing:
        cmp byte [any_part], 0
        je .refuse                      ; nothing but separators
        dec di                          ; "DIR\": the separator dropped
        mov ax, [last_sep]
        mov [name_end_of_dir], ax       ; unused for folders
        ; last_sep would be this separator: the one before it
        call find_previous_separator
.whole:
        mov byte [di], 0
        mov ax, di
        sub ax, outpath
        mov [path_len], ax
        clc
        ret
.refuse:
        stc
        ret

; last_sep = the separator before the one just dropped (scanned lead-byte aware from name_at), 0 for none
find_previous_separator:
        push si
        mov si, [name_at]
        mov word [last_sep], 0
.scan:
        mov ax, outpath
        add ax, si
        cmp ax, di
        jae .out
        mov al, [outpath + si]
        call is_lead
        jnc .one
        add si, 2
        jmp .scan
.one:
        cmp al, '\'
        jne .next
        mov [last_sep], si
.next:
        inc si
        jmp .scan
.out:
        pop si
        ret

; al = bytes of a character just written: into the base (at most 8) or the extension (at most 3)
count_char:
        mov byte [any_part], 1
        cmp byte [dot_seen], 0
        jne .ext
        add [part_len], al
        cmp byte [part_len], 8
        ja .no
        clc
        ret
.ext:
        add [ext_len], al
        cmp byte [ext_len], 3
        ja .no
        clc
        ret
.no:
        stc
        ret

; The part from part_at to di: no trailing dot, not a device name. Resets the counters. CF when refused.
finish_part:
        push bx
        call .check
        pop bx
        ret
.check:
        cmp byte [dot_seen], 0
        je .no_dot
        cmp byte [ext_len], 0
        je .no                          ; "NAME."
.no_dot:
        push si
        push cx
        movzx cx, byte [part_len]       ; the base's length
        mov si, devices
.device:
        lodsb                           ; the device name's length, 0 at the end
        test al, al
        jz .not_device
        movzx dx, al
        cmp dx, cx
        jne .skip
        push si
        push cx
        mov bx, [part_at]
.cmp:
        mov al, [si]
        cmp al, [bx]
        jne .differs
        inc si
        inc bx
        loop .cmp
        pop cx
        pop si
        pop cx
        pop si
        jmp .no
.differs:
        pop cx
        pop si
.skip:
        add si, dx
        jmp .device
.not_device:
        pop cx
        pop si
        mov byte [part_len], 0
        mov byte [ext_len], 0
        mov byte [dot_seen], 0
        clc
        ret
.no:
        stc
        ret

; CF when al is the first byte of a code page 932 double-byte character
is_lead:
        cmp al, 81h
        jb .no
        cmp al, 9Fh
        jbe .yes
        cmp al, 0E0h
        jb .no
        cmp al, 0FCh
        ja .no
.yes:
        stc
        ret
.no:
        clc
        ret

; CF when ah is NOT a valid second byte
is_trail:
        cmp ah, 40h
        jb .no
        cmp ah, 7Fh
        je .no
        cmp ah, 0FCh
        ja .no
        clc
        ret
.no:
        stc
        ret

; ---------------------------------------------------------------------------------------------------------
; Decodes the member at datapos into ofile. al = 0, EXIT_DAMAGED (data or CRC) or EXIT_WRITE.
decode_member:
        mov eax, [datapos]
        call seek
        jc .damaged
        mov word [inpos], 0
        mov word [inlen], 0
        mov byte [bitcnt], 0
        mov eax, [packed]
        mov [packleft], eax
        mov eax, [orig]
        mov [origleft], eax
        mov word [crc], 0
        mov word [flushed], 0
        mov byte [write_error], 0
        mov es, [winseg]
        xor di, di
        mov cx, 8000h
        mov ax, 2020h                   ; the window starts as spaces
        rep stosw
        xor di, di
        mov al, [method]
        cmp al, '0'
        je .stored
        sub al, '4'
        movzx bx, al
        movzx ax, byte [np_by_method + bx]
        mov [np], ax
        movzx ax, byte [pbit_by_method + bx]
        mov [pbit], ax
        mov word [blocksize], 0
.lz:
        cmp dword [origleft], 0
        je .flush
        cmp byte [cancelled], 0
        jne .cancel
        call decode_c
        jc .damaged
        cmp ax, 256
        jae .match
        stosb
        dec dword [origleft]
        call maybe_flush
        jmp .lz
.match:
        sub ax, 256 - 3
        movzx ecx, ax
        call decode_p
        jc .damaged
        mov si, di
        sub si, ax
        dec si
        cmp ecx, [origleft]
        jbe .fits
        mov ecx, [origleft]
.fits:
        sub [origleft], ecx
.copy:
        mov al, [es:si]
        stosb
        inc si
        loop .copy
        call maybe_flush
        jmp .lz
.stored:
        cmp dword [origleft], 0
        je .flush
        cmp byte [cancelled], 0
        jne .cancel
        call get_byte
        stosb
        dec dword [origleft]
        call maybe_flush
        jmp .stored
.flush:
        mov ax, di
        sub ax, [flushed]
        cmp ax, 8000h
        jb .rest
        mov cx, 8000h
        call flush_chunk
        mov ax, di
        sub ax, [flushed]
.rest:
        mov cx, ax
        call flush_chunk
        push ds
        pop es
        mov al, EXIT_WRITE
        cmp byte [write_error], 0
        jne .out
        mov al, EXIT_DAMAGED
        mov dx, [crc]
        cmp dx, [crc_want]
        jne .out
        xor al, al
.out:
        ret
.damaged:
        push ds
        pop es
        mov al, EXIT_DAMAGED
        ret
.cancel:
        push ds
        pop es
        mov al, EXIT_CANCELLED
        ret

maybe_flush:
        mov ax, di
        sub ax, [flushed]
        cmp ax, 8000h
        jb .no
        mov cx, 8000h
        call flush_chunk
.no:
        ret

; cx bytes of the window from flushed: into the CRC and the file
flush_chunk:
        jcxz .none
        push si
        push cx
        mov si, [flushed]
        mov dx, [crc]
        call crc_block
        mov [crc], dx
        pop cx
        cmp byte [write_error], 0
        jne .skip
        mov bx, [ofile]
        mov dx, [flushed]
        mov ah, 40h
        push ds
        mov ds, [winseg]
        int 21h
        pop ds
        jc .error
        cmp ax, cx
        je .skip
.error:
        mov byte [write_error], 1
.skip:
        add [flushed], cx
        pop si
.none:
        ret

; the next symbol of the literal/length code, reading a new block's tables when the block is used up
decode_c:
        cmp word [blocksize], 0
        jne .in_block
        call read_block
        jc .bad
.in_block:
        dec word [blocksize]
        mov bx, c_table
        jmp decode
.bad:
        ret

; the distance back, minus one
decode_p:
        push cx
        mov bx, p_table
        call decode
        jc .out
        test ax, ax
        jz .out
        mov cx, ax
        dec cx
        mov bx, 1
        shl bx, cl
        call get_bits
        add ax, bx
        clc
.out:
        pop cx
        ret

read_block:
        push di
        mov cx, 16
        call get_bits
        mov [blocksize], ax
        mov word [rp_nn], NT
        mov word [rp_nbit], 5
        mov word [rp_special], 3
        call read_pt_len
        jc .out
        call read_c_len
        jc .out
        mov ax, [np]
        mov [rp_nn], ax
        mov ax, [pbit]
        mov [rp_nbit], ax
        mov word [rp_special], 0FFFFh
        call read_pt_len
.out:
        pop di
        ret

; the lengths of the code-length code or of the distance code into pt_len, and its table (p_table)
read_pt_len:
        mov cx, [rp_nbit]
        call get_bits
        test ax, ax
        jnz .lengths
        mov cx, [rp_nbit]
        call get_bits
        cmp ax, [rp_nn]
        jae .bad
        mov [p_table + T_SINGLE], ax
        clc
        ret
.lengths:
        cmp ax, [rp_nn]
        ja .bad
        mov [rp_n], ax
        xor di, di
.next:
        cmp di, [rp_n]
        jae .rest
        mov cx, 3
        call get_bits
        cmp ax, 7
        jne .store
.ones:
        call get_bit
        jnc .store
        inc ax
        cmp ax, 16
        ja .bad
        jmp .ones
.store:
        mov [pt_len + di], al
        inc di
        cmp di, [rp_special]
        jne .next
        mov cx, 2
        call get_bits
        mov cx, ax
        jcxz .next
.zeros:
        cmp di, [rp_nn]
        jae .bad
        mov byte [pt_len + di], 0
        inc di
        loop .zeros
        jmp .next
.rest:
        cmp di, [rp_nn]
        jae .build
        mov byte [pt_len + di], 0
        inc di
        jmp .rest
.build:
        mov si, pt_len
        mov cx, [rp_nn]
        mov bx, p_table
        jmp build_table
.bad:
        stc
        ret

read_c_len:
        mov cx, 9
        call get_bits
        test ax, ax
        jnz .lengths
        mov cx, 9
        call get_bits
        cmp ax, NC
        jae .bad
        mov [c_table + T_SINGLE], ax
        clc
        ret
.lengths:
        cmp ax, NC
        ja .bad
        mov [rc_n], ax
        xor di, di
.next:
        cmp di, [rc_n]
        jae .rest
        mov bx, p_table
        call decode
        jc .bad
        cmp ax, 2
        ja .length
        mov cx, 1
        test ax, ax
        jz .zeros
        mov cx, 4
        cmp ax, 1
        je .run
        mov cx, 9
.run:
        push cx
        call get_bits
        pop cx
        add ax, 3
        cmp cx, 4
        je .counted
        add ax, 20 - 3
.counted:
        mov cx, ax
.zeros:
        cmp di, NC
        jae .bad
        mov byte [c_len + di], 0
        inc di
        loop .zeros
        jmp .next
.length:
        sub al, 2
        mov [c_len + di], al
        inc di
        jmp .next
.rest:
        cmp di, NC
        jae .build
        mov byte [c_len + di], 0
        inc di
        jmp .rest
.build:
        mov si, c_len
        mov cx, NC
        mov bx, c_table
        jmp build_table
.bad:
        stc
        ret

; A canonical code from cx lengths at si into the table at bx. CF when the lengths over-fill the code.
build_table:
        push di
        mov word [bx + T_SINGLE], NO_SINGLE
        xor ax, ax
        mov di, 0
.zero:
        mov [bx + T_COUNT + di], ax
        add di, 2
        cmp di, 34
        jb .zero
        push cx
        push si
.count:
        movzx di, byte [si]
        inc si
        shl di, 1
        inc word [bx + T_COUNT + di]
        loop .count
        pop si
        pop cx
        ; no length may take more codes than are left
        mov eax, 1
        mov di, 2
.kraft:
        shl eax, 1
        movzx edx, word [bx + T_COUNT + di]
        sub eax, edx
        jb .over
        add di, 2
        cmp di, 34
        jb .kraft
        ; where each length's symbols start
        xor ax, ax
        mov di, 2
.offsets:
        mov [offsets + di], ax
        add ax, [bx + T_COUNT + di]
        add di, 2
        cmp di, 34
        jb .offsets
        xor dx, dx                      ; the symbol
.place:
        movzx di, byte [si]
        inc si
        test di, di
        jz .skip
        shl di, 1
        push bx
        mov ax, [offsets + di]
        inc word [offsets + di]
        shl ax, 1
        add bx, ax
        mov [bx + T_SYM], dx
        pop bx
.skip:
        inc dx
        loop .place
        pop di
        clc
        ret
.over:
        pop di
        stc
        ret

; The next symbol of the table at bx, a bit at a time. CF when the bits are no code.
decode:
        mov ax, [bx + T_SINGLE]
        cmp ax, NO_SINGLE
        je .walk
        clc
        ret
.walk:
        push cx
        push dx
        push si
        push di
        push bp
        xor dx, dx                      ; the code so far
        xor si, si                      ; the first code of this length
        xor bp, bp                      ; the index of its first symbol
        lea di, [bx + T_COUNT + 2]
        mov cx, 16
.bit:
        call get_bit
        adc dx, 0
        mov ax, dx
        sub ax, si
        cmp ax, [di]
        jb .found
        add bp, [di]
        add si, [di]
        shl si, 1
        shl dx, 1
        add di, 2
        loop .bit
        stc
        jmp .out
.found:
        add ax, bp
        shl ax, 1
        mov si, ax
        mov ax, [bx + T_SYM + si]
        clc
.out:
        pop bp
        pop di
        pop si
        pop dx
        pop cx
        ret

; cx bits (0..16), the first the highest, into ax
get_bits:
        xor ax, ax
        jcxz .done
.bit:
        call get_bit
        rcl ax, 1
        loop .bit
.done:
        ret

; CF = the next bit
get_bit:
        dec byte [bitcnt]
        jns .have
        push ax
        call get_byte
        mov [bitbyte], al
        mov byte [bitcnt], 7
        pop ax
.have:
        shl byte [bitbyte], 1
        ret

; al = the member's next byte; 0 past its end (the CRC then fails)
get_byte:
        cmp dword [packleft], 0
        je .past
        push bx
        mov bx, [inpos]
        cmp bx, [inlen]
        jb .have
        push cx
        push dx
        push ax
        mov ah, 3Fh
        mov bx, [hfile]
        mov cx, INBUF_SIZE
        mov dx, inbuf
        int 21h
        jnc .read
        xor ax, ax
.read:
        mov [inlen], ax
        pop ax
        pop dx
        pop cx
        xor bx, bx
        mov [inpos], bx
        cmp bx, [inlen]
        jb .have
        pop bx
        mov dword [packleft], 0
        jmp .past
.have:
        mov al, [inbuf + bx]
        inc bx
        mov [inpos], bx
        dec dword [packleft]
        pop bx
        ret
.past:
        xor al, al
        ret

; ---------------------------------------------------------------------------------------------------------
; eax = an offset in the program's file. CF on failure.
seek:
        push bx
        push cx
        push dx
        mov dx, ax
        shr eax, 16
        mov cx, ax
        mov ax, 4200h
        mov bx, [hfile]
        int 21h
        pop dx
        pop cx
        pop bx
        ret

; cx bytes at dx from the program's file; ax = bytes read. CF on failure.
read_file:
        push bx
        mov ah, 3Fh
        mov bx, [hfile]
        int 21h
        pop bx
        ret

; cx bytes at dx from the program's file, all of them (cx kept). CF when fewer.
read_exact:
        push cx
        call read_file
        pop cx
        jc .out
        cmp ax, cx
        jne .short
        clc
.out:
        ret
.short:
        stc
        ret

make_crc_table:
        xor bx, bx
.entry:
        mov ax, bx
        mov cx, 8
.bit:
        shr ax, 1
        jnc .no
        xor ax, 0A001h
.no:
        loop .bit
        mov di, bx
        shl di, 1
        mov [crc_table + di], ax
        inc bx
        cmp bx, 256
        jb .entry
        ret

; dx = the CRC-16 of cx bytes at es:si, continued from dx
crc_block:
        push cx
        jcxz .done
.byte:
        mov al, [es:si]
        inc si
        xor al, dl
        movzx bx, al
        shl bx, 1
        mov dl, dh
        xor dh, dh
        xor dx, [crc_table + bx]
        loop .byte
.done:
        pop cx
        ret

; ---------------------------------------------------------------------------------------------------------
; Texts. put_out writes to the standard output, put_err to the standard error (si -> NUL-terminated).
put_out:
        mov bx, 1
        jmp put_text
put_err:
        mov bx, 2
put_text:
        push di
        push cx
        mov di, si
        xor cx, cx
.len:
        cmp byte [di], 0
        je .write
        inc di
        inc cx
        jmp .len
.write:
        mov dx, si
        mov ah, 40h
        int 21h
        pop cx
        pop di
        ret

; the member's path (as it goes under the folder), then ": ", on the standard error
put_name:
        mov si, outpath
        add si, [name_at]
        call put_err
        mov si, msg_colon
        jmp put_err

put_name_out:
        mov si, outpath
        add si, [name_at]
        jmp put_out

; a refused name as stored, with control bytes shown as '?', then ": "
put_raw_name:
        mov si, rawdir
        mov di, textbuf
        mov cx, [rawdir_len]
        call .copy
        cmp word [rawdir_len], 0
        je .name
        mov al, '\'
        stosb
.name:
        mov si, rawname
        mov cx, [rawname_len]
        call .copy
        mov byte [di], 0
        mov si, textbuf
        call put_err
        mov si, msg_colon
        jmp put_err
.copy:
        jcxz .copied
.c:
        lodsb
        cmp al, 20h
        jb .q
        cmp al, 7Fh
        je .q
        cmp al, 0FFh
        jne .keep
        mov al, '\'
        jmp .keep
.q:
        mov al, '?'
.keep:
        stosb
        loop .c
.copied:
        ret

; eax in decimal on the standard output
put_number_out:
        mov di, textbuf + 15
        mov byte [di], 0
        mov ecx, 10
.digit:
        xor edx, edx
        div ecx
        add dl, '0'
        dec di
        mov [di], dl
        test eax, eax
        jnz .digit
        mov si, di
        jmp put_out

; Waits for one of the keys at si (upper case, NUL-terminated); al = the key. The end of a redirected
; input, Ctrl-C and Ctrl-Z count as the second key ('N').
ask:
        push bp
        push si
        mov bp, sp
.key:
        mov ax, 4400h                   ; a redirected input is read as a file, so that its end is seen
        xor bx, bx
        int 21h
        jc .console
        test dl, 80h
        jnz .console
        mov ah, 3Fh
        xor bx, bx
        mov cx, 1
        mov dx, textbuf
        int 21h
        jc .eof
        test ax, ax
        jz .eof
        mov al, [textbuf]
        jmp .typed
.console:
        mov ah, 07h
        int 21h
.typed:
        cmp al, 1Ah
        je .eof
        cmp al, 3
        je .eof
        cmp al, 'a'
        jb .upper
        cmp al, 'z'
        ja .upper
        sub al, 20h
.upper:
        mov si, [bp]
.find:
        mov ah, [si]
        test ah, ah
        jz .key
        inc si
        cmp ah, al
        jne .find
        jmp .got
.eof:
        mov si, [bp]
        mov al, [si + 1]
.got:
        pop si
        pop bp
        push ax
        mov [textbuf], al
        mov word [textbuf + 1], 0A0Dh
        mov byte [textbuf + 3], 0
        mov si, textbuf
        call put_out
        pop ax
        ret

; ---------------------------------------------------------------------------------------------------------
msg_usage       db '使い方: NAME [展開先フォルダ]  または  NAME /AUTO 展開先フォルダ', 13, 10, 0
msg_memory      db 'メモリが足りません。', 13, 10, 0
msg_no_archive  db 'このプログラムの書庫が見つかりません。', 13, 10, 0
msg_title       db 'この自己解凍プログラムには次のファイルが入っています。', 13, 10, 0
msg_odd_name    db '(展開できない名前)', 0
msg_gap         db '  ', 0
msg_bytes       db ' バイト', 0
msg_folder_mark db '  <フォルダ>', 0
msg_files_total db ' 個のファイル、合計 ', 0
msg_destination db '展開先: ', 0
msg_current_folder db 'カレントフォルダ', 0
msg_ask_start   db '展開しますか? (Y/N) ', 0
msg_ask_replace db ' は既にあります。上書きしますか? (Y=はい N=いいえ A=すべて上書き Q=中止) ', 0
msg_unpacking   db '展開中: ', 0
msg_done        db ' 個のファイルを展開しました。', 13, 10, 0
msg_some_failed db '展開できなかったファイルがあります。', 13, 10, 0
msg_damaged     db '書庫が壊れているか、展開できない形式です。', 13, 10, 0
msg_damaged_member db '壊れています (CRC またはデータの誤り)。', 13, 10, 0
msg_unsupported db 'この圧縮形式は展開できません。', 13, 10, 0
msg_refused     db 'この名前は展開先の外を指すか、DOS では使えません。展開しません。', 13, 10, 0
msg_kept        db '既にあるファイルはそのままにしました。', 13, 10, 0
msg_cannot_write db '書き込めません。', 13, 10, 0
msg_cancelled   db '中止しました。', 13, 10, 0
msg_colon       db ': ', 0
crlf            db 13, 10, 0
keys_yn         db 'YN', 0
keys_ynaq       db 'YNAQ', 0
temp_template   db '~ZTSFX00.TMP', 0
forbidden       db '"*+,/:;<=>?[]|'
forbidden_end:
; device names: length, then the name
devices         db 3, 'CON', 3, 'PRN', 3, 'AUX', 3, 'NUL', 6, 'CLOCK$'
                db 4, 'COM1', 4, 'COM2', 4, 'COM3', 4, 'COM4', 4, 'COM5', 4, 'COM6', 4, 'COM7', 4, 'COM8', 4, 'COM9'
                db 4, 'LPT1', 4, 'LPT2', 4, 'LPT3', 4, 'LPT4', 4, 'LPT5', 4, 'LPT6', 4, 'LPT7', 4, 'LPT8', 4, 'LPT9'
                db 0
month_days      db 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31
; the distance code by method (-lh4- .. -lh7-): symbols and bits of their count
np_by_method    db 13, 14, 16, 17
pbit_by_method  db 4, 4, 5, 5
cancelled       db 0

        align 16, db 0
code_end:

; ---------------------------------------------------------------------------------------------------------
        absolute code_end
psp             resw 1
winseg          resw 1
hfile           resw 1
ofile           resw 1
auto            resb 1
replace         resb 1
replace_all     resb 1
stop            resb 1
exit_code       resb 1
refused_kind    resb 1          ; a link, or a name longer than the program holds
method          resb 1
attr            resb 1
write_error     resb 1
bitbyte         resb 1
bitcnt          resb 1
part_len        resb 1
ext_len         resb 1
dot_seen        resb 1
any_part        resb 1
tmp_pad         resb 1
arcpos          resd 1
datapos         resd 1
packed          resd 1
orig            resd 1
dostime         resd 1
packleft        resd 1
origleft        resd 1
count           resd 1
total           resd 1
done_files      resd 1
crc             resw 1
crc_want        resw 1
hdr_total       resw 1
hcrc_at         resw 1
rawname_len     resw 1
rawdir_len      resw 1
folder_len      resw 1
name_at         resw 1
name_end_of_dir resw 1
path_len        resw 1
last_sep        resw 1
part_at         resw 1
tmp_time        resw 1
inpos           resw 1
inlen           resw 1
flushed         resw 1
blocksize       resw 1
np              resw 1
pbit            resw 1
rp_nn           resw 1
rp_nbit         resw 1
rp_special      resw 1
rp_n            resw 1
rc_n            resw 1
offsets         resw 17
crc_table       resw 256
c_table         resb T_SYM + 2 * NC
p_table         resb T_SYM + 2 * 20
c_len           resb NC
pt_len          resb 20
cmdline         resb 130
folder          resb PATH_MAX
selfpath        resb 128
outpath         resb 256
temppath        resb 256
rawname         resb 256
rawdir          resb 256
rawjoin         resb 520
textbuf         resb 560
hdr             resb HDR_MAX
ext             resb HDR_MAX
inbuf           resb INBUF_SIZE
                alignb 16
stack_bottom:
                resb 2048
STACK_TOP:

FILE_SIZE       equ 32 + (code_end - code_begin)
EXTRA_PARAS     equ (STACK_TOP - code_end + 15) / 16
