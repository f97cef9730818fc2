// How the server tells the person about its database file's integrity check (see
// datastore/storages/checked.h): the "integrity" member of /api/0/info and the log line when the
// file is found damaged, both naming the file and its newest backup.
//
//   {"state": "damaged", "file": "/home/me/.local/share/hourlight/hl-server/sqlite.v1.db",
//    "problem": "...", "backup": ".../backups/sqlite.v1_20261214T160000Z.db"}
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "datastore/storages/checked.h"

namespace hl::server {

// "checking", "ok" or "damaged".
[[nodiscard]] std::string_view integrity_state_name(datastore::IntegrityCheck::State state);

// {"state", "file" (null without a file), and when damaged "problem" and "backup" (the newest
// copy's path, null when there is none)}. Reads the backup directory when damaged.
[[nodiscard]] core::Json integrity_report(const datastore::IntegrityCheck::Outcome& outcome);

// The log message for a damaged file: what is wrong, that writes are refused, and how to
// restore the newest backup (or that there is none).
[[nodiscard]] std::string damage_advice(const datastore::IntegrityCheck::Outcome& outcome);

}  // namespace hl::server
