// hl-server: loads the configuration, parses the command line over it, sets up logging and
// serves until SIGINT or SIGTERM.
#include <iostream>

#include <fmt/format.h>

#include "core/config.h"
#include "core/log.h"
#include "server/config.h"
#include "server/server.h"

namespace {

std::string readable(const hl::server::CustomStaticMap& pages) {
  std::string text = "{";
  for (const auto& [name, path] : pages) {
    if (text.size() > 1) text += ", ";
    text += fmt::format("'{}': '{}'", name, path);
  }
  return text + "}";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace hl;
  server::block_stop_signals();

  std::optional<server::ParsedSettings> parsed;
  try {
    // The configuration is loaded (and created when missing) only once the command line asks
    // for a server: --help and --version touch nothing on disk.
    server::ParseResult result = server::parse_settings(
        argc, argv, [] { return core::load_config_toml("hl-server", server::DEFAULT_CONFIG); },
        std::cout, std::cerr);
    if (!result.settings) return result.exit_code;
    parsed = std::move(result.settings);
    const server::Settings& s = parsed->settings;
    core::setup_logging("hl-server", s.testing, s.verbose, /*log_stderr=*/true,
                        /*log_file=*/true);
  } catch (const std::exception& e) {
    std::cerr << "hl-server: " << e.what() << std::endl;
    return 1;
  }

  return core::run_main([&] {
    const auto log = core::get_logger("main");
    const server::Settings& s = parsed->settings;
    HL_INFO(log, "Using storage method: {}", s.storage);
    if (s.testing) HL_INFO(log, "Will run in testing mode");
    if (!s.custom_static.empty())
      HL_INFO(log, "Using custom_static: {}", readable(s.custom_static));
    HL_INFO(log, "Starting up...");
    server::ServerAppOptions options;
    options.host = s.host;
    options.testing = s.testing;
    options.storage_method = parsed->storage_method;
    options.cors_origins = s.cors_origins;
    options.custom_static = s.custom_static;
    return server::start(std::move(options), s.port);
  });
}
