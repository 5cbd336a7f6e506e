// How `strivora store check` shows its findings: a list for people, or one
// JSON object for programs. Stateless; safe from any thread.
#pragma once

#include <ostream>

#include "datastore/tools/store_check.h"
#include "platform/base/value.h"

namespace strivora::host {

// One line a problem, then a summary line.
void printCheckReport(const datastore::StoreCheckReport& report, std::ostream& out);

// What was removed, what could not be, and what a check after the repair found.
void printRepairReport(const datastore::StoreRepairReport& repair,
                       const datastore::StoreCheckReport& after, std::ostream& out);

// {"storeFolder", "clean", "problems": [{"kind", "path", "key", "detail", "repairable"}],
//  "notes": [the same]}
platform::Object checkReportJson(const datastore::StoreCheckReport& report);

// The check report of `after`, with "removed" (problems) and "failed"
// (problems with a "reason").
platform::Object repairReportJson(const datastore::StoreRepairReport& repair,
                                  const datastore::StoreCheckReport& after);

}  // namespace strivora::host
