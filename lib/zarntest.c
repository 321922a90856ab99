/*
 * zarntest: a self-test for C compilers that target 32-bit x86 Linux (i386).
 *
 * Build it from inside this directory as "zarntest.c" with the compiler under
 * test and run it: it prints one line per checked construct, and the
 * transcript must equal expected/zarntest.out line by line.  The program reads
 * nothing, opens nothing and always exits with status 0; a construct that the
 * compiler gets wrong shows only as a different line.
 *
 * Only the two headers beside this file are included, and the few C library
 * functions used are declared here, so that a young compiler that cannot yet
 * parse the system headers still builds the program.
 *
 * Partial builds: -DZT_SKIP_<section> leaves a section out, -DZT_ONLY_<section>
 * (repeatable) builds only the named sections.  A section that is left out is
 * not compiled at all, so a compiler that lacks, say, inline assembly still
 * builds and runs the rest.  <section> is the name of the section's entry
 * function, e.g. -DZT_SKIP_asm_test.
 */

#include "stddef.h"
#include "stdarg.h"

int printf(const char *format, ...);
int puts(const char *s);
int putchar(int c);
void *malloc(size_t size);
void free(void *ptr);

/* ---- Section selection ------------------------------------------------- */

#if defined(ZT_ONLY_string_test) \
 || defined(ZT_ONLY_expr_test) \
 || defined(ZT_ONLY_macro_test) \
 || defined(ZT_ONLY_scope_test) \
 || defined(ZT_ONLY_forward_test) \
 || defined(ZT_ONLY_funcptr_test) \
 || defined(ZT_ONLY_loop_test) \
 || defined(ZT_ONLY_switch_test) \
 || defined(ZT_ONLY_goto_test) \
 || defined(ZT_ONLY_enum_test) \
 || defined(ZT_ONLY_typedef_test) \
 || defined(ZT_ONLY_struct_test) \
 || defined(ZT_ONLY_array_test) \
 || defined(ZT_ONLY_expr_ptr_test) \
 || defined(ZT_ONLY_bool_test) \
 || defined(ZT_ONLY_expr2_test) \
 || defined(ZT_ONLY_constant_expr_test) \
 || defined(ZT_ONLY_expr_cmp_test) \
 || defined(ZT_ONLY_char_short_test) \
 || defined(ZT_ONLY_init_test) \
 || defined(ZT_ONLY_compound_literal_test) \
 || defined(ZT_ONLY_kr_test) \
 || defined(ZT_ONLY_struct_assign_test) \
 || defined(ZT_ONLY_cast_test) \
 || defined(ZT_ONLY_bitfield_test) \
 || defined(ZT_ONLY_c99_bool_test) \
 || defined(ZT_ONLY_float_test) \
 || defined(ZT_ONLY_longlong_test) \
 || defined(ZT_ONLY_stdarg_test) \
 || defined(ZT_ONLY_whitespace_test) \
 || defined(ZT_ONLY_relocation_test) \
 || defined(ZT_ONLY_old_style_function) \
 || defined(ZT_ONLY_sizeof_test) \
 || defined(ZT_ONLY_typeof_test) \
 || defined(ZT_ONLY_statement_expr_test) \
 || defined(ZT_ONLY_local_label_test) \
 || defined(ZT_ONLY_asm_test) \
 || defined(ZT_ONLY_builtin_test)
#define ZT_ONLY_MODE 1
#else
#define ZT_ONLY_MODE 0
#endif

#if ZT_ONLY_MODE ? defined(ZT_ONLY_string_test) : !defined(ZT_SKIP_string_test)
#define ZT_HAS_string_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_expr_test) : !defined(ZT_SKIP_expr_test)
#define ZT_HAS_expr_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_macro_test) : !defined(ZT_SKIP_macro_test)
#define ZT_HAS_macro_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_scope_test) : !defined(ZT_SKIP_scope_test)
#define ZT_HAS_scope_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_forward_test) : !defined(ZT_SKIP_forward_test)
#define ZT_HAS_forward_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_funcptr_test) : !defined(ZT_SKIP_funcptr_test)
#define ZT_HAS_funcptr_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_loop_test) : !defined(ZT_SKIP_loop_test)
#define ZT_HAS_loop_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_switch_test) : !defined(ZT_SKIP_switch_test)
#define ZT_HAS_switch_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_goto_test) : !defined(ZT_SKIP_goto_test)
#define ZT_HAS_goto_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_enum_test) : !defined(ZT_SKIP_enum_test)
#define ZT_HAS_enum_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_typedef_test) : !defined(ZT_SKIP_typedef_test)
#define ZT_HAS_typedef_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_struct_test) : !defined(ZT_SKIP_struct_test)
#define ZT_HAS_struct_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_array_test) : !defined(ZT_SKIP_array_test)
#define ZT_HAS_array_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_expr_ptr_test) : !defined(ZT_SKIP_expr_ptr_test)
#define ZT_HAS_expr_ptr_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_bool_test) : !defined(ZT_SKIP_bool_test)
#define ZT_HAS_bool_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_expr2_test) : !defined(ZT_SKIP_expr2_test)
#define ZT_HAS_expr2_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_constant_expr_test) : !defined(ZT_SKIP_constant_expr_test)
#define ZT_HAS_constant_expr_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_expr_cmp_test) : !defined(ZT_SKIP_expr_cmp_test)
#define ZT_HAS_expr_cmp_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_char_short_test) : !defined(ZT_SKIP_char_short_test)
#define ZT_HAS_char_short_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_init_test) : !defined(ZT_SKIP_init_test)
#define ZT_HAS_init_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_compound_literal_test) : !defined(ZT_SKIP_compound_literal_test)
#define ZT_HAS_compound_literal_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_kr_test) : !defined(ZT_SKIP_kr_test)
#define ZT_HAS_kr_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_struct_assign_test) : !defined(ZT_SKIP_struct_assign_test)
#define ZT_HAS_struct_assign_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_cast_test) : !defined(ZT_SKIP_cast_test)
#define ZT_HAS_cast_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_bitfield_test) : !defined(ZT_SKIP_bitfield_test)
#define ZT_HAS_bitfield_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_c99_bool_test) : !defined(ZT_SKIP_c99_bool_test)
#define ZT_HAS_c99_bool_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_float_test) : !defined(ZT_SKIP_float_test)
#define ZT_HAS_float_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_longlong_test) : !defined(ZT_SKIP_longlong_test)
#define ZT_HAS_longlong_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_stdarg_test) : !defined(ZT_SKIP_stdarg_test)
#define ZT_HAS_stdarg_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_whitespace_test) : !defined(ZT_SKIP_whitespace_test)
#define ZT_HAS_whitespace_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_relocation_test) : !defined(ZT_SKIP_relocation_test)
#define ZT_HAS_relocation_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_old_style_function) : !defined(ZT_SKIP_old_style_function)
#define ZT_HAS_old_style_function
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_sizeof_test) : !defined(ZT_SKIP_sizeof_test)
#define ZT_HAS_sizeof_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_typeof_test) : !defined(ZT_SKIP_typeof_test)
#define ZT_HAS_typeof_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_statement_expr_test) : !defined(ZT_SKIP_statement_expr_test)
#define ZT_HAS_statement_expr_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_local_label_test) : !defined(ZT_SKIP_local_label_test)
#define ZT_HAS_local_label_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_asm_test) : !defined(ZT_SKIP_asm_test)
#define ZT_HAS_asm_test
#endif
#if ZT_ONLY_MODE ? defined(ZT_ONLY_builtin_test) : !defined(ZT_SKIP_builtin_test)
#define ZT_HAS_builtin_test
#endif

/* Functions that more than one section uses. */
#if defined(ZT_HAS_string_test) || defined(ZT_HAS_funcptr_test)
#define ZT_HAS_num
#endif

/* ---- Driver ---------------------------------------------------------------
 * main comes before the section definitions: array_test is defined with a
 * parameter but called without arguments, through a declaration without a
 * parameter list, which is only valid while its definition is not in sight.
 */

void string_test();
void expr_test();
void macro_test(void);
void scope_test();
void forward_test();
void funcptr_test();
void loop_test();
void switch_test();
void goto_test();
void enum_test();
void typedef_test();
void struct_test();
void array_test();
void expr_ptr_test();
void bool_test();
void expr2_test();
void constant_expr_test();
void expr_cmp_test();
void char_short_test();
void init_test(void);
void compound_literal_test(void);
int kr_test();
void struct_assign_test(void);
void cast_test(void);
void bitfield_test(void);
void c99_bool_test(void);
void float_test(void);
void longlong_test(void);
void stdarg_test(void);
void whitespace_test(void);
void relocation_test(void);
void old_style_function(void);
void sizeof_test(void);
void typeof_test(void);
void statement_expr_test(void);
void local_label_test(void);
void asm_test(void);
void builtin_test(void);

int main(int argc, char **argv)
{
#ifdef ZT_HAS_string_test
    string_test();
#endif
#ifdef ZT_HAS_expr_test
    expr_test();
#endif
#ifdef ZT_HAS_macro_test
    macro_test();
#endif
#ifdef ZT_HAS_scope_test
    scope_test();
#endif
#ifdef ZT_HAS_forward_test
    forward_test();
#endif
#ifdef ZT_HAS_funcptr_test
    funcptr_test();
#endif
#ifdef ZT_HAS_loop_test
    loop_test();
#endif
#ifdef ZT_HAS_switch_test
    switch_test();
#endif
#ifdef ZT_HAS_goto_test
    goto_test();
#endif
#ifdef ZT_HAS_enum_test
    enum_test();
#endif
#ifdef ZT_HAS_typedef_test
    typedef_test();
#endif
#ifdef ZT_HAS_struct_test
    struct_test();
#endif
#ifdef ZT_HAS_array_test
    array_test();
#endif
#ifdef ZT_HAS_expr_ptr_test
    expr_ptr_test();
#endif
#ifdef ZT_HAS_bool_test
    bool_test();
#endif
#ifdef ZT_HAS_expr2_test
    expr2_test();
#endif
#ifdef ZT_HAS_constant_expr_test
    constant_expr_test();
#endif
#ifdef ZT_HAS_expr_cmp_test
    expr_cmp_test();
#endif
#ifdef ZT_HAS_char_short_test
    char_short_test();
#endif
#ifdef ZT_HAS_init_test
    init_test();
#endif
#ifdef ZT_HAS_compound_literal_test
    compound_literal_test();
#endif
#ifdef ZT_HAS_kr_test
    kr_test();
#endif
#ifdef ZT_HAS_struct_assign_test
    struct_assign_test();
#endif
#ifdef ZT_HAS_cast_test
    cast_test();
#endif
#ifdef ZT_HAS_bitfield_test
    bitfield_test();
#endif
#ifdef ZT_HAS_c99_bool_test
    c99_bool_test();
#endif
#ifdef ZT_HAS_float_test
    float_test();
#endif
#ifdef ZT_HAS_longlong_test
    longlong_test();
#endif
#ifdef ZT_HAS_stdarg_test
    stdarg_test();
#endif
#ifdef ZT_HAS_whitespace_test
    whitespace_test();
#endif
#ifdef ZT_HAS_relocation_test
    relocation_test();
#endif
#ifdef ZT_HAS_old_style_function
    old_style_function();
#endif
#ifdef ZT_HAS_sizeof_test
    sizeof_test();
#endif
#ifdef ZT_HAS_typeof_test
    typeof_test();
#endif
#ifdef ZT_HAS_statement_expr_test
    statement_expr_test();
#endif
#ifdef ZT_HAS_local_label_test
    local_label_test();
#endif
#ifdef ZT_HAS_asm_test
    asm_test();
#endif
#ifdef ZT_HAS_builtin_test
    builtin_test();
#endif
    return 0;
}

/* ---- Sections, each with its own functions and globals ------------------ */

/* The macro section comes first, so that the line numbers it prints and the
 * line-control directives it holds do not move when other sections change. */
#ifdef ZT_HAS_macro_test

int qq(int x)
{
    return x + 40;
}

/* N is expanded where it is used, so M may be defined after it. */
#define N M + 6
#define M 1230
#define min(a, b) ((a) < (b) ? (a) : (b))
#define str(s) # s
#define xstr(s) str(s)
#define cat(a, b) a ## b
/* Stringising the variable arguments turns each run of blanks into one. */
#define strargs(...) # __VA_ARGS__

#define A
#define B1
#undef B1

/* Identifiers that are no macros count as 0 in a condition. */
#if !defined(B) && 2 * B1 + 1 == 1
#define B3 1
#else
#define B3 0
#endif

#define vlog(level, ...) printf(__VA_ARGS__)
/* The comma before an empty argument list is swallowed. */
#define vlog1(format, ...) printf(format, ## __VA_ARGS__)

#define INT64_MAX 0x7fffffffffffffffLL
#define INT64_MIN (-INT64_MAX - 1)

#define SQUARE(x) ((x) * (x))
#define A_TIMES(n) (a * (n))
#define hi puts("hi")
#define tralala_hi puts("tralala"); \
    hi
#define qq1(x) qq(x) - qq(x - 1)

void macro_test(void)
{
    int aaa;

    puts("macro:");
    printf("N=%d\n", N);
    aaa = 3;
    /* A macro that names itself is not expanded again inside its
     * expansion. */
#define aaa (aaa + 1)
    printf("aaa=%d\n", aaa);
    printf("min=%d\n", min(3 - 4, 2));
    printf("s1=%s\n", str(hello));
    printf("s2=%s\n", strargs(hello,   world));
    printf("s3=%s\n", str("c"));
    printf("s4=%s\n", xstr(cat(a, 1)));
    printf("B3=%d\n", B3);
#ifdef A
    puts("A defined");
#else
    puts("A not defined");
#endif
#if defined(A)
    puts("A defined");
#endif
#if defined B
    puts("B defined");
#else
    puts("B not defined");
#endif
#if defined(B)
    puts("B defined");
#elif defined A
    puts("A defined");
#else
    puts("neither A nor B defined");
#endif
#ifndef B1
    puts("B1 not defined");
#endif
    /* Unsigned arithmetic in a condition wraps around below zero. */
#if 0x10 - 15 == 1 && 0u - 1 > 0 && -7 / 2 == -3
    puts("test true1");
#else
    puts("test false1");
#endif
#if defined(A) && !defined(B) && N == 1236
    puts("test trueA");
#else
    puts("test falseA");
#endif
#if 0
#if this group is skipped, so its conditions are never evaluated
#endif
    puts("test 1");
#elif 1 + 1 == 2
    puts("test 2");
#else
    puts("test 3");
#endif
#ifdef __LINE__
    puts("__LINE__ defined");
#endif
    /* The transcript holds the line numbers of these three statements, so
     * the first is placed on line 218 whatever stands above it.  The last
     * directive gives the file its own name and real line numbers back: its
     * number must be the physical line that follows it (the test suite
     * checks this). */
#line 218
    printf("__LINE__=%d __FILE__=%s\n",
           __LINE__, __FILE__);
#line 200
    printf("__LINE__=%d __FILE__=%s\n",
           __LINE__, __FILE__);
#line 203 "test"
    printf("__LINE__=%d __FILE__=%s\n",
           __LINE__, __FILE__);
#line 483 "zarntest.c"
    printf("__func__ = %s\n", __func__);
    vlog(1, "vaarg=%d\n", 1);
    vlog1("vaarg1\n");
    vlog1("vaarg1=%d\n", 2);
    vlog1("vaarg1=%d %d\n", 1, 2);
    printf("func='%s'\n", __FUNCTION__);
    printf("INT64_MIN=%Ld\n", INT64_MIN);
    {
        int a;

        a = 1;
        a = SQUARE(a) + a;
        printf("a=%d\n", a);
        printf("a=%d\n", A_TIMES(SQUARE(a)));
    }
    hi;
    tralala_hi;
    printf("qq=%d\n", qq(2));
    printf("qq1=%d\n", qq1(2));
}

/* The names are common words: keep them from the rest of the file. */
#undef N
#undef M
#undef aaa
#undef min
#undef str
#undef xstr
#undef cat
#undef strargs
#undef A
#undef B3
#undef vlog
#undef vlog1
#undef INT64_MAX
#undef INT64_MIN
#undef SQUARE
#undef A_TIMES
#undef hi
#undef tralala_hi
#undef qq1

#endif /* ZT_HAS_macro_test */

#ifdef ZT_HAS_num

/* Prints n (never negative) in decimal and a newline, one putchar per
 * character.  The digits are gathered least significant first and printed
 * backwards.  Should malloc fail, a buffer on the stack takes its place, so
 * that the line still comes out. */
void num(int n)
{
    char spare[20];
    char *tab, *p;

    tab = malloc(20);
    if (tab == NULL)
        tab = spare;
    p = tab;
    do {
        *p++ = '0' + n % 10;
        n = n / 10;
    } while (n != 0);
    while (p != tab) {
        --p;
        putchar(*p);
    }
    putchar('\n');
    if (tab != spare)
        free(tab);
}

#endif /* ZT_HAS_num */

#ifdef ZT_HAS_string_test

const char foo1_string[] = "bar\ntesta";

/* Prints s character by character; adds nothing of its own. */
void ps(const char *s)
{
    int c;

    for (;;) {
        c = *s;
        if (c == 0)
            return;
        putchar(c);
        s++;
    }
}

/* Plain recursion, so that the value is really computed at run time. */
int fib(int n)
{
    if (n <= 2)
        return 1;
    return fib(n - 1) + fib(n - 2);
}

void string_test()
{
    int b;

    puts("string:");
    /* Octal escapes stop after three digits, hex escapes at the first
     * non-hex character. */
    puts("\141\1423c");
    puts("\x41\x42\x43:");
    printf("c=%c\n", 'r');
    /* wchar_t is long for some compilers and int for others; %lx takes a long. */
    printf("wc=%C 0x%lx %C\n", L'a', (long)L'\x1234', L'c');
    printf("foo1_string='%s'\n", foo1_string);
    ps("test\n");
    for (b = 33; b < 96; b++)
        putchar(b);
    putchar('\n');
    printf("fib=%d\n", fib(33));
    /* Stop after 2^30: doubling it once more would overflow int. */
    for (b = 0x40000; ; b = b << 1) {
        num(b);
        if (b == 0x40000000)
            break;
    }
}

#endif /* ZT_HAS_string_test */

#ifdef ZT_HAS_expr_test

int op(a, b)
    int a;
    int b;
{
    return a / b;
}

int ret(a)
    int a;
{
    if (a == 2)
        return 1;
    if (a == 3)
        return 2;
    return 0;
}

/* Every value is computed from a and b as they stand at that point; the
 * compound assignments carry the values from one line to the next.  The
 * quotients and remainders of negative operands truncate toward zero, and
 * right shifts of negative values are arithmetic on the target. */
void expr_test()
{
    int a, b;

    a = 10;
    b = 3;
    printf("%d\n", a % b);
    printf("%d\n", -a / 7);
    printf("%d\n", a = b - 1952008 * 16 - 7);
    printf("%d\n", a / 4);
    b -= 43;
    printf("%d\n", b / 3);
    printf("%d\n", (b + 47) % -5);
    printf("%d\n", b * -1 >> 3);
    printf("%d\n", b / -3);
    printf("%d\n", b % 3 + 2);
    printf("%d\n", 1 << (b + 44));

    a = 0x5731;
    printf("%d\n", ++a);
    printf("%d\n", a -= 3);
    printf("%d\n", (a += 2) * 312);
    printf("%d\n", a / 4);
    printf("%d\n", -a / 4);
    printf("%d\n", (int)((unsigned)-a >> 2));
    printf("%d\n", a & 1);
    printf("%d\n", a ^ ~a);
    printf("%d\n", (a | 0xe) & 0xf);
    printf("%d\n", a ^ 0x5731);
    printf("%d\n", a += 5);
    printf("%d\n", a ^= 0xf);
    printf("%d\n", (a -= 8) / 8);
    printf("%d\n", -a >> 3);
    printf("%d\n", (int)((unsigned)-a >> 3));
    printf("%d\n", a << 4);
    printf("%d\n", ~a);
    printf("%d\n", -a);
    printf("%d\n", a--);

    printf("%d\n", a = a % 100 - 7);
    printf("%d\n", a ^ 7);
    printf("%d\n", b = a * 288);
    printf("%d\n", b >> 10);
    printf("%d\n", --a);
    printf("%d\n", a % 8);
    printf("%d\n", a == 12 ? a - 1 : a);
    printf("%d\n", a++);
    printf("%d\n", a % 5);
    printf("%d\n", (a - 1) << 4);
    printf("%d\n", a * -1);
    printf("%d\n", ~a + 2);
    printf("%d\n", a - !!a);
    /* -1 < 1u compares as unsigned: -1 becomes the largest value. */
    printf("%d %d %d %d\n", a && b, 0 || b, -1 < 1, -1 < 1u);
}

#endif /* ZT_HAS_expr_test */


#ifdef ZT_HAS_scope_test

int g;

/* The parameter hides the global g; its type defaults to int. */
void f1(g)
{
    printf("g1=%d\n", g);
}

void scope_test()
{
    puts("scope:");
    g = 2;
    f1(1);
    printf("g2=%d\n", g);
    {
        int g = 3;

        printf("g3=%d\n", g);
        {
            int g;

            g = 4;
            printf("g4=%d\n", g);
        }
    }
    printf("g5=%d\n", g);
}

#endif /* ZT_HAS_scope_test */

#ifdef ZT_HAS_forward_test

void forward_ref(void);

void forward_test()
{
    puts("forward:");
    forward_ref();
    forward_ref();
}

/* Defined after its caller on purpose. */
void forward_ref(void)
{
    puts("forward ok");
}

#endif /* ZT_HAS_forward_test */

#ifdef ZT_HAS_funcptr_test

void funcptr_test()
{
    void (*func)(int);
    int a;
    struct {
        int dummy;
        void (*func)(int);
    } st1;

    puts("funcptr:");
    func = num;
    func(12345);
    st1.dummy = 12345;
    st1.func = &num;
    st1.func(st1.dummy);
    a = 1;
    (*st1.func)(12345 + a);
    /* A function measures 1; its address and a pointer to it 4. */
    printf("sizeof1 = %d\n", (int)sizeof(funcptr_test));
    printf("sizeof2 = %d\n", (int)sizeof funcptr_test);
    printf("sizeof3 = %d\n", (int)sizeof(&funcptr_test));
    printf("sizeof4 = %d\n", (int)sizeof func);
}

#endif /* ZT_HAS_funcptr_test */

#ifdef ZT_HAS_loop_test

void loop_test()
{
    int i;

    i = 0;
    while (i < 10)
        printf("%d", i++);
    putchar('\n');

    for (i = 0; i < 10; i++)
        printf("%d", i);
    putchar('\n');

    i = 0;
    do {
        printf("%d", i++);
    } while (i < 10);
    putchar('\n');

    /* The same break/continue body under two loops that never end by their
     * own condition. */
    i = 0;
    while (1) {
        if (i == 6)
            break;
        i++;
        if (i == 3)
            continue;
        printf("%d", i);
    }
    putchar('\n');

    i = 0;
    for (;;) {
        if (i == 6)
            break;
        i++;
        if (i == 3)
            continue;
        printf("%d", i);
    }
    putchar('\n');

    /* continue in a for loop still runs the increment. */
    for (i = 0; i < 10; i++) {
        if (i == 3)
            continue;
        printf("%d", i);
    }
    putchar('\n');
}

#endif /* ZT_HAS_loop_test */

#ifdef ZT_HAS_switch_test

/* default stands between the case groups, and 8 to 12 is a case range. */
void switch_test()
{
    int i;

    for (i = 0; i < 15; i++) {
        switch (i) {
        case 0:
        case 1:
            putchar('a');
            break;
        default:
            printf("%d", i);
            break;
        case 8 ... 12:
            putchar('c');
            break;
        case 3:
            putchar('b');
            break;
        }
    }
    putchar('\n');
}

#endif /* ZT_HAS_switch_test */

#ifdef ZT_HAS_goto_test

void goto_test()
{
    int i;
    /* Label addresses taken before the labels are defined. */
    static void *const label_table[3] = { &&label1, &&label2, &&label3 };

    puts("goto:");
    i = 0;
s_loop:
    if (i >= 10)
        goto s_end;
    printf("%d", i);
    i++;
    goto s_loop;
s_end:
    putchar('\n');

    for (i = 0; i < 3; i++) {
        goto *label_table[i];
    label1:
        puts("label1");
        goto next;
    label2:
        puts("label2");
        goto next;
    label3:
        puts("label3");
    next:;
    }
}

#endif /* ZT_HAS_goto_test */

#ifdef ZT_HAS_enum_test

/* @@SECTION enum_test */

#endif /* ZT_HAS_enum_test */

#ifdef ZT_HAS_typedef_test

/* @@SECTION typedef_test */

#endif /* ZT_HAS_typedef_test */

#ifdef ZT_HAS_struct_test

/* @@SECTION struct_test */

#endif /* ZT_HAS_struct_test */

#ifdef ZT_HAS_array_test

/* @@SECTION array_test */

#endif /* ZT_HAS_array_test */

#ifdef ZT_HAS_expr_ptr_test

/* @@SECTION expr_ptr_test */

#endif /* ZT_HAS_expr_ptr_test */

#ifdef ZT_HAS_bool_test

/* @@SECTION bool_test */

#endif /* ZT_HAS_bool_test */

#ifdef ZT_HAS_expr2_test

/* @@SECTION expr2_test */

#endif /* ZT_HAS_expr2_test */

#ifdef ZT_HAS_constant_expr_test

/* @@SECTION constant_expr_test */

#endif /* ZT_HAS_constant_expr_test */

#ifdef ZT_HAS_expr_cmp_test

/* @@SECTION expr_cmp_test */

#endif /* ZT_HAS_expr_cmp_test */

#ifdef ZT_HAS_char_short_test

/* @@SECTION char_short_test */

#endif /* ZT_HAS_char_short_test */

#ifdef ZT_HAS_init_test

/* Objects that share contents are written in different initialiser forms:
 * braced or flat, positional or designated, sized or sized by the list. */

struct structinit1 {
    int f1;
    char f2;
    short f3;
    int farray[3];
};

struct bar {
    char *s;
    int len;
};

int sinit1 = 2;
int sinit2 = { 3 };
int sinit3[3] = { 1, 2, 3, };
int sinit4[3][2] = { {1, 2}, {3, 4}, {5, 6} };
int sinit5[3][2] = { 1, 2, 3, 4, 5, 6 };
int sinit6[] = { 1, 2, 3 };
int sinit7[] = { [2] = 3, [0] = 1, 2 };
char sinit8[] = "hellotrala";
struct structinit1 sinit9 = { 1, 2, 3 };
struct structinit1 sinit10 = { .f2 = 2, 3, .f1 = 1 };
struct structinit1 sinit11 = { 1, 2, 3, { [0] = 10, 11, 12 } };
char *sinit12 = "hello world";
char *sinit13[] = { "test1", "test2", "test3" };
char sinit14[10] = { "abc" };
int sinit15[3] = { sizeof(sinit15), 1, 2 };
/* Brace elision: the 2 starts the second element. */
struct { int a[3], b; } sinit16[] = { { 1 }, 2 };
struct bar sinit17[] = { "a1", 4, "a2", 1 };
int sinit18[10] = { [2 ... 5] = 20, 2, [8] = 10 };

void init_test(void)
{
    int linit1 = 2;
    int linit2 = { 3 };
    int linit4[3][2] = { {1, 2}, {3, 4}, {5, 6} };
    int linit6[] = { 1, 2, 3 };
    int i, j;
    char linit8[] = "hellotrala";
    int linit12[10] = { 1, 2 };
    int linit13[10] = { 1, 2, [7] = 3, [3] = 4, };
    char linit14[10] = "abc";
    int linit15[10] = { linit1, linit2, [6] = linit2 + 1 };
    struct linit16 { int a1, a2, a3, a4; } linit16 = { 1, .a3 = 2 };
    int linit17 = sizeof(int);

    puts("init_test:");
    printf("sinit1=%d\n", sinit1);
    printf("sinit2=%d\n", sinit2);
    printf("sinit3=%d %d %d %d\n", (int)sizeof(sinit3), sinit3[0], sinit3[1], sinit3[2]);
    printf("sinit6=%d\n", (int)sizeof(sinit6));
    printf("sinit7=%d %d %d %d\n", (int)sizeof(sinit7), sinit7[0], sinit7[1], sinit7[2]);
    printf("sinit8=%s\n", sinit8);
    printf("sinit9=%d %d %d\n", sinit9.f1, sinit9.f2, sinit9.f3);
    printf("sinit10=%d %d %d\n", sinit10.f1, sinit10.f2, sinit10.f3);
    printf("sinit11=%d %d %d %d %d %d\n", sinit11.f1, sinit11.f2, sinit11.f3,
           sinit11.farray[0], sinit11.farray[1], sinit11.farray[2]);
    for (i = 0; i < 3; i++)
        for (j = 0; j < 2; j++)
            printf("[%d][%d] = %d %d %d\n", i, j, sinit4[i][j], sinit5[i][j], linit4[i][j]);
    printf("linit1=%d\n", linit1);
    printf("linit2=%d\n", linit2);
    printf("linit6=%d\n", (int)sizeof(linit6));
    printf("linit8=%d %s\n", (int)sizeof(linit8), linit8);
    printf("sinit12=%s\n", sinit12);
    printf("sinit13=%d %s %s %s\n", (int)sizeof(sinit13), sinit13[0], sinit13[1], sinit13[2]);
    printf("sinit14=%s\n", sinit14);
    for (i = 0; i < 10; i++)
        printf(" %d", linit12[i]);
    putchar('\n');
    for (i = 0; i < 10; i++)
        printf(" %d", linit13[i]);
    putchar('\n');
    for (i = 0; i < 10; i++)
        printf(" %d", linit14[i]);
    putchar('\n');
    for (i = 0; i < 10; i++)
        printf(" %d", linit15[i]);
    putchar('\n');
    printf("%d %d %d %d\n", linit16.a1, linit16.a2, linit16.a3, linit16.a4);
    printf("linit17=%d\n", linit17);
    printf("sinit15=%d\n", sinit15[0]);
    printf("sinit16=%d %d\n", sinit16[0].a[0], sinit16[1].a[0]);
    printf("sinit17=%s %d %s %d\n", sinit17[0].s, sinit17[0].len, sinit17[1].s, sinit17[1].len);
    for (i = 0; i < 10; i++)
        printf("%x ", sinit18[i]);
    putchar('\n');
}

#endif /* ZT_HAS_init_test */

#ifdef ZT_HAS_compound_literal_test

/* @@SECTION compound_literal_test */

#endif /* ZT_HAS_compound_literal_test */

#ifdef ZT_HAS_kr_test

/* @@SECTION kr_test */

#endif /* ZT_HAS_kr_test */

#ifdef ZT_HAS_struct_assign_test

/* @@SECTION struct_assign_test */

#endif /* ZT_HAS_struct_assign_test */

#ifdef ZT_HAS_cast_test

/* @@SECTION cast_test */

#endif /* ZT_HAS_cast_test */

#ifdef ZT_HAS_bitfield_test

/* @@SECTION bitfield_test */

#endif /* ZT_HAS_bitfield_test */

#ifdef ZT_HAS_c99_bool_test

/* @@SECTION c99_bool_test */

#endif /* ZT_HAS_c99_bool_test */

#ifdef ZT_HAS_float_test

/* One family of floating-point checks, expanded for float, double and long
 * double.  fmt is the printf conversion of a value of the type. */
#define FLOAT_FAMILY(type, prefix, fmt)                                      \
                                                                             \
void prefix##cmp(type a, type b)                                             \
{                                                                            \
    printf("%d %d %d %d %d %d\n", a == b, a != b, a < b, a > b, a >= b,     \
           a <= b);                                                          \
    printf(fmt " " fmt " " fmt " " fmt " " fmt " " fmt " " fmt "\n",         \
           a, b, a + b, a - b, a * b, a / b, -a);                            \
    printf(fmt "\n", ++a);                                                   \
    printf(fmt "\n", a++);                                                   \
    printf(fmt "\n", a);                                                     \
}                                                                            \
                                                                             \
void prefix##fcast(type a)                                                   \
{                                                                            \
    float fa;                                                                \
    double da;                                                               \
    long double la;                                                          \
    int ia;                                                                  \
    unsigned int ua;                                                         \
    type b;                                                                  \
                                                                             \
    fa = a;                                                                  \
    da = a;                                                                  \
    la = a;                                                                  \
    printf("ftof: %f %f %Lf\n", fa, da, la);                                 \
    ia = a;                                                                  \
    /* The target's float to unsigned conversion: truncate into a 64-bit   \
     * signed integer and keep its low 32 bits.  A direct conversion of a    \
     * negative value would be undefined in C. */                            \
    ua = (unsigned int)(long long)a;                                         \
    printf("ftoi: %d %u\n", ia, ua);                                         \
    ia = -1234;                                                              \
    b = ia;                                                                  \
    printf("itof: " fmt "\n", b);                                            \
    ua = 0x81234500;                                                         \
    b = ua;                                                                  \
    printf("utof: " fmt "\n", b);                                            \
}                                                                            \
                                                                             \
void prefix##test(void)                                                      \
{                                                                            \
    printf("testing '%s'\n", #type);                                         \
    prefix##cmp(1, 2.5);                                                     \
    prefix##cmp(2, 1.5);                                                     \
    prefix##cmp(1, 1);                                                       \
    prefix##fcast(234.6);                                                    \
    prefix##fcast(-2334.6);                                                  \
}

FLOAT_FAMILY(float, f, "%f")
FLOAT_FAMILY(double, d, "%f")
FLOAT_FAMILY(long double, ld, "%Lf")

double ftab1[3] = { 1.2, 3.4, -5.6 };

void float_test(void)
{
    float fa, fb;
    double da, db;
    int a;
    unsigned int b;

    puts("float_test:");
    printf("sizeof(float) = %d\n", (int)sizeof(float));
    printf("sizeof(double) = %d\n", (int)sizeof(double));
    printf("sizeof(long double) = %d\n", (int)sizeof(long double));
    ftest();
    dtest();
    ldtest();
    printf("%f %f %f\n", ftab1[0], ftab1[1], ftab1[2]);
    printf("%f %f %f\n", 2.12, .5, 2.3e10);
    da = 123;
    printf("da=%f\n", da);
    fb = 123;
    fa = fb;
    printf("fa=%f\n", fa);
    /* One 32-bit pattern read as signed and as unsigned; the conversion of
     * the out-of-range unsigned value to int wraps on this target. */
    b = 4000000000u;
    a = (int)b;
    da = a;
    db = b;
    printf("da = %f\n", da);
    printf("db = %f\n", db);
}

#endif /* ZT_HAS_float_test */

#ifdef ZT_HAS_longlong_test

struct S {
    int id;
    char item;
};

void lloptest(long long a, long long b)
{
    unsigned long long ua, ub;

    ua = a;
    ub = b;
    printf("arith: %Ld %Ld %Ld\n", a + b, a - b, a * b);
    if (b != 0)
        printf("arith1: %Ld %Ld\n", a / b, a % b);
    printf("bin: %Ld %Ld %Ld\n", a & b, a | b, a ^ b);
    printf("test: %d %d %d %d %d %d\n", a == b, a != b, a < b, a > b, a >= b, a <= b);
    printf("utest: %d %d %d %d %d %d\n", ua == ub, ua != ub, ua < ub, ua > ub,
           ua >= ub, ua <= ub);
    a++;
    b++;
    /* Four ways to print the same pair: the post-increments are undone by
     * the pre-decrements of the next line. */
    printf("arith2: %Ld %Ld\n", a, b);
    printf("arith2: %Ld %Ld\n", a++, b++);
    printf("arith2: %Ld %Ld\n", --a, --b);
    printf("arith2: %Ld %Ld\n", a, b);
}

/* The product is formed in int and only then widened. */
long long llfunc1(int a)
{
    return a * 2;
}

long long value(struct S *v)
{
    return v->item;
}

/* Left shifts are done on the unsigned value: shifting a negative long long
 * left, or a positive one past the top, is undefined in C. */
void llshift(long long a, int b)
{
    printf("shift: %Ld %Ld %Ld\n", (long long)((unsigned long long)a >> b), a >> b,
           (long long)((unsigned long long)a << b));
    printf("shiftc: %Ld %Ld %Ld\n", (long long)((unsigned long long)a >> 3), a >> 3,
           (long long)((unsigned long long)a << 3));
    printf("shiftc: %Ld %Ld %Ld\n", (long long)((unsigned long long)a >> 35), a >> 35,
           (long long)((unsigned long long)a << 35));
}

void llfloat(void)
{
    float fa;
    double da;
    long double lda;
    long long la, lb, lc;
    unsigned long long ula, ulb, ulc;

    la = 0x12345678;
    la = (la << 20) | 0x12345;
    ula = 0x72345678;
    ula = ula << 33;
    printf("la=%Ld ula=%Lu\n", la, ula);

    fa = la;
    da = la;
    lda = la;
    printf("lltof: %f %f %Lf\n", fa, da, lda);
    lb = fa;
    lc = da;
    la = lda;
    printf("ftoll: %Ld %Ld %Ld\n", lb, lc, la);

    fa = ula;
    da = ula;
    lda = ula;
    printf("ulltof: %f %f %Lf\n", fa, da, lda);
    ulb = fa;
    ulc = da;
    ula = lda;
    printf("ftoull: %Lu %Lu %Lu\n", ulb, ulc, ula);
}

void longlong_test(void)
{
    long long a, b, c;
    int ia;
    unsigned int ua;

    puts("longlong_test:");
    printf("sizeof(long long) = %d\n", (int)sizeof(long long));
    ia = -1;
    ua = -2;
    a = ia;
    b = ua;
    printf("%Ld %Ld\n", a, b);
    a = 1;
    b = -2;
    printf("%Ld %Ld %Ld %Lx\n", a, b, -b - a, 0x1234567812345679);
    printf("%Ld\n", llfunc1(-3));
    lloptest(1000, 23);
    lloptest(0xff, 0x1234);
    /* The low word of c, read as a signed int (the conversion wraps on this
     * target), widened again. */
    c = 0x1c8d159e000LL;
    b = (int)c;
    lloptest(-3, b);
    llshift(0x123, 5);
    llshift(-23, 5);
    llshift(c, 47);
    llfloat();
    a = 0x12345678;
    printf("%Lx\n", a - 1);
    {
        struct S a;

        a.id = 1;
        a.item = -3;
        /* item is a signed char: value() must sign-extend it. */
        printf("%lld\n", -value(&a));
    }
    lloptest(0x80000000, 0);
    {
        long long *p, v;

        p = &v;
        *p = llfunc1(1);
        printf("%lld\n", v);
    }
}

#endif /* ZT_HAS_longlong_test */

#ifdef ZT_HAS_stdarg_test

/* vprintf1 walks its arguments by hand from the address of fmt, which is only
 * right while it is a real function called with the target's argument area.
 * Keep optimisers from inlining it, cloning it or changing how it is called. */
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 8
#define ZT_KEEP_CALL_SHAPE __attribute__((noipa))
#elif defined(__GNUC__)
#define ZT_KEEP_CALL_SHAPE __attribute__((noinline))
#else
#define ZT_KEEP_CALL_SHAPE
#endif

/* A small formatter: %d takes an int, %f a double, %l a long long; any other
 * character after % is swallowed and takes no argument. */
ZT_KEEP_CALL_SHAPE void vprintf1(const char *fmt, ...)
{
    va_list ap;
    const char *p;
    int c, i;
    double d;
    long long ll;
    char *volatile start;

    va_start(ap, fmt);
    /* Reading past fmt is the point of the walk.  Passing the start through
     * a volatile object keeps the compiler from tying the cursor to the one
     * 4-byte object fmt, so that it neither proves the reads out of bounds
     * nor reorders them against the caller's stores. */
    start = ap;
    ap = start;
    p = fmt;
    for (;;) {
        c = *p;
        if (c == '\0')
            break;
        p++;
        if (c != '%') {
            putchar(c);
            continue;
        }
        c = *p;
        switch (c) {
        case '\0':
            goto the_end;
        case 'd':
            i = va_arg(ap, int);
            printf("%d", i);
            break;
        case 'f':
            d = va_arg(ap, double);
            printf("%f", d);
            break;
        case 'l':
            ll = va_arg(ap, long long);
            printf("%Ld", ll);
            break;
        default:
            break;
        }
        p++;
    }
the_end:
    va_end(ap);
}

void stdarg_test(void)
{
    vprintf1("%d %d %d\n", 1, 2, 3);
    /* 3.0f reaches the variable list promoted to double. */
    vprintf1("%f %d %f\n", 1.0, 2, 3.0f);
    vprintf1("%l %l %d %f\n", 1234567891234LL, 987654321986, 3, 1234.0);
}

#endif /* ZT_HAS_stdarg_test */

#ifdef ZT_HAS_whitespace_test

/* @@SECTION whitespace_test */

#endif /* ZT_HAS_whitespace_test */

#ifdef ZT_HAS_relocation_test

/* @@SECTION relocation_test */

#endif /* ZT_HAS_relocation_test */

#ifdef ZT_HAS_old_style_function

/* @@SECTION old_style_function */

#endif /* ZT_HAS_old_style_function */

#ifdef ZT_HAS_sizeof_test

/* @@SECTION sizeof_test */

#endif /* ZT_HAS_sizeof_test */

#ifdef ZT_HAS_typeof_test

/* @@SECTION typeof_test */

#endif /* ZT_HAS_typeof_test */

#ifdef ZT_HAS_statement_expr_test

/* @@SECTION statement_expr_test */

#endif /* ZT_HAS_statement_expr_test */

#ifdef ZT_HAS_local_label_test

/* The inner block's labels hide the function's labels of the same names; the
 * jumps run back and forth, so the lines come out in another order than the
 * statements are written. */
void local_label_test(void)
{
    int a;

    a = 1;
    goto l1;
l2:
    {
        __label__ l1, l2, l3, l4;

        goto l1;
    l4:
        puts("aa1");
        goto l3;
    l2:
        puts("aa3");
        goto l4;
    l1:
        puts("aa2");
        goto l2;
    l3:
        a++;
    }
    printf("a=%d\n", a);
    return;
l4:
    puts("bb1");
    goto l2;
l1:
    puts("bb2");
    goto l4;
}

#endif /* ZT_HAS_local_label_test */

#ifdef ZT_HAS_asm_test

/* Each wrapper holds one extended asm statement.  Registers that a template
 * overwrites are outputs into dummy variables, tied to the inputs that enter
 * in them, so that the compiler keeps nothing live there. */

static char *strncat1(char *dest, const char *src, size_t count)
{
    int d0, d1, d2, d3;

    __asm__ __volatile__(
        "repne; scasb\n\t"      /* find the NUL that ends dest */
        "decl %1\n\t"
        "movl %8, %3\n"
        "1:\tdecl %3\n\t"
        "js 2f\n\t"
        "lodsb\n\t"
        "stosb\n\t"
        "testb %%al, %%al\n\t"
        "jne 1b\n"
        "2:\txorl %2, %2\n\t"
        "stosb"
        : "=&S"(d0), "=&D"(d1), "=&a"(d2), "=&c"(d3)
        : "0"(src), "1"(dest), "2"(0), "3"(0xffffffffu), "g"(count)
        : "memory");
    return dest;
}

static inline void *memcpy1(void *to, const void *from, size_t n)
{
    int d0, d1, d2;

    __asm__ __volatile__(
        "rep; movsl\n\t"
        "testb $2, %b4\n\t"
        "je 1f\n\t"
        "movsw\n"
        "1:\ttestb $1, %b4\n\t"
        "je 2f\n\t"
        "movsb\n"
        "2:"
        : "=&c"(d0), "=&D"(d1), "=&S"(d2)
        : "0"(n / 4), "q"(n), "1"(to), "2"(from)
        : "memory");
    return to;
}

/* BTS and BTR read the word before they write it, hence "+m". */
static inline void sigaddset1(unsigned int *set, int _sig)
{
    __asm__("btsl %1, %0" : "+m"(*set) : "Ir"(_sig - 1) : "cc");
}

static inline void sigdelset1(unsigned int *set, int _sig)
{
    __asm__("btrl %1, %0" : "+m"(*set) : "Ir"(_sig - 1) : "cc");
}

static inline const unsigned int swab32(unsigned int x)
{
    __asm__("xchgb %b0, %h0\n\t"
            "rorl $16, %0\n\t"
            "xchgb %b0, %h0"
            : "=q"(x)
            : "0"(x));
    return x;
}

static inline unsigned long long mul64(unsigned int a, unsigned int b)
{
    unsigned long long res;

    __asm__("mull %2" : "=A"(res) : "a"(a), "r"(b));
    return res;
}

static inline unsigned long long inc64(unsigned long long a)
{
    unsigned long long res;

    __asm__("addl $1, %%eax\n\t"
            "adcl $0, %%edx"
            : "=A"(res)
            : "A"(a));
    return res;
}

unsigned int set;

void asm_test(void)
{
    char buf[128];
    unsigned int val;

    puts("inline asm:");
    /* No operands; EAX is named as clobbered so that the compiler keeps
     * nothing there across the statement. */
    __asm__ __volatile__("xorl %%eax, %%eax" : : : "eax");
    memcpy1(buf, "hello", 6);
    strncat1(buf, " worldXXXXX", 3);
    puts(buf);
    printf("mul64=0x%Lx\n", mul64(0x12345678, 0xabcd1234));
    printf("inc64=0x%Lx\n", inc64(0x12345678ffffffffULL));
    sigdelset1(&set, 2);
    sigaddset1(&set, 16);
    goto label1;
label2:
    __asm__("btsl %1, %0" : "+m"(set) : "Ir"(20) : "cc");
    printf("set=0x%x\n", set);
    val = 0x01020304;
    printf("swab32(0x%08x) = 0x%0x\n", val, swab32(val));
    return;
label1:
    goto label2;
}

#endif /* ZT_HAS_asm_test */

#ifdef ZT_HAS_builtin_test

/* @@SECTION builtin_test */

#endif /* ZT_HAS_builtin_test */
