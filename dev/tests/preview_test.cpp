// The preview after edits: what PreviewSite serves after each change must be what a fresh pass
// gives, whichever pages it rendered again.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dev/serve_site.h"
#include "runner.h"

namespace {

namespace fs = std::filesystem;
using verdel::dev::PreviewSite;
using verdel::dev::ProjectChanges;
using verdel::dev::SiteSnapshot;

// Reduces pages to address and bytes, so that comparison covers exactly what a browser would get.
// The ordered map also makes a failure print in a stable order.
std::map<std::string, std::string> served(std::unordered_map<std::string, verdel::dev::ServedPage> const& pages)
{
    std::map<std::string, std::string> bytes;
    for (auto const& [url, page] : pages)
        bytes.emplace(url, page.bytes());
    return bytes;
}

// Compares an updated snapshot with one rendered from scratch, errors and drafts included: a
// broken project must be reported in the same way on both paths.
void expect_same_site(SiteSnapshot const& kept, SiteSnapshot const& fresh)
{
    EXPECT_EQ(kept.error, fresh.error);
    EXPECT_EQ(kept.drafts, fresh.drafts);
    EXPECT_EQ(served(kept.pages), served(fresh.pages));
    EXPECT_EQ(served(kept.named), served(fresh.named));
    // In a function returning void, a failed ASSERT leaves only this function, here before the
    // loop could index past the shorter list.
    ASSERT_EQ(kept.copied.size(), fresh.copied.size());
    for (std::size_t i = 0; i < kept.copied.size(); ++i) {
        EXPECT_EQ(kept.copied[i].name, fresh.copied[i].name);
        EXPECT_EQ(kept.copied[i].source, fresh.copied[i].source);
    }
}

// The day is 10 + n, which keeps two digits for every n used here, so the dates sort as text in
// the order of n: post 5 gets 2026-01-15. The title comes first in the file, on which the title
// edit below depends.
std::string post(int n, std::string const& title, std::string const& body)
{
    return "\"title\" >~< \"" + title + "\"\n\"layout\" >~< \"post\"\n\"description\" >~< \"Post " + std::to_string(n)
        + "\"\n\"user_config\" >~< |\n    \"date\" >~< \"2026-01-" + std::to_string(10 + n) + "\"\n|\n(^-^)\n" + body;
}

// A page without user_config. It starts with the title as well, for the same reason as a post.
std::string page(std::string const& title, std::string const& layout, std::string const& body)
{
    return "\"title\" >~< \"" + title + "\"\n\"layout\" >~< \"" + layout + "\"\n\"description\" >~< \"D\"\n(^-^)\n"
        + body;
}

// Only the first item's title varies, so an edit of the nav changes the output of each page that
// loops over it.
std::string nav(std::string const& first)
{
    return "\"items\" >~< [ | \"title\" >~< \"" + first
        + "\" \"url\" >~< \"/\" |, | \"title\" >~< \"About\" \"url\" >~< \"/about/\" | ]\n";
}

// Layouts that read every part of the context: data files one by one, each collection, site.pages,
// content through a collection, and the whole context handed to a called layout.
e2e::Files const layouts = {
    {"layouts/post.layout",
     "<nav>{{ for item in data.nav.items }}<a href=\"{ item.url }\">{ item.title }</a>{{ endfor }}</nav>\n"
     "<h1>{ page.data.title }</h1><time>{ page.data.user_config.date }</time>\n{ page.content }\n"},
    {"layouts/home.layout",
     "<ul>{{ for post in site.iter_content.posts by data.user_config.date descending }}"
     "<li><a href=\"{ post.url }\">{ post.data.title }</a> { post.data.user_config.date }</li>{{ endfor }}</ul>\n"},
    {"layouts/notes.layout",
     "{{ for n in site.iter_content.notes }}<section>{ n.data.title }{ n.content }</section>{{ endfor }}\n"},
    {"layouts/map.layout", "{{ for p in site.pages }}<li>{ p.url } { p.data.title }</li>{{ endfor }}\n"},
    {"layouts/page.layout", "<h1>{ page.data.title }</h1>{ page.content }{{ call footer with data.menu }}\n"},
    {"layouts/footer.layout", "<footer>{{ for i in items }}{ i.name }{{ endfor }}</footer>\n"},
    {"layouts/whole.layout", "{{ call part with @root }}\n"},
    {"layouts/part.layout",
     "{ page.data.title }: {{ for n in site.iter_content.notes }}{ n.url } { n.data.title } {{ endfor }}\n"},
};

constexpr int posts = 40;  // enough that a data edit renders its readers on every core
constexpr int notes = 3;

// Each page at the root uses another layout, so there is a reader for every kind of dependency:
// index lists the posts, map lists site.pages, notes lists content, whole passes on the full
// context. The data files have separate readers, nav in the post layout and menu in the page
// layout, which about and the notes share.
e2e::Files base_project()
{
    e2e::Files files = layouts;
    files.push_back({"config.rux",
                     "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"static\"]\n"
                     "\"iter_content\" >~< [\"posts\", \"notes\"]\n"});
    files.push_back({"static/site.css", "body { color: red; }\n"});
    files.push_back({"data/nav.rux", nav("Home")});
    files.push_back({"data/menu.rux", "\"items\" >~< [ | \"name\" >~< \"One\" | ]\n"});
    files.push_back({"index.epelta", page("Home", "home", "Welcome.\n")});
    files.push_back({"map.epelta", page("Map", "map", "All pages.\n")});
    files.push_back({"about.epelta", page("About", "page", "About us.\n")});
    files.push_back({"whole.epelta", page("Whole", "whole", "Everything.\n")});
    files.push_back({"notes.epelta", page("Notes", "notes", "")});
    for (int i = 0; i < posts; ++i)
        files.push_back({"posts/p" + std::to_string(i) + ".epelta", post(i, "Post " + std::to_string(i), "Text.\n")});
    for (int i = 0; i < notes; ++i)
        files.push_back(
            {"notes/n" + std::to_string(i) + ".epelta", page("Note " + std::to_string(i), "page", "Note.\n")});
    return files;
}

// Edits a project as an editor would, naming each file touched as the watcher reports it.
class Editor {
public:
    explicit Editor(std::string project) : m_project(std::move(project)) {}

    std::string path(std::string const& relative) const { return m_project + "/" + relative; }
    std::string read(std::string const& relative) const { return e2e::read_file(path(relative)); }
    bool exists(std::string const& relative) const { return fs::exists(path(relative)); }

    // Whether the file is new has to be asked before writing, since afterwards it exists in either
    // case.
    void write(std::string const& relative, std::string const& text)
    {
        bool const made = !exists(relative);
        e2e::write_file(path(relative), text);
        m_changes.files.emplace(path(relative), made);
    }
    // A save by rename: a temporary file beside it, renamed over it.
    void save_by_rename(std::string const& relative, std::string const& text)
    {
        e2e::write_file(path(relative) + ".tmp", text);
        // The temporary name is reported although it is gone by the time the preview looks, so
        // update must cope with a path that does not exist.
        m_changes.files.emplace(path(relative) + ".tmp", true);
        fs::rename(path(relative) + ".tmp", path(relative));
        // Flagged as made even when the file was there before: the rename puts a new file under
        // the old name.
        m_changes.files.emplace(path(relative), true);
    }
    // A removed file carries the same flag as one changed in place, so the preview can only tell
    // them apart by looking at the disk.
    void remove(std::string const& relative)
    {
        fs::remove(path(relative));
        m_changes.files.emplace(path(relative), false);
    }
    // Hands over the batch and leaves an empty one, so each update sees only the edits made since
    // the last.
    ProjectChanges take() { return std::exchange(m_changes, {}); }

private:
    std::string m_project;
    ProjectChanges m_changes;
};

// Changes the first occurrence only, and returns the text as it was when there is none.
std::string replaced(std::string text, std::string const& from, std::string const& to)
{
    if (auto at = text.find(from); at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Random edits in a seeded order: bodies, titles, dates, data files and layouts; mistakes made and
// fixed again; drafts, permalinks, new and removed pages. After each, every page served equals a
// fresh pass.
TEST(Preview, EveryEditServesWhatAFreshPassGives)
{
    // Odd seeds include drafts and even ones leave them, so each mode gets two different sequences
    // of edits.
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        verdel::Drafts const drafts = seed % 2 ? verdel::Drafts::Include : verdel::Drafts::Leave;
        e2e::TempDir dir;
        std::string const project = dir / "site";
        e2e::write_files(project, base_project());
        PreviewSite preview(project, drafts);
        // The first update has no changes to go by and must produce the whole site.
        expect_same_site(preview.update({}), verdel::dev::render_snapshot(project, nullptr, drafts));

        // The standard fixes the numbers mt19937 gives for a seed. Taking them modulo n, instead
        // of through a library distribution, makes a failing seed and step repeat on any platform.
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        // Numbers 0 to 39 are posts, 40 to 42 notes and 43 to 47 the root pages, so 44 gives
        // map.epelta. The page posts/new.epelta is never chosen, as it may not exist.
        auto any_page = [&] {
            static char const* const others[] = {"index", "map", "about", "whole", "notes"};
            // The 5 is the size of others; the two have to change together.
            int const which = pick(posts + notes + 5);
            if (which < posts)
                return "posts/p" + std::to_string(which) + ".epelta";
            if (which < posts + notes)
                return "notes/n" + std::to_string(which - posts) + ".epelta";
            return std::string{others[which - posts - notes]} + ".epelta";
        };
        Editor editor(project);
        // Holds the file's text from before the mistake. At most one mistake is open at a time,
        // and other edits go on around it, so the preview is also tested on updates of a site that
        // fails. Putting the text back also undoes whatever was edited in that file in between.
        std::optional<std::pair<std::string, std::string>> broken;  // a file to put back
        // Counts the steps the preview handled without a whole pass. Without the check on it after
        // the loop, a preview that always rendered everything would pass.
        int incremental = 0;
        for (int step = 0; step < 60; ++step) {
            std::string done;
            // An open mistake is fixed about every second step; otherwise another edit is made on
            // top of it.
            if (broken && pick(2) == 0) {
                editor.write(broken->first, broken->second);
                done = "fixed " + broken->first;
                broken.reset();
            } else {
                // Eleven outcomes, with body edits taking two of them and the temporary file the
                // last.
                switch (pick(11)) {
                case 0:
                case 1: {
                    std::string const file = any_page();
                    std::string text = editor.read(file);
                    text += "More " + std::to_string(step) + ".\n";
                    (pick(2) ? editor.write(file, text) : editor.save_by_rename(file, text));
                    done = "body of " + file;
                    break;
                }
                case 2: {
                    std::string const file = any_page();
                    std::string const text = editor.read(file);
                    // 13 is the length of the mark searched for, so start is the first character
                    // of the title. If the title line is the broken one, find gives npos, and npos
                    // + 13 wraps round to 12. That is again the first character, because the
                    // broken mark is one shorter and the title opens the file.
                    std::size_t const start = text.find("\"title\" >~< \"") + 13;
                    editor.write(
                        file, text.substr(0, start) + "T" + std::to_string(step) + text.substr(text.find('"', start)));
                    done = "title of " + file;
                    break;
                }
                case 3: {
                    std::string const file = "posts/p" + std::to_string(pick(posts)) + ".epelta";
                    std::string const text = editor.read(file);
                    // 12 is the length of this mark, so start is the first character of the date.
                    std::size_t const start = text.find("\"date\" >~< \"") + 12;
                    // Days run from 10 to 28, all in February and so after every date the posts
                    // began with. The edit therefore moves a post within the home page's list, and
                    // two posts may end up with equal dates.
                    editor.write(file,
                                 text.substr(0, start) + "2026-02-" + std::to_string(10 + pick(19))
                                     + text.substr(text.find('"', start)));
                    done = "date of " + file;
                    break;
                }
                // One data file is saved by rename and the other in place, so both kinds of report
                // are tried on data.
                case 4:
                    if (pick(2))
                        editor.save_by_rename("data/nav.rux", nav("Start " + std::to_string(step)));
                    else
                        editor.write("data/menu.rux",
                                     "\"items\" >~< [ | \"name\" >~< \"M" + std::to_string(step) + "\" | ]\n");
                    done = "a data file";
                    break;
                // With a mistake still open nothing is written and done stays empty, which makes
                // the loop skip the step.
                case 5: {
                    if (broken)
                        break;
                    // A mistake: in front matter, in a data file, a lookup that fails in a
                    // listing, two pages on one address, a layout that does not compile.
                    int const kind = pick(5);
                    // Kind 0 damages the front matter of any page, 1 the menu, 2 a post's date
                    // key, 3 the address of about.epelta and 4 the post layout.
                    std::string const file = kind == 0 ? any_page()
                        : kind == 1                    ? std::string{"data/menu.rux"}
                        : kind == 2                    ? "posts/p" + std::to_string(pick(posts)) + ".epelta"
                        : kind == 3                    ? std::string{"about.epelta"}
                                                       : std::string{"layouts/post.layout"};
                    std::string const text = editor.read(file);
                    // The good text is kept before the file is overwritten; it is the only copy.
                    broken.emplace(file, text);
                    // Kind 2 renames the key "date" to "day", so the home page's ordered loop
                    // finds no date on that post: the error arises in another page than the one
                    // edited. Kind 3 gives about.epelta the address /map/, which map.epelta has
                    // already. Kind 4 leaves an if without a condition in a layout that all posts
                    // share.
                    std::string const wrong = kind == 0 ? replaced(text, "\"title\" >~<", "\"title\" >~")
                        : kind == 1                     ? std::string{"\"items\" >~< [ | \"name\" >~< | ]\n"}
                        : kind == 2
                        ? replaced(text, "\"user_config\" >~< |\n    \"date\"", "\"user_config\" >~< |\n    \"day\"")
                        : kind == 3 ? replaced(text, "(^-^)", "\"permalink\" >~< \"/map/\"\n(^-^)")
                                    : text + "{{ if }}\n";
                    editor.write(file, wrong);
                    done = "broke " + file;
                    break;
                }
                // The comment goes after the loop, at the end of the layout, and its step number
                // makes the output differ each time.
                case 6: {
                    std::string const file = "layouts/" + std::string{pick(2) ? "home" : "map"} + ".layout";
                    editor.write(file, editor.read(file) + "<!-- " + std::to_string(step) + " -->\n");
                    done = "layout " + file;
                    break;
                }
                case 7: {
                    std::string const file = "posts/p" + std::to_string(pick(posts)) + ".epelta";
                    std::string const text = editor.read(file);
                    // Turns the draft mark on or off, so that a post can leave the lists and come
                    // back in one run. The mark goes in just before the separator, the end of the
                    // front matter.
                    editor.write(file,
                                 text.find("\"draft\"") == std::string::npos
                                     ? replaced(text, "(^-^)", "\"draft\" >~< true\n(^-^)")
                                     : replaced(text, "\"draft\" >~< true\n", ""));
                    done = "draft " + file;
                    break;
                }
                case 8:
                    // Made when absent and removed when present. It has the date that post 9
                    // starts with, so the two can tie in the home page's order, and the preview
                    // must settle the tie as a fresh pass does.
                    if (editor.exists("posts/new.epelta"))
                        editor.remove("posts/new.epelta");
                    else
                        editor.write("posts/new.epelta", post(9, "New", "Fresh.\n"));
                    done = "new post";
                    break;
                case 9: {
                    // Saved as it was, then its body edited: the second edit must still find the
                    // page's entry in the lists, which a layout reads content from.
                    std::string const file = "notes/n" + std::to_string(pick(notes)) + ".epelta";
                    std::string const text = editor.read(file);
                    editor.save_by_rename(file, text);
                    // Updating here keeps the two saves in separate batches; in one batch the
                    // unchanged save would be hidden by the edit.
                    SiteSnapshot const unchanged = preview.update(editor.take());
                    expect_same_site(unchanged, verdel::dev::render_snapshot(project, nullptr, drafts));
                    editor.write(file, text + "Then more " + std::to_string(step) + ".\n");
                    done = "saved as it was, then the body of " + file;
                    break;
                }
                default:
                    // A temporary file made and gone again changes nothing.
                    editor.write("notes/scratch.txt", "x");
                    // Both reports are in one batch, and the file is gone again before update
                    // runs.
                    editor.remove("notes/scratch.txt");
                    done = "a temporary file";
                    break;
                }
            }
            if (done.empty())
                continue;
            SCOPED_TRACE("step " + std::to_string(step) + ": " + done);
            // The fresh pass reads the project from disk after the update, so both see the same
            // files.
            SiteSnapshot const kept = preview.update(editor.take());
            incremental += preview.whole_last() ? 0 : 1;
            expect_same_site(kept, verdel::dev::render_snapshot(project, nullptr, drafts));
        }
        // The common edits did take the short way.
        EXPECT_GT(incremental, 15);
    }
}

// A body edit renders the page alone, unless some layout lists content; a title edit renders
// the pages whose layouts list its collection or site.pages too; a data file, its readers.
TEST(Preview, RendersOnlyThePagesThatCanSeeAnEdit)
{
    // Starts from the common project without the pages that read content through a collection or
    // take the whole context, since these would have to be rendered on a body edit too.
    e2e::TempDir dir;
    std::string const project = dir / "site";
    e2e::Files files = base_project();
    // Takes out notes.epelta, the notes folder, whole.epelta and the notes layout. The config goes
    // as well, because its replacement below no longer names the notes collection.
    std::erase_if(files, [](auto const& file) {
        return file.first.starts_with("notes") || file.first.starts_with("whole")
            || file.first.ends_with("notes.layout") || file.first == "config.rux";
    });
    files.push_back({"config.rux", "\"dist_dir\" >~< \"public\"\n\"iter_content\" >~< [\"posts\"]\n"});
    e2e::write_files(project, files);
    PreviewSite preview(project, verdel::Drafts::Include);
    (void)preview.update({});
    Editor editor(project);
    // The rows build on each other in one project: each starts from the files the rows before it
    // left, so their order matters.
    struct Case {
        char const* name;
        std::string file, text;
        std::size_t rendered;
    };
    // The home and map layouts print titles but no content, so a new body costs 1 page and a new
    // title 3. Saving the same text still renders the post itself. About is in no collection,
    // which leaves it and the map. The nav is read by the 40 posts; the menu by about alone, now
    // that the notes are gone.
    Case const cases[] = {
        {"a post's body", "posts/p2.epelta", post(2, "Post 2", "Changed.\n"), 1},
        {"a post's title: the post, the home page and the map", "posts/p2.epelta", post(2, "Renamed", "Changed.\n"), 3},
        {"the same text again", "posts/p2.epelta", post(2, "Renamed", "Changed.\n"), 1},
        {"a page outside the collection: the page and the map", "about.epelta", page("Us", "page", "About us.\n"), 2},
        {"the nav: every post", "data/nav.rux", nav("Start"), posts},
        {"the menu: the pages of the page layout", "data/menu.rux", "\"items\" >~< [ | \"name\" >~< \"Two\" | ]\n", 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A save by rename is reported as a made file, and this must not push the preview into a
        // whole pass.
        editor.save_by_rename(c.file, c.text);
        SiteSnapshot const kept = preview.update(editor.take());
        EXPECT_FALSE(preview.whole_last());
        EXPECT_EQ(preview.rendered_last(), c.rendered);
        // Rendering few pages is worth nothing if one is stale, so the full comparison follows the
        // count.
        expect_same_site(kept, verdel::dev::render_snapshot(project));
    }
}

}  // namespace

namespace {

// A page that is a link to another page, or a second name of its file, shows an edit made under
// the other name, which is the only one the watcher reports.
TEST(Preview, APageUnderTwoNamesShowsEditsUnderEither)
{
    // The two kinds differ in what can be found on disk: a symbolic link leads to the other path,
    // while a hard link is an equal name for the same file and points nowhere.
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        e2e::TempDir dir;
        std::string const project = dir / "site";
        e2e::write_files(project, base_project());
        if (hard)
            fs::create_hard_link(project + "/about.epelta", project + "/notes/alias.epelta");
        else
            fs::create_symlink("../about.epelta", project + "/notes/alias.epelta");
        // Created once the second name is in place, so its first pass sees both.
        PreviewSite preview(project, verdel::Drafts::Include);
        (void)preview.update({});
        // Written in place, so that both names still share the file.
        std::ofstream(project + "/about.epelta", std::ios::app) << "Added.\n";
        // The stream above is a temporary, closed at the end of its statement, so the added line
        // is on disk by now. The report names about.epelta only, yet the alias in the notes
        // collection has changed too, and with it the pages that list the content of the notes.
        ProjectChanges changes;
        changes.files.emplace(project + "/about.epelta", false);
        expect_same_site(preview.update(changes), verdel::dev::render_snapshot(project));
    }
}

}  // namespace
