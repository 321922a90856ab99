# Edits the assembly of gcc -m32 (at -O0) the way a faulty code generator
# would have written it; -v fault=NAME picks the fault. It exits with status 1
# when it found nothing to edit, so that a stand-in built on it cannot pass
# for a faulty compiler while it compiles soundly. fault=none copies.
#   divl-edx    unsigned division keeps whatever %edx holds (the clearing
#               before divl is dropped)
#   low-branch  a 64-bit ==, !=, <, > as the condition of a branch decides
#               on the low words only: the or that joins in the high words'
#               xor, or the sbbl of the high words, is dropped (a jump that
#               only picks the 0 or 1 of a compared value is left alone)
#   sret-drift  the caller pops 8 more bytes after a call of a function that
#               returns a structure (one whose ret pops its hidden pointer)
#   args-drift  the caller pops 8 bytes too few after a call of a function
#               whose parameters fill 16 bytes or more (it reads 20(%ebp) or
#               above), which the frame pointer hides from the rest
#   vararg-drift  the same after a call of a function with a variable
#               argument list (printf, vprintf1)
#   sar-swap    a variable arithmetic shift shifts the count register by
#               itself (sarl %ecx, %ecx) and takes that as the result
#   mod32       a 64-bit remainder is done as a 32-bit signed one on the low
#               words
{ line[NR] = $0 }
END {
    if (fault == "none") {
        for (i = 1; i <= NR; i++)
            print line[i]
        exit 0
    }
    if (fault == "sret-drift")
        for (i = 1; i <= NR; i++) {
            if (line[i] ~ /^[A-Za-z_][A-Za-z0-9_.]*:$/)
                fn = substr(line[i], 1, length(line[i]) - 1)
            if (line[i] ~ /^\tret\t\$4$/)
                sret[fn] = 1
        }
    if (fault == "args-drift")
        for (i = 1; i <= NR; i++) {
            if (line[i] ~ /^[A-Za-z_][A-Za-z0-9_.]*:$/)
                fn = substr(line[i], 1, length(line[i]) - 1)
            if (match(line[i], /[^-0-9][0-9]+\(%ebp\)/) && substr(line[i], RSTART + 1, RLENGTH - 7) + 0 >= 20)
                wide[fn] = 1
        }
    for (i = 1; i <= NR; i++) {
        l = line[i]
        if (fault == "divl-edx" && l ~ /^\tmovl\t\$0, %edx$/ && line[i + 1] ~ /^\tdivl\t/) {
            n++; continue
        }
        if (fault == "low-branch") {
            # xorl hi, %R1 / orl %R1, %R2 / testl %R2, %R2 / je or jne
            if (l ~ /^\torl\t%e[a-d]x, %e[a-d]x$/ && line[i - 1] ~ /^\txorl\t/ &&
                line[i + 1] ~ /^\ttestl\t/ && line[i + 2] ~ /^\tj(n?e|n?z)\t/) {
                n++; continue
            }
            # cmpl lo / sbbl hi / jcc: the flags of the cmpl decide
            # (not where the jump only picks the 0 or 1 of a compared value)
            if (l ~ /^\tsbbl\t/ && line[i - 1] ~ /^\t(cmpl|movl)\t/ && line[i + 1] ~ /^\tj[a-z]+\t/ &&
                line[i + 2] !~ /^\tmovl\t\$0, /) {
                n++; continue
            }
        }
        if (fault == "sret-drift" && l ~ /^\tcall\t/) {
            callee = l; sub(/^\tcall\t/, "", callee); sub(/@PLT$/, "", callee)
            if (callee in sret && line[i + 1] ~ /^\taddl\t\$[0-9]+, %esp$/) {
                split(line[i + 1], w, /[$,]/)
                print l; print "\taddl\t$" (w[2] + 8) ", %esp"; i++; n++; continue
            }
        }
        if ((fault == "args-drift" || fault == "vararg-drift") && l ~ /^\tcall\t/) {
            callee = l; sub(/^\tcall\t/, "", callee); sub(/@PLT$/, "", callee)
            if (((fault == "args-drift" && callee in wide) ||
                 (fault == "vararg-drift" && callee ~ /^v?printf1?$/)) &&
                line[i + 1] ~ /^\taddl\t\$[0-9]+, %esp$/) {
                split(line[i + 1], w, /[$,]/)
                print l; print "\taddl\t$" (w[2] - 8) ", %esp"; i++; n++; continue
            }
        }
        if (fault == "sar-swap" && l ~ /^\tsarl\t%cl, %e[a-ds][xip]$/) {
            reg = l; sub(/^\tsarl\t%cl, /, "", reg)
            print "\tsarl\t%cl, %ecx"; print "\tmovl\t%ecx, " reg; n++; continue
        }
        if (fault == "mod32" && l ~ /^\tcall\t__(u?)moddi3(@PLT)?$/) {
            print "\tcall\tzt_mod32"; n++; continue
        }
        print l
    }
    if (fault == "mod32" && n) {
        print "\t.text"
        print "zt_mod32:"
        print "\tmovl\t4(%esp), %eax"
        print "\tcltd"
        print "\tidivl\t12(%esp)"
        print "\tmovl\t%edx, %eax"
        print "\tcltd"
        print "\tret"
    }
    exit n == 0
}
