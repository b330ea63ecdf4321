/*
 * Writes a starter site, held in the program as a table of paths and texts, into a new or empty
 * directory, then prints the commands to try it. The target is checked in full before the first
 * write, so a refusal at that stage leaves the disk as it was. After that the files are written in
 * table order, each one after its parent directory. Refusals go to standard error with status 1,
 * the closing message to standard output with status 0.
 */
#include "dev/new_site.h"

#include <cctype>
#include <cstdio>
#include <string_view>
#include <utility>

#include "verdel/fs.h"
#include "verdel/path.h"

namespace verdel::dev {

namespace {

// The starter: small, but it uses a collection, a data file, copy_files and a layout per kind of
// page, and it ships what a published site needs: a feed, a sitemap, robots.txt, a 404 page.
constexpr std::pair<std::string_view, std::string_view> site_files[] = {
    {"config.rux", R"(# Site settings, read by every command.
# Where the finished site is written by `verdel build`, relative to this directory.
"dist_dir" >~< "public"
# Copied into the finished site as they are.
"copy_files" >~< ["static"]
# Directories whose pages every layout can list: site.iter_content.posts
"iter_content" >~< ["posts"]
# Free texts for the layouts: site.config.user_config.<key>
"user_config" >~< |
    "site_name" >~< "My Verdel site"
    "tagline" >~< "Notes, made with Verdel."
    "lang" >~< "en"
    # The address the site is published at, without a trailing "/": the feed and the sitemap
    # need whole URLs.
    "site_url" >~< "https://example.org"
|
)"},
    {"data/nav.rux", R"(# The menu of every page: data.nav.items in the layout.
"items" >~< [
    | "title" >~< "Home" "url" >~< "/" |,
    | "title" >~< "First post" "url" >~< "/posts/first-post" |,
]
)"},
    {"index.epelta", R"("title" >~< "Home"
"layout" >~< "home"
"description" >~< "A new site made with Verdel."
(^-^)
Welcome to your new site. Every page is a plain text file: this one is <index.epelta>.
Change it, save it, and the preview shows the change.
)"},
    {"posts/first-post.epelta", R"("title" >~< "First post"
"layout" >~< "post"
"description" >~< "How this site is put together."
"user_config" >~< |
    "date" >~< "2026-11-03"
|
(^-^)
This post lives in the _posts_ directory, which the site lists as a collection.
<3<3 What is where
~ <config.rux> holds the settings.
~ <layouts/home.layout> and <layouts/post.layout> are the HTML around the pages.
~ <layouts/files> makes the feed, the sitemap and <robots.txt>.
~ <data/nav.rux> is the menu.
~ <static/style.css> is copied into the site as it is.
)"},
    {"posts/second-post.epelta", R"("title" >~< "Second post"
"layout" >~< "post"
"description" >~< "Adding a page."
"user_config" >~< |
    "date" >~< "2026-11-10"
|
(^-^)
To add a post, copy this file in the _posts_ directory and change its front matter. The home page and the feed list it at once.
)"},
    {"posts/titles.epelta", R"("title" >~< "Titles with & and <b>"
"layout" >~< "post"
"description" >~< "Text from the front matter is escaped."
"user_config" >~< |
    "date" >~< "2026-11-12"
|
(^-^)
A title is text: the layouts print it through _escape_, so the page and the feed show it as it is written.
)"},
    {"posts/third-post.epelta", R"("title" >~< "Third post"
"layout" >~< "post"
"description" >~< "A post still being written."
# A draft: verdel-dev serve shows it, verdel build leaves it out. Remove this line to publish it.
"draft" >~< true
"user_config" >~< |
    "date" >~< "2026-11-17"
|
(^-^)
Not ready yet.
)"},
    {"feed.epelta", R"(# A file made by its layout alone, written to exactly /feed.xml. The empty description keeps
# it out of the sitemap, as it does for the sitemap, robots.txt and the 404 page.
"title" >~< "Feed"
"layout" >~< "files/feed"
"description" >~< ""
"permalink" >~< "/feed.xml"
)"},
    {"sitemap.epelta", R"("title" >~< "Sitemap"
"layout" >~< "files/sitemap"
"description" >~< ""
"permalink" >~< "/sitemap.xml"
)"},
    {"robots.epelta", R"("title" >~< "robots.txt"
"layout" >~< "files/robots"
"description" >~< ""
"permalink" >~< "/robots.txt"
)"},
    {"404.epelta", R"(# Static hosts answer a missing address with /404.html; verdel-dev serve does the same.
"title" >~< "Page not found"
"layout" >~< "post"
"description" >~< ""
"permalink" >~< "/404.html"
(^-^)
There is nothing at this address. Go back to the >(%[home page][home page][/])<.
)"},
    {"layouts/parts/top.layout", R"({#- The top of every page, called with the whole context. -#}
<!DOCTYPE html>
<html lang="{ site.config.user_config.lang }">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{ page.data.title | escape } · { site.config.user_config.site_name | escape }</title>
<meta name="description" content="{ page.data.description | escape }">
<link rel="stylesheet" href="/static/style.css">
<link rel="alternate" type="application/rss+xml" title="{ site.config.user_config.site_name | escape }" href="/feed.xml">
</head>
<body>
<header>
  <a class="brand" href="/">{ site.config.user_config.site_name | escape }</a>
  <nav>
  {{- for link in data.nav.items }}
    <a href="{ link.url }">{ link.title | escape }</a>
  {{- endfor }}
  </nav>
</header>
)"},
    {"layouts/home.layout", R"({#- The home page: its own text, then the posts, newest first. -#}
{{ call parts/top with @root -}}
<main>
  <h1>{ page.data.title | escape }</h1>
  {{- if page.content }}
  <div class="prose">{ page.content }</div>
  {{- endif }}
  <h2>Posts</h2>
  <ul class="posts">
  {{- for post in site.iter_content.posts by data.user_config.date descending }}
    <li><a href="{ post.url }">{ post.data.title | escape }</a>, { post.data.user_config.date | date_long }: { post.data.description | escape }</li>
  {{- endfor }}
  </ul>
</main>
</body>
</html>
)"},
    {"layouts/post.layout", R"({#- A post, and any page with a date in its user_config or none at all. -#}
{{ call parts/top with @root -}}
<main>
  <h1>{ page.data.title | escape }</h1>
  {{- if page.data.user_config }}
  <p class="date"><time datetime="{ page.data.user_config.date }">{ page.data.user_config.date | date_long }</time></p>
  {{- endif }}
  {{- if page.content }}
  <div class="prose">{ page.content }</div>
  {{- endif }}
</main>
</body>
</html>
)"},
    {"layouts/files/feed.layout", R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:atom="http://www.w3.org/2005/Atom">
{{- with site.config.user_config as site_info }}
<channel>
<title>{ site_info.site_name | escape }</title>
<link>{ site_info.site_url }/</link>
<description>{ site_info.tagline | escape }</description>
<language>{ site_info.lang }</language>
<atom:link href="{ site_info.site_url }/feed.xml" rel="self" type="application/rss+xml"/>
{{- for post in site.iter_content.posts by data.user_config.date descending }}
<item>
<title>{ post.data.title | escape }</title>
<link>{ site_info.site_url }{ post.url | url }</link>
<guid>{ site_info.site_url }{ post.url | url }</guid>
<pubDate>{ post.data.user_config.date | date_rfc822 }</pubDate>
<description>{ post.data.description | escape }</description>
</item>
{{- endfor }}
</channel>
{{- endwith }}
</rss>
)"},
    {"layouts/files/sitemap.layout", R"(<?xml version="1.0" encoding="utf-8"?>
<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
{{- for p in site.pages by url }}
{{- if p.data.description }}
<url><loc>{ site.config.user_config.site_url }{ p.url | url }</loc></url>
{{- endif }}
{{- endfor }}
</urlset>
)"},
    {"layouts/files/robots.layout", R"(User-agent: *
Allow: /

Sitemap: { site.config.user_config.site_url }/sitemap.xml
)"},
    {"static/style.css", R"(body {
  font: 17px/1.6 system-ui, sans-serif;
  color: #1d2b22;
  margin: 0 auto;
  max-width: 42rem;
  padding: 1rem;
}
header {
  display: flex;
  gap: 1rem;
  align-items: baseline;
  border-bottom: 2px solid #2f7d4f;
  padding-bottom: 0.5rem;
}
.brand {
  font-weight: 700;
  margin-right: auto;
}
a {
  color: #2f7d4f;
}
)"},
};

// Returns the exit status as well as printing, so a caller can report and leave in one statement.
// The message comes without the command's name or a line break, as both are added here.
int refuse(std::string const& message)
{
    // The message is an argument and not the format itself: a directory called "100%d" would
    // otherwise be read as a conversion with no value behind it.
    std::fprintf(stderr, "verdel-dev new: %s\n", message.c_str());
    return 1;
}

// The directory as a shell word, so the commands printed can be pasted as they are.
std::string shell_word(std::string_view word)
{
    // An empty word starts out as not plain. The loop would not run for it, and returned bare it
    // would vanish from the command; this way it becomes ''.
    bool plain = !word.empty();
    // One character outside the set settles it, since plain can only go from true to false. A
    // space, "$", "~" or a quote is outside. The cast matters because isalnum is undefined for a
    // negative char, which bytes above 127 can be.
    for (char c : word)
        plain = plain
            && (std::isalnum(static_cast<unsigned char>(c))
                || std::string_view{"_-./+,:@%"}.find(c) != std::string_view::npos);
    if (plain)
        return std::string{word};
    std::string quoted = "'";
    // Between single quotes the shell takes everything literally except the closing quote, which
    // cannot be escaped there. So each one ends the quoting, adds an escaped quote and opens it
    // again: it's becomes 'it'\''s', while my site is simply 'my site'.
    for (char c : word)
        quoted += c == '\'' ? std::string{"'\\''"} : std::string(1, c);
    return quoted + "'";
}

}  // namespace

// A missing directory is accepted and made along with the first file. Nothing is rolled back: if a
// write fails half way, the files before it stay, and a second run on the same directory is
// refused because it is no longer empty.
int run_new_site(Arguments const& args)
{
    std::string const& directory = args.operand();

    FileKind kind = file_kind(directory);
    if (kind == FileKind::Directory) {
        auto entries = list_directory(directory);
        // A directory that cannot be listed is refused, since nothing then shows that it is empty.
        if (!entries)
            return refuse("cannot read \"" + display_path(directory) + "\": " + os_error_text(entries.error().number));
        // Any entry at all is enough to refuse, not just a name that the table also uses. That
        // keeps the starter from landing on top of somebody's own index.epelta or style.css.
        if (!entries->empty())
            return refuse("\"" + display_path(directory)
                          + "\" is not empty; nothing was written. Give a new or empty directory");
    } else if (kind != FileKind::Missing || is_symlink(directory)) {
        // Besides plain files, this catches a symbolic link whose target does not exist: its kind
        // is Missing, and without the is_symlink test it would pass for a new directory.
        return refuse("\"" + display_path(directory) + "\" exists and is not a directory");
    }

    // The order of the table decides only what is on disk after a failure, because each round
    // makes the directories it needs by itself.
    for (auto const& [relative, text] : site_files) {
        std::string path = join_path(directory, relative);
        // For config.rux, the first entry, the parent is the target directory itself, which is how
        // a missing one comes to exist. Later entries name a parent that is already there, posts
        // for example four times, so making an existing directory must count as success.
        if (auto parent = parent_path(path)) {
            auto made = create_directories(std::string{*parent});
            if (!made)
                return refuse("cannot create \"" + display_path(*parent) + "\": " + os_error_text(made.error().number));
        }
        // The text goes out exactly as the table holds it, with no names or dates filled in. The
        // first failure ends the run.
        auto written = write_file(path, text);
        if (!written)
            return refuse("cannot write \"" + display_path(path) + "\": " + os_error_text(written.error().number));
    }
    // Two forms of the same name are printed: display_path for the sentence, the shell word for
    // the commands. A relative directory stays relative, so the commands work from the directory
    // this one was run in.
    std::string word = shell_word(directory);
    // Reached only once every file is written, so seeing these commands means the site is
    // complete.
    std::printf("Wrote a new site to %s. Try it:\n  verdel-dev serve %s\n  verdel build %s\n",
                display_path(directory).c_str(), word.c_str(), word.c_str());
    return 0;
}

}  // namespace verdel::dev
