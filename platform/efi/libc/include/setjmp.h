/* setjmp and longjmp of the image's C runtime (platform/efi/libc): the
   callee-saved registers of the Microsoft x64 convention, the stack and the
   return address, xmm6-xmm15 and the floating-point control words. */
#ifndef FW_LIBC_SETJMP_H
#define FW_LIBC_SETJMP_H
#ifdef __cplusplus
extern "C" {
#endif
typedef unsigned long long jmp_buf[32];
int setjmp(jmp_buf env) __attribute__((returns_twice));
void longjmp(jmp_buf env, int value) __attribute__((noreturn));
#ifdef __cplusplus
}
#endif
#endif
