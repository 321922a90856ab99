/* The program's own <stddef.h>, for the i386 target: size_t is unsigned int. */
#ifndef ZARNTEST_STDDEF_H
#define ZARNTEST_STDDEF_H

typedef unsigned int size_t;
typedef int ptrdiff_t;

#define NULL ((void *)0)
#define offsetof(type, member) ((size_t)&((type *)0)->member)

#endif
