/* zarntest: a self-test for C compilers that target 32-bit x86 Linux (i386).
 * Build it from inside this directory as "zarntest.c" and run it: it prints
 * one line per checked construct, which must equal expected/zarntest.out.
 * It reads nothing, opens nothing and always exits with status 0; a construct
 * that the compiler gets wrong shows only as a different line. */

/* Only the two headers beside this file are included, and the five C library
 * functions used are declared here, so that a young compiler that cannot yet
 * parse the system headers still builds the program. */

/* Partial builds: -DZT_SKIP_<section> leaves a section out, -DZT_ONLY_<section>
 * (repeatable) builds only the named sections, <section> being the name of
 * its entry function (-DZT_SKIP_asm_test).  A section left out is not
 * compiled at all.  -DZT_NO_BASIC_ASM leaves out only the basic asm statement
 * of asm_test, -DZT_OPAQUE= the attribute that keeps functions out of line. */

/* Mixed builds: -DZT_ABI_CALLEES builds only the functions whose calls cross
 * the calling convention in interesting ways (see "Halves of a mixed build"),
 * -DZT_ABI_CALLERS everything else.  Each half is one object (built with -c)
 * and the two link into the whole program, so that callers and callees can
 * come from different compilers.  The partial-build switches work in both. */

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

/* ---- Halves of a mixed build ----------------------------------------------
 * ZT_IN_CALLEES: the functions called with narrow, 64-bit, floating or
 * structure arguments or a structure result, the old-style ones that a
 * section calls, the formatter, those called through pointers, fib.
 * ZT_IN_CALLERS: the rest (main, the sections, every global, op and ret).
 * The callers' half declares each callee where its definition stood. */
#if defined(ZT_ABI_CALLEES) && defined(ZT_ABI_CALLERS)
#error "ZT_ABI_CALLEES and ZT_ABI_CALLERS each build one half: give one of them"
#endif
#ifndef ZT_ABI_CALLEES
#define ZT_IN_CALLERS
#endif
#ifndef ZT_ABI_CALLERS
#define ZT_IN_CALLEES
#endif

/* Sections without such callees have nothing in the callees' half. */
#ifdef ZT_ABI_CALLEES
#undef ZT_HAS_expr_test
#undef ZT_HAS_macro_test
#undef ZT_HAS_forward_test
#undef ZT_HAS_funcptr_test
#undef ZT_HAS_loop_test
#undef ZT_HAS_switch_test
#undef ZT_HAS_goto_test
#undef ZT_HAS_enum_test
#undef ZT_HAS_typedef_test
#undef ZT_HAS_struct_test
#undef ZT_HAS_array_test
#undef ZT_HAS_expr_ptr_test
#undef ZT_HAS_bool_test
#undef ZT_HAS_expr2_test
#undef ZT_HAS_constant_expr_test
#undef ZT_HAS_expr_cmp_test
#undef ZT_HAS_char_short_test
#undef ZT_HAS_init_test
#undef ZT_HAS_compound_literal_test
#undef ZT_HAS_bitfield_test
#undef ZT_HAS_c99_bool_test
#undef ZT_HAS_whitespace_test
#undef ZT_HAS_relocation_test
#undef ZT_HAS_sizeof_test
#undef ZT_HAS_typeof_test
#undef ZT_HAS_statement_expr_test
#undef ZT_HAS_local_label_test
#undef ZT_HAS_asm_test
#undef ZT_HAS_builtin_test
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

/* After each section main calls printf twice through the PLT, printing no
 * byte.  A PLT call needs the GOT address in %ebx, so a section that returns
 * with %ebx (callee-saved) changed makes them fail.  Each call finds the
 * other's arguments where its own go: one left unstored prints something
 * ("%.0ld" of a pointer, "%.99s" of a null) or crashes.  The precision
 * makes the second format five bytes long, so that its address 4 bytes too
 * high still prints a letter of it. */
#define ZT_AFTER_SECTION (printf("%.0ld", 0L), printf("%.99s", driver_texts[1]))

#ifdef ZT_IN_CALLERS
/* The empty string that the second call prints, read through volatile so
 * that the call cannot be dropped; as initialised data main stores nothing
 * for it.  Its neighbours are texts, so that a read of the wrong element
 * prints one, and long ones: compilers that lay the three out in a row, with
 * the formats after them, then have text in the 4 bytes before the empty
 * string (which other sections' "" share) and before the formats. */
static const char *volatile driver_texts[3] = { "before", "", "after" };

int main(int argc, char **argv)
{
    /* The exit status plus 3, a local so that main has room below its saved
     * registers: array_test has a parameter but is called without an
     * argument, so a compiler whose callees pop their arguments (gcc -mrtd)
     * pops 4 bytes there that main never pushed, and main's next pushes
     * land in that room, not on what it saved.  The 3 makes a lost store
     * of it, or a read of the slot beside it, return another status. */
    int status = 3;

#ifdef ZT_HAS_string_test
    string_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_expr_test
    expr_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_macro_test
    macro_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_scope_test
    scope_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_forward_test
    forward_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_funcptr_test
    funcptr_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_loop_test
    loop_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_switch_test
    switch_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_goto_test
    goto_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_enum_test
    enum_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_typedef_test
    typedef_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_struct_test
    struct_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_array_test
    array_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_expr_ptr_test
    expr_ptr_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_bool_test
    bool_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_expr2_test
    expr2_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_constant_expr_test
    constant_expr_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_expr_cmp_test
    expr_cmp_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_char_short_test
    char_short_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_init_test
    init_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_compound_literal_test
    compound_literal_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_kr_test
    kr_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_struct_assign_test
    struct_assign_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_cast_test
    cast_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_bitfield_test
    bitfield_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_c99_bool_test
    c99_bool_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_float_test
    float_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_longlong_test
    longlong_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_stdarg_test
    stdarg_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_whitespace_test
    whitespace_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_relocation_test
    relocation_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_old_style_function
    old_style_function();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_sizeof_test
    sizeof_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_typeof_test
    typeof_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_statement_expr_test
    statement_expr_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_local_label_test
    local_label_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_asm_test
    asm_test();
    ZT_AFTER_SECTION;
#endif
#ifdef ZT_HAS_builtin_test
    builtin_test();
    ZT_AFTER_SECTION;
#endif
    return status - 3;
}
#endif /* ZT_IN_CALLERS */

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
    /* Not puts("A defined") again: the call would find its argument where
     * the one before left it, and one that lost its store printed the
     * same. */
    printf("%s defined\n", "A");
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
     * checks this).  The second passes a 0 first, printed by "%.0d" as
     * nothing, so that no argument slot of a call holds what the call
     * before left in it. */
#line 218
    printf("__LINE__=%d __FILE__=%s\n",
           __LINE__, __FILE__);
#line 200
    printf("%.0d__LINE__=%d __FILE__=%s\n", 0,
           __LINE__, __FILE__);
#line 203 "test"
    printf("__LINE__=%d __FILE__=%s\n",
           __LINE__, __FILE__);
#line 604 "zarntest.c"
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
        /* the letter as an argument: the two calls have different formats */
        printf("%s=%d\n", "a", A_TIMES(SQUARE(a)));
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

/* ---- Attributes -----------------------------------------------------------
 * ZT_OPAQUE marks a function that an optimiser may neither inline nor look
 * into; -DZT_OPAQUE= gives none.  Only a compiler that says it knows the
 * attribute gets it, and no condition names __has_attribute where it may be
 * undefined.  This follows the macro section, whose line-control directives
 * count the lines above them. */
#if defined(__GNUC__) && defined(__has_attribute)
#define ZT_HAS_ATTRIBUTE(name) __has_attribute(name)
#else
#define ZT_HAS_ATTRIBUTE(name) 0
#endif
#ifndef ZT_OPAQUE
#if ZT_HAS_ATTRIBUTE(noipa)
#define ZT_OPAQUE __attribute__((noipa))
#elif ZT_HAS_ATTRIBUTE(noinline)
#define ZT_OPAQUE __attribute__((noinline))
#else
#define ZT_OPAQUE
#endif
#endif

/* AddressSanitizer moves a local or parameter whose address is taken into a
 * guarded slot off the machine's stack.  The functions that look at the
 * stack itself (vprintf1 walks its arguments by hand, struct_assign_sp and
 * the ZT_STACK_PROBE ones tell where the stack pointer stands) are left out
 * of the instrumentation. */
#if defined(__SANITIZE_ADDRESS__)
#define ZT_NO_ADDRESS_CHECK __attribute__((no_sanitize_address))
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZT_NO_ADDRESS_CHECK __attribute__((no_sanitize_address))
#endif
#endif
#ifndef ZT_NO_ADDRESS_CHECK
#define ZT_NO_ADDRESS_CHECK
#endif

/* ZT_STACK_PROBE(name) defines a function that tells where the stack pointer
 * stands, as the address of its local turned into a number: 0 on its first
 * call, then 1 plus 8 times how far the stack pointer has moved since.  A
 * loop that adds these up from one call site and stops once the sum reaches
 * 5 makes six passes and ends at 5 exactly only while nothing moved. */
#define ZT_STACK_PROBE(name)                                            \
    ZT_OPAQUE ZT_NO_ADDRESS_CHECK unsigned int name(void)              \
    {                                                                   \
        static unsigned int first;                                      \
        char here;                                                      \
        unsigned int at;                                                \
                                                                        \
        at = (unsigned int)(size_t)&here;                               \
        if (first == 0) {                                               \
            first = at;                                                 \
            return 0;                                                   \
        }                                                               \
        return (at - first) * 8 + 1;                                    \
    }

#ifdef ZT_HAS_num
#ifdef ZT_IN_CALLEES

/* Prints n (never negative) in decimal and a newline, one putchar per
 * character.  The digits are gathered least significant first and printed
 * backwards.  They are taken from -n, so that the divisions by 10 have a
 * negative dividend: one done unsigned, or without its sign correction,
 * gives other digits.  Should malloc fail, nothing is printed: the missing
 * line shows it, and a wrong test of malloc's result cannot go unseen. */
void num(int n)
{
    char *tab, *p;

    tab = malloc(20);
    if (tab == NULL)
        return;
    p = tab;
    n = -n;
    do {
        *p++ = '0' - n % 10;
        n = n / 10;
    } while (n != 0);
    while (p != tab) {
        --p;
        putchar(*p);
    }
    putchar('\n');
    free(tab);
}

#else
void num(int n);
#endif
#endif /* ZT_HAS_num */

#ifdef ZT_HAS_string_test
#ifdef ZT_IN_CALLERS

const char foo1_string[] = "bar\ntesta";
#endif
#ifdef ZT_IN_CALLEES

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
#else
void ps(const char *s);
int fib(int n);
#endif
#ifdef ZT_IN_CALLERS

/* ps and the call of fib with a negative value go through these volatile
 * pointers, so that an optimiser can neither inline ps nor fold fib(b):
 * the code compiled for the functions themselves runs.  As initialised
 * data, their addresses are no instruction's operand. */
static void (*volatile ps_ptr)(const char *) = ps;
static int (*volatile fib_ptr)(int) = fib;

void string_test()
{
    int b;
    /* Gives fib -1, whose result is 1 too, through a mask ((3 & 7) - 4);
     * read through volatile, so that the call is not folded, and above 2,
     * so that passing it in place of b, or reading it for b, shows. */
    volatile int below = 3;
    const char *test_line = "test\n\0!!!!";

    puts("string:");
    /* Octal escapes stop after three digits, hex escapes at the first
     * non-hex character. */
    puts("\141\1423c");
    puts("\x41\x42\x43:");
    printf("c=%c\n", 'r');
    /* wchar_t is long for some compilers and int for others; %lx takes a long. */
    printf("wc=%C 0x%lx %C\n", L'a', (long)L'\x1234', L'c');
    printf("foo1_string='%s'\n", foo1_string);
    /* ps gets the empty string within test_line first, then test_line.
     * A NUL has a letter after it, so one read as wider than a byte shows;
     * the empty string has letters on both sides, so an address a few
     * bytes off prints them; a call that lost its argument's store finds
     * the format before it, or the empty string, which prints nothing. */
    ps_ptr(test_line + 5);
    ps_ptr(test_line);
    for (b = 33; b < 96; b++)
        putchar(b);
    putchar('\n');
    /* b is -1 here, and fib(b) + b adds 0: the limit test sees a value
     * that only a signed comparison puts below 2, and b itself must be -1.
     * The mask keeps b at most 3 whatever is read, so that a wrong value
     * cannot start a long recursion; a mask or an offset one more or one
     * less gives another b. */
    b = (below & 7) - 4;
    /* The newline as an argument: the format's tail is then no copy of
     * the "%d\n" stored after it, so an address a few bytes off shows. */
    printf("fib=%d%c", fib(33) + fib_ptr(b) + b, '\n');
    /* Stop after 2^30: doubling it once more would overflow int. */
    for (b = 0x40000; ; b = b << 1) {
        num(b);
        if (b == 0x40000000)
            break;
    }
}
#endif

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

/* Every value is computed from a and b as they stand; the compound
 * assignments carry them from one line to the next.  Quotients of negative
 * operands truncate toward zero, and right shifts of them are arithmetic.
 * Divisions by constants take dividends near -2^31 (x - C, the quotient's
 * offset added back), where a magic multiplier off by one shows; those by
 * powers of two take negative dividends (~a), so that the rounding runs.
 * A quotient stays the same for C one more or one less on one side, so
 * the quotients' dividends are products (a * K): K one off moves them by
 * a, more than the divisor.  The dividends by 4 are not multiples of 4,
 * and each leaves another quotient when an operand goes missing.
 * Every second line prints through "%.0d%d\n" with a leading 0, which
 * prints nothing (the line of 0 through "%.*d\n" with precision 1, the
 * default): a call that lost its format or an argument finds its
 * neighbour's in that slot, and prints another line. */
void expr_test()
{
    /* volatile, so that an optimiser cannot fold the expressions: each one
     * runs as the compiler's code for its operators. */
    volatile int a, b;

    a = -10;
    b = 3;
    printf("%d\n", -(a % b));
    printf("%.0d%d\n", 0, a * 214748361 / 7 + 306783371);
    printf("%d\n", a = b - 1952008 * 16 - 7);
    printf("%.0d%d\n", 0, (a + b * 3) / 4 - 3);
    b -= 42;
    printf("%d\n", b * 55063682 / 3 + 715827853);
    printf("%.0d%d\n", 0, -((b - 2147483605) % -5) - 2);
    /* b + 42 is 3: the variable count and the constant one must agree. */
    printf("%d\n", (b >> (b + 42)) - (b >> 3) * 2);
    printf("%.0d%d\n", 0, b * 55063681 / -3 - 715827840);
    /* b - C is negative, and so far from 0 that any other slot's value
     * (the stack's fill, an address) read in place of b gives a positive
     * dividend, whose remainder has the other sign. */
    printf("%d\n", (b - 1400000000) % 3 + 3);
    printf("%.0d%d\n", 0, 1 << (b + 43));

    a = 0x5731;
    printf("%d\n", ++a);
    printf("%.0d%d\n", 0, a -= 3);
    printf("%d\n", (a += 2) * 312);
    printf("%.0d%d\n", 0, ~a / -4);
    printf("%d\n", ~a / 4);
    printf("%.0d%d\n", 0, (int)((unsigned)-a >> 2));
    printf("%d\n", a & 9);
    printf("%.0d%d\n", 0, a ^ ~a);
    /* b is still -39: a bit lost from either operand shows */
    printf("%d\n", (a | b) + 22);
    printf("%.*d\n", 1, a ^ 0x5731);
    printf("%d\n", a += 5);
    printf("%.0d%d\n", 0, a ^= 0xf);
    /* by 4, not 8: the rounding's addend off by 4 either way shows only
     * where the divisor is 4 */
    printf("%d\n", (~(a -= 8) >> 1) / -4);
    printf("%.0d%d\n", 0, -a >> 3);
    /* Unsigned division by 8, the unsigned remainder of b by b - 8 (signed,
     * -39 by -47 leaves -39); b is free until it is set again below.  The
     * remainder's division leaves 8 in the upper half of the next one's
     * dividend unless that is cleared. */
    b = (unsigned)b % (b - 8);
    printf("%d\n", (int)((unsigned)-a / b));
    printf("%.0d%d\n", 0, a << 4);
    printf("%d\n", ~a);
    printf("%.0d%d\n", 0, -a);
    printf("%d\n", a--);

    printf("%.0d%d\n", 0, a = (a - 2147483621) % 100 + 14);
    printf("%d\n", a ^ 7);
    printf("%.0d%d\n", 0, b = a * 288);
    /* b is positive: shifted negated, a logical shift shows */
    printf("%d\n", (-b >> 10) + 7);
    printf("%.0d%d\n", 0, --a);
    printf("%d\n", (a - 2147483642) % 8 + 10);
    printf("%.0d%d\n", 0, a == 12 ? a - 1 : a);
    printf("%d\n", a++);
    printf("%.0d%d\n", 0, -((a - 2147483642) % 5) - 1);
    printf("%d\n", (a - 1) << 4);
    printf("%.0d%d\n", 0, a * -1);
    printf("%d\n", ~a + 2);
    /* ! gives 1 only for b = 3744, so a wrong b shows, and a result that
     * is not 1 (a lost bit, a byte widened with b's bits above it) too */
    printf("%.0d%d\n", 0, a - 2 + !(b ^ 3744));
    /* The operands of && and || are exact checks: a wrong value that is
     * not 0 would pass as true.  -1 < 1u compares as unsigned: -1 becomes
     * the largest value. */
    printf("%d %d %d %d\n", a == 13 && b == 3744, 0 || b == 3744, -1 < 1,
           -1 < 1u);
}

#endif /* ZT_HAS_expr_test */


#ifdef ZT_HAS_scope_test
#ifdef ZT_IN_CALLERS

int g;
#endif
#ifdef ZT_IN_CALLEES

/* The parameter hides the global g; its type defaults to int. */
ZT_OPAQUE
void f1(g)
{
    printf("g1=%d\n", g);
}
#else
void f1();
#endif
#ifdef ZT_IN_CALLERS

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
#endif

#endif /* ZT_HAS_scope_test */

#ifdef ZT_HAS_forward_test

void forward_ref(void);

void forward_test()
{
    puts("forward:");
    forward_ref();
    forward_ref();
}

/* Defined after its caller on purpose; called as a function at every
 * optimisation level. */
ZT_OPAQUE
void forward_ref(void)
{
    puts("forward ok");
}

#endif /* ZT_HAS_forward_test */

#ifdef ZT_HAS_funcptr_test

/* The pointers are volatile, so that an optimiser cannot turn the calls
 * through them into direct calls of num. */
void funcptr_test()
{
    void (*volatile func)(int);
    int a;
    volatile struct {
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

/* i is volatile, so that an optimiser runs the loops instead of unrolling
 * them into calls that each store the same format: a lost store of it would
 * find the format of the call before in place. */
void loop_test()
{
    volatile int i;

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

/* default stands between the case groups, and 8 to 12 is a case range.
 * i is volatile, so that an optimiser cannot follow the loop through the
 * cases and leave out the comparisons that the switch makes. */
void switch_test()
{
    volatile int i;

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

/* i is volatile, so that an optimiser runs the loops instead of unrolling
 * them (see loop_test). */
void goto_test()
{
    volatile int i;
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

/* E0, E3 and E4 take their values from the rule: one above the previous
 * enumerator, 0 for the first. */
enum {
    E0,
    E1 = 2,
    E2 = 4,
    E3,
    E4
};

enum test {
    E5 = 1000
};

void enum_test()
{
    enum test b1;

    printf("enum:\n%d %d %d %d %d %d\n", E0, E1, E2, E3, E4, E5);
    /* 1 from the size of an enumeration (that of int), so that a compiler
     * that makes enumerations smaller shows. */
    b1 = (int)sizeof(b1) - 3;
    printf("b1=%d\n", b1);
}

#endif /* ZT_HAS_enum_test */

#ifdef ZT_HAS_typedef_test

typedef int *my_ptr;
typedef int mytype1;

void typedef_test()
{
    my_ptr a;
    mytype1 mytype2;
    int b;

    puts("typedef:");
    a = &b;
    *a = 1000;
    b += 234;
    printf("a=%d\n", *a);
    mytype2 = 2;
    printf("mytype2=%d\n", mytype2);
}

#endif /* ZT_HAS_typedef_test */

#ifdef ZT_HAS_struct_test

/* union union1, declared inside the structure, is visible at file scope. */
struct struct1 {
    int f1;
    int f2, f3;
    union union1 {
        int v1;
        int v2;
    } u;
    char str[3];
};

/* A typedef name may equal the tag. */
typedef struct struct1 struct1;

union union2 {
    int w1;
    int w2;
};

struct struct1 st1, st2;

typedef struct { char c[10]; } aligntest1;
typedef struct { int i; char c[10]; } aligntest2;
typedef struct { char c; int i[3]; } aligntest3;
typedef int aligntest4[0];

struct empty {};

void struct_test()
{
    struct1 *s;
    union union2 u;

    puts("struct:");
    /* sizeof binds tighter than *: this is (sizeof st1.f1) * 2. */
    printf("sizes: %d %d %d %d\n", (int)sizeof(struct struct1),
           (int)(sizeof st1.f1 * 2), (int)sizeof(union union1),
           (int)sizeof(union union2));
    /* The members are read back through a volatile lvalue, so that an
     * optimiser cannot print the stored constants without loading them:
     * a store that goes wrong shows.  st1 is written through s and read
     * by name, st2 the other way round, so that s pointing elsewhere shows
     * too. */
    s = &st1;
    s->f1 = 1;
    s->f2 = 2;
    s->f3 = 3;
    printf("st1: %d %d %d\n", ((volatile struct1 *)&st1)->f1,
           ((volatile struct1 *)&st1)->f2, ((volatile struct1 *)&st1)->f3);
    s->u.v1 = 2;
    printf("union1: %d\n", ((volatile struct1 *)&st1)->u.v2);
    u.w2 = 2;
    printf("union2: %d\n", u.w1);
    st2.f1 = 3;
    st2.f2 = 2;
    st2.f3 = 1;
    s = &st2;
    printf("st2: %d %d %d\n", ((volatile struct1 *)s)->f1,
           ((volatile struct1 *)s)->f2, ((volatile struct1 *)s)->f3);
    printf("str_addr=%x\n", (int)((char *)st1.str - (char *)&st1));
    printf("aligntest1 sizeof=%d alignof=%d\n",
           (int)sizeof(aligntest1), (int)__alignof__(aligntest1));
    printf("aligntest2 sizeof=%d alignof=%d\n",
           (int)sizeof(aligntest2), (int)__alignof__(aligntest2));
    printf("aligntest3 sizeof=%d alignof=%d\n",
           (int)sizeof(aligntest3), (int)__alignof__(aligntest3));
    printf("aligntest4 sizeof=%d alignof=%d\n",
           (int)sizeof(aligntest4), (int)__alignof__(aligntest4));
    printf("sizeof(struct empty) = %d\n", (int)sizeof(struct empty));
    printf("alignof(struct empty) = %d\n", (int)__alignof__(struct empty));
}

#endif /* ZT_HAS_struct_test */

#ifdef ZT_HAS_array_test

/* tab2 is defined first, so that compilers that lay out the later one first
 * put it right after tab: a read past the end of tab finds its zeros. */
int tab2[3][2];
int tab[3];

/* main calls this without an argument; a is only measured, never read. */
void array_test(int *a)
{
    int i, j;

    puts("array:");
    printf("sizeof(a) = %d\n", (int)sizeof(a));
    printf("sizeof(\"a\") = %d\n", (int)sizeof("a"));
    printf("sizeof(__func__) = %d\n", (int)sizeof(__func__));
    printf("sizeof tab %d\n", (int)sizeof tab);
    printf("sizeof tab2 %d\n", (int)sizeof tab2);
    tab[0] = 1;
    tab[1] = 2;
    tab[2] = 3;
    /* Read back through volatile, so that the stores must be right. */
    printf("%d %d %d\n", ((volatile int *)tab)[0], ((volatile int *)tab)[1],
           ((volatile int *)tab)[2]);
    for (i = 0; i < 3; i++)
        for (j = 0; j < 2; j++)
            tab2[i][j] = 10 * i + j;
    /* The rows lie one after the other: walk them as six ints. */
    for (i = 0; i < 6; i++)
        printf(" %3d", ((int *)tab2)[i]);
    putchar('\n');
}

#endif /* ZT_HAS_array_test */

#ifdef ZT_HAS_expr_ptr_test

int tab4[10];

/* Differences and steps count in ints, not in bytes. */
void expr_ptr_test()
{
    int *p, *q;
    int n;

    puts("expr_ptr:");
    p = tab4;
    q = tab4 + 10;
    /* Taken as the negative difference, so that a division by the element
     * size done as a logical shift changes it. */
    printf("diff=%d\n", -(int)(p - q));
    /* The positions are taken from the end of the array, a negative
     * difference, so that a division by the element size done as a
     * logical shift, or a pointer moved a byte too short, changes them. */
    p++;
    printf("inc=%d\n", (int)(p - q) + 10);
    p--;
    printf("dec=%d\n", (int)(p - q) + 10);
    ++p;
    printf("inc=%d\n", (int)(p - q) + 10);
    --p;
    printf("dec=%d\n", (int)(p - q) + 10);
    /* A pointer moved a byte too far still rounds to the same position:
     * these two positions count only when the difference in bytes is the
     * difference in ints times the size of an int (else they print 0).
     * n holds the count, so that the product is not folded away; it takes
     * a different value each time, so that a lost store to it shows. */
    p += 3;
    n = (int)(p - q) + 10;
    printf("add=%d\n", n * ((char *)p - (char *)q == (n - 10) * (int)sizeof(int)));
    q = 3 + (q - 10);
    n = (int)(q - (tab4 + 10));
    printf("add=%d\n", (n + 10) * ((char *)q - (char *)(tab4 + 10) == n * (int)sizeof(int)));
}

#endif /* ZT_HAS_expr_ptr_test */

#ifdef ZT_HAS_bool_test

/* 1 for the characters that may begin an identifier, else 0. */
int isid(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

/* The logical rows run six times, the same code each time: pass counts
 * from -7 to -2, and only the last pass prints (t true, f false).  The
 * five before it give t and f all four truth assignments (t alone true in
 * pass -6, both true in -5, both false in -4, f alone true in -7 and -3:
 * t is true where bit 1 of pass is set, f where bit 0 is) and add 1 to i
 * for each result that is right; a 0-or-1 result is right when its
 * exclusive or with the pass's test for the other value is 1.  So every
 * operator's code sees every pair of truth values, even where the compiler
 * makes one copy of it for the checking passes and another for the
 * printing one, and each operand that && or || skips in one pass runs in
 * another.  Pass -7 is there so that the paths where f alone is true also
 * see the value below -6, the pass that the markers a2 and a4 want.  The
 * values differ from pass to pass and from one variable to the next (pass
 * is never 0, not even after the loop), so that a read of the wrong
 * variable or of the wrong pass's value shows; t takes both bounds of
 * row 2, -2 and 1, and the two values between them.  Where both are true,
 * t is 1, so that a test of t against 1 in place of 0 shows, and f is -2,
 * the printing pass's value, so that a read of f in place of pass in the
 * test for the printing pass shows; in pass -7, f is -4, the value that
 * row 9's check tests pass against. */
static const int bool_t[6] = { 0, -2, 1, 0, 0, -1 };
static const int bool_f[6] = { -4, 0, -2, 0, 256, 0 };

/* 1 in the passes where t is true, whose bit 1 is set, and in those where
 * f alone is true, whose two low bits are 01: the or sets the bits above
 * them, so that the register that the result's byte is set in has a
 * nonzero second byte, and each bit of the mask shows */
#define BOOL_T_TRUE ((pass | -3) == -1)
#define BOOL_F_ALONE ((pass | -4) == -3)

/* i when every result was right: 14 checks in each of the five checking
 * passes, the ++i of rows 4 and 5 where they run (6), the 100 that row 10
 * adds when b is not 6, and a3's check 1 more in the last pass */
#define BOOL_RIGHT 177

#define BOOL_ROW(print, right) \
    if (pass == -2)            \
        print;                 \
    else                       \
        i += (right)

/* A marker prints in the last pass when its condition holds; the checking
 * passes count 1 when the condition is what it should be, and so does the
 * last pass when it is false.  var, a or b, is given what the condition
 * should be in every pass, a value other than the one it held. */
#define BOOL_MARK(var, cond, text, want) \
    var = (want);                        \
    if (cond) {                          \
        BOOL_ROW(puts(text), var);       \
    } else                               \
        i += !var

void bool_test()
{
    /* volatile, so that an optimiser can neither fold the operators nor
     * make a copy of the loop for each pass */
    int *s, a, b, i;
    volatile int t, f, pass;

    s = NULL;
    printf("!s=%d\n", !s);
    i = 0;
    pass = -7;
    /* a do loop has one test of pass, which sees negative values too; it
     * tests for inequality, since no pass reaches the values on the far
     * side of the last one that a bound off by one or of the other
     * signedness would need */
    do {
        t = bool_t[pass + 7];
        f = bool_f[pass + 7];
        /* 1 where t is -1 or 0, so that both bounds are tested */
        a = t > -2 && t < 1;
        /* Where a line's argument equals the one in the same slot of the
         * line printed before it, it is printed as the digit '0' + value
         * with %c: an argument left unstored is the value before it, which
         * %c prints as another byte.  A line whose format equals the one
         * before it takes %c too, so that a stale format pointer shows. */
        BOOL_ROW(printf("a=%c\n", '0' + a), a ^ BOOL_T_TRUE);
        /* the operands come in both orders: in each one, the second is
         * tested on a path where the first has a value that lets it show */
        a = t && f;
        b = f || t;
        BOOL_ROW(printf("a=%d %d %d\n", a, b, !f),
                 (a ^ (pass != -5)) + (b ^ (pass == -4)) +
                     ((!f) ^ (pass & 1)));
        /* a3 never prints, so it is checked before the lines that print i */
        BOOL_MARK(b, f && t, "a3", pass == -5);
        /* the lines print i less its count, 0 when the checks were right */
        b = f && ++i;
        a = !f || t;
        BOOL_ROW(printf("a=%c %d %c\n", '0' + b, i - BOOL_RIGHT, '0' + a),
                 (b ^ (pass & 1) ^ 1) + (a ^ BOOL_F_ALONE));
        a = t || ++i;
        BOOL_ROW(printf("a=%d %c\n", a, '0' + i - BOOL_RIGHT), a == 1);
        BOOL_MARK(a, t || f, "a1", pass != -4);
        BOOL_MARK(b, !f && t, "a2", pass == -6);
        BOOL_MARK(a, !(f || !t), "a4", pass == -6);
        b = 2;
        /* t first: after a4, whose condition holds only where f is 0 and
         * t is not, a test of f would be followed by one of t that cannot
         * fail */
        b = (t || f) ? b * 3 : b;
        BOOL_ROW(printf("b=%d\n", b), b == 6 - 4 * (pass == -4));
        a = (b == 6 || (i += 100)) ? 400 : i;
        BOOL_ROW(printf("a=%d\n", a), a == 400);
        /* each operand's value shows in the difference, which may be
         * other than 0 or 1: it is compared, not or-ed; the exclusive or
         * keeps its bits and sets those above bit 1, so that the register
         * that the comparison's byte is set in has a nonzero second byte */
        b = (t || f) - (f && t);
        BOOL_ROW(printf("exp=%d\n", b),
                 (b ^ -4) == (pass == -6) + BOOL_F_ALONE - 4);
    } while (++pass != -1);
    /* pass is -1 after the loop: its last store is checked here */
    printf("r=%c\n", '0' + (i == BOOL_RIGHT && a == 400) + pass + 1);
    {
        int aspect_on;
        int aspect_native;
        double bfu_aspect;
        int aspect;

        /* The product below is 65536.75 (exact in a double), so a
         * conversion to int that rounds instead of truncating toward zero
         * shows as 65537.  A double operand of ! is true only when it is
         * zero: the difference below is 0.0 exactly, so that a wrong
         * operand or operation turns the first line into 65536. */
        bfu_aspect = 0.5 + 0.75 / 131072;
        aspect_native = (int)(bfu_aspect * 131072);
        for (aspect_on = 0; aspect_on < 2; aspect_on++) {
            aspect = (!aspect_on && !(bfu_aspect - 0.5 - 0.75 / 131072))
                         ? aspect_native - 1
                         : aspect_native;
            printf("aspect=%d\n", aspect);
        }
    }
    {
        int a;

        /* a runs from 1 down to -2: the result is 1 at the bounds, 0 and
         * -1, and the line prints at 0; at the values beside them a bound
         * off by one shows, the values cross 0, so that a test of the
         * other signedness shows, and i counts 1 for each 0 and 0 for the
         * 1 at -1 */
        for (a = 1; a > -3; a--) {
            b = a > -2 && a <= 0;
            if (a == 0)
                printf("%d %d\n", a + 34, -b);
            else
                i += !b;
        }
        a += 63;
        /* a - 64 is negative, so a logical shift shows; i is 2 more than
         * it was */
        printf("%d %d\n", a, ((a - 64) >> 1) + 32 + !f + i - BOOL_RIGHT - 2);
    }
}

#undef BOOL_F_ALONE
#undef BOOL_T_TRUE
#undef BOOL_MARK
#undef BOOL_RIGHT
#undef BOOL_ROW

#endif /* ZT_HAS_bool_test */

#ifdef ZT_HAS_expr2_test

int vstack[10], *vstack_ptr;

ZT_OPAQUE
void vpush(int vt, int vc)
{
    *vstack_ptr++ = vt;
    *vstack_ptr++ = vc;
}

/* Pops in reverse: the top slot (vc) first. */
ZT_OPAQUE
void vpop(int *ft, int *fc)
{
    *fc = *--vstack_ptr;
    *ft = *--vstack_ptr;
}

void expr2_test()
{
    int a, b;

    puts("expr2:");
    vstack_ptr = vstack;
    vpush(0x15db70, 2);
    /* Slot 0 holds the pushed vt: clearing its upper bits in place leaves
     * 0x70, 112 (a stack pushed from another slot shows). */
    vstack[0] ^= 0x15db00;
    vpop(&a, &b);
    /* The pop leaves vstack_ptr at slot 0 again: b prints right only then. */
    printf("res= %d %d\n", a, b + (vstack_ptr != vstack));
}

#endif /* ZT_HAS_expr2_test */

#ifdef ZT_HAS_constant_expr_test

/* Folded by the compiler: the signs of quotients and remainders must follow
 * the target's rules there as well. */
void constant_expr_test()
{
    int a;

    puts("constant_expr:");
    a = (1 + 2) << 4;
    printf("%d\n", a);
    printf("%d\n", -7 / -2);
    printf("%d\n", sizeof(int) > 2 ? -13 % 5 + 6 : 0);
}

#endif /* ZT_HAS_constant_expr_test */

#ifdef ZT_HAS_expr_cmp_test

/* The operands are read from volatile data, so that an optimiser cannot
 * fold the comparisons: each one runs as the compiler's code for its
 * operator.  Neighbouring entries differ, so that a read of the wrong one
 * shows.  Data, not calls: clang -O0 reloads %ebx after every call, and a
 * reload before a call that does not need it could be spoilt unseen. */
static volatile int cmp_operands[6] = { -1, 258, 256, -7, 0, -1 };

/* Each group sets a and b, then checks their values and compares them.  The
 * operands mostly have opposite signs, so that a signed comparison made
 * unsigned (or the other way) flips, and differ, so that swapped operands
 * flip it; a strict operator gives 1 and a non-strict one 0 where reading
 * one operand for the other would give the other result.
 * The results print through three formats that print the same: "%d\n";
 * "%.0d%d\n" with a leading 0, which prints nothing; "%.*d\n" with
 * precision 1, the default, for results of 0.  Neighbouring rows use
 * different ones, so that a call that lost its format or an argument finds
 * its neighbour's in that slot, and prints another line. */
void expr_cmp_test()
{
    int a, b;

    puts("constant_expr:");
    a = cmp_operands[0];
    b = cmp_operands[1];
    printf("%d\n", a == -1);
    /* a is the largest unsigned value, so the comparison is 0 for every b
     * but -1; b's own check is or-ed into it */
    printf("%.0d%d\n", 0, ((unsigned)b >= a) | (b != 258));

    /* 256 and -7, like 258, have bits in their second byte: a result
     * widened from another byte than the low one shows */
    a = cmp_operands[2];
    b = cmp_operands[3];
    printf("%d\n", a == 256);
    printf("%.0d%d\n", 0, b < a);
    /* an exact check of b: a wrong b (read from the slot beside it) gives
     * 0, where b != a gave 1 for nearly every value */
    printf("%d\n", b == a - 263);
    printf("%.0d%d\n", 0, (unsigned)b > a);
    printf("%d\n", a > b);
    /* computed from a, so that the result's register holds -7 before it */
    printf("%.0d%d\n", 0, b == 249 - a);

    /* 0 and -1: either one off by one toward the other makes them equal */
    a = cmp_operands[4];
    b = cmp_operands[5];
    printf("%.*d\n", 1, a != 0);
    printf("%d\n", b >= a);
    printf("%.0d%d\n", 0, b < a);
    printf("%.*d\n", 1, a <= b);
    /* computed from a, so that the result's register holds -1 before it */
    printf("%.0d%d\n", 0, b == a - 1);
    printf("%.*d\n", 1, (unsigned)b <= a);
}

#endif /* ZT_HAS_expr_cmp_test */

#ifdef ZT_HAS_char_short_test

/* Reading an int through a short pointer breaks the aliasing rules unless
 * the short type is marked as one that may alias anything. */
#ifdef __GNUC__
typedef short __attribute__((__may_alias__)) alias_short;
typedef unsigned short __attribute__((__may_alias__)) alias_ushort;
#else
typedef short alias_short;
typedef unsigned short alias_ushort;
#endif

/* The lowest-addressed bytes are the least significant ones. */
void char_short_test()
{
    int var1, var2;

    puts("char_short:");
    var1 = 0x01020304;
    var2 = ~0x00010203;
    printf("s8=%d %d\n", *(signed char *)&var1, *(signed char *)&var2);
    printf("u8=%d %d\n", *(unsigned char *)&var1, *(unsigned char *)&var2);
    printf("s16=%d %d\n", *(alias_short *)&var1, *(alias_short *)&var2);
    printf("u16=%d %d\n", *(alias_ushort *)&var1, *(alias_ushort *)&var2);
    printf("s32=%d %d\n", *(int *)&var1, *(int *)&var2);
    printf("u32=%d %d\n", (int)*(unsigned int *)&var1,
           (int)*(unsigned int *)&var2);
    *(unsigned char *)&var1 = 8;
    printf("var1=%x\n", var1);
    *(alias_short *)&var1 = 0x0809;
    printf("var1=%x\n", var1);
    *(int *)&var1 = 0x08090a0b;
    printf("var1=%x\n", var1);
}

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

/* sinit2 comes first, so that no neighbour of sinit1 or sinit2 holds the
 * same value (sinit3 ends in 3), whichever way the objects are laid out. */
int sinit2 = { 3 };
int sinit1 = 2;
int sinit3[3] = { 1, 2, 3, };
int sinit4[3][2] = { {1, 2}, {3, 4}, {5, 6} };
int sinit5[3][2] = { 1, 2, 3, 4, 5, 6 };
int sinit6[] = { 1, 2, 3 };
int sinit7[] = { [2] = 3, [0] = 1, 2 };
char sinit8[] = "hellotrala";
struct structinit1 sinit9 = { 1, 2, 3 };
struct structinit1 sinit10 = { .f2 = 2, 3, .f1 = 1 };
struct structinit1 sinit11 = { 1, 2, 3, { [0] = 10, 11, 12 } };
/* The char and short members of sinit9 to sinit11 are small and positive,
 * which every widening gives alike.  This one's are negative (f2 where
 * char is signed; the check compares it with (char)-2, so that a plain
 * char without a sign passes) and set the bits above their low byte;
 * init_test reads all four through the same instructions, so that a
 * member widened without its sign, or from the wrong width, shows. */
struct structinit1 sinit_negative = { 0, -2, -300 };
static struct structinit1 *const sinit_structs[4] = {
    &sinit9, &sinit_negative, &sinit10, &sinit11
};
static const char *const sinit_struct_lines[4] = {
    "sinit9=%d %d %d\n", "sinit_negative=%d %d %d\n", "sinit10=%d %d %d\n",
    "sinit11=%d %d %d %d %d %d\n"
};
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
    /* volatile, so that an optimiser keeps the loop over the structures
     * (unrolled, each pass would read its own members) */
    volatile int k;
    struct structinit1 *s;
    int f2, f3;
    const char *line;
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
    /* Some lines print their name's number or first letters through the
     * format, so that no two neighbouring calls have the same value in the
     * same argument slot: a call that loses the store of an argument (one
     * made in place, not pushed) prints the value that the call before
     * left there. */
    printf("sinit%d=%d\n", 6, (int)sizeof(sinit6));
    printf("%s%d=%d %d %d %d\n", "sinit", 7, (int)sizeof(sinit7), sinit7[0], sinit7[1], sinit7[2]);
    printf("sinit8=%s\n", sinit8);
    /* The lines of sinit9 to sinit11 with the silent check of
     * sinit_negative between them, whose line prints only when its members
     * read wrong (else the pass prints the empty format); the formats of
     * sinit9 and sinit10 leave farray's arguments unread.  Every pass makes
     * the one call; the check is neither the first pass nor the last, so
     * that a loop that starts late or stops early drops a line, and k runs
     * from -2 to 1, so that a comparison of it made unsigned shows. */
    k = -2;
    do {
        s = sinit_structs[k + 2];
        f2 = s->f2;
        f3 = s->f3;
        line = sinit_struct_lines[k + 2];
        if (k == -1 && f2 == (char)-2 && f3 == -300)
            line = "";
        printf(line, s->f1, f2, f3, s->farray[0], s->farray[1], s->farray[2]);
    } while (++k < 2);
    for (i = 0; i < 3; i++)
        for (j = 0; j < 2; j++)
            printf("[%d][%d] = %d %d %d\n", i, j, sinit4[i][j], sinit5[i][j], linit4[i][j]);
    printf("linit%d=%d\n", 1, linit1);
    printf("linit2=%d\n", linit2);
    /* Its elements cancel (1 + 2 - 3), so that they count as well. */
    /* 1 + 2 - 3 is 0: the size prints right only with the elements right */
    printf("linit6=%d\n", (int)sizeof(linit6) + linit6[0] + linit6[1] - linit6[2]);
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

static int tab_reinit[10];
int cinit1;
/* A file-scope compound literal is a static object of its own. */
int *cinit2 = (int []){ 3, 2, 1 };

void compound_literal_test(void)
{
    int *p, i;
    char *q, *q3;

    puts("compound_test:");
    p = (int []){ 1, 2, 3 };
    for (i = 0; i < 3; i++)
        printf(" %d", p[i]);
    putchar('\n');
    /* Walked through p, so that p no longer points at the first literal
     * (which holds what the second one holds) when the second is made. */
    p = cinit2;
    for (i = 0; i < 3; i++)
        printf("%d", p[i]);
    putchar('\n');
    q = "tralala1";
    printf("q1=%s\n", q);
    q = (char *){ "tralala2" };
    printf("q2=%s\n", q);
    q3 = q;
    printf("q3=%s\n", q3);
    q = (char []){ "tralala3" };
    printf("q4=%s\n", q);
    /* The element is computed when the literal is evaluated. */
    p = (int []){ 1, 2, cinit1 + 3 };
    for (i = 0; i < 3; i++)
        printf(" %d", p[i]);
    putchar('\n');
    for (i = 0; i < 3; i++) {
        p = (int []){ 1, 2, 4 + i };
        printf("%d %d %d\n", p[0], p[1], p[2]);
    }
}

#endif /* ZT_HAS_compound_literal_test */

#ifdef ZT_HAS_kr_test
#ifdef ZT_IN_CALLEES

/* Old-style definitions: the parameters are named only, so they are int. */
ZT_OPAQUE
int kr_func1(a, b)
{
    return a + b;
}

ZT_OPAQUE
int kr_func2(a, b)
{
    return b + a;
}
#else
int kr_func1();
int kr_func2();
#endif
#ifdef ZT_IN_CALLERS

int kr_test()
{
    puts("kr_test:");
    printf("func1=%d\n", kr_func1(3, 4));
    printf("func2=%d\n", kr_func2(10, -3));
    return 0;
}
#endif

#endif /* ZT_HAS_kr_test */

#ifdef ZT_HAS_struct_assign_test

struct structa1 {
    int f1;
    char f2;
};

#ifdef ZT_IN_CALLERS
struct structa1 ssta1;
#endif
#ifdef ZT_IN_CALLEES

ZT_OPAQUE
void struct_assign_test1(struct structa1 s1, int t)
{
    printf("%d %d %d\n", s1.f1, s1.f2, t);
}

ZT_OPAQUE
struct structa1 struct_assign_test2(struct structa1 s1, int t)
{
    s1.f1 += t;
    s1.f2 -= t;
    return s1;
}
#else
void struct_assign_test1(struct structa1 s1, int t);
struct structa1 struct_assign_test2(struct structa1 s1, int t);
#endif
#ifdef ZT_IN_CALLERS

/* Where the stack pointer stands is the address of a local, turned into a
 * number here.  The first call keeps it and gives 0; each later one gives 1
 * plus how far the stack pointer has moved since. */
ZT_OPAQUE ZT_NO_ADDRESS_CHECK
unsigned int struct_assign_sp(void)
{
    static unsigned int first;
    char here;
    unsigned int at;

    at = (unsigned int)(size_t)&here;
    if (first == 0) {
        first = at;
        return 0;
    }
    return at - first + 1;
}

void struct_assign_test(void)
{
    struct structa1 lsta1, lsta2;
    unsigned int sum;
    int i;

    lsta1.f1 = 1;
    lsta1.f2 = 2;
    struct_assign_test1(lsta1, 3);
    lsta2 = lsta1;
    printf("before call: %d %d\n", lsta2.f1, lsta2.f2);
    /* Six calls from one place of a loop: a caller that pops a wrong number
     * of bytes after each (the hidden result pointer is the callee's to
     * pop) moves the stack pointer again on every pass, which the sum shows
     * (0 + 5 * 1 when it stays).  The count, f1 + 1, comes from the call, so
     * that no pass is peeled or unrolled into calls from other places; i
     * runs from -5 to 0, so that its test made unsigned ends the loop. */
    sum = 0;
    i = -5;
    do {
        sum += struct_assign_sp();
        lsta2 = struct_assign_test2(lsta1, 4);
    } while (++i <= (lsta2.f1 & 0x7f) - 5);
    printf("after call: %d %d\n", (int)(lsta2.f1 + sum - 5), lsta2.f2);
}
#endif

#endif /* ZT_HAS_struct_assign_test */

#ifdef ZT_HAS_cast_test
#ifdef ZT_IN_CALLERS

char bcast;
short scast;
#endif
#ifdef ZT_IN_CALLEES

ZT_OPAQUE
void cast1(char a, short b, unsigned char c, unsigned short d)
{
    printf("%d %d %d %d\n", a, b, c, d);
}
#else
void cast1(char a, short b, unsigned char c, unsigned short d);
#endif
#ifdef ZT_IN_CALLERS

/* a holds 0xfffff: converted to a narrow type it keeps its low 8 or 16 bits,
 * all ones, which read -1 signed and 255 or 65535 unsigned. */
void cast_test(void)
{
    int a;
    char tab[10];
    unsigned b, d;
    char c;
    short s;

    puts("cast_test:");
    a = 0xfffff;
    /* tab[1] holds -2, so that it prints 2 only if it is widened with its
     * sign.  tab and b are declared next to a and are set early, so that a
     * read of a slot beside a finds the bytes of tab that nothing writes,
     * or b, which holds 0xf000 from the first line's print on: nothing
     * whose low bits are a's. */
    tab[0] = a;
    tab[1] = tab[0] - 1;
    cast1(a, a, a, a);
    b = (unsigned char)a;
    d = (unsigned short)a;
    c = a;
    s = a;
    /* bcast and scast are stored before a call and read after it, so that
     * an optimiser reads them back.  scast holds 0x817f (-32385) until it
     * is given 0: its two bytes differ in sign, so that a read of one byte
     * or one without the sign is not -32385, and (short)a ^ (scast + 32385)
     * is (short)a only for the right read.  Its high byte is not 0x80,
     * bcast's value, so that a read of bcast a byte too low, where scast
     * may lie, does not find it there.  A lost store of either value
     * shows. */
    scast = a - 0x7e80;
    /* Neighbouring calls put no value in the argument slot where the call
     * before put the same one, so that a lost store of an argument (clang
     * -O0 stores them in place) shows: this line's values come two slots
     * later than cast1's (%.0d prints nothing of a 0), row 6 passes a 0
     * first, and the second sizeof line prints its digit with %c. */
    printf("%.0d%.0d%d %d %d %d\n", 0, 0, c, s, (int)b, (int)d);
    b = 0xf000;
    bcast = a - 0xfff7f;
    printf("%d %d %d %d\n", (char)a, (short)a ^ (scast + 32385), (unsigned char)a,
           (unsigned short)a);
    scast = a + 0xf0001;
    printf("%d\n", bcast + 1);
    printf("%.0d%d\n", 0, scast + 1);
    printf("sizeof(c) = %d, sizeof((int)c) = %d\n",
           (int)sizeof(c), (int)sizeof((int)c));
    printf("((unsigned)(short)0x%08x) = 0x%08x\n", b, (unsigned)(short)b);
    b = 0xf0f0;
    printf("((unsigned)(char)0x%08x) = 0x%08x\n", b, (unsigned)(char)b);
    printf("%d %d\n", tab[0] + 2, tab[1] + 4);
    /* The unary operators promote their char operand to int. */
    printf("sizeof(+(char)'a') = %d\n", (int)sizeof(+(char)'a'));
    printf("sizeof(-(char)'a') = %c\n", '0' + (int)sizeof(-(char)'a'));
    printf("sizeof(~(char)'a') = %d\n", (int)sizeof(~(char)'a'));
}
#endif

#endif /* ZT_HAS_cast_test */

#ifdef ZT_HAS_bitfield_test

/* Values go in through a, so that they are converted to the field at run
 * time. */
void bitfield_test(void)
{
    int a;
    struct sbf1 {
        int f1 : 3;
        int : 2;
        int f2 : 1;
        int : 0;
        int f3 : 5;
        int f4 : 7;
        unsigned int f5 : 7;
    } st1;

    printf("bitfield_test:");
    printf("sizeof(st1) = %d\n", (int)sizeof(st1));
    /* Each value of a differs from the one before it in the bits that its
     * field keeps (f2 = 1 follows 120), so a lost or misplaced store to a
     * shows in the field that should take it.  f5 is stored before f4, so
     * that a store to f4 which rewrites the upper byte of its 16 bits
     * wrongly spoils f5. */
    a = 3;
    st1.f1 = a;
    a = 15;
    st1.f3 = a;
    a = 121;
    st1.f5 = a;
    /* 120 does not fit in 7 signed bits: the pattern 1111000 reads -8. */
    a = 120;
    st1.f4 = a;
    a = 1;
    st1.f2 = a;
    printf("%d %d %d %d %d\n", st1.f1, st1.f2, st1.f3, st1.f4, st1.f5);
    a = 7;
    st1.f1 = a;
    if (st1.f1 == -1)
        puts("st1.f1 == -1");
    else
        puts("st1.f1 != -1");
    if (st1.f2 == -1)
        puts("st1.f2 == -1");
    else
        puts("st1.f2 != -1");
}

#endif /* ZT_HAS_bitfield_test */

#ifdef ZT_HAS_c99_bool_test

/* Any value other than zero converts to 1, even one whose low byte is zero
 * (a & 0xa500, 256) or whose integer part is (1.0 / a).  a is 345:
 * its low byte is neither 0 nor 1, so that a _Bool read as 16 bits or from
 * a's byte shows, and a & 0xa5 is 1, which 0xa4 and 0xa6 clear.  The masks
 * have no bit of 0x5a5a5a5a, zarncheck's fill of the stack, so that a read
 * of a slot beside a that this function never writes converts to 0; the
 * product keeps only its one bit, which a shift by 7 or 9 misses. */
void c99_bool_test(void)
{
    int a;
    _Bool b;

    puts("bool_test:");
    printf("sizeof(_Bool) = %d\n", (int)sizeof(_Bool));
    a = 345;
    printf("cast: %d %d %d\n", (_Bool)(a & 0xa5), (_Bool)(a - 345),
           (_Bool)(a & 0xa500));
    b = (a & 0xa5) * 256 & 0x100;
    /* The two lines print the same text from different formats, the first
     * the digit '0' + b with %c: a format or an argument left unstored is
     * the one of the line before, which prints another text. */
    printf("b = %c\n", '0' + b);
    b = 1.0 / a;
    printf("b = %d\n", b);
}

#endif /* ZT_HAS_c99_bool_test */

#ifdef ZT_HAS_float_test

/* One family of floating-point checks, expanded for float, double and long
 * double.  fmt is the printf conversion of a value of the type.  The
 * comparison and conversion functions take their floating arguments across
 * the convention; the test functions that call them are callers. */
#ifdef ZT_IN_CALLEES
#define FLOAT_CALLEES(type, prefix, fmt)                                     \
                                                                             \
ZT_OPAQUE                                                                    \
void prefix##cmp(type a, type b)                                             \
{                                                                            \
    /* The arguments are checked to their last bit, and the check folded     \
     * into the last comparison: a * (a - 3) + 3 is 1 only for an a of 1     \
     * or 2, b * (b - 3.5) + a / 2 + 3 only for the pairs (1, 2.5),          \
     * (2, 1.5) and (1, 1), so that a constant of the caller's off in its    \
     * lowest bit shows.  Their sum less 1 is compared with 1, whose load    \
     * reads no memory. */                                                   \
    printf("%d %d %d %d %d %d\n", a == b, a != b, a < b, a > b, a >= b,      \
           (a <= b)                                                          \
           ^ ((a * (a - 3) + 3) + (b * (b - 3.5) + a / 2 + 3) - 1 != 1));    \
    /* The newline as an argument, so that the format's tail is no copy   \
     * of the fmt "\n" stored after it. */                                \
    printf(fmt " " fmt " " fmt " " fmt " " fmt " " fmt " " fmt "%c",         \
           a, b, a + b, a - b, a * b, a / b, -a, '\n');                      \
    printf(fmt "\n", ++a);                                                   \
    /* The same value as the line before: an empty string ahead of it puts \
     * it in other argument slots, so that an unstored one shows. */       \
    printf("%s" fmt "\n", "", a++);                                          \
    printf(fmt "\n", a);                                                     \
}                                                                            \
                                                                             \
ZT_OPAQUE                                                                    \
void prefix##fcast(type a)                                                   \
{                                                                            \
    float fa;                                                                \
    double da;                                                               \
    long double la;                                                          \
    int ia;                                                                  \
    volatile unsigned int ua;                                                \
    type b;                                                                  \
                                                                             \
    fa = a;                                                                  \
    da = a;                                                                  \
    la = a;                                                                  \
    printf("ftof: %f %f %Lf\n", fa, da, la);                                 \
    ia = a;                                                                  \
    /* The target's float to unsigned conversion: a non-negative value      \
     * converts directly; a negative one, whose direct conversion would be   \
     * undefined in C, truncates into a 64-bit signed integer and keeps its  \
     * low 32 bits.  Each branch flips the lowest bit unless a is its        \
     * argument to the last bit (234.6 or -2334.6 of the type; a less that    \
     * constant less 1 is 1 exactly), so that a constant of the caller's off  \
     * in its lowest bit, or a wrong branch, shows; the flip is a branch of   \
     * its own, which only a fault takes. */                                 \
    if (a >= 0) {                                                            \
        ua = (unsigned int)a;                                                \
        if (a - ((type)234.6 - 1) != 1)                                      \
            ua = ua ^ 1;                                                     \
    } else {                                                                 \
        ua = (unsigned int)(long long)a;                                     \
        if (a - ((type)-2334.6 - 1) != 1)                                    \
            ua = ua ^ 1;                                                     \
    }                                                                        \
    printf("ftoi: %d %u\n", ia, ua);                                         \
    /* ua is volatile, so that the conversions to the type run as code at    \
     * every level: -1234 is read back from it as an int, the out-of-range    \
     * unsigned value wrapping on this target (gcc -O2 folds a volatile read  \
     * of the plain ia, and pushes -1234.0 as a constant). */                 \
    ua = -1234;                                                              \
    b = (int)ua;                                                             \
    printf("itof: " fmt "\n", b);                                            \
    ua = 0x81234500;                                                         \
    b = ua;                                                                  \
    /* A float keeps 2166572288 only to 256: the stored constant is checked  \
     * silently, in a branch that only a fault takes. */                     \
    if (sizeof(type) == sizeof(float) && ua != 0x81234500)                   \
        b = -b;                                                              \
    printf("utof: " fmt "\n", b);                                            \
}                                                                            \
                                                                             \

#else
#define FLOAT_CALLEES(type, prefix, fmt)                                     \
void prefix##cmp(type a, type b);                                            \
void prefix##fcast(type a);
#endif
#ifdef ZT_IN_CALLERS
#define FLOAT_CALLERS(type, prefix, fmt)                                     \
void prefix##test(void)                                                      \
{                                                                            \
    printf("testing '%s'\n", #type);                                         \
    prefix##cmp(1, 2.5);                                                     \
    prefix##cmp(2, 1.5);                                                     \
    prefix##cmp(1, 1);                                                       \
    prefix##fcast(234.6);                                                    \
    prefix##fcast(-2334.6);                                                  \
}
#else
#define FLOAT_CALLERS(type, prefix, fmt)
#endif
#define FLOAT_FAMILY(type, prefix, fmt) \
    FLOAT_CALLEES(type, prefix, fmt) FLOAT_CALLERS(type, prefix, fmt)

FLOAT_FAMILY(float, f, "%f")
FLOAT_FAMILY(double, d, "%f")
FLOAT_FAMILY(long double, ld, "%Lf")
#ifdef ZT_IN_CALLERS

double ftab1[3] = { 1.2, 3.4, -5.6 };

/* Returns x, so that the value an optimiser sees in the caller is unknown:
 * through a volatile local, since clang sees that a function returns its
 * argument, whatever its attributes. */
ZT_OPAQUE
int float_int(int x)
{
    volatile int v;

    v = x;
    return v;
}

void float_test(void)
{
    volatile float fb;
    float fa;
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
    /* The newline as an argument, so that this format differs from the
     * next line's: a format address left unstored there shows.  The
     * elements are read through a volatile lvalue, so that each is loaded
     * whole into the x87: a push of one 32-bit half from a wrong address
     * would change it below the six decimals printed. */
    printf("%f %f %f%c", ((volatile double *)ftab1)[0],
           ((volatile double *)ftab1)[1], ((volatile double *)ftab1)[2], '\n');
    /* 2.12 and 0.5 are 53 / 25 and 53 / 106, divided at run time: pushed
     * as constants, a word of theirs off by one would not reach the six
     * decimals printed. */
    a = float_int(53);
    printf("%f %f %f\n", a / 25.0, a / 106.0, 2.3e10);
    /* da gets its 123 from eight reads of fb that are held at once: fb is
     * volatile, so that every level reads it eight times, and the x87
     * register stack is full for a moment.  A value that earlier code left
     * on it (a missing pop) turns the sum into a NaN.  fb's 15 comes from
     * float_int, so that it is converted at run time. */
    a = float_int(15);
    fb = a;
    da = fb + (fb + (fb + (fb + (fb + (fb + (fb + (fb + 3.0)))))));
    printf("da=%f\n", da);
    /* fa and fb hold different values, so that a read of the wrong one
     * shows. */
    fb = da / 2;
    fa = 2 * fb;
    /* fa prints as da did: its text goes as an argument, so that fa lies
     * in other slots than the da before it, and an unstored one shows. */
    printf("%s%f\n", "fa=", fa);
    /* One 32-bit pattern read as signed and as unsigned: float_int hands it
     * over as an int (the conversion of the out-of-range unsigned value to
     * int wraps on this target), so that both conversions to double run as
     * code at every level. */
    a = float_int((int)4000000000u);
    b = a;
    da = a;
    db = b;
    printf("da = %f\n", da);
    /* The eight reads of fb are held at once again, after every store of
     * the section, so that a store that did not pop (a value left on the
     * x87 stack) turns the sum into a NaN here too; fb holds 61.5, and the
     * sum is 8 * 61.5 + 3 = 495 exactly, added to db and taken off again. */
    printf("db = %f\n",
           db + (fb + (fb + (fb + (fb + (fb + (fb + (fb + (fb + 3.0))))))))
           - 495);
}
#endif

#endif /* ZT_HAS_float_test */

#ifdef ZT_HAS_longlong_test

struct S {
    int id;
    char item;
};
#ifdef ZT_IN_CALLEES

/* lloptest's twelve comparisons, stored in t: the signed ones first (<,
 * >, ==, <=, >=, !=), then the unsigned ones in the same order; the result
 * holds them as bits, read back from t (through volatile, so that an
 * optimiser reads them there too).  longlong_test runs the same code on
 * the pairs of llpairs, whose high words differ and whose signed and
 * unsigned orders disagree, which the four pairs of the transcript never
 * do; its last pair is equal, so that a store that llcompare loses leaves
 * a value that the pair does not give.  Neighbouring entries differ for one
 * of the four pairs, so that an entry read from its neighbour shows. */
ZT_OPAQUE
int llcompare(volatile int *t, long long a, long long b, unsigned long long ua,
              unsigned long long ub)
{
    t[0] = a < b;
    t[1] = a > b;
    t[2] = a == b;
    t[3] = a <= b;
    t[4] = a >= b;
    t[5] = a != b;
    t[6] = ua < ub;
    t[7] = ua > ub;
    t[8] = ua == ub;
    t[9] = ua <= ub;
    t[10] = ua >= ub;
    t[11] = ua != ub;
    return t[0] | t[1] << 1 | t[2] << 2 | t[3] << 3 | t[4] << 4 | t[5] << 5 | t[6] << 6
           | t[7] << 7 | t[8] << 8 | t[9] << 9 | t[10] << 10 | t[11] << 11;
}

void lloptest(long long a, long long b)
{
    unsigned long long ua, ub;
    int t[12];

    ua = a;
    ub = b;
    printf("arith: %Ld %Ld %Ld\n", a + b, a - b, a * b);
    if (b != 0)
        printf("arith1: %Ld %Ld\n", a / b, a % b);
    printf("bin: %Ld %Ld %Ld\n", a & b, a | b, a ^ b);
    /* Both lines from one call: each argument slot then holds a value of
     * its own, not the same value as the call before. */
    llcompare(t, a, b, ua, ub);
    printf("test: %d %d %d %d %d %d\nutest: %d %d %d %d %d %d\n", t[2], t[5], t[0], t[1],
           t[4], t[3], t[8], t[11], t[6], t[7], t[10], t[9]);
    a++;
    b++;
    /* Four ways to print the same pair.  For a = -3 the pre-increment of
     * the third line carries across the low word (-1 to 0) and the
     * pre-decrement of the fourth borrows back; for b = 0 the increment of
     * ~b (read back from ub) carries the same way: ~b + 1 is -b.
     * Every line reads what the line before stored (the last one a, b and
     * ub, which is 3 - b), and the lines take their text in turn from the
     * format and from an argument, so that no argument slot holds from the
     * call before the value it is given. */
    printf("arith2: %Ld %Ld\n", a, b);
    printf("%s %Ld %Ld\n", "arith2:", a++, b++);
    printf("arith2: %Ld %Ld\n", ++a - 2, ++b - 2);
    ub = ~ub;
    --a;
    ++ub;
    printf("%s %Ld %Ld\n", "arith2:", a - 1, b - 2 + (b + (long long)ub - 3));
}

/* The product is formed in int and only then widened. */
ZT_OPAQUE
long long llfunc1(int a)
{
    return a * 2;
}

ZT_OPAQUE
long long value(struct S *v)
{
    return v->item;
}

/* Left shifts are done on the unsigned value: shifting a negative long long
 * left, or a positive one past the top, is undefined in C.  The signed shift
 * by 35 is of a + LLSHIFT_BIAS, less the bias shifted the same way: its low
 * 60 bits are zero, so that the two differ by exactly a >> 35.  The high
 * words of the three values of a, 0, -1 and 0x1c8, have equal bits 31 and
 * 30; biased, they are negative with bit 30 clear, so that a sign taken from
 * bit 30 shows. */
#define LLSHIFT_BIAS (-0x7000000000000000LL)

void llshift(long long a, int b)
{
    printf("shift: %Ld %Ld %Ld\n", (long long)((unsigned long long)a >> b), a >> b,
           (long long)((unsigned long long)a << b));
    printf("shiftc: %Ld %Ld %Ld\n", (long long)((unsigned long long)a >> 3), a >> 3,
           (long long)((unsigned long long)a << 3));
    printf("shiftc: %Ld %Ld %Ld\n", (long long)((unsigned long long)a >> 35),
           ((a + LLSHIFT_BIAS) >> 35) - (LLSHIFT_BIAS >> 35),
           (long long)((unsigned long long)a << 35));
}

/* lloptest's comparisons as the conditions of branches, which take other
 * paths through a code generator than compared values: a bit for each that
 * holds (1 ==, 2 !=, 4 <, 8 >, 16 unsigned <, 256 unsigned >).  The last
 * is a bit of the second byte, so that a caller that widens more than the
 * low byte of its own test of the result finds it there. */
ZT_OPAQUE
int llbranch(long long a, long long b)
{
    int r;

    r = 0;
    if (a == b)
        r += 1;
    if (a != b)
        r += 2;
    if (a < b)
        r += 4;
    if (a > b)
        r += 8;
    if ((unsigned long long)a < (unsigned long long)b)
        r += 16;
    if ((unsigned long long)a > (unsigned long long)b)
        r += 256;
    return r;
}
#else
int llcompare(volatile int *t, long long a, long long b, unsigned long long ua,
              unsigned long long ub);
void lloptest(long long a, long long b);
long long llfunc1(int a);
long long value(struct S *v);
void llshift(long long a, int b);
int llbranch(long long a, long long b);
#endif
#ifdef ZT_IN_CALLERS

/* Pairs for llbranch and llcompare and the bits they give for each: an
 * equal pair (first, so that the loop takes it last); the high words alone
 * differ, or decide against the low words (read signed or unsigned); the
 * signed and unsigned orders disagree; equal high words with low words that
 * read signed compare the other way.  Data, not code, so that no
 * instruction holds the operands.  The pair taken fifth has a b whose high
 * word, 6, is above the loop's bound on its sum (below 5): b's words are
 * pushed first, just below the sum, and a loop test that read that slot
 * for the sum would end the loop a pass early. */
long long llpairs[6][2] = {
    { 0x1c8d159e000LL, 0x1c8d159e000LL },
    { 0x700000001LL, 0x600000001LL }, { 0x80 - 0x100000000LL, 1 }, { 0x100000001LL, 2 },
    { 0x7fffffff, 0x80000000LL }, { 0x80000000LL, 0x7fffffff }
};
int llbits[6] = { 1, 266, 262, 266, 22, 266 };
/* What llcompare gives for each pair, plus 0x1000 when the last entry
 * (unsigned !=) is 1. */
int llcmpbits[6] = { 0x71c, 0x1cb2, 0x1ca9, 0x1cb2, 0x1a69, 0x1cb2 };

void llfloat(void)
{
    float fa;
    double da;
    long double lda;
    long long la, lb, lc;
    unsigned long long ula, ulb, ulc;

    /* Each shift moves bits of both words, the high one not zero. */
    la = 0x123456781LL;
    la = (la << 16) | 0x2345;
    ula = 0xe468acf00ULL;
    ula = ula << 28;
    printf("la=%Ld ula=%Lu\n", la, ula);

    fa = la;
    da = la;
    lda = la;
    printf("lltof: %f %f %Lf\n", fa, da, lda);
    lb = fa;
    lc = da;
    la = lda;
    /* Truncated, lda + 0.75 must agree with lc (rounded it would not), so
     * that la + (that - lc) prints la. */
    printf("ftoll: %Ld %Ld %Ld\n", lb, lc, la + ((long long)(lda + 0.75) - lc));

    fa = ula;
    da = ula;
    lda = ula;
    printf("ulltof: %f %f %Lf\n", fa, da, lda);
    ulb = fa;
    ulc = da;
    ula = lda;
    /* lda / 4096 - 0.5 is below 2^63 (the conversion's other path) and not
     * whole: truncated, plus 1, it must agree with ulc >> 12, so that ula +
     * (that - (ulc >> 12)) prints ula. */
    printf("ftoull: %Lu %Lu %Lu\n", ulb, ulc,
           ula + ((unsigned long long)(lda / 4096 - 0.5) + 1 - (ulc >> 12)));
}

ZT_STACK_PROBE(longlong_sp)

void longlong_test(void)
{
    long long a, b, c;
    int ia;
    unsigned int ua, sum;
    int cmp[12];

    puts("longlong_test:");
    printf("sizeof(long long) = %d\n", (int)sizeof(long long));
    /* Unsigned: 4000000001 by 4000000000 gives 1 and 1, and 4 + 1 - 7 wraps
     * to 0xFFFFFFFE; signed, by -294967296, they would be -13 and
     * 165425153, or 0 and -294967295.  The quotient's division leaves 1 in
     * the upper half of the remainder's dividend unless that is cleared. */
    ia = (int)4000000000u;
    ua = 4000000001u;
    ua = ua / ia * 4 + ua % ia - 7;
    ia = -1;
    a = ia;
    c = ua;
    printf("%Ld %Ld\n", a, c);
    a = 1;
    b = -2;
    /* a - b borrows from the high word.  The empty string first puts the
     * values in other argument slots than the line before used: b's low
     * word is c's. */
    printf("%s%Ld %Ld %Ld %Lx\n", "", a, b, a - b - 2, 0x1234567812345679);
    /* From -15, each pair for which llbranch or llcompare gives the right
     * bits counts 1 and any other -1: -3 when all twelve are right. */
    ia = -15;
    /* The six calls come from one place, longlong_sp before each: a caller
     * that pops the wrong number of bytes after a call with four argument
     * slots moves the stack pointer on every pass.  The sum, 5 when it
     * stays, ends the loop (no optimiser can count the passes ahead).  ua
     * counts down from 7 and is 1 after six passes: the sum less 5 and
     * 5 * ua - 5 are added, weighed so that neither hides a wrong count
     * (each pass adds 2 to ia, 1 to the sum and -5 through ua). */
    ua = 7;
    sum = 0;
    do {
        sum += longlong_sp();
        ua--;
        ia += (llbranch(llpairs[ua - 1][0], llpairs[ua - 1][1]) == llbits[ua - 1]) * 2 - 1;
        /* The last entry is read from cmp too, so that an array other
         * than cmp that llcompare was given shows. */
        ia += (llcompare(cmp, llpairs[ua - 1][0], llpairs[ua - 1][1], llpairs[ua - 1][0],
                         llpairs[ua - 1][1]) + cmp[11] * 0x1000
               == llcmpbits[ua - 1]) * 2 - 1;
    } while (sum < 5);
    printf("%Ld\n", llfunc1(ia + (int)(sum - 5) + (int)ua * 5 - 5));
    lloptest(1000, 23);
    lloptest(0xff, 0x1234);
    /* The low word of c, read as a signed int (the conversion wraps on this
     * target), widened again into a, whose high word was 0. */
    c = 0x1c8d159e000LL;
    a = (int)c;
    lloptest(-3, a);
    llshift(0x123, 5);
    llshift(-23, 5);
    llshift(c, 47);
    llfloat();
    /* A dividend above 2^32 by a negative divisor: -305419895 and 5; on the
     * low words alone, as 32-bit signed division, 68055521 and -19. */
    ia = -23;
    b = 0x12345677LL * 23 + 5;
    printf("%Lx\n", (b % ia - 5) - b / ia);
    {
        struct S a;

        a.id = -0x60000000;
        a.item = -3;
        /* item is a signed char: value() must sign-extend it.  id is read
         * back after the call, which might have changed it, and widened:
         * it is negative and its bits 31 and 30 differ, so that a sign
         * taken from another bit, or none, shows, and taking b from it
         * borrows from the high word. */
        b = value(&a);
        printf("%lld\n", a.id - b + 0x60000000);
    }
    lloptest(0x80000000, 0);
    {
        long long *p, v;

        p = &v;
        /* The negative result fills the high word stored through p. */
        *p = llfunc1(-1);
        printf("%lld\n", -v);
    }
}
#endif

#endif /* ZT_HAS_longlong_test */

#ifdef ZT_HAS_stdarg_test

/* vprintf1 walks its arguments by hand from the address of fmt, which is only
 * right while it is a real function called with the target's argument area.
 * Keep optimisers from inlining it, cloning it or changing how it is called.
 * clang with -flto sees that no va_arg reads the variable arguments, drops
 * them and passes fmt in a register; marking vprintf1 used keeps its calls
 * as they are written. */
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 8
#define ZT_KEEP_CALL_SHAPE __attribute__((noipa))
#elif defined(__clang__)
#define ZT_KEEP_CALL_SHAPE __attribute__((noinline, used))
#elif defined(__GNUC__)
#define ZT_KEEP_CALL_SHAPE __attribute__((noinline))
#else
#define ZT_KEEP_CALL_SHAPE
#endif

#ifdef ZT_IN_CALLEES
/* A small formatter: %d takes an int, %f a double, %l a long long; any other
 * character after % is swallowed and takes no argument. */
ZT_KEEP_CALL_SHAPE ZT_NO_ADDRESS_CHECK void vprintf1(const char *fmt, ...)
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
#else
void vprintf1(const char *fmt, ...);
#endif
#ifdef ZT_IN_CALLERS

ZT_STACK_PROBE(stdarg_sp)

/* The formats of the passes of stdarg_test's loop, so that every pass makes
 * the same call.  The silent passes' format swallows %y twice, which prints
 * nothing and takes no argument, and ends in a lone %, which ends the walk
 * at the NUL after it: a formatter that misses that end reads on past it.
 * The % right after the first %y is no % to a formatter that reads the next
 * character wider than a byte; no %% comes first, so that a formatter that
 * ends the walk at a conversion character other than the NUL does not end
 * it silently. */
const char *const stdarg_formats[2] = { "%y%y%", "%l %l %d %f\n" };

void stdarg_test(void)
{
    unsigned int sum, n;
    volatile int two;

    vprintf1("%d %d %d\n", 1, 2, 3);
    /* The float 3 reaches the variable list promoted to double.  The doubles
     * are computed from two (volatile), not pushed as constants: a constant
     * whose low word is off by one differs below the six decimals printed. */
    two = 2;
    vprintf1("%f %d %f\n", two - 1.0, two, (float)(two + 1));
    /* The third call comes from one place of a loop, stdarg_sp before each:
     * a caller that pops the wrong number of bytes after a call with a
     * variable argument list moves the stack pointer on every pass.  Five
     * passes print nothing (the format "%y%y%").  The sum, 5 when nothing
     * moved, ends the loop; with n, the passes, it gives the last one's 3,
     * and 1234 (computed, like the doubles above).  The sum starts three
     * below 2^31, so that it crosses the sign bit on its way: a test of it
     * done signed ends the loop at once. */
    sum = 0x7ffffffd;
    n = 0;
    do {
        sum += stdarg_sp();
        n++;
        vprintf1(stdarg_formats[sum >= 0x80000002], 1234567891234LL, 987654321986,
                 (int)(sum - 0x7ffffffd + n) - 8, (int)(sum - 0x7ffffffd + n) + 1223.0);
    } while (sum < 0x80000002);
}
#endif

#endif /* ZT_HAS_stdarg_test */

#ifdef ZT_HAS_whitespace_test

/* Blanks and tabs around the # and inside a directive, a definition and a
 * string continued over a backslash-newline, a name split by one, no blank
 * at all between arguments, and comments that stand between an operator
 * and its operands without blanks: 2 times 2. */
  #	define	 WS_N	2
 	#  define WS_AAA(x)	((x) \
	+ 1)

void whitespace_test(void)
{
    char *str;

    str = "a string that is \
continued";
    (void)str;
    puts("whitspace:");
    printf("N=%d\n",WS_N);
    pri\
ntf("aaa=%d\n",	WS_AAA(2));
    printf("min=%d\n", 2/**/*/**/2);
}

#undef WS_N
#undef WS_AAA

#endif /* ZT_HAS_whitespace_test */

#ifdef ZT_HAS_relocation_test

int reltab[3] = { 1, 2, 3 };
/* Addresses inside reltab, filled in by the linker before main runs. */
int *rel1 = &reltab[1];
int *rel2 = reltab + 2;

void relocation_test(void)
{
    printf("*rel1=%d\n", *rel1);
    printf("*rel2=%d\n", *rel2);
}

#endif /* ZT_HAS_relocation_test */

#ifdef ZT_HAS_old_style_function
#ifdef ZT_IN_CALLEES

/* No prototype is in scope at the calls of the old-style definitions, so
 * their arguments get the default promotions only: a float becomes a double
 * in two slots. */
ZT_OPAQUE
void old_style_f(a, b, c)
    int a, b;
    double c;
{
    printf("a=%d b=%d b=%f\n", a, b, c);
}

ZT_OPAQUE
void decl_func1(int (*cmpfn)())
{
    printf("cmpfn=%lx\n", (long)cmpfn);
}

ZT_OPAQUE
void decl_func2(cmpfn)
    int (*cmpfn)();
{
    printf("cmpfn=%lx\n", (long)cmpfn);
}
#else
void old_style_f();
void decl_func1(int (*cmpfn)());
void decl_func2();
#endif
#ifdef ZT_IN_CALLERS

void old_style_function(void)
{
    old_style_f(1, 2, 3.0f);
    decl_func1(0);
    /* Unprototyped: the argument must already have the parameter's type. */
    decl_func2((int (*)())0);
}
#endif

#endif /* ZT_HAS_old_style_function */

#ifdef ZT_HAS_sizeof_test

/* A function type, measured but never called. */
typedef void func(void);

/* sizeof evaluates no operand: a keeps its value and ptr is never
 * followed. */
void sizeof_test(void)
{
    int a;
    int **ptr;

    /* 1 from the size of an int followed by a double, 12 on this target
     * (a double is aligned to 4 in a structure): a compiler that aligns it
     * to 8 shows. */
    a = (int)sizeof(struct { int i; double d; }) - 11;
    printf("sizeof(int) = %d\n", (int)sizeof(int));
    printf("sizeof(unsigned int) = %d\n", (int)sizeof(unsigned int));
    printf("sizeof(short) = %d\n", (int)sizeof(short));
    printf("sizeof(unsigned short) = %d\n", (int)sizeof(unsigned short));
    printf("sizeof(char) = %d\n", (int)sizeof(char));
    printf("sizeof(unsigned char) = %d\n", (int)sizeof(unsigned char));
    printf("sizeof(func) = %d\n", (int)sizeof(func));
    printf("sizeof(a++) = %d\n", (int)sizeof(a++));
    printf("a=%d\n", a);
    printf("sizeof(**ptr) = %d\n", (int)sizeof(**ptr));
    printf("__alignof__(int) = %d\n", (int)__alignof__(int));
    printf("__alignof__(unsigned int) = %d\n", (int)__alignof__(unsigned int));
    printf("__alignof__(short) = %d\n", (int)__alignof__(short));
    printf("__alignof__(unsigned short) = %d\n",
           (int)__alignof__(unsigned short));
    printf("__alignof__(char) = %d\n", (int)__alignof__(char));
    printf("__alignof__(unsigned char) = %d\n",
           (int)__alignof__(unsigned char));
    printf("__alignof__(func) = %d\n", (int)__alignof__(func));
}

#endif /* ZT_HAS_sizeof_test */

#ifdef ZT_HAS_typeof_test

void typeof_test(void)
{
    double a;
    __typeof__(a) b;
    volatile __typeof__(float) c;

    /* c is volatile, so that the conversions and subtractions run at every
     * level instead of being folded into the printed constants.
     * a gets its 1.5 from eight conversions of the float c to double that
     * are held at once: the x87 register stack is full for a moment, so a
     * value that earlier code left on it (a missing pop) turns a into a NaN. */
    c = 3.5;
    a = c - (c - (c - (c - (c - (c - (c - (c - 1.5)))))));
    /* b takes a + 1 from under six more conversions of c, so that the
     * register stack is full again: a value that the store of a left on it
     * shows as well. */
    b = c - (c - (c - (c - (c - (c - (a + 1))))));
    printf("a=%f b=%f c=%f\n", a, b, c);
}

#endif /* ZT_HAS_typeof_test */

#ifdef ZT_HAS_statement_expr_test

/* The statement expression runs anew on every pass and yields its last
 * expression statement, -9 + (2 + 3 + 4 + 5 + 6) = 11. */
void statement_expr_test(void)
{
    int a, i;

    /* The counters run over negative values, so that a signed comparison
     * done as an unsigned one ends the loops at once, and start from values
     * that no stale slot holds. */
    a = 0;
    for (i = -10; i < 0; i++) {
        a += ({
            /* b is volatile, so that an optimiser cannot fold the
             * statement expression into its value. */
            volatile int b;
            int j;

            /* No term is 0, so that one pass more or less shows. */
            b = -9;
            for (j = -5; j < 0; j++)
                b += j + 7;
            b;
        });
    }
    printf("a=%d\n", a);
}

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
#ifndef ZT_NO_BASIC_ASM
    /* The basic form, without colons: the compiler is told of no change,
     * so the statement restores EAX and the flags that it changes.
     * -DZT_NO_BASIC_ASM leaves it out, for a compiler that reads every asm
     * statement as extended (where %eax would have to be %%eax). */
    __asm__("pushfl\n\tpushl %eax\n\txorl %eax, %eax\n\tpopl %eax\n\tpopfl");
#endif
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

int constant_p_var;

/* Prints both type names as written and whether the types are
 * compatible.  Every second line passes an argument first that prints
 * nothing: TYPES_COMPATIBLE_0 a 0 through "%.0d", the second and fourth
 * "res" line an empty string.  Neighbouring lines then differ in their
 * format and in the argument slots, so that a call that lost the store of
 * an argument finds its neighbour's value in that slot and prints another
 * line. */
#define TYPES_COMPATIBLE(t1, t2) \
    printf("__builtin_types_compatible_p(%s, %s) = %d\n", #t1, #t2, \
           __builtin_types_compatible_p(t1, t2))
#define TYPES_COMPATIBLE_0(t1, t2) \
    printf("__builtin_types_compatible_p(%.0d%s, %s) = %d\n", 0, #t1, #t2, \
           __builtin_types_compatible_p(t1, t2))

void builtin_test(void)
{
    TYPES_COMPATIBLE(int, int);
    TYPES_COMPATIBLE_0(int, unsigned int);
    TYPES_COMPATIBLE(int, char);
    TYPES_COMPATIBLE_0(int, const int);
    TYPES_COMPATIBLE(int, volatile int);
    TYPES_COMPATIBLE_0(int *, int *);
    TYPES_COMPATIBLE(int *, void *);
    TYPES_COMPATIBLE_0(int *, const int *);
    TYPES_COMPATIBLE(char *, unsigned char *);
    TYPES_COMPATIBLE_0(char * *, void *);
    printf("res = %d\n", __builtin_constant_p(1));
    printf("res = %s%d\n", "", __builtin_constant_p(1 + 2 * 3));
    /* Operands with side effects are never constant, and never run. */
    printf("res = %d\n", __builtin_constant_p(constant_p_var++));
    printf("res = %s%d\n", "", __builtin_constant_p(constant_p_var = 1));
}

#undef TYPES_COMPATIBLE
#undef TYPES_COMPATIBLE_0

void const_func(const int a)
{
}

void const_warn_test(void)
{
    const int a = 1;

    const_func(a);
}

#endif /* ZT_HAS_builtin_test */
