// How `strivora store check` shows its findings: a list for people, or one
// JSON object for programs. Stateless; safe from any thread.
#pragma once

#include <ostream>

#include "datastore/tools/store_check.h"
#include "platform/base/value.h"

namespace strivora::host {

// {"storeFolder", "clean", "problems": [{"kind", "path", "key", "detail", "repairable"}],
//  "notes": [the same]}
platform::Object checkReportJson(const datastore::StoreCheckReport& report);

// One line a problem, then a summary line; or, with `json`, checkReportJson.
void printCheckReport(const datastore::StoreCheckReport& report, bool json, std::ostream& out);

// What was removed, what could not be, and what a check after the repair
// found; or, with `json`, the check report of `after` with "removed"
// (problems) and "failed" (problems with a "reason").
void printRepairReport(const datastore::StoreRepairReport& repair,
                       const datastore::StoreCheckReport& after, bool json, std::ostream& out);

}  // namespace strivora::host
