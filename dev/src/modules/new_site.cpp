#include "dev/new_site.h"

#include <cctype>
#include <cstdio>
#include <string_view>
#include <utility>

#include "verdel/fs.h"
#include "verdel/path.h"

namespace verdel::dev {

namespace {

// The starter: small, but it uses a collection, a data file, copy_files and one layout.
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
|
)"},
    {"data/nav.rux", R"(# The menu of every page: data.nav.items in the layout.
"items" >~< [
    | "title" >~< "Home" "url" >~< "/" |,
    | "title" >~< "First post" "url" >~< "/posts/first-post" |,
]
)"},
    {"index.epelta", R"("title" >~< "Home"
"layout" >~< "page"
"description" >~< "A new site made with Verdel."
# A page with a user_config gets the list of posts from the layout.
"user_config" >~< |
    "list_posts" >~< "yes"
|
(^-^)
Welcome to your new site. Every page is a plain text file: this one is <index.epelta>.
Change it, save it, and the preview shows the change.
)"},
    {"posts/first-post.epelta", R"("title" >~< "First post"
"layout" >~< "page"
"description" >~< "How this site is put together."
(^-^)
This post lives in the _posts_ directory, which the site lists as a collection.
<3<3 What is where
~ <config.rux> holds the settings.
~ <layouts/page.layout> is the HTML around every page.
~ <data/nav.rux> is the menu.
~ <static/style.css> is copied into the site as it is.
)"},
    {"posts/second-post.epelta", R"("title" >~< "Second post"
"layout" >~< "page"
"description" >~< "Adding a page."
(^-^)
To add a post, copy this file in the _posts_ directory and change its front matter. The home page lists it at once.
)"},
    {"layouts/page.layout", R"({#- The one layout of the site: every page names it in its front matter. -#}
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{ page.data.title } · { site.config.user_config.site_name }</title>
<meta name="description" content="{ page.data.description }">
<link rel="stylesheet" href="/static/style.css">
</head>
<body>
<header>
  <a class="brand" href="/">{ site.config.user_config.site_name }</a>
  <nav>
  {{- for link in data.nav.items }}
    <a href="{ link.url }">{ link.title }</a>
  {{- endfor }}
  </nav>
</header>
<main>
  <h1>{ page.data.title }</h1>
  {{- if page.content }}
  <div class="prose">{ page.content }</div>
  {{- endif }}
  {{- if page.data.user_config }}
  <h2>Posts</h2>
  <ul class="posts">
  {{- for post in site.iter_content.posts }}
    <li><a href="{ post.url }">{ post.data.title }</a>: { post.data.description }</li>
  {{- endfor }}
  </ul>
  {{- endif }}
</main>
</body>
</html>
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

int refuse(std::string const& message)
{
    std::fprintf(stderr, "verdel-dev new: %s\n", message.c_str());
    return 1;
}

// The directory as a shell word, so the commands printed can be pasted as they are.
std::string shell_word(std::string_view word)
{
    bool plain = !word.empty();
    for (char c : word)
        plain = plain
            && (std::isalnum(static_cast<unsigned char>(c))
                || std::string_view{"_-./+,:@%"}.find(c) != std::string_view::npos);
    if (plain)
        return std::string{word};
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string{"'\\''"} : std::string(1, c);
    return quoted + "'";
}

}  // namespace

int run_new_site(Arguments const& args)
{
    std::string const& directory = args.operand();

    FileKind kind = file_kind(directory);
    if (kind == FileKind::Directory) {
        auto entries = list_directory(directory);
        if (!entries)
            return refuse("cannot read \"" + display_path(directory) + "\": " + os_error_text(entries.error().number));
        if (!entries->empty())
            return refuse("\"" + display_path(directory)
                          + "\" is not empty; nothing was written. Give a new or empty directory");
    } else if (kind != FileKind::Missing || is_symlink(directory)) {
        return refuse("\"" + display_path(directory) + "\" exists and is not a directory");
    }

    for (auto const& [relative, text] : site_files) {
        std::string path = join_path(directory, relative);
        if (auto parent = parent_path(path)) {
            auto made = create_directories(std::string{*parent});
            if (!made)
                return refuse("cannot create \"" + display_path(*parent) + "\": " + os_error_text(made.error().number));
        }
        auto written = write_file(path, text);
        if (!written)
            return refuse("cannot write \"" + display_path(path) + "\": " + os_error_text(written.error().number));
    }
    std::string word = shell_word(directory);
    std::printf("Wrote a new site to %s. Try it:\n  verdel-dev serve %s\n  verdel build %s\n",
                display_path(directory).c_str(), word.c_str(), word.c_str());
    return 0;
}

}  // namespace verdel::dev
