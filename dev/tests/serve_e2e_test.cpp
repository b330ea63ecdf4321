// verdel-dev serve as a user meets it: a real server on an ephemeral port, real edits to the
// project, and the reload events a page's script listens for.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "dev/serve_site.h"
#include "dev_process.h"
#include "site_cases.h"

namespace {

using dev_test::ReloadSocket;
using dev_test::ServeProcess;
using std::chrono::seconds;

// The smallest project that shows both kinds of output: two pages put through a layout, and copied
// files, one of them in a nested directory. The page counts that the tests expect in the server's
// output start from these two pages, so adding a page here changes them.
e2e::Files const site_files = {
    {"config.rux", "\"dist_dir\" >~< \"public\"\n\"copy_files\" >~< [\"static\", \"robots.txt\"]\n"},
    {"layouts/page.layout", "<html><body><h1>{ page.data.title }</h1>{ page.content }</body></html>\n"},
    {"index.epelta",
     "\"title\" >~< \"Home\"\n\"layout\" >~< \"page\"\n\"description\" >~< \"d\"\n(^-^)\nWelcome home.\n"},
    {"about.epelta",
     "\"title\" >~< \"About\"\n\"layout\" >~< \"page\"\n\"description\" >~< \"d\"\n(^-^)\nFirst words.\n"},
    {"static/style.css", "body { color: green; }\n"},
    {"static/img/dot.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n"},
    {"robots.txt", "User-agent: *\n"},
};

// Gives a page the same front matter as about.epelta above. With "About" and "First words." it
// returns exactly the bytes of that fixture, so an edit made with it changes nothing but the text
// asked for.
std::string page_text(std::string_view title, std::string_view body)
{
    return "\"title\" >~< \"" + std::string{title} + "\"\n\"layout\" >~< \"page\"\n\"description\" >~< \"d\"\n(^-^)\n"
        + std::string{body} + "\n";
}

// Saves the way many editors do: a new file renamed over the old one.
void save_by_rename(std::string const& path, std::string_view contents)
{
    // The temporary name is in the same directory, so the rename stays on one filesystem and
    // replaces the target in one step. A reader of the path finds the whole old text or the whole
    // new one, never half a file.
    e2e::write_file(path + ".swp", contents);
    std::filesystem::rename(path + ".swp", path);
}

// Each test works on its own copy of site_files. The directory is a member and the servers are
// locals of the test body, so they are destroyed before the project they serve is removed.
class Serve : public testing::Test {
protected:
    void SetUp() override { e2e::write_files(dir.path(), site_files); }

    std::optional<dev_test::Response> get(ServeProcess const& server, std::string const& path)
    {
        return dev_test::fetch(server.port(), path);
    }

    // Fetches path until it answers with status and a body holding text, for up to five seconds.
    bool fetch_until(ServeProcess const& server, std::string const& path, int status, std::string_view text)
    {
        // The check of the time comes last, so at least one request is made. A missing answer,
        // another status or another body is simply tried again, which bridges the moment between a
        // save and the build that shows it.
        auto deadline = std::chrono::steady_clock::now() + seconds{5};
        do {
            auto response = get(server, path);
            if (response && response->status == status && response->body.find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds{20});
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    e2e::TempDir dir;
};

TEST_F(Serve, ServesPagesAndCopiedFilesAndReloadsAfterAnEdit)
{
    // Taken before the server starts, so that the comparison at the end also covers whatever the
    // server itself might write into the project.
    auto before = e2e::snapshot(dir.path());
    ServeProcess server(dir.path());
    // A port of 0 ends the test here and prints the server's output, since the requests below
    // would have nowhere to go.
    ASSERT_NE(server.port(), 0) << server.output();
    EXPECT_NE(server.output().find("Built 2 pages in "), std::string::npos) << server.output();

    // Three spellings of one page: without a slash, with one, and with the name of the file. All
    // of them must give the same HTML.
    for (std::string path : {"/about", "/about/", "/about/index.html"}) {
        SCOPED_TRACE(path);
        auto response = get(server, path);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(response->body.find("<p>First words.</p>"), std::string::npos);
        // The script goes just before the end of the body.
        EXPECT_NE(response->body.find("open(); })();</script>\n</body>"), std::string::npos);
    }
    auto home = get(server, "/");
    ASSERT_TRUE(home);
    EXPECT_NE(home->body.find("Welcome home."), std::string::npos);

    struct Copied {
        std::string path, body, type;
    };
    for (Copied const& c :
         {Copied{"/static/style.css", "body { color: green; }\n", "text/css; charset=utf-8"},
          Copied{"/static/img/dot.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n", "image/svg+xml"},
          Copied{"/robots.txt", "User-agent: *\n", "text/plain; charset=utf-8"}}) {
        SCOPED_TRACE(c.path);
        auto response = get(server, c.path);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, c.body);  // served as it is: no script outside HTML
        EXPECT_EQ(response->header("Content-Type"), c.type);
    }

    ReloadSocket events(server.port());
    // Waiting for count 0 makes sure the socket is connected and has heard of the build being
    // served before the file is saved. The reload after the save is then number 1 and cannot be
    // missed.
    ASSERT_TRUE(events.wait_for_builds(0));
    save_by_rename(dir / "about.epelta", page_text("About", "Second words."));
    ASSERT_TRUE(events.wait_for_builds(1));
    EXPECT_TRUE(server.wait_for_output("Rebuilt 2 pages in ")) << server.output();
    // A slow machine may rebuild once between the write and the rename, so the text is waited for.
    EXPECT_TRUE(fetch_until(server, "/about", 200, "<p>Second words.</p>"));

    // A directory made after the start is watched too, and so is what is written into it. A plain
    // write may be seen half done and rebuilt twice, so these wait for the result, not a count.
    std::filesystem::create_directory(dir / "notes");
    // Making the empty directory is a change of its own. Waiting for its rebuild before writing
    // into it gives the watcher time to take the directory in.
    ASSERT_TRUE(events.wait_for_builds(2));
    e2e::write_file(dir / "notes/later.epelta", page_text("Later", "Written later."));
    EXPECT_TRUE(fetch_until(server, "/notes/later", 200, "Written later."));
    // A moved directory is still watched under its new name.
    std::filesystem::rename(dir / "notes", dir / "moved");
    EXPECT_TRUE(fetch_until(server, "/moved/later", 200, "Written later."));
    // The steps above may have rebuilt more than once, so the next wait starts from the count
    // reached by now and not from a fixed number.
    std::size_t seen = events.builds();
    std::filesystem::create_directory(dir / "moved/sub");
    ASSERT_TRUE(events.wait_for_builds(seen + 1));
    e2e::write_file(dir / "moved/sub/deeper.epelta", page_text("Deeper", "Below the moved directory."));
    EXPECT_TRUE(fetch_until(server, "/moved/sub/deeper", 200, "Below the moved directory."));
    std::filesystem::remove_all(dir / "moved/sub");
    std::filesystem::remove(dir / "moved/later.epelta");
    // The last page of the moved directory is gone, so its address must stop answering. The empty
    // directory itself stays until the server has stopped.
    EXPECT_TRUE(fetch_until(server, "/moved/later", 404, "Not found"));

    EXPECT_EQ(server.stop(), 0);
    std::filesystem::remove(dir / "moved");
    // With the added directory removed again, the edit of about.epelta is the one difference left.
    // Putting its new text into the old snapshot lets a single comparison catch a stray public
    // directory or any other leftover.
    before["about.epelta"] = page_text("About", "Second words.");
    EXPECT_EQ(e2e::snapshot(dir.path()), before);  // no output directory, nothing else written
}

TEST_F(Serve, AnswersOnlyPathsInsideTheSite)
{
    // The target of the link is a real, readable file in a second temporary directory, so a 404
    // for it comes from where it lies and not from a broken link.
    e2e::TempDir outside;
    e2e::write_file(outside / "secret.txt", "secret\n");
    std::filesystem::create_symlink(outside / "secret.txt", dir / "static/secret.txt");
    std::filesystem::create_symlink(dir / "static/style.css", dir / "static/inner.css");
    ServeProcess server(dir.path());
    ASSERT_NE(server.port(), 0) << server.output();

    struct Case {
        std::string_view target;
        int status;
    };
    // The source files exist but are not part of the site, so they are 404 both by their plain
    // names and through dotted paths. %2e is an escaped dot and %2f an escaped slash, tried in
    // both letter cases and mixed with plain dots. The paths with "/./" and "//" lead to a file
    // that exists and still must not match. In the %00 case a decoded zero byte would end a C
    // string right after style.css, so the whole target has to be judged, not its first part.
    Case const cases[] = {
        {"/static/style.css", 200},
        {"/static/inner.css", 200},  // a link that stays inside the project
        {"/static/", 404},
        {"/static/secret.txt", 404},  // a link out of the project
        {"/config.rux", 404},
        {"/layouts/page.layout", 404},
        {"/about.epelta", 404},
        {"/../config.rux", 404},
        {"/static/../config.rux", 404},
        {"/static/%2e%2e/config.rux", 404},
        {"/static/%2E%2e/%2e%2E/etc/passwd", 404},
        {"/static/.%2e/layouts/page.layout", 404},
        {"/static/./style.css", 404},
        {"/static//style.css", 404},
        {"/static/style.css%00.html", 404},
        {"/static%2f..%2fconfig.rux", 404},
        {"/robots.txt/", 404},
        {"/Xverdel/events", 404},
        {"/.verdel/reload", 404},  // without an upgrade it is no page
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(dev_test::raw_status(server.port(), c.target), c.status);
    }
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(Serve, ShowsTheLocatedErrorOnEveryPageUntilItIsFixed)
{
    ServeProcess server(dir.path());
    ASSERT_NE(server.port(), 0) << server.output();
    ReloadSocket events(server.port());
    ASSERT_TRUE(events.wait_for_builds(0));

    // The if block is never closed, which makes every page that uses this layout fail to render.
    save_by_rename(dir / "layouts/page.layout", "<html><body>{{ if page.content }}\n</body></html>\n");
    // A build that fails is announced like one that succeeds; otherwise an open page would go on
    // showing the old text instead of the error.
    ASSERT_TRUE(events.wait_for_builds(1));
    ASSERT_TRUE(server.wait_for_output("error: Templating error: ")) << server.output();
    // This waits until the failed build is the one being served. After it, the loop can ask for
    // each path once without retrying.
    ASSERT_TRUE(fetch_until(server, "/", 500, "Templating error: "));
    // The error stands for the whole site, so a copied file and a path that never existed get 500
    // too, not 200 and 404.
    for (std::string path : {"/", "/about", "/static/style.css", "/nothing"}) {
        SCOPED_TRACE(path);
        auto response = get(server, path);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 500);
        EXPECT_NE(response->body.find("The site did not build"), std::string::npos);
        EXPECT_NE(response->body.find("Templating error: "), std::string::npos);
        // The error page has to reload itself as well, or it would stay in the browser after the
        // mistake is fixed.
        EXPECT_NE(response->body.find("location.reload()"), std::string::npos);
    }

    save_by_rename(dir / "layouts/page.layout", "<html><body>{ page.content }</body></html>\n");
    ASSERT_TRUE(events.wait_for_builds(2));
    EXPECT_TRUE(server.wait_for_output("Rebuilt 2 pages in ")) << server.output();
    EXPECT_TRUE(fetch_until(server, "/about", 200, "First words."));
    EXPECT_EQ(server.stop(), 0);
}

// Bad usage gets its line, the usage and status 2; what the system refuses gets one line and 1.
TEST_F(Serve, ShowsDraftsAndFeedsAndAnswersMissingPathsWithTheSites404)
{
    // Adds three pages to the two of the fixture: a feed and a 404 page, each placed by its
    // permalink, and a draft. That makes five pages with the draft and four without it.
    e2e::write_files(dir.path(),
                     {{"layouts/feed.layout", "<rss version=\"2.0\"><channel></channel></rss>\n"},
                      {"feed.epelta",
                       "\"title\" >~< \"F\"\n\"layout\" >~< \"feed\"\n\"description\" >~< \"d\"\n"
                       "\"permalink\" >~< \"/feed.xml\"\n"},
                      {"missing.epelta",
                       "\"title\" >~< \"Lost\"\n\"layout\" >~< \"page\"\n\"description\" >~< \"d\"\n"
                       "\"permalink\" >~< \"/404.html\"\n"},
                      {"idea.epelta",
                       "\"title\" >~< \"Idea\"\n\"layout\" >~< \"page\"\n\"description\" >~< \"d\"\n"
                       "\"draft\" >~< true\n"}});
    {
        // The inner scope ends the life of this server before a second one is started on the same
        // project with other options.
        ServeProcess server(dir.path());
        ASSERT_NE(server.port(), 0) << server.output();
        EXPECT_NE(server.output().find("Built 5 pages (1 draft) in "), std::string::npos) << server.output();
        auto idea = get(server, "/idea");
        ASSERT_TRUE(idea);
        EXPECT_EQ(idea->status, 200);
        auto feed = get(server, "/feed.xml");
        ASSERT_TRUE(feed);
        EXPECT_EQ(feed->header("Content-Type"), "application/rss+xml");
        // The exact text of the layout: the reload script goes into HTML pages and must stay out
        // of a feed.
        EXPECT_EQ(feed->body, "<rss version=\"2.0\"><channel></channel></rss>\n");
        auto missing = get(server, "/no/such/page");
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404);
        // The title "Lost" can only come from missing.epelta, so the site's own 404 page was used.
        // The status must still be 404, although that page was built without trouble.
        EXPECT_NE(missing->body.find("<h1>Lost</h1>"), std::string::npos) << missing->body;
    }
    ServeProcess published(dir.path(), {"--no-drafts"});
    ASSERT_NE(published.port(), 0) << published.output();
    EXPECT_NE(published.output().find("Built 4 pages in "), std::string::npos) << published.output();
    auto idea = get(published, "/idea");
    ASSERT_TRUE(idea);
    // The address that answered 200 above is now unknown, so the left-out draft falls to the 404
    // page like any other missing path.
    EXPECT_EQ(idea->status, 404);
    EXPECT_NE(idea->body.find("<h1>Lost</h1>"), std::string::npos);
}

TEST_F(Serve, RefusesBadArgumentsAndUnusableAddresses)
{
    // A port that is taken: a socket of our own listening on it.
    int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which asks the kernel for a free one. getsockname reads the chosen port
    // back below, so the test does not depend on a fixed port being free.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    // An in and out value: it passes in the room there is for the address and comes back as the
    // size written.
    socklen_t length = sizeof address;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    std::string port = std::to_string(ntohs(address.sin_port));

    // The status is 2 unless a case says otherwise, as for a mistake in the arguments. The cases
    // that depend on the state of the system, such as a port in use, set 1.
    struct Case {
        std::string name;
        std::vector<std::string> words;
        std::string first_line;
        int status = 2;
    };
    // The division binds tighter than the plus, so dir / "robots.txt" becomes a path before the
    // message is joined around it. 65536 is one more than the largest port, 65535. Names under
    // .invalid are reserved and never resolve, so the host case does not depend on the network.
    Case const cases[] = {
        {"no project", {"serve"}, "verdel-dev serve: which project? Give its directory"},
        {"not a directory",
         {"serve", dir / "robots.txt"},
         "verdel-dev serve: \"" + dir / "robots.txt" + "\" is not a directory",
         1},
        {"port not a number",
         {"serve", dir.path(), "--port", "http"},
         "verdel-dev serve: --port needs a number from 0 to 65535, not \"http\""},
        {"port too large",
         {"serve", dir.path(), "--port=65536"},
         "verdel-dev serve: --port needs a number from 0 to 65535, not \"65536\""},
        {"port missing", {"serve", dir.path(), "--port"}, "verdel-dev serve: --port needs a value"},
        {"unknown option", {"serve", dir.path(), "--open"}, "verdel-dev serve: unknown option \"--open\""},
        {"two projects",
         {"serve", dir.path(), dir.path()},
         "verdel-dev serve: one project directory only, not also \"" + dir.path() + "\""},
        {"port in use",
         {"serve", dir.path(), "--port", port},
         "verdel-dev serve: cannot listen on 127.0.0.1 port " + port
             + ": the port is in use (pick another with --port, or --port 0 for any free one)",
         1},
        {"unknown host",
         {"serve", dir.path(), "--port", "0", "--host", "no.such.host.invalid"},
         "verdel-dev serve: cannot listen on no.such.host.invalid port 0: no such address",
         1},
    };
    std::string const usage = "Usage: verdel-dev serve DIR [--port N] [--host ADDR] [--no-drafts]\n";
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Outcome outcome = dev_test::run_dev(c.words);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out, "");
        // Takes the first line of stderr and cuts it to the length of the expected text, so a case
        // may give just the start of a message. On a mismatch the whole output is printed.
        EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')).substr(0, c.first_line.size()), c.first_line)
            << outcome.err;
        // Compares two truth values, so it checks both directions: the usage must close the output
        // when the status is 2 and must not when it is 1.
        EXPECT_EQ(outcome.err.ends_with(usage), c.status == 2) << outcome.err;
    }
    ::close(taken);
}

TEST_F(Serve, AnswersCopiedFilesWithRangesValidatorsAndHead)
{
    // A thousand letters that repeat every 26 bytes, so the text of a range follows from its
    // offsets: byte 26 is "a" again, and bytes 26 to 28 are "abc".
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>('a' + i % 26);
    e2e::write_file(dir / "static/data.bin", bytes);
    ServeProcess server(dir.path());
    ASSERT_NE(server.port(), 0) << server.output();
    int port = server.port();

    auto whole = dev_test::fetch(port, "/static/data.bin");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, bytes);
    EXPECT_EQ(whole->header("Accept-Ranges"), "bytes");
    // Both validators are taken from a real answer and sent back in the cases below, so the test
    // does not rely on how the server forms them.
    std::string tag = whole->header("ETag"), modified = whole->header("Last-Modified");
    ASSERT_FALSE(tag.empty());
    ASSERT_FALSE(modified.empty());

    auto head = dev_test::fetch(port, "/static/data.bin", {}, "HEAD");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("Content-Length"), "1000");
    auto head_page = dev_test::fetch(port, "/about", {}, "HEAD");
    ASSERT_TRUE(head_page);
    EXPECT_EQ(head_page->status, 200);
    // The page is changed by the added script, so its length is compared with a real GET. HEAD
    // must count the bytes that are sent, not those of the built file.
    EXPECT_EQ(head_page->header("Content-Length"), std::to_string(get(server, "/about")->body.size()));

    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
        std::string body;  // "*" for the whole file
        std::string content_range = {};
    };
    // The last byte has offset 999. A suffix of 2 therefore starts at 1000 - 2 = 998, and a range
    // from 1000 starts past the end and gets 416. The ranges 0-10 and 5-20 share bytes 5 to 10 and
    // are answered with the whole file. When If-Range names an old tag the whole file is sent as
    // well, since a part of the new file could not be joined to an old copy.
    Case const cases[] = {
        {"same tag", {{"If-None-Match", tag}}, 304, ""},
        {"same date", {{"If-Modified-Since", modified}}, 304, ""},
        {"older date", {{"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}}, 200, "*"},
        {"other tag wins over the date", {{"If-None-Match", "\"x\""}, {"If-Modified-Since", modified}}, 200, "*"},
        {"one range", {{"Range", "bytes=26-28"}}, 206, "abc", "bytes 26-28/1000"},
        {"a suffix", {{"Range", "bytes=-2"}}, 206, bytes.substr(998), "bytes 998-999/1000"},
        {"outside", {{"Range", "bytes=1000-"}}, 416, "", "bytes */1000"},
        {"overlapping", {{"Range", "bytes=0-10,5-20"}}, 200, "*"},
        {"stale If-Range", {{"Range", "bytes=0-1"}, {"If-Range", "\"old\""}}, 200, "*"},
        {"current If-Range", {{"Range", "bytes=0-1"}, {"If-Range", tag}}, 206, "ab", "bytes 0-1/1000"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto response = dev_test::fetch(port, "/static/data.bin", c.headers);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->body, c.body == "*" ? bytes : c.body);
        EXPECT_EQ(response->header("Content-Range"), c.content_range);
    }

    // Two ranges that do not overlap come back in one multipart body. Both hold "ab", so only
    // their Content-Range lines tell the parts apart.
    auto parts = dev_test::fetch(port, "/static/data.bin", {{"Range", "bytes=0-1,26-27"}});
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->status, 206);
    std::string type = parts->header("Content-Type");
    ASSERT_TRUE(type.starts_with("multipart/byteranges; boundary=")) << type;
    // The server chooses the boundary, so it is read from the header, after the first equals sign,
    // and then used to spell out the exact body expected.
    std::string boundary = type.substr(type.find('=') + 1);
    EXPECT_EQ(parts->body,
              "\r\n--" + boundary
                  + "\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes 0-1/1000\r\n\r\nab"
                    "\r\n--"
                  + boundary
                  + "\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes 26-27/1000\r\n\r\nab"
                    "\r\n--"
                  + boundary + "--\r\n");
    EXPECT_EQ(server.stop(), 0);
}

// Requests sent back to back on one connection get their answers in that order, and only the
// names of this machine are answered unless --host was given.
TEST_F(Serve, AnswersPipelinedRequestsInOrderAndOnlyLocalHosts)
{
    ServeProcess server(dir.path());
    ASSERT_NE(server.port(), 0) << server.output();
    // Only the last request asks for the connection to be closed. The first two must leave it
    // open, or the requests behind them would get no answer.
    std::string raw =
        dev_test::round_trip(server.port(),
                             "GET /robots.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                             "HEAD /about HTTP/1.1\r\nHost: localhost\r\n\r\n"
                             "GET /static/style.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    std::vector<std::string> bodies;
    for (std::size_t at = 0; at < raw.size();) {
        // The second answer is for the HEAD request. It carries a Content-Length but no body, so
        // the parser has to be told, or it would take the next answer for the body.
        bool head = bodies.size() == 1;
        auto one = dev_test::parse_response(std::string_view{raw}.substr(at), head);
        ASSERT_TRUE(one) << raw.substr(at);
        EXPECT_EQ(one->status, 200);
        bodies.push_back(one->body);
        // Moves to the start of the next answer: past the blank line that ends the headers, then
        // past the body. For robots.txt that is 4 + 14 bytes after the end of the last header; for
        // HEAD it is 4 alone.
        at = raw.find("\r\n\r\n", at) + 4 + (head ? 0 : one->body.size());
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{"User-agent: *\n", "", "body { color: green; }\n"}));

    struct Case {
        std::string host;
        int status;
    };
    // Each request asks the same server for the same page, so the Host header alone decides. A
    // local name passes with or without the port, and a foreign name is refused even with the
    // right port.
    for (Case const& c : {Case{"localhost:" + std::to_string(server.port()), 200}, Case{"[::1]", 200},
                          Case{"evil.example", 403}, Case{"evil.example:" + std::to_string(server.port()), 403}}) {
        SCOPED_TRACE(c.host);
        auto response = dev_test::parse_response(dev_test::round_trip(
            server.port(), "GET /about HTTP/1.1\r\nHost: " + c.host + "\r\nConnection: close\r\n\r\n"));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
    }
    ReloadSocket foreign(server.port(), "evil.example");
    EXPECT_FALSE(foreign.open());
    ReloadSocket foreign_page(server.port(), "127.0.0.1", "http://evil.example");
    EXPECT_FALSE(foreign_page.open());
    ReloadSocket own_page(server.port(), "127.0.0.1", "http://localhost:" + std::to_string(server.port()));
    EXPECT_TRUE(own_page.open());
    // The page exists, so it is the method that is refused here and not the path.
    auto post = dev_test::fetch(server.port(), "/about", {}, "POST");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);
    EXPECT_EQ(server.stop(), 0);

    // With --host the address is the user's choice, and so are the names it is reached by.
    ServeProcess open(dir.path(), {"--host", "127.0.0.1"});
    ASSERT_NE(open.port(), 0) << open.output();
    // Without --host this foreign name would get 403, as in the cases above.
    auto response = dev_test::parse_response(
        dev_test::round_trip(open.port(), "GET /about HTTP/1.1\r\nHost: box.example\r\nConnection: close\r\n\r\n"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(open.output().find("reachable from other machines"), std::string::npos);

    ServeProcess everywhere(dir.path(), {"--host", "0.0.0.0"});
    EXPECT_NE(everywhere.output().find("The preview is reachable from other machines at this address\n"),
              std::string::npos)
        << everywhere.output();
}

TEST_F(Serve, ReloadSocketsLearnTheNewestBuildAndIgnoreScratchFiles)
{
    ServeProcess server(dir.path());
    ASSERT_NE(server.port(), 0) << server.output();
    // The page names the build it was rendered from; the socket tells the build being served.
    auto page = get(server, "/about");
    ASSERT_TRUE(page);
    std::size_t at = page->body.find("const shown = \"");
    ASSERT_NE(at, std::string::npos);
    // The text searched for is 15 characters long, so the name starts at at + 15 and its length is
    // the closing quote's position less that start. With at 100 and the quote at 127, it is 127 -
    // 100 - 15 = 12 characters.
    std::string shown = page->body.substr(at + 15, page->body.find('"', at + 15) - at - 15);
    ReloadSocket first(server.port());
    ASSERT_TRUE(first.wait_for_builds(0));
    EXPECT_EQ(first.last(), shown);

    // Editors' scratch files and the output directory are no changes.
    for (std::string name : {".about.epelta.swp", "about.epelta~", "4913", ".#about.epelta", "public/index.html"})
        e2e::write_file(dir / name, "scratch\n");
    std::this_thread::sleep_for(std::chrono::milliseconds{300});
    // That nothing happens can only be checked over a span of time. The sleep gives an unwanted
    // rebuild the chance to show itself, so the output needs just a short wait afterwards.
    EXPECT_EQ(first.builds(), 0u);
    EXPECT_FALSE(server.wait_for_output("Rebuilt", std::chrono::milliseconds{10})) << server.output();
    for (std::string name : {".about.epelta.swp", "about.epelta~", "4913", ".#about.epelta"})
        std::filesystem::remove(dir / name);  // as the editor does; they would not build

    save_by_rename(dir / "about.epelta", page_text("About", "Second words."));
    ASSERT_TRUE(first.wait_for_builds(1));
    EXPECT_NE(first.last(), shown);
    // A socket opened later hears of the same newest build at once.
    ReloadSocket later(server.port());
    // The count belongs to the socket and not to the server: this one starts at 0 although a
    // rebuild has already happened, and its first message names the build that the older socket
    // has reached.
    ASSERT_TRUE(later.wait_for_builds(0));
    EXPECT_EQ(later.last(), first.last());

    // A second serve on the same port is refused; the first one keeps serving.
    e2e::Outcome second = dev_test::run_dev({"serve", dir.path(), "--port", std::to_string(server.port())});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("the port is in use"), std::string::npos) << second.err;
    EXPECT_TRUE(fetch_until(server, "/about", 200, "Second words."));
    // Kept before the stop, because the server started below has to come back on the same port.
    int port = server.port();
    EXPECT_EQ(server.stop(), 0);
    // Stopping must also end the sockets that are open, or a page would wait on a dead connection
    // and not try to connect again.
    EXPECT_TRUE(first.wait_for_close(std::chrono::seconds{1}));

    // Started again on its port, serve names a build that no page of the last one shows.
    ServeProcess again(dir.path(), {"--port", std::to_string(port)});
    ASSERT_EQ(again.port(), port) << again.output();
    ReloadSocket reconnected(port);
    ASSERT_TRUE(reconnected.wait_for_builds(0));
    // A page left open over the restart compares the name it was built with to the one it now
    // hears. If names began again from the same value, the two could match and the page would keep
    // its old text.
    EXPECT_NE(reconnected.last(), first.last());
    EXPECT_NE(reconnected.last(), shown);
}

// A layout that would render for ages: the next save cancels that pass, and so does a stop.
TEST_F(Serve, AStaleRebuildGivesWayToTheNewestSave)
{
    // A list of 100 items, which the layout below walks in eight nested loops. That makes 100 to
    // the 8th power, or 10^16, inner steps, so the pass cannot end on its own while the test runs.
    std::string wide = "\"items\" >~< [";
    for (int i = 0; i < 100; ++i)
        wide += "| \"v\" >~< \"x\" |, ";
    e2e::write_file(dir / "data/wide.rux", wide + "]\n");
    std::string endless, closing;
    for (int depth = 0; depth < 8; ++depth) {
        endless += "{{ for v" + std::to_string(depth) + " in data.wide.items }}";
        closing += "{{ endfor }}";
    }
    endless = "<html><body>" + endless + "." + closing + "</body></html>\n";
    ServeProcess server(dir.path());
    ASSERT_NE(server.port(), 0) << server.output();
    ReloadSocket events(server.port());
    ASSERT_TRUE(events.wait_for_builds(0));

    save_by_rename(dir / "layouts/page.layout", endless);
    std::this_thread::sleep_for(std::chrono::milliseconds{200});  // that pass is well under way
    save_by_rename(dir / "layouts/page.layout", "<html><body><h2>Fixed</h2>{ page.content }</body></html>\n");
    // The endless pass can never finish, so a reload here shows that the second save did not have
    // to wait for it.
    EXPECT_TRUE(events.wait_for_builds(1));
    EXPECT_TRUE(fetch_until(server, "/about", 200, "<h2>Fixed</h2>"));

    // This time no save follows to replace the endless pass, so stop itself has to break it off
    // and still end with status 0.
    save_by_rename(dir / "layouts/page.layout", endless);
    std::this_thread::sleep_for(std::chrono::milliseconds{200});
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(Serve, EndsCleanlyOnInterrupt)
{
    ServeProcess server(dir.path());
    ASSERT_NE(server.port(), 0) << server.output();
    ReloadSocket events(server.port());  // an open stream must not hold the exit up
    // Makes sure the stream is really in use, with its first message received, when the server is
    // told to stop.
    ASSERT_TRUE(events.wait_for_builds(0));
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace

namespace {

// The real server on every placement and copy rule: 500 on every path exactly where `verdel test`
// fails on a fresh copy of the project, and where it succeeds every file the build writes served,
// files other than pages with the same bytes (pages get the reload script).
TEST(ServeAgreement, AnswersFiveHundredExactlyWhereTheBuildFails)
{
    for (site_cases::Named const& c : site_cases::placement_cases()) {
        SCOPED_TRACE(c.name);
        // The server and the build work on separate copies, so what the build writes cannot turn
        // up in the project being served.
        e2e::TempDir served, built;
        e2e::write_files(served / "site", c.files);
        e2e::write_files(built / "site", c.files);
        // Run first, because its exit status decides which of the two outcomes is expected from
        // the server.
        e2e::Outcome test = e2e::run_verdel({"test", "site"}, e2e::in_directory(built.path()));
        // Drafts left out, as the build leaves them out.
        ServeProcess server(served / "site", {"--no-drafts"});
        ASSERT_NE(server.port(), 0) << server.output();
        if (test.status != 0) {
            auto response = dev_test::fetch(server.port(), "/");
            ASSERT_TRUE(response);
            EXPECT_EQ(response->status, 500) << test.err;
            continue;
        }
        // Walks the output that the run above left under the project's own output directory. The
        // parentheses matter: that relative path is joined first and then placed below the
        // temporary directory.
        for (auto const& [path, bytes] : e2e::snapshot(built / ("site/" + site_cases::dist_dir_of(c.files)))) {
            if (path.ends_with('/'))
                continue;
            SCOPED_TRACE(path);
            auto response = dev_test::fetch(server.port(), "/" + path);
            ASSERT_TRUE(response);
            EXPECT_EQ(response->status, 200);
            // Pages differ from the build by the reload script, so only their status is checked
            // here. Everything else must match byte for byte.
            if (!path.ends_with(".html")) {
                EXPECT_EQ(response->body, bytes);
            }
        }
        EXPECT_EQ(server.stop(), 0);
    }
}

}  // namespace

namespace {

// The real server and watcher over a run of saves (bodies, titles, a data file, a mistake and its
// fix, a layout): after each, every page served is what `verdel build` writes for the project as
// it is then, or the error page where the build fails.
TEST(ServeAgreement, EveryPageAfterEachSaveIsTheBuilds)
{
    auto post = [](std::string_view title, std::string_view body) {
        return "\"title\" >~< \"" + std::string{title}
        + "\"\n\"layout\" >~< \"post\"\n\"description\" >~< \"d\"\n(^-^)\n" + std::string{body} + "\n";
    };
    // The files depend on each other, so one save has to change other pages too. The home page
    // lists the title and address of each post, and both posts show the names in data/nav.rux. A
    // server that rebuilt only the page of the saved file would fail the comparisons below.
    e2e::Files const files = {
        {"config.rux", "\"dist_dir\" >~< \"public\"\n\"iter_content\" >~< [\"posts\"]\n"},
        {"layouts/post.layout",
         "<html><body><nav>{{ for i in data.nav.items }}{ i.name }{{ endfor }}</nav>{ page.content }</body></html>\n"},
        {"layouts/home.layout",
         "<html><body>{{ for p in site.iter_content.posts }}<a href=\"{ p.url }\">{ p.data.title }</a>"
         "{{ endfor }}</body></html>\n"},
        {"index.epelta",
         "\"title\" >~< \"Home\"\n\"layout\" >~< \"home\"\n\"description\" >~< \"d\"\n(^-^)\nWelcome.\n"},
        {"posts/a.epelta", post("A", "First.")},
        {"posts/b.epelta", post("B", "Second.")},
        {"data/nav.rux", "\"items\" >~< [ | \"name\" >~< \"One\" | ]\n"},
    };
    e2e::TempDir served, built;
    e2e::write_files(served.path(), files);
    ServeProcess server(served.path());
    ASSERT_NE(server.port(), 0) << server.output();
    ReloadSocket events(server.port());
    ASSERT_TRUE(events.wait_for_builds(0));

    struct Save {
        std::string file, text;
        bool by_rename;
    };
    // The order matters, since each save is made on top of those before it. The fourth is the
    // mistake: its operator is cut short and the layout is gone. The fifth replaces the same file
    // and must bring the site back.
    std::vector<Save> const saves = {
        {"posts/b.epelta", post("B", "Second, edited."), true},
        {"posts/a.epelta", post("A new title", "First."), false},
        {"data/nav.rux", "\"items\" >~< [ | \"name\" >~< \"Two\" | ]\n", true},
        {"posts/a.epelta", "\"title\" >~ \"A\"\n", true},
        {"posts/a.epelta", post("A again", "First, again."), true},
        {"layouts/home.layout",
         "<html><body>{{ for p in site.iter_content.posts }}{ p.url }{{ endfor }}</body></html>\n", false},
        {"posts/b.epelta", post("B last", "Second, last."), true},
    };
    std::size_t builds = 0;
    for (Save const& save : saves) {
        SCOPED_TRACE(save.file + ": " + save.text);
        if (save.by_rename)
            save_by_rename(served / save.file, save.text);
        else
            e2e::write_file(served / save.file, save.text);
        ASSERT_TRUE(events.wait_for_builds(++builds, seconds{10}));
        // Takes over the real count, since a plain write may be rebuilt twice. If the wait was for
        // 3 and 4 have arrived, the next save waits for 5 and is not satisfied by the extra one.
        builds = events.builds();

        // Brings the second project to the same state from the start: the first files, then each
        // save up to and including the current one. In the third round that means the first three
        // saves.
        e2e::write_files(built.path(), files);
        for (Save const& done : saves) {
            e2e::write_file(built / done.file, done.text);
            // Both loops go over the same vector by reference, so equal addresses mean the same
            // save, whatever its text.
            if (&done == &save)
                break;
        }
        // Without this, files from an earlier round could stay in the output and be taken for
        // pages of this build.
        std::filesystem::remove_all(built / "public");
        e2e::Outcome build = e2e::run_verdel({"build", built.path()});
        // Pages carry the reload script of the build served; a later rebuild may still be on its
        // way, so each page is asked for until it agrees.
        auto agrees = [&](std::string const& path, int status, std::string const& bytes) {
            auto deadline = std::chrono::steady_clock::now() + seconds{5};
            for (;;) {
                auto response = dev_test::fetch(server.port(), path);
                // For an error only the status has to agree. For a page the expected bytes are the
                // build's own with the script added. The name of the newest build is read again at
                // each try, so a late second rebuild is followed and not compared with a name that
                // is out of date.
                if (response && response->status == status
                    && (status == 500
                        || response->body == verdel::dev::with_reload_script(bytes, "/.verdel/reload", events.last())))
                    return true;
                // Checked after a request, so an answer that comes late is still looked at once
                // before giving up.
                if (std::chrono::steady_clock::now() > deadline)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds{20});
            }
        };
        if (build.status != 0) {
            // When the build fails there is no output to compare, so the error status of the home
            // page is enough.
            EXPECT_TRUE(agrees("/", 500, {})) << build.err;
            continue;
        }
        auto const output = e2e::snapshot(built / "public");
        // Directories count as entries: index.html, posts/, then posts/a/ and posts/b/ with an
        // index.html in each, which makes six. A page that is missing or extra shows here, before
        // any is fetched.
        EXPECT_EQ(output.size(), 6u);  // three pages, each in a directory of its own
        for (auto const& [path, bytes] : output) {
            if (!path.ends_with('/')) {
                EXPECT_TRUE(agrees("/" + path, 200, bytes)) << path;
            }
        }
    }
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
