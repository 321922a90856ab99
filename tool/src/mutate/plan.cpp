/*
 * Writes the plan of a matrix as one shell command per configuration and shard, and reads such a
 * plan back. make_plan puts name, shard, digests and result file into the command itself, and
 * read_plan recovers them from there, so the text and JSON forms carry the same facts. The digests
 * tie a job to the program, the equivalents list and the tool version it was planned for, which
 * lets merge_matrix refuse results that do not belong together. The option names written by
 * make_plan and looked up by job_of_line must therefore change together.
 */
#include "zarncheck/mutate/plan.hpp"

#include "zarncheck/base/data_root.hpp"
#include "zarncheck/base/digest.hpp"
#include "zarncheck/base/errors.hpp"
#include "zarncheck/base/files.hpp"
#include "zarncheck/base/text.hpp"
#include "zarncheck/base/words.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace zarn {

namespace fs = std::filesystem;
using nlohmann::json;

// Digests of the inputs as they are on disk now; the checks come first so that a wrong path is
// reported before anything is hashed.
Digests digests_here(const std::string &lib_dir, const std::string &equivalents_path)
{
    // The campaign's own messages for files that are not there or not lists.
    if (!fs::is_regular_file(fs::path(lib_dir) / "zarntest.c"))
        throw InputError(fmt::format("no zarntest.c in {}", lib_dir));
    // Called for its errors alone; the list it returns is dropped.
    if (!equivalents_path.empty())
        load_equivalents(equivalents_path);
    Digests d;
    d.program = program_digest(lib_dir);
    // The word "none" stands for an absent list because parse_digests refuses an empty value.
    d.equivalents = equivalents_path.empty() ? "none" : sha256_hex(read_file(equivalents_path));
    d.tool = tool_version();
    return d;
}

// The form that parse_digests reads back. Commas separate the fields, so a value must not contain
// one.
std::string digests_text(const Digests &d)
{
    return fmt::format("program={},equivalents={},tool={}", d.program, d.equivalents, d.tool);
}

// Reverses digests_text but takes the fields in whatever order they come. Unknown, repeated and
// empty fields are refused, as is one without "=".
Digests parse_digests(const std::string &text)
{
    Digests d;
    std::map<std::string, std::string *> fields = {
        {"program", &d.program}, {"equivalents", &d.equivalents}, {"tool", &d.tool}};
    std::set<std::string> seen;
    for (const auto &field : split_fields(text, ',')) {
        std::size_t eq = field.find('=');
        std::string key = field.substr(0, eq);
        auto it = fields.find(key);
        if (eq == std::string::npos || it == fields.end() || !seen.insert(key).second || eq + 1 == field.size())
            throw InputError(fmt::format("--plan-digests wants program=SHA256,equivalents=SHA256,tool=VERSION, as "
                                         "--matrix writes it; got \"{}\"",
                                         text));
        *it->second = field.substr(eq + 1);
    }
    // Unknown and repeated keys have thrown already, so an equal count means that all three are
    // present.
    if (seen.size() != fields.size())
        throw InputError(fmt::format("--plan-digests names program, equivalents and tool; got \"{}\"", text));
    return d;
}

// One text per digest that differs, naming both values and where each was found; an empty result
// means the two sets agree. The `_where` phrases go into the message as they are.
std::vector<std::string> digest_differences(const Digests &found, const Digests &wanted, const char *found_where,
                                            const char *wanted_where)
{
    std::vector<std::string> out;
    auto compare = [&](const char *what, const std::string &a, const std::string &b) {
        if (a != b)
            out.push_back(fmt::format("{} ({} {}, {} {})", what, a, found_where, b, wanted_where));
    };
    compare("zarntest.c", found.program, wanted.program);
    compare("the equivalent-mutant list", found.equivalents, wanted.equivalents);
    compare("zarncheck's version", found.tool, wanted.tool);
    return out;
}

// Makes a file name from a configuration name: "gcc -O2/m32" becomes "gcc_-O2_m32". An empty name
// becomes "_" and ".." becomes "_..". Different names can give the same stem, which make_plan has
// to sort out.
std::string file_stem(const std::string &name)
{
    std::string stem;
    // The cast matters: isalnum is undefined for a negative char, which bytes outside ASCII can
    // be.
    for (char c : name)
        stem += std::isalnum(static_cast<unsigned char>(c)) || std::string("._+-").find(c) != std::string::npos ? c
                                                                                                                : '_';
    // A name of dots alone would name the directory or its parent.
    if (stem.find_first_not_of('.') == std::string::npos)
        stem = "_" + stem;
    return stem;
}

// Jobs come out row by row, with shards 1 to settings.shards within a row. Zero shards give no
// jobs.
std::vector<PlanJob> make_plan(const std::vector<PlanRow> &rows, const PlanSettings &settings)
{
    std::vector<PlanJob> jobs;
    std::set<std::string> stems;
    for (const auto &row : rows) {
        // Two names may make the same file name: the later one is numbered.
        std::string stem = file_stem(row.name);
        // "a/b" and "a b" both give "a_b"; the second row gets "a_b-2". The numbered name is
        // inserted too, so if it is taken the loop goes on to "a_b-3".
        for (int n = 2; !stems.insert(stem).second; ++n)
            stem = fmt::format("{}-{}", file_stem(row.name), n);
        for (unsigned k = 1; k <= settings.shards; ++k) {
            PlanJob job;
            job.name = row.name;
            job.shard_index = k;
            job.shard_count = settings.shards;
            job.result = fmt::format("{}.{}-of-{}.json", stem, k, settings.shards);
            // The compiler command is joined into a single word here and quoted again with the
            // whole line below, so that it comes back from split_command as one value of --cc.
            std::vector<std::string> words = {"zarncheck", "mutate", "--name", row.name, "--cc", join_command(row.cc)};
            if (!row.only.empty()) {
                words.push_back("--only");
                words.push_back(fmt::format("{}", fmt::join(row.only, ",")));
            }
            // The common options go before the job's own shard, digests and output, since
            // job_of_line keeps the last value it sees for an option.
            words.insert(words.end(), settings.common.begin(), settings.common.end());
            for (const std::string &w : {std::string("--shard"), fmt::format("{}/{}", k, settings.shards),
                                         std::string("--plan-digests"), digests_text(settings.digests),
                                         std::string("--format"), std::string("json"), std::string("-o"), job.result})
                words.push_back(w);
            job.command = join_command(words);
            jobs.push_back(std::move(job));
        }
    }
    return jobs;
}

std::string plan_lines(const std::vector<PlanJob> &jobs)
{
    std::string out;
    for (const auto &j : jobs)
        out += j.command + "\n";
    return out;
}

// Name, shard and result are repeated beside the command for other readers; read_plan takes them
// from the command.
json plan_json(const std::vector<PlanJob> &jobs, const Digests &digests)
{
    json list = json::array();
    for (const auto &j : jobs)
        list.push_back({{"name", j.name},
                        {"shard", fmt::format("{}/{}", j.shard_index, j.shard_count)},
                        {"result", j.result},
                        {"command", j.command}});
    return {{"tool", "zarncheck mutate"},
            {"plan", 1},
            {"digests", {{"program", digests.program}, {"equivalents", digests.equivalents}, {"tool", digests.tool}}},
            {"jobs", list}};
}

namespace {

// A job's line, as make_plan wrote it: its name, shard, digests and result
// are the values of --name, --shard, --plan-digests and -o.
PlanJob job_of_line(const std::string &line, Digests &digests)
{
    // Splitting undoes the quoting of join_command. The scan starts behind "zarncheck mutate" and
    // stops one word early, so that words[i + 1] exists.
    std::vector<std::string> words = split_command(line);
    std::map<std::string, std::string> values;
    for (std::size_t i = 2; i + 1 < words.size(); ++i)
        if (words[i].compare(0, 1, "-") == 0)
            values[words[i]] = words[i + 1];
    if (words.size() < 2 || words[1] != "mutate" || !values.count("--name") || !values.count("--shard") ||
        !values.count("--plan-digests") || !values.count("-o"))
        throw InputError("not a job of a --matrix plan (zarncheck mutate --name ... --shard ... --plan-digests ... "
                         "-o ...)");
    PlanJob job;
    job.name = values["--name"];
    std::tie(job.shard_index, job.shard_count) = parse_shard(values["--shard"]);
    job.result = values["-o"];
    // The line is kept as it was read, so a missing job can be shown with the command to rerun.
    job.command = line;
    digests = parse_digests(values["--plan-digests"]);
    return job;
}

} // namespace

// Accepts both forms of a plan and throws InputError for one without jobs or with a shard planned
// twice. The digests of the jobs may differ here; they are collected for merge_matrix to judge.
Plan read_plan(const std::string &path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        throw InputError(fmt::format("cannot read the plan {}: not a file", path));
    std::string text = read_file(path);
    Plan plan;
    auto add_digests = [&](const Digests &d) {
        // Keeps distinct digests in order of appearance, so a plan from one run ends up with a
        // single entry.
        if (std::find(plan.digests.begin(), plan.digests.end(), d) == plan.digests.end())
            plan.digests.push_back(d);
    };
    // The first character that is not white space decides: "{" means JSON, anything else one
    // command per line. A blank file takes the second way and fails later for want of jobs.
    if (text.find_first_not_of(" \t\r\n") != std::string::npos && text[text.find_first_not_of(" \t\r\n")] == '{') {
        // With exceptions switched off, bad JSON gives a discarded value, which the next test
        // turns into the same message as a foreign document.
        json j = json::parse(text, nullptr, false);
        if (j.is_discarded() || !j.is_object() || j.value("tool", "") != "zarncheck mutate" || !j.contains("jobs"))
            throw InputError(fmt::format("{}: not a plan of zarncheck mutate --matrix --format json", path));
        try {
            for (const auto &jj : j.at("jobs")) {
                Digests d;
                PlanJob job = job_of_line(jj.at("command").get<std::string>(), d);
                add_digests(d);
                plan.jobs.push_back(job);
            }
        } catch (const json::exception &e) {
            throw InputError(fmt::format("{}: malformed plan: {}", path, e.what()));
        } catch (const InputError &e) {
            throw InputError(fmt::format("{}: {}", path, e.what()));
        }
    } else {
        std::size_t number = 0;
        for (const auto &line : text_lines(text)) {
            // Counted before blank lines are skipped, so the number in an error is the line's
            // place in the file.
            ++number;
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            try {
                Digests d;
                plan.jobs.push_back(job_of_line(line, d));
                add_digests(d);
            } catch (const InputError &e) {
                throw InputError(fmt::format("{}:{}: {}", path, number, e.what()));
            }
        }
    }
    if (plan.jobs.empty())
        throw InputError(fmt::format("{}: a plan without jobs", path));
    // The shard count is not part of the key: shard 1/2 and shard 1/3 of one name clash as well,
    // as merge_matrix looks jobs up by name and index.
    std::set<std::pair<std::string, unsigned>> seen;
    for (const auto &job : plan.jobs)
        if (!seen.insert({job.name, job.shard_index}).second)
            throw InputError(fmt::format("{}: {} shard {}/{} is planned twice", path, job.name, job.shard_index,
                                         job.shard_count));
    return plan;
}

} // namespace zarn
