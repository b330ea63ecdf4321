// The pass on several threads must do what it does on one: random projects, some with a failing
// page at a random place, built with 1 and N jobs, holding every page or none.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "scratch.h"
#include "verdel/output_model.h"
#include "verdel/site_pass.h"
#include "verdel/target.h"

namespace {

// What one build left behind, in a form that two builds can be compared by: output bytes by path,
// failures as text in report order, and the pass's own count of rendered pages.
struct Built {
    std::map<std::string, std::string> tree;
    std::vector<std::string> failures;
    std::size_t rendered = 0;
};

// Flattens an error to one string such as "site/page3.epelta:5:2: text", so that plain vector
// equality compares place and message together.
std::string describe(verdel::SiteError const& error)
{
    return error.file + ":" + std::to_string(error.position.line) + ":" + std::to_string(error.position.column) + ": "
        + error.message;
}

class ParallelPass : public ScratchTest {
protected:
    // Every file below root with its bytes.
    static std::map<std::string, std::string> tree_of(std::string const& root)
    {
        std::map<std::string, std::string> files;
        // The output directory may not exist after a failed build, and the iterator would throw on
        // a missing path, so that counts as an empty tree.
        if (!std::filesystem::exists(root))
            return files;
        for (auto const& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                files[entry.path().string()] = read(entry.path().string());
        return files;
    }

    // A project of a few dozen pages; with a failure, one page at a random place fails to
    // compile, names a missing layout or fails to render.
    void write_project(std::mt19937& random, bool failing)
    {
        // Without this, a round with fewer pages would still contain pages of the round before.
        std::filesystem::remove_all("site");
        // Decides for the whole project whether the home layout prints the content of the pages it
        // lists or only their URL and title.
        bool const listings_read_content = random() % 2 == 0;
        write("site/config.rux",
              "\"dist_dir\" >~< \"out\"\n\"iter_content\" >~< [\"posts\", \"notes\"]\n"
              "\"user_config\" >~< | \"name\" >~< \"Random\" |\n");
        write("site/data/nav.rux",
              "\"items\" >~< [ | \"title\" >~< \"Home\" \"url\" >~< \"/\" |,"
              " | \"title\" >~< \"Posts\" \"url\" >~< \"/posts\" | ]\n");
        std::string const head = "<title>{ page.data.title } - { site.config.user_config.name }</title>\n"
                                 "{{ for item in data.nav.items }}<a href=\"{ item.url }\">{ item.title }</a>"
                                 "{{ endfor }}\n";
        write("site/layouts/post.layout", head + "<main>{ page.content }</main>{{ call footer with page }}\n");
        write("site/layouts/footer.layout", "<footer>{ url } { data.description }</footer>\n");
        write("site/layouts/home.layout",
              head + "{ page.content }<ul>{{ for p in site.iter_content.posts }}<li>{ p.url } { p.data.title }"
                  + (listings_read_content ? "{ p.content }" : "") + "</li>{{ endfor }}</ul>\n"
                  + "{{ for n in site.iter_content.notes by data.title }}{ n.data.title }{{ endfor }}\n");
        // This layout is written to every project but does harm only when a page names it. The
        // name "absent" used below never gets a file.
        write("site/layouts/broken.layout", head + "{ page.data.missing }\n");

        std::size_t const count = 3 + random() % 60;
        // The loop index stays below count, so the value count means that no page is made to fail.
        std::size_t const failing_at = failing ? random() % count : count;
        // Posts and notes are the two collections from the config. The empty name puts a page at
        // the project root, and the docs folders give pages that belong to no collection.
        std::string const folders[] = {"posts", "notes", "", "docs", "docs/deep"};
        for (std::size_t i = 0; i < count; ++i) {
            std::string const folder = folders[random() % std::size(folders)];
            // About one page in five uses the home layout, whose output depends on other pages and
            // not just on its own.
            std::string layout = random() % 5 == 0 ? "home" : "post";
            // The filler of 0 to 399 letters varies the page sizes, which gives the 2000 byte hold
            // limit different mixes to deal with.
            std::string body = "<3 Page " + std::to_string(i) + "\n\nSome _bold_ and *italic* text, "
                + std::string(random() % 400, 'x') + "\n";
            if (i == failing_at) {
                switch (random() % 3) {
                case 0: body += "a stray ] here\n"; break;
                case 1: layout = "absent"; break;
                default: layout = "broken"; break;
                }
            }
            std::string const name = (folder.empty() ? "" : folder + "/") + "page" + std::to_string(i) + ".epelta";
            // Titles come from only 100 values, so duplicates are likely. The home layout sorts
            // notes by title, and the order among equal titles must then also agree between runs.
            write("site/" + name,
                  "\"title\" >~< \"T" + std::to_string(random() % 100) + "\"\n\"layout\" >~< \"" + layout
                      + "\"\n\"description\" >~< \"About " + std::to_string(i) + "\"\n(^-^)\n" + body);
        }
    }

    static Built build(std::size_t jobs, std::size_t hold_bytes)
    {
        // Only the output is removed, so one written project can be built many times and no file
        // of an earlier build is mistaken for a new one.
        std::filesystem::remove_all("site/out");
        auto disk = verdel::disk_target();
        verdel::PassReport report =
            verdel::run_site_pass("site", *disk, verdel::PassOptions{.jobs = jobs, .hold_bytes = hold_bytes});
        Built built{tree_of("site/out"), {}, report.rendered};
        // The file and place too: the messages alone do not tell pages apart.
        for (auto const& failure : report.failures)
            built.failures.push_back(describe(failure.error));
        return built;
    }
};

TEST_F(ParallelPass, AnyNumberOfJobsBuildsTheSameTreeAndFailsTheSameWay)
{
    // A fixed seed gives the same sequence of projects on each run of the test.
    std::mt19937 random(2026);
    for (int round = 0; round < 24; ++round) {
        bool const failing = round % 2 == 1;
        write_project(random, failing);
        // The reference build uses one thread and a limit that never forces a page out of memory.
        Built const serial = build(1, SIZE_MAX);
        SCOPED_TRACE("round " + std::to_string(round));
        if (failing) {
            // Exactly one page was made to fail, so any other count would mean the project itself
            // is not what the round intended.
            ASSERT_EQ(serial.failures.size(), 1u);
            // Nothing is written when a page fails.
            EXPECT_TRUE(serial.tree.empty());
        } else {
            ASSERT_TRUE(serial.failures.empty()) << serial.failures.front();
            EXPECT_FALSE(serial.tree.empty());
        }
        for (std::size_t jobs : {2, 7}) {
            // Holding nothing renders every page again as it is written.
            for (std::size_t hold : {std::size_t{0}, std::size_t{2000}, SIZE_MAX}) {
                SCOPED_TRACE("jobs " + std::to_string(jobs) + ", hold " + std::to_string(hold));
                Built const parallel = build(jobs, hold);
                EXPECT_EQ(parallel.failures, serial.failures);
                EXPECT_EQ(parallel.tree, serial.tree);
                // Pages rendered a second time because of a low hold limit must not raise this
                // count.
                EXPECT_EQ(parallel.rendered, serial.rendered);
            }
        }
    }
}

TEST_F(ParallelPass, CheckFindsTheSameFailuresOnAnyNumberOfJobs)
{
    std::mt19937 random(7);
    for (int round = 0; round < 8; ++round) {
        write_project(random, true);
        std::vector<std::string> first;
        for (std::size_t jobs : {1, 3, 8}) {
            verdel::OutputModel model("site");
            // With GoOn the pass continues after a failure. The model takes the place of the disk
            // target, and a new one is made for each run.
            auto report = verdel::run_site_pass(
                "site", model, verdel::PassOptions{.on_failure = verdel::OnFailure::GoOn, .jobs = jobs});
            std::vector<std::string> found;
            for (auto const& failure : report.failures)
                found.push_back(describe(failure.error));
            // The list starts with one job, so the reference is set before the parallel runs are
            // compared with it.
            if (jobs == 1)
                first = found;
            EXPECT_EQ(found, first) << "jobs " << jobs;
        }
        // Guards against all runs agreeing merely because none of them found anything.
        EXPECT_FALSE(first.empty());
    }
}

}  // namespace
