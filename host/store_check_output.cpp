/*
 * Turns the reports of a store check or repair into lines for people or one JSON object for
 * programs. Both print functions choose the form first and return early for JSON, so the two never
 * mix in the output. The text form builds each finding with one line helper and ends with the same
 * list and summary after a check and after a repair. The JSON form of a repair is the check report
 * with two more members. Nothing here touches the store; the caller passes in finished reports.
 */
#include "host/store_check_output.h"

#include "platform/base/json.h"

namespace strivora::host {

namespace {

using datastore::StoreProblem;
using datastore::StoreProblemKind;
using platform::Array;
using platform::Object;

std::string_view label(StoreProblemKind kind) {
  // In the order of StoreProblemKind.
  static constexpr std::string_view kLabels[] = {"missing value file",
                                                 "unnamed value file",
                                                 "temporary file",
                                                 "stray item",
                                                 "inline value over the threshold",
                                                 "unreadable",
                                                 "not UTF-8",
                                                 "manifest does not parse",
                                                 "entry neither text nor null",
                                                 "leftover folder",
                                                 "transit folder (a note, not a problem)"};
  // This catches a kind added at the end without a label, but not two labels in the wrong order.
  static_assert(std::size(kLabels) ==
                static_cast<std::size_t>(StoreProblemKind::kTransitFolder) + 1);
  const auto index = static_cast<std::size_t>(kind);
  // A value outside the enumeration gets a general word instead of a read past the array.
  return index < std::size(kLabels) ? kLabels[index] : "problem";
}

// "<label>: <path> (key <key as JSON>): <detail>"
std::string line(const StoreProblem& problem) {
  std::string text(label(problem.kind));
  text.append(": ").append(problem.path.string());
  // Written as JSON, a key holding a line end or a quote is escaped and stays on this line.
  if (problem.key) text.append(" (key ").append(platform::toJson(*problem.key)).append(")");
  text.append(": ").append(problem.detail);
  return text;
}

void printProblems(const datastore::StoreCheckReport& report, std::ostream& out) {
  std::size_t repairable = 0;
  for (const StoreProblem& problem : report.problems) {
    out << line(problem) << '\n';
    // The flag adds 1 or 0.
    repairable += problem.repairable;
  }
  // Notes are listed like problems but left out of both counts.
  for (const StoreProblem& note : report.notes) out << line(note) << '\n';
  if (report.clean()) {
    out << "No problems found.\n";
    return;
  }
  // With three problems, two of them repairable: "3 problem(s) found, 2 of which --repair
  // removes."
  out << report.problems.size() << " problem(s) found";
  if (repairable > 0) out << ", " << repairable << " of which --repair removes";
  out << ".\n";
}

Object problemJson(const StoreProblem& problem) {
  return Object{{"kind", problemKindName(problem.kind)},
                {"path", problem.path.string()},
                {"key", problem.key ? platform::Value(*problem.key) : platform::Value()},
                {"detail", problem.detail},
                {"repairable", problem.repairable}};
}

Array problemsJson(const std::vector<StoreProblem>& problems) {
  Array list;
  for (const StoreProblem& problem : problems) list.emplace_back(problemJson(problem));
  return list;
}

}  // namespace

void printCheckReport(const datastore::StoreCheckReport& report, bool json, std::ostream& out) {
  if (json) {
    out << platform::toJson(checkReportJson(report)) << '\n';
    return;
  }
  out << "Store folder: " << report.storeFolder.string() << '\n';
  printProblems(report, out);
}

void printRepairReport(const datastore::StoreRepairReport& repair,
                       const datastore::StoreCheckReport& after, bool json, std::ostream& out) {
  if (json) {
    // Starts from the check made after the repair, so "problems" holds what is still there, not
    // what the repair was given.
    Object report = checkReportJson(after);
    Array failed;
    for (const datastore::StoreRepairFailure& failure : repair.failed) {
      Object entry = problemJson(failure.problem);
      entry.set("reason", failure.reason);
      failed.emplace_back(std::move(entry));
    }
    report.set("removed", problemsJson(repair.removed));
    report.set("failed", std::move(failed));
    out << platform::toJson(report) << '\n';
    return;
  }
  out << "Store folder: " << after.storeFolder.string() << '\n';
  for (const StoreProblem& problem : repair.removed) {
    // Here the file was already gone and the manifest entry is what was removed, so the general
    // line, which names the file, would mislead.
    if (problem.kind == StoreProblemKind::kMissingValueFile && problem.key) {
      out << "removed the entry " << platform::toJson(*problem.key) << ", whose value file "
          << problem.path.string() << " was missing\n";
    } else {
      out << "removed " << line(problem) << '\n';
    }
  }
  for (const datastore::StoreRepairFailure& failure : repair.failed) {
    out << "could not remove " << line(failure.problem) << ": " << failure.reason << '\n';
  }
  if (repair.removed.empty() && repair.failed.empty()) out << "Nothing to remove.\n";
  out << "After the repair:\n";
  printProblems(after, out);
}

Object checkReportJson(const datastore::StoreCheckReport& report) {
  return Object{{"storeFolder", report.storeFolder.string()},
                {"clean", report.clean()},
                {"problems", problemsJson(report.problems)},
                {"notes", problemsJson(report.notes)}};
}

}  // namespace strivora::host
