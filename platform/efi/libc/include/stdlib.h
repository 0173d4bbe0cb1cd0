/* Allocation (over the boot-services pool), sorting and number conversion
   of the image's C runtime (platform/efi/libc). */
#ifndef FW_LIBC_STDLIB_H
#define FW_LIBC_STDLIB_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* p, size_t size);
void free(void* p);
void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));
int abs(int v);
long labs(long v);
long strtol(const char* s, char** end, int base);
unsigned long strtoul(const char* s, char** end, int base);
long atol(const char* s);
int atoi(const char* s);
/* There is no environment: always null. */
char* getenv(const char* name);
/* Stops the processor: a C library found a state it cannot leave. */
void abort(void) __attribute__((noreturn));
#ifdef __cplusplus
}
#endif
#endif
