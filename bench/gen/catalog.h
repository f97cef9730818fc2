// What the generated user works with: applications with their window titles, and web pages.
#pragma once

#include <string>
#include <vector>

namespace hl::gen {

struct App {
  std::string name;
  double weight;  // how often the user switches to it
  bool browser;
  std::vector<std::string> titles;  // empty for browsers: their title is the page's
};

struct Page {
  std::string url;
  std::string title;
  double weight;
};

// Built once; shared read-only.
[[nodiscard]] const std::vector<App>& apps();
[[nodiscard]] const std::vector<Page>& pages();

}  // namespace hl::gen
