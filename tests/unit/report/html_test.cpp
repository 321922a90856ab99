#include "zarncheck/report/html/escape.hpp"
#include "zarncheck/report/html/matrix_page.hpp"
#include "zarncheck/report/html/viewer_bundle.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace zarn::html {
namespace {

TEST(HtmlText, EscapesMarkupAndShowsWhatCouldHideOrMoveText)
{
    struct Case {
        std::string in, text, attribute;
    } cases[] = {
        {"<script>a&b</script>", "&lt;script&gt;a&amp;b&lt;/script&gt;", "&lt;script&gt;a&amp;b&lt;/script&gt;"},
        {"\"x\" 'y'", "&quot;x&quot; &#39;y&#39;", "&quot;x&quot; &#39;y&#39;"},
        {"a\tb\nc", "a\tb\nc", "a&#9;b&#10;c"},
        {std::string("nul\0!", 5), "nul<span class=\"ctl\">\\x00</span>!", "nul\\x00!"},
        {"\x1b[2J\r\x7f", "<span class=\"ctl\">\\x1b</span>[2J<span class=\"ctl\">\\x0d</span><span class=\"ctl\">\\x7f</span>",
         "\\x1b[2J\\x0d\\x7f"},
        {"\xc2\x85", "<span class=\"ctl\">\\u{0085}</span>", "\\u{0085}"},           // C1 NEXT LINE
        {"a\xe2\x80\xaez", "a<span class=\"ctl\">\\u{202e}</span>z", "a\\u{202e}z"}, // RIGHT-TO-LEFT OVERRIDE
        {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80"},
        // Not UTF-8: a stray continuation byte, an overlong '<', a surrogate,
        // a truncated sequence at the end.
        {"\x80<\xc0\xbc\xed\xa0\x80\xe2\x9c", "\xef\xbf\xbd&lt;\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd",
         "\xef\xbf\xbd&lt;\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text(c.in), c.text) << c.in;
        EXPECT_EQ(attribute(c.in), c.attribute) << c.in;
    }
}

TEST(HtmlScriptJson, NoStringCanCloseTheElementAndTheValueRoundTrips)
{
    nlohmann::json value = {{"a", "</script><script>alert(1)</script>"},
                            {"b", "<!-- x --> & <\\/SCRIPT >"},
                            {"c", {"\u2028", 1, nullptr}}};
    std::string embedded = script_json(value);
    std::string lower = embedded;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(lower.find('<'), std::string::npos) << embedded;
    EXPECT_EQ(lower.find('>'), std::string::npos) << embedded;
    EXPECT_EQ(nlohmann::json::parse(embedded), value);
    // Bytes that are not UTF-8 come out replaced instead of failing.
    EXPECT_EQ(nlohmann::json::parse(script_json(std::string("x\xff"))), "x\xef\xbf\xbd");
}

TEST(HtmlCsp, HashIsTheBase64OfTheSha256OfTheContent)
{
    EXPECT_EQ(csp_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(csp_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

// The bundle is put inline in a <script> element: it must hold nothing that
// ends the element early or starts a nested script.
TEST(HtmlViewerBundle, IsLinkedInAndCanBeInlined)
{
    std::string bundle(viewer_bundle());
    ASSERT_GT(bundle.size(), 100000u);
    EXPECT_NE(bundle.find("mutation-test-report-app"), std::string::npos);
    std::transform(bundle.begin(), bundle.end(), bundle.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(bundle.find("<script"), std::string::npos);
    EXPECT_EQ(bundle.find("</script"), std::string::npos);
}

// The copy in third_party/ is the version that the fetch script pins.
TEST(HtmlViewerBundle, VersionIsTheOnePinned)
{
    std::ifstream script(std::string(ZARN_SOURCE_ROOT) + "/scripts/fetch-viewer.sh");
    std::string line, pinned;
    while (std::getline(script, line))
        if (line.rfind("version=", 0) == 0)
            pinned = line.substr(8);
    ASSERT_FALSE(pinned.empty());
    EXPECT_EQ(viewer_version(), pinned);
}

// A section that every configuration left out (--only, --skip) gets a line
// below the grid instead of a row of "left out" cells; one left out by some
// configurations keeps its row.
TEST(HtmlMatrixPage, SectionsLeftOutEverywhereAreListedNotGridded)
{
    auto section = [](const char *name, const char *outcome) {
        return nlohmann::json{{"section", name}, {"outcome", outcome}, {"first_line", 1}, {"line_count", 1}};
    };
    auto config = [&](const char *name, const char *beta) {
        return nlohmann::json{{"name", name},
                              {"command", {name}},
                              {"verdict", "match"},
                              {"summary", "match"},
                              {"failed", false},
                              {"sections", {section("alpha", "match"), section("beta", beta), section("gamma", "left out")}}};
    };
    nlohmann::json report = {{"report", "zarncheck"}, {"version", 2}, {"strict", false}, {"exit_status", 0},
                             {"configurations", {config("one", "match"), config("two", "left out")}}};
    std::string page = matrix_page(report, {"alpha", "beta", "gamma"});
    EXPECT_NE(page.find("<th scope=\"row\" class=\"name\">beta</th>"), std::string::npos);
    EXPECT_EQ(page.find("<th scope=\"row\" class=\"name\">gamma</th>"), std::string::npos);
    EXPECT_NE(page.find("Left out of every configuration: gamma."), std::string::npos);
}

// A section that does not build shows its diagnostics, how many lines were
// left out of them, and the advice of a hint with its flag.
TEST(HtmlMatrixPage, SectionThatDoesNotBuildShowsDiagnosticsAndHints)
{
    nlohmann::json beta = {{"section", "beta"},
                           {"outcome", "does not build"},
                           {"first_line", 2},
                           {"line_count", 1},
                           {"diagnostics", {{"lines", {"zarntest.c:9: error: <implicit> int"}}, {"left_out", 3}}},
                           {"hints", {{{"name", "implicit-int"}, {"advice", "old C & new"}, {"flag", "-Wno-error"}}}}};
    nlohmann::json report = {
        {"report", "zarncheck"}, {"version", 2}, {"strict", false}, {"exit_status", 1},
        {"configurations",
         {{{"name", "cc"}, {"command", {"cc"}}, {"verdict", "partly built"}, {"summary", "1 of 2 sections build"},
           {"failed", true}, {"sections", {beta}}}}}};
    std::string page = matrix_page(report, {"beta"});
    EXPECT_NE(page.find("<a href=\"#c1-s1\">"), std::string::npos);
    EXPECT_NE(page.find("id=\"c1-s1\""), std::string::npos);
    EXPECT_NE(page.find("zarntest.c:9: error: &lt;implicit&gt; int\n"), std::string::npos);
    EXPECT_NE(page.find("(3 more lines left out)"), std::string::npos);
    EXPECT_NE(page.find("Hint: old C &amp; new (<code>-Wno-error</code>)"), std::string::npos);
}

// Sections that build only in parts: the page quotes why the build of them
// all failed, though every cell matches.
TEST(HtmlMatrixPage, SectionsBuiltApartShowWhyTheWholeBuildFailed)
{
    nlohmann::json alpha = {{"section", "alpha"}, {"outcome", "match"}, {"first_line", 1}, {"line_count", 1}};
    nlohmann::json builds = {
        {{"sections", {"alpha"}}, {"flags", nlohmann::json::array()}, {"split", false}, {"ok", false},
         {"seconds", 0.1}, {"failure", "exit status 1"},
         {"diagnostics", {{"lines", {"pair: out of <symbol> table space"}}, {"left_out", 0}}}, {"blamed", nlohmann::json::array()}},
        {{"sections", {"alpha"}}, {"flags", nlohmann::json::array()}, {"split", true}, {"ok", true}, {"seconds", 0.1}}};
    nlohmann::json report = {
        {"report", "zarncheck"}, {"version", 2}, {"strict", false}, {"exit_status", 1},
        {"configurations",
         {{{"name", "pair"}, {"command", {"pair"}}, {"verdict", "partly built"},
           {"summary", "1 match; they build in 2 parts, but not together"}, {"failed", true},
           {"built_apart", true}, {"builds", builds}, {"sections", {alpha}}}}}};
    std::string page = matrix_page(report, {"alpha"});
    EXPECT_NE(page.find("the build of them all failed (exit status 1):</p>\n<pre>pair: out of &lt;symbol&gt; table space\n"),
              std::string::npos)
        << page;
}

// A differing section shows its diff and, for each cited line, the
// statement that printed it and the section's call of the helper.
TEST(HtmlMatrixPage, DifferingSectionShowsTheSourceOfItsLines)
{
    nlohmann::json site = {{"line", 812}, {"text", "printf(\"%d<%d\\n\", a, b);"}, {"function", "cast1"}};
    nlohmann::json call = {{"line", 840}, {"text", "cast1(c, c, c, c);"}, {"function", "cast_test"}};
    nlohmann::json beta = {{"section", "beta"},
                           {"outcome", "differs"},
                           {"first_line", 2},
                           {"line_count", 1},
                           {"diff", {"@@ -2 +2 @@", "-1<2", "+1<3", "-x\ty ", "+x y"}},
                           {"sources", {{{"line", 2}, {"printed_at", site}, {"called_from", call}}}}};
    nlohmann::json report = {
        {"report", "zarncheck"}, {"version", 2}, {"strict", false}, {"exit_status", 1},
        {"configurations",
         {{{"name", "cc"}, {"command", {"cc"}}, {"verdict", "differs"}, {"summary", "1 section differs"},
           {"failed", true}, {"sections", {beta}}}}}};
    std::string page = matrix_page(report, {"beta"});
    EXPECT_NE(page.find("<span class=\"del\">-1&lt;2</span>\n<span class=\"add\">+1&lt;3</span>"), std::string::npos);
    // White space that differs shows.
    EXPECT_NE(page.find("<span class=\"del\">-x\\x09y\\x20</span>\n<span class=\"add\">+x y</span>"), std::string::npos);
    EXPECT_NE(page.find("<td>2</td><td>zarntest.c:812 <code>printf(&quot;%d&lt;%d\\n&quot;, a, b);</code> in cast1</td>"
                        "<td>zarntest.c:840 <code>cast1(c, c, c, c);</code> in cast_test</td>"),
              std::string::npos)
        << page;
}

} // namespace
} // namespace zarn::html
