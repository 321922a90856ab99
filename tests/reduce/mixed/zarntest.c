/* A small stand-in for the real program, for the tests of zarncheck reduce
 * --abi-with: the same partial-build and half switches and main. pair_test
 * calls make_pair, of the callees' half, which returns a structure: a
 * compiler that returns it in registers passes the whole build and fails a
 * mixed one, among lines for C-Vise to cut away. */
int printf(const char *format, ...);
int puts(const char *s);

#if defined(ZT_ONLY_alpha_test) || defined(ZT_ONLY_pair_test)
#define ZT_ONLY_MODE 1
#else
#define ZT_ONLY_MODE 0
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_alpha_test) : !defined(ZT_SKIP_alpha_test)
#define ZT_HAS_alpha_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_pair_test) : !defined(ZT_SKIP_pair_test)
#define ZT_HAS_pair_test
#endif

#if defined(ZT_ABI_CALLEES) && defined(ZT_ABI_CALLERS)
#error "ZT_ABI_CALLEES and ZT_ABI_CALLERS each build one half: give one of them"
#endif
#ifndef ZT_ABI_CALLEES
#define ZT_IN_CALLERS
#endif
#ifndef ZT_ABI_CALLERS
#define ZT_IN_CALLEES
#endif

void alpha_test(void);
void pair_test(void);

#ifdef ZT_IN_CALLERS
int main(void)
{
#ifdef ZT_HAS_alpha_test
    alpha_test();
#endif
#ifdef ZT_HAS_pair_test
    pair_test();
#endif
    return 0;
}
#endif

#ifdef ZT_HAS_alpha_test
#ifdef ZT_IN_CALLERS
void alpha_test(void)
{
    puts("alpha:");
    printf("%d\n", 6 * 7);
}
#endif
#endif

#ifdef ZT_HAS_pair_test
struct pair {
    int count;
    int mark;
};

#ifdef ZT_IN_CALLEES
int twice(int n)
{
    return 2 * n;
}

/* The mark comes from the caller: a caller that passes no hidden pointer
 * for the result has it taken for one, and a callee that takes none reads
 * the hidden pointer in its place, so the count is a constant. */
__attribute__((noinline))
struct pair make_pair(int mark)
{
    struct pair p;

    p.count = 2;
    p.mark = mark;
    return p;
}
#else
int twice(int n);
struct pair make_pair(int mark);
#endif

#ifdef ZT_IN_CALLERS
void pair_test(void)
{
    struct pair p;
    int doubled;

    puts("pair:");
    doubled = twice(21);
    printf("twice=%d\n", doubled);
    p.count = 7;
    p.mark = 7;
    p = make_pair(3);
    printf("pair=%d %d\n", p.count, p.mark);
}
#endif
#endif
