// The HTML summary of a matrix of mutation campaigns.
#include "zarncheck/report/html/mutation_matrix_page.hpp"

#include <gtest/gtest.h>

namespace zarn::html {
namespace {

using nlohmann::json;

TEST(HtmlMutationMatrixPage, LinksEachConfigurationsPageAndEscapesWhatItQuotes)
{
    // The score agrees with the counts, 3 killed of 4 covered being 75.0, because the cell prints
    // the score and its title the counts.
    json section = {{"section", "alpha_test"}, {"killed", 3}, {"covered", 4}, {"score_covered", 75.0}};
    json figures = {{"sections", {section}}, {"score_covered", 75.0}, {"score_valid", 50.0}, {"mutants", 6},
                    {"survived", 1}};
    // The first configuration has figures and a page of its own though shard 2 of 2 is missing;
    // the second has neither, so its report and summary are null and its cell can say no more than
    // "no result".
    json summary = {
        {"sections", {"alpha_test", "beta_test"}},
        {"configurations",
         {{{"name", "O0<b>"}, {"cc", "gcc -m32 '-DX=<i>'"}, {"shard_count", 2}, {"shards", {1}},
           {"missing_shards", {2}}, {"report", "O0_b_.html"}, {"summary", figures}},
          {{"name", "lost"}, {"cc", nullptr}, {"shard_count", 1}, {"shards", json::array()},
           {"missing_shards", {1}}, {"report", nullptr}, {"summary", nullptr}}}},
        {"missing_jobs",
         {{{"name", "O0<b>"}, {"shard", "2/2"}, {"result", "O0_b_.2-of-2.json"}, {"command", "zarncheck mutate <x>"}},
          {{"name", "lost"}, {"shard", "1/1"}, {"result", nullptr}, {"command", nullptr}}}}};
    std::string page = mutation_matrix_page(summary);
    // Both the file name in the link and the quoted name are checked, and the star that follows
    // the link of a configuration with a missing shard.
    EXPECT_NE(page.find("<a href=\"O0_b_.html\">O0&lt;b&gt;</a> *"), std::string::npos) << page;
    EXPECT_NE(page.find("<td title=\"3 killed of 4 covered\">75.0%</td>"), std::string::npos);
    EXPECT_NE(page.find("<td title=\"no mutant"), std::string::npos); // beta_test, which O0 has no mutant of
    EXPECT_NE(page.find("<td class=\"missing\">no result</td>"), std::string::npos);
    EXPECT_NE(page.find("<code>zarncheck mutate &lt;x&gt;</code>"), std::string::npos);
    EXPECT_NE(page.find("2 jobs brought no result"), std::string::npos);
    // The names and commands above hold these tags raw. The search cannot tell them from markup of
    // the page, so the page may not use b or i elements itself.
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find("<i>"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos); // the page runs nothing
}

} // namespace
} // namespace zarn::html
