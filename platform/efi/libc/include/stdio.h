/* The image has no files or consoles for the C libraries: these names
   exist so that their headers compile; nothing in the image calls them. */
#ifndef FW_LIBC_STDIO_H
#define FW_LIBC_STDIO_H
#include <stdarg.h>
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef struct FwLibcFile FILE;
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#define EOF (-1)
#ifdef __cplusplus
}
#endif
#endif
