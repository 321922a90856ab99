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

/* @@SECTION macro_test */

#endif /* ZT_HAS_macro_test */

#ifdef ZT_HAS_string_test

/* @@SECTION string_test */

#endif /* ZT_HAS_string_test */

#ifdef ZT_HAS_expr_test

/* @@SECTION expr_test */

#endif /* ZT_HAS_expr_test */


#ifdef ZT_HAS_scope_test

/* @@SECTION scope_test */

#endif /* ZT_HAS_scope_test */

#ifdef ZT_HAS_forward_test

/* @@SECTION forward_test */

#endif /* ZT_HAS_forward_test */

#ifdef ZT_HAS_funcptr_test

/* @@SECTION funcptr_test */

#endif /* ZT_HAS_funcptr_test */

#ifdef ZT_HAS_loop_test

/* @@SECTION loop_test */

#endif /* ZT_HAS_loop_test */

#ifdef ZT_HAS_switch_test

/* @@SECTION switch_test */

#endif /* ZT_HAS_switch_test */

#ifdef ZT_HAS_goto_test

/* @@SECTION goto_test */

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

/* @@SECTION init_test */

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

/* @@SECTION float_test */

#endif /* ZT_HAS_float_test */

#ifdef ZT_HAS_longlong_test

/* @@SECTION longlong_test */

#endif /* ZT_HAS_longlong_test */

#ifdef ZT_HAS_stdarg_test

/* @@SECTION stdarg_test */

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

/* @@SECTION local_label_test */

#endif /* ZT_HAS_local_label_test */

#ifdef ZT_HAS_asm_test

/* @@SECTION asm_test */

#endif /* ZT_HAS_asm_test */

#ifdef ZT_HAS_builtin_test

/* @@SECTION builtin_test */

#endif /* ZT_HAS_builtin_test */
