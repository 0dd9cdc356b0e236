// The stand-in program's own entry point on x86-64, in place of the C
// library's start-up files: they bring constructor and destructor lists,
// notes and their dynamic entries, none of which the program uses (like the
// Windows program, it depends on no static constructor). _start hands
// main, the arguments and the loader's exit routine to the C library's
// __libc_start_main, which initialises the library and calls main.
#if !defined(__x86_64__)
#error "our own _start is written for x86-64"
#endif

asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    xor %ebp, %ebp
    mov %rdx, %r9
    pop %rsi
    mov %rsp, %rdx
    and $-16, %rsp
    push %rax
    push %rsp
    xor %r8d, %r8d
    xor %ecx, %ecx
    mov $main, %rdi
    call *__libc_start_main@GOTPCREL(%rip)
    hlt
    .size _start, . - _start
)");
