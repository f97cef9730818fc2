// hl-server: loads the configuration, parses the command line over it, sets up logging and
// serves until SIGINT or SIGTERM.
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "core/config.h"
#include "core/log.h"
#include "datastore/backup.h"
#include "datastore/backup_restore.h"
#include "datastore/errors.h"
#include "server/allocator_settings.h"
#include "server/backups.h"
#include "server/config.h"
#include "server/server.h"
#include "server/tls_start.h"
#include "server/zero_pages.h"

namespace {

std::string readable(const hl::server::CustomStaticMap& pages) {
  std::string text = "{";
  for (const auto& [name, path] : pages) {
    if (text.size() > 1) text += ", ";
    text += fmt::format("'{}': '{}'", name, path);
  }
  return text + "}";
}

// The database file of the storage method the settings name; absent, with a line saying so,
// when the method keeps none (nothing to `what`).
std::optional<std::string> database_file(const hl::server::ParsedSettings& parsed,
                                         const char* what) {
  const auto& s = parsed.settings;
  auto database = parsed.storage_method.default_file ? parsed.storage_method.default_file(s.testing)
                                                     : std::nullopt;
  if (!database) {
    std::cerr << "hl-server: the storage method " << s.storage << " keeps no database file to "
              << what << std::endl;
  }
  return database;
}

// --backup FILE: one copy of the database the settings name, then exit.
int write_backup(const hl::server::ParsedSettings& parsed, const std::string& target) {
  const auto database = database_file(parsed, "back up");
  if (!database) return 1;
  if (!std::filesystem::exists(*database)) {
    std::cerr << "hl-server: there is no database file " << *database << " to back up" << std::endl;
    return 1;
  }
  hl::datastore::backup_database_file(*database, target);
  hl::datastore::check_database_file(target);
  std::cout << "Backed up " << *database << " to " << target << std::endl;
  return 0;
}

// --restore BACKUP: put a checked copy back in place of the database the settings name.
int restore_backup(const hl::server::ParsedSettings& parsed, const std::string& backup) {
  const auto database = database_file(parsed, "restore");
  if (!database) return 1;
  try {
    const auto done = hl::datastore::restore_backup(parsed.storage_method, backup, *database,
                                                    hl::core::system_clock().now());
    std::cout << fmt::format("Restored {} to {} ({} buckets, {} events).\n", backup, *database,
                             done.buckets, done.events);
    for (const auto& file : done.kept_aside)
      std::cout << "Kept the replaced file as " << file << '\n';
    if (done.kept_aside.empty()) std::cout << "There was no database file to keep aside.\n";
    return 0;
  } catch (const hl::datastore::RestoreError& e) {
    std::cerr << "hl-server: " << e.what() << std::endl;
    return 2;
  }
}

// The message for a damaged database file: what is wrong and how to restore the newest backup.
std::string restore_advice(const hl::datastore::CorruptDatabaseError& e) {
  namespace fs = std::filesystem;
  const fs::path database(e.path());
  const fs::path dir = hl::server::backup_dir(database);
  const auto copies = hl::server::list_backups(dir, database);
  std::string text = fmt::format(
      "The database file {} is damaged ({}). The server will not start and writes nothing into "
      "it. ",
      database.string(), e.problem());
  if (copies.empty()) {
    return text + fmt::format(
                      "No backup of it was found in {}. Keep the damaged file aside, then move it "
                      "away and start the server with a fresh database.",
                      dir.string());
  }
  return text + fmt::format(
                    "To restore the newest backup ({}): stop every hl-server, run hl-server "
                    "--restore {} (with the --testing and --storage options you start it with; "
                    "the damaged file is kept aside), then start the server again.",
                    copies.front().path.string(), copies.front().path.string());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace hl;
  server::apply_allocator_settings(argv);
  server::tls_may_start();
  server::block_stop_signals();
  // Before any thread starts (the check needs the process to have one).
  const server::ZeroPages zeros = server::give_back_zero_pages();

  std::optional<server::ParsedSettings> parsed;
  try {
    // The configuration is loaded (and created when missing) only once the command line asks
    // for a server: --help and --version touch nothing on disk.
    server::ParseResult result = server::parse_settings(
        argc, argv, [] { return core::load_config_toml("hl-server", server::default_config()); },
        std::cout, std::cerr);
    if (!result.settings) return result.exit_code;
    parsed = std::move(result.settings);
    const server::Settings& s = parsed->settings;
    if (s.backup_file) return write_backup(*parsed, *s.backup_file);
    if (s.restore_file) return restore_backup(*parsed, *s.restore_file);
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
    HL_DEBUG(log, "Gave back {} kB of the {} kB looked at that held only zeros",
             zeros.given_back / 1024, zeros.checked / 1024);
    HL_INFO(log, "Starting up...");
    server::ServerAppOptions options;
    options.host = s.host;
    options.testing = s.testing;
    options.storage_method = parsed->storage_method;
    options.cors_origins = s.cors_origins;
    options.custom_static = s.custom_static;
    options.backups = s.backups;
    options.sync_folder = s.sync_folder;
    options.sync_interval = std::chrono::seconds(s.sync_interval);
    if (!s.sync_folder.empty()) HL_INFO(log, "Using sync folder: {}", s.sync_folder);
    try {
      return server::start(std::move(options), s.port);
    } catch (const datastore::CorruptDatabaseError& e) {
      HL_CRITICAL(log, "{}", restore_advice(e));
      return 2;
    }
  });
}
