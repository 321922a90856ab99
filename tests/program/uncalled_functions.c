/*
 * Checks the functions of the program that no section calls: op, ret and
 * isid have results of their own that the transcript never shows, and
 * const_func and const_warn_test must at least build and return.
 * The program is included whole, its main renamed out of the way.
 */
#define main zarntest_main
#include "../../lib/zarntest.c"
#undef main

static int failures;

static void expect(const char *name, int arg, int got, int want)
{
    if (got != want) {
        printf("FAIL %s(%d) = %d, expected %d\n", name, arg, got, want);
        failures++;
    }
}

int main(void)
{
    /* dividend, divisor, quotient: truncated toward zero whatever the signs */
    static const int op_cases[][3] = {
        { -7, 2, -3 }, { 7, -2, -3 }, { -7, -2, 3 }, { 7, 2, 3 }, { -1, 2, 0 },
    };
    static const int ret_cases[][2] = {
        { 2, 1 }, { 3, 2 }, { 0, 0 }, { 1, 0 }, { 4, 0 },
        { -2, 0 }, { -3, 0 }, { -1, 0 }, { 0x7fffffff, 0 }, { -0x7fffffff - 1, 0 },
    };
    static const int isid_cases[][2] = {
        { 'a', 1 }, { 'z', 1 }, { 'A', 1 }, { 'Z', 1 }, { '_', 1 }, { 'm', 1 },
        { 64, 0 }, { 91, 0 }, { 96, 0 }, { 123, 0 },
        { '0', 0 }, { '9', 0 }, { ' ', 0 }, { 0, 0 }, { -1, 0 }, { 0xe1, 0 },
    };
    int i;

    for (i = 0; i < (int)(sizeof op_cases / sizeof op_cases[0]); i++) {
        int got = op(op_cases[i][0], op_cases[i][1]);

        if (got != op_cases[i][2]) {
            printf("FAIL op(%d, %d) = %d, expected %d\n", op_cases[i][0],
                   op_cases[i][1], got, op_cases[i][2]);
            failures++;
        }
    }

    for (i = 0; i < (int)(sizeof ret_cases / sizeof ret_cases[0]); i++)
        expect("ret", ret_cases[i][0], ret(ret_cases[i][0]), ret_cases[i][1]);
    for (i = 0; i < (int)(sizeof isid_cases / sizeof isid_cases[0]); i++)
        expect("isid", isid_cases[i][0], isid(isid_cases[i][0]),
               isid_cases[i][1]);

    const_func(1);
    const_warn_test();

    if (failures != 0) {
        printf("uncalled_functions: %d check(s) failed\n", failures);
        return 1;
    }
    return 0;
}
