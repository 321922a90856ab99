/*
 * The program's own <stdarg.h>, for the i386 calling sequence: arguments lie
 * in consecutive 4-byte slots, the first variable one right after the last
 * named parameter, so va_list is a plain pointer to char walked by hand.
 * va_arg advances past the argument and then reads the value just behind the
 * new position.  Every argument type used with it fills whole slots.
 */
#ifndef ZARNTEST_STDARG_H
#define ZARNTEST_STDARG_H

typedef char *va_list;

#define va_start(ap, last) ((ap) = (char *)&(last) + sizeof(last))
#define va_arg(ap, type) ((ap) += sizeof(type), *(type *)((ap) - sizeof(type)))
#define va_end(ap) ((void)0)

#endif
