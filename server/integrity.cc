/*
 * Presents the outcome of a database integrity check in two forms: a JSON report, and a text that
 * tells the operator how to recover. For a damaged file both look up the newest backup anew on
 * each call, so the answer can change as backups come and go.
 */
#include "server/integrity.h"

#include <filesystem>

#include <fmt/format.h>

#include "server/backups.h"

namespace hl::server {
namespace {

using State = datastore::IntegrityCheck::State;

std::optional<std::filesystem::path> newest_backup(const std::filesystem::path& database) {
  const auto copies = list_backups(backup_dir(database), database);
  if (copies.empty()) return std::nullopt;
  // Relies on list_backups putting the newest copy first; front() needs the non-empty list tested
  // for above.
  return copies.front().path;
}

}  // namespace

std::string_view integrity_state_name(State state) {
  switch (state) {
    case State::checking:
      return "checking";
    case State::ok:
      return "ok";
    case State::damaged:
      return "damaged";
  }
  // Reached only by a value outside the enumerators above, which is then reported as a check still
  // running.
  return "checking";
}

core::Json integrity_report(const datastore::IntegrityCheck::Outcome& outcome) {
  // "file" is present in every report, null when the outcome names none. "problem" and "backup"
  // are added for a damaged state only, and "backup" stays null when no copy is found.
  core::Json report = {{"state", integrity_state_name(outcome.state)}, {"file", nullptr}};
  if (outcome.file) report["file"] = *outcome.file;
  if (outcome.state == State::damaged) {
    report["problem"] = outcome.problem;
    report["backup"] = nullptr;
    if (outcome.file) {
      if (const auto copy = newest_backup(*outcome.file)) report["backup"] = copy->string();
    }
  }
  return report;
}

// The state is not tested here and the text speaks of damage in any case, so call this only for a
// damaged outcome.
std::string damage_advice(const datastore::IntegrityCheck::Outcome& outcome) {
  const std::filesystem::path database(outcome.file.value_or(""));
  std::string text = fmt::format(
      "The database file {} is damaged ({}). The server writes nothing into it: every write is "
      "refused (watchers keep their data and send it again later); reads go on. ",
      database.string(), outcome.problem);
  const auto copy = newest_backup(database);
  if (!copy) {
    return text + fmt::format(
                      "No backup of it was found in {}. Stop the server, keep the damaged file "
                      "aside, then move it away and start the server with a fresh database.",
                      backup_dir(database).string());
  }
  return text + fmt::format(
                    "To restore the newest backup ({}): stop the server, run hl-server --restore "
                    "{} (with the --testing and --storage options it is started with), then start "
                    "the server again.",
                    copy->string(), copy->string());
}

}  // namespace hl::server
