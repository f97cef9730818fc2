// hl-gen-data: writes an export document of generated activity to standard output.
//
//   hl-gen-data --days 7 --end 2024-03-10 --seed 1 --host laptop > week.json
#include <CLI/CLI.hpp>
#include <iostream>

#include "bench/gen/generator.h"
#include "core/errors.h"

// Exit codes: 2 for an --end that cannot be used, 1 when writing the output failed, 0 on success.
int main(int argc, char** argv) {
  CLI::App app{
      "Writes an export document of generated activity (window, afk and browser "
      "buckets, about 10,000 events a day) to standard output."};
  int days = 0;
  std::string end = "today";
  std::uint64_t seed = 1;
  std::string host = "hl-demo";
  app.add_option("--days", days, "Number of days, ending with the --end day")
      ->required()
      ->check(CLI::Range(1, 100000));
  app.add_option("--end", end, "Last day as YYYY-MM-DD, or today (UTC)")->capture_default_str();
  app.add_option("--seed", seed, "Seed of the random streams")->capture_default_str();
  app.add_option("--host", host, "Host name in the bucket ids")->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  hl::gen::ExportOptions options{.days = days, .seed = seed, .host = host};
  if (end == "today") {
    const auto now = hl::core::now_utc();
    options.last_day = std::chrono::floor<std::chrono::days>(now);
    // Today is not over, so nothing is generated past the present moment. Output for today thus
    // depends on when the program runs.
    options.not_after = now;
  } else {
    try {
      const auto parsed = hl::core::parse_iso8601(end);
      // Text with a time of day may parse too; the length check limits input to the ten characters
      // of YYYY-MM-DD and shares the handler below.
      if (end.size() != 10) throw hl::core::ValueError("not a date");
      options.last_day = std::chrono::floor<std::chrono::days>(parsed.wall);
    } catch (const hl::core::ValueError&) {
      std::cerr << "--end: expected YYYY-MM-DD or today, got '" << end << "'\n";
      return 2;
    }
  }
  std::ios::sync_with_stdio(false);
  hl::gen::write_export(std::cout, options);
  // Flushing first lets the stream state show a late write error, such as a full disk.
  std::cout.flush();
  return std::cout ? 0 : 1;
}
