/*
 * Supplies the fixed vocabulary the day generator draws from: applications with window titles, and
 * web pages, both weighted. Small helpers expand word lists into titles, two builders assemble the
 * tables, and two accessors hand them out by reference. Weights are relative and need no
 * particular sum, because Rng::pick adds them up itself. The generator walks the lists in order
 * with a seeded random stream, so adding, removing, reordering or reweighting an entry changes the
 * days an existing seed produces.
 */
#include "bench/gen/catalog.h"

namespace hl::gen {
namespace {

// Crosses 3 projects with 36 files into 108 titles, such as "main.cc - hourlight - Code". The
// generator draws titles evenly by position, so a file listed twice would come up twice as often.
std::vector<std::string> code_titles() {
  const char* projects[] = {"hourlight", "dotfiles", "thesis-tools"};
  // Keep this source in UTF-8: names with umlauts end up as text in the JSON export.
  const char* files[] = {
      "main.cc",    "server.cc",   "storage.h",      "storage.cc",  "query.cc",    "parser.cc",
      "parser.h",   "README.md",   "CMakeLists.txt", "test_api.py", "config.toml", "Makefile",
      "schema.sql", "index.ts",    "App.vue",        "style.css",   "notes.md",    "bench.cc",
      "flood.cc",   "merge.cc",    "util.h",         "log.cc",      "timeline.ts", "chart.ts",
      "api.ts",     "settings.ts", "categorize.cc",  "dirs.cc",     "errors.h",    "models.h",
      "time.cc",    "json.cc",     "Überblick.md",   "migrate.cc",  "gen.cc",      ".gitignore"};
  std::vector<std::string> out;
  for (const char* project : projects) {
    // The std::string around the first part is needed, because + cannot join two plain character
    // pointers.
    for (const char* file : files) out.push_back(std::string(file) + " - " + project + " - Code");
  }
  return out;
}

// Crosses 6 places with 7 commands into 42 titles, for example "me@laptop: ~/src/dotfiles: htop".
std::vector<std::string> terminal_titles() {
  const char* places[] = {
      "~",           "~/src/hourlight",   "~/src/hourlight/build", "~/src/dotfiles",
      "~/Downloads", "~/src/thesis-tools"};
  const char* commands[] = {"",        ": ninja",        ": git log",      ": htop",
                            ": ctest", ": vim notes.md", ": ssh build-box"};
  std::vector<std::string> out;
  for (const char* place : places) {
    for (const char* command : commands)
      out.push_back(std::string("me@laptop: ") + place + command);
  }
  return out;
}

// Counts from 1 up to and including n: numbered("Report draft v", 8) gives "Report draft v1" to
// "Report draft v8". With n below 1 the list is empty, which would not do for a non-browser
// application.
std::vector<std::string> numbered(const std::string& stem, int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

// The values in a row are, in order, name, weight, browser flag and titles. The weights add up to
// 99, so "Code" with 30 gets about 30% of the draws and the two browsers together 28 of 99. A row
// with the flag false needs at least one title, since the generator indexes into the list without
// looking at its size. A browser's list stays empty because its window title is made from the page
// drawn.
std::vector<App> build_apps() {
  return {
      {"Code", 30, false, code_titles()},
      {"Firefox", 22, true, {}},
      {"Terminal", 16, false, terminal_titles()},
      {"Chromium", 6, true, {}},
      {"Slack",
       8,
       false,
       {"general - Team - Slack", "dev - Team - Slack", "random - Team - Slack",
        "Direct message - Slack", "release - Team - Slack", "support - Team - Slack"}},
      {"Thunderbird",
       4,
       false,
       {"Inbox - Mail", "Write: Re: weekly sync", "Write: invoice", "Sent - Mail",
        "Inbox (3) - Mail", "Archive - Mail"}},
      {"Spotify",
       2,
       false,
       {"Spotify", "Focus Flow - Spotify", "Deep Work - Spotify", "Lo-fi Beats - Spotify"}},
      {"LibreOffice Writer", 3, false, numbered("Report draft v", 8)},
      {"Zoom", 2, false, {"Zoom Meeting", "Zoom", "Weekly sync - Zoom"}},
      {"Files", 2, false, {"Home", "Downloads", "Documents", "Pictures", "src"}},
      {"Obsidian", 3, false, numbered("Daily note - Obsidian v", 12)},
      {"GIMP", 1, false, {"screenshot.png - GIMP", "logo.svg - GIMP", "[Untitled] - GIMP"}},
  };
}

// Flattens a table of sites into single pages. The weight is given per site, so how often a site
// is visited does not depend on how many of its pages are listed.
std::vector<Page> build_pages() {
  struct Site {
    const char* domain;
    double weight;
    // Plain pointers are enough here: they refer to string literals, and the Page entries built
    // below hold their own strings.
    std::vector<std::pair<const char*, const char*>> paths;  // path, title
  };
  const std::vector<Site> sites = {
      {"github.com",
       10,
       {{"/hourlight/hourlight", "hourlight/hourlight"},
        {"/hourlight/hourlight/pulls", "Pull requests · hourlight"},
        {"/hourlight/hourlight/issues/42", "Lazy commit loses writes · Issue #42"},
        {"/notifications", "Notifications"},
        {"/hourlight/hourlight/actions", "Actions · hourlight"}}},
      {"stackoverflow.com",
       6,
       {{"/questions/1", "How do I bind a text parameter in SQLite?"},
        {"/questions/2", "std::chrono::sys_days to ISO string"},
        {"/questions/3", "Why is my WAL file growing?"},
        {"/questions/4", "CMake: link a static library twice"}}},
      {"en.wikipedia.org",
       4,
       {{"/wiki/Write-ahead_logging", "Write-ahead logging - Wikipedia"},
        {"/wiki/ISO_8601", "ISO 8601 - Wikipedia"},
        {"/wiki/Pomodoro_Technique", "Pomodoro Technique - Wikipedia"},
        {"/wiki/Zürich", "Zürich - Wikipedia"}}},
      {"sqlite.org",
       3,
       {{"/lang_datefunc.html", "Date And Time Functions"},
        {"/wal.html", "Write-Ahead Logging"},
        {"/c3ref/bind_blob.html", "Binding Values To Prepared Statements"}}},
      {"en.cppreference.com",
       5,
       {{"/w/cpp/chrono", "Date and time library - cppreference.com"},
        {"/w/cpp/thread/mutex", "std::mutex - cppreference.com"},
        {"/w/cpp/container/vector", "std::vector - cppreference.com"}}},
      {"news.ycombinator.com",
       5,
       {{"/", "Hacker News"},
        {"/item?id=1", "Show HN: a time tracker"},
        {"/item?id=2", "Ask HN: how do you focus?"}}},
      {"mail.example.com", 3, {{"/inbox", "Inbox - Webmail"}, {"/compose", "New message"}}},
      {"calendar.example.com", 2, {{"/week", "Calendar - Week"}, {"/day", "Calendar - Day"}}},
      {"docs.example.com",
       3,
       {{"/d/1", "Design notes"}, {"/d/2", "Quarterly plan"}, {"/d/3", "Meeting minutes"}}},
      {"www.youtube.com",
       3,
       {{"/watch?v=a", "Talk: fast storage engines - YouTube"},
        {"/watch?v=b", "Lo-fi radio - YouTube"},
        {"/", "YouTube"}}},
      {"www.reddit.com", 2, {{"/r/cpp", "r/cpp"}, {"/r/programming", "r/programming"}}},
      {"twitter.com", 2, {{"/home", "Home / Twitter"}, {"/notifications", "Notifications"}}},
      {"translate.example.org", 1, {{"/", "Translate"}}},
      {"maps.example.org", 1, {{"/", "Maps"}, {"/route", "Route to the office"}}},
      {"weather.example.org", 1, {{"/today", "Weather today"}}},
      {"www.bbc.co.uk", 1, {{"/news", "BBC News"}, {"/news/technology", "Technology - BBC News"}}},
      {"arxiv.org",
       1,
       {{"/abs/1", "Log-structured merge trees revisited"},
        {"/abs/2", "Interval indexes for event streams"}}},
      {"docs.python.org",
       1,
       {{"/3/library/sqlite3.html", "sqlite3 — DB-API 2.0 interface"},
        {"/3/library/datetime.html", "datetime — Basic date and time types"}}},
      {"crates.io", 1, {{"/", "crates.io: Rust Package Registry"}}},
      {"www.npmjs.com", 1, {{"/package/vite", "vite - npm"}}},
      {"developer.mozilla.org",
       2,
       {{"/en-US/docs/Web/API/fetch", "fetch() - Web APIs | MDN"},
        {"/en-US/docs/Web/CSS/grid", "grid - CSS | MDN"}}},
      {"localhost:5600",
       3,
       {{"/#/activity", "Hourlight - Activity"},
        {"/#/timeline", "Hourlight - Timeline"},
        {"/#/buckets", "Hourlight - Buckets"}}},
      {"shop.example.com", 1, {{"/cart", "Your cart"}, {"/item/7", "Mechanical keyboard"}}},
      {"bank.example.com", 1, {{"/accounts", "Accounts overview"}}},
      {"chat.example.com", 2, {{"/c/general", "general - Chat"}, {"/c/dev", "dev - Chat"}}},
      {"wiki.example.com",
       2,
       {{"/Onboarding", "Onboarding - Wiki"}, {"/Release_process", "Release process - Wiki"}}},
      {"ci.example.com", 2, {{"/builds", "Builds - CI"}, {"/builds/1234", "Build #1234 - CI"}}},
      {"grafana.example.com", 1, {{"/d/server", "Server dashboard - Grafana"}}},
      {"www.google.com",
       3,
       {{"/search?q=sqlite+wal", "sqlite wal - Search"},
        {"/search?q=chrono+format", "chrono format - Search"},
        {"/search?q=weather", "weather - Search"}}},
      {"lwn.net", 1, {{"/", "LWN.net"}, {"/Articles/1", "A look at io_uring"}}},
  };
  std::vector<Page> out;
  for (const auto& site : sites) {
    for (const auto& [path, title] : site.paths) {
      // A site's weight is split evenly over its paths: the 5 pages of github.com (weight 10) get
      // 2 each, the 4 of stackoverflow.com (weight 6) get 1.5 each. The cast makes the division
      // visibly one of doubles. A site without paths would add no page and its weight would be
      // lost.
      out.push_back({std::string("https://") + site.domain + path, title,
                     site.weight / static_cast<double>(site.paths.size())});
    }
  }
  return out;
}

}  // namespace

const std::vector<App>& apps() {
  // A function-local static is initialised on the first call, and the language makes that safe
  // when several threads arrive at once. The reference stays valid until the program's static
  // objects are destroyed, so callers may keep it.
  static const std::vector<App> all = build_apps();
  return all;
}

const std::vector<Page>& pages() {
  // Built separately from the applications, on the first call that asks for pages.
  static const std::vector<Page> all = build_pages();
  return all;
}

}  // namespace hl::gen
