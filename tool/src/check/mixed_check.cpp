/*
 * Builds each whole build's sections again as two halves from two compilers, the tested one and a
 * reference, and judges what the mixed programs print. The programs of every part are built first;
 * then one result is made for each way of sharing out the halves, and run_built adds the runs to
 * it. Sections without a program are settled after the runs, and the verdict comes last because it
 * counts the final statuses. A reference that cannot build its half ends the whole check.
 */
#include "zarncheck/check/run.hpp"
#include "zarncheck/base/text.hpp"
#include "zarncheck/base/words.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zarn {

namespace {

using Seconds = std::chrono::duration<double>;
using Clock = std::chrono::steady_clock;



// The changed lines of a diff, without its hunk headers, whose numbers
// count the lines of each run's own output.
std::vector<std::string> changed_lines(const SectionDiff &d)
{
    std::vector<std::string> lines;
    // Context lines go as well: a header, " a", "-b" and "+c" leave "-b" and "+c".
    for (const auto &line : d.lines)
        if (!line.empty() && (line[0] == '-' || line[0] == '+'))
            lines.push_back(line);
    return lines;
}

// Marks the sections whose mixed outcome is their whole build's own.
void mark_same_as_whole(ConfigResult &mixed, const ConfigResult &whole)
{
    for (auto &s : mixed.sections) {
        const SectionResult *w = whole.find(s.section);
        // Only what a run can show counts as a failure here; a section that was not built, not
        // reached or left out gets no mark.
        bool failed = s.status == SectionStatus::Differs || s.status == SectionStatus::Crashed ||
                      s.status == SectionStatus::TimedOut || s.status == SectionStatus::OutputCut;
        // Where the mixed run stopped in the section, the whole build must have stopped at the
        // same line with the same signal; where it did not stop, the whole build must not have
        // stopped either.
        s.same_as_whole = failed && w && w->status == s.status && changed_lines(w->diff) == changed_lines(s.diff) &&
                          (s.stop ? w->stop && w->stop->line == s.stop->line && w->signal == s.signal : !w->stop);
    }
}

} // namespace

// Gives two results, the tested compiler's callees first and its callers second, or an empty list
// with outcome.fatal set when the reference fails. settings.mixed_with must be set, and whole must
// have an entry for every section of expected, as both are dereferenced unchecked.
std::vector<ConfigResult> check_mixed(const Config &config, const Expected &expected,
                                      const std::vector<Deviation> &deviations,
                                      const CheckSettings &settings, const std::vector<Built> &builds,
                                      const std::vector<std::string> &wrapper,
                                      std::chrono::milliseconds timeout, ProcessSlots *slots,
                                      const ConfigResult &whole, const std::function<bool()> &ignores_switches,
                                      const std::function<bool()> &drops_switches, CheckOutcome &outcome)
{
    ReferenceHalves &reference = *settings.mixed_with;
    std::vector<std::string> all = expected.names(), wanted, held;
    // wanted are the sections asked for, held those that some whole build contains. With a, b and
    // c wanted and only a and b held, c gets its status after the runs.
    for (const auto &name : all) {
        if (whole.find(name)->status != SectionStatus::LeftOut)
            wanted.push_back(name);
        if (std::any_of(builds.begin(), builds.end(), [&](const Built &b) { return contains(b.sections, name); }))
            held.push_back(name);
    }
    struct Part {
        // Points into the caller's builds, which must not change while the parts are in use.
        const Built *built;
        std::vector<std::string> flags;
        std::vector<MixedProgram> programs;
    };
    std::vector<Part> parts;
    // A half needs its own switch besides those of the sections left out.
    bool halves_need_several = false;
    for (const Built &b : builds) {
        parts.push_back({&b, section_flags(b.sections, all), {}});
        // The compiler is asked only when a part has flags and no earlier part has settled the
        // question. A part without flags needs just the half's switch, which is a single option.
        halves_need_several = halves_need_several || (!parts.back().flags.empty() && drops_switches());
    }
    // When this is skipped, programs stays empty in every part, so the loop over the halves must
    // leave a part before it indexes them.
    if (!halves_need_several)
        for (Part &part : parts) {
            Slot slot(slots);
            part.programs = build_mixed_programs(config.command, part.flags, part.built->dir, reference,
                                                 settings.build_timeout);
        }
    std::string tested = join_command(config.command), theirs = join_command(reference.reference());

    std::vector<ConfigResult> results;
    for (Half half : {Half::Callees, Half::Callers}) {
        // half is what the tested compiler builds, other what the reference builds: for
        // Half::Callees the reference supplies the callers.
        Half other = half == Half::Callees ? Half::Callers : Half::Callees;
        ConfigResult r = blank_result(config, expected, wanted);
        r.name = fmt::format("{} by {}, {} by {}", half_name(half), config.name, half_name(other), theirs);
        r.compiler_id = whole.compiler_id;
        r.compiler_version_line = whole.compiler_version_line;
        r.mixed = MixedOf{config.name, half_name(half), reference.reference(), reference.identity()};

        Excerpt first_why; // for the sections asked for when no part ran
        auto not_built = [&](const std::vector<std::string> &sections, const Excerpt &why) {
            // A part may hold sections that were not asked for; those keep their status, but the
            // reason is still remembered if it is the first.
            for (const auto &name : sections)
                if (SectionResult *s = r.find(name); contains(wanted, name)) {
                    s->status = SectionStatus::NotBuilt;
                    s->diagnostics = why;
                }
            if (first_why.empty())
                first_why = why;
        };
        // Without a held section no part can supply a reason, so it is set beforehand.
        if (held.empty())
            first_why.lines = {"no section builds whole, so there is nothing to build in halves"};
        for (const Part &part : parts) {
            BuildAttempt attempt;
            attempt.sections = part.built->sections;
            attempt.flags = part.flags;
            attempt.flags.push_back(half_switch(half));
            Excerpt why;
            if (halves_need_several) {
                why.lines = {"the compiler drops -D options when given several, and a half of the sections it "
                             "builds needs its own switch besides one for each section left out"};
                attempt.failure = why.lines[0];
                attempt.diagnostics = why;
                r.builds.push_back(attempt);
                not_built(attempt.sections, why);
                continue;
            }
            // Both programs of a part were built together: index 0 has the tested compiler's
            // callees, index 1 its callers.
            const MixedProgram &p = part.programs[half == Half::Callees ? 0 : 1];
            if (p.reference_failed) {
                // Bad input: no mixed build can be judged with this reference.
                std::vector<std::string> lines = text_lines(p.failure.diagnostics);
                // An index past the end means that no error line was found, and the message then
                // goes without one.
                std::size_t first = first_error_line(lines);
                std::string advice;
                for (const Hint *h : matching_hints(settings.hints, lines, part.built->sections))
                    advice += " (hint: " + h->advice + ")";
                outcome.fatal = fmt::format("the --abi-with reference {} cannot build the {}' half of the "
                                            "program: {}{}{}{}",
                                            theirs, half_name(other), p.failure.failure,
                                            first < lines.size() ? ": " : "", first < lines.size() ? lines[first] : "",
                                            advice);
                // Drops the result of the other half too if it was already made.
                return {};
            }
            if (!p.ok) {
                attempt.failure = p.failure.failure;
                attempt.seconds = p.failure.seconds;
                // A step that exited 0 but made the wrong file printed no error:
                // its warnings would only hide the message.
                std::vector<std::string> lines = text_lines(p.failure.diagnostics);
                if (!p.failure.exited_ok)
                    why = excerpt_of(p.failure.diagnostics, first_error_line(lines), kExcerptLines, kExcerptLineBytes);
                // The message is put above the compiler's own lines. If the link failed and the
                // compiler turns out to ignore -D, that explanation goes above both, since it is
                // the cause of the other two.
                why.lines.insert(why.lines.begin(),
                                 p.tested_makes_no_object
                                     ? fmt::format("{} makes no object of the {}' half with -c ({}), so it cannot be "
                                                   "linked with the {}' half of {}",
                                                   tested, half_name(half), p.failure.failure, half_name(other), theirs)
                                     : fmt::format("{}: {}", p.failed_step, p.failure.failure));
                // Its half is the whole program: the link finds every function twice.
                if (p.link_failed && ignores_switches())
                    why.lines.insert(why.lines.begin(),
                                     fmt::format("{} ignores -D options, so the {}' half it built holds the whole "
                                                 "program and cannot be linked with the {}' half of {}",
                                                 tested, half_name(half), half_name(other), theirs));
                attempt.diagnostics = why;
                r.builds.push_back(attempt);
                not_built(attempt.sections, why);
                continue;
            }
            attempt.ok = true;
            // The attempt must be in r.builds, marked ok, before run_built is called: that is
            // where run_built looks for the entry to turn into a failure when the file cannot be
            // started.
            r.builds.push_back(attempt);
            std::string note, fatal;
            std::size_t runs = r.runs.size();
            run_built({part.built->dir, p.path, part.built->sections}, expected, wrapper, timeout, slots, r, note,
                      fatal);
            if (!fatal.empty())
                outcome.fatal = fatal;
            if (!note.empty() && outcome.note.empty())
                outcome.note = note;
            // run_built adds a run only if the program started, so an unchanged count means there
            // are no seconds to add. The reason is then read back from the attempt pushed last.
            if (r.runs.size() > runs)
                r.run_seconds += r.runs.back().seconds;
            else // what it built is no program
                not_built(attempt.sections, r.builds.back().diagnostics);
        }
        // Settles the wanted sections that no whole build holds. If at least one mixed program ran
        // they count as left out, which does not touch the verdict; if none ran they are not
        // built, which makes it a failed build.
        for (const auto &name : wanted) {
            if (contains(held, name))
                continue;
            SectionResult *s = r.find(name);
            if (r.runs.empty()) {
                s->status = SectionStatus::NotBuilt;
                s->diagnostics = first_why;
            } else {
                // It does not build whole: the configuration's own result
                // says so once, the mixed programs simply do not hold it.
                s->status = SectionStatus::LeftOut;
            }
        }
        // The deviations are those of the compiler that builds the callers: the tested one for
        // Half::Callers, the reference for Half::Callees.
        apply_deviations(r, deviations, half == Half::Callers ? whole.compiler_id : reference.identity());
        apply_hints(r, settings.hints);
        // Comes after the deviations, because a section that is an expected deviation by now is no
        // failure and must not be marked.
        mark_same_as_whole(r, whole);
        r.verdict = overall_verdict(r);
        results.push_back(std::move(r));
    }
    return results;
}

} // namespace zarn
