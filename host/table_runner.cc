#include "table_runner.h"

#include <utility>

namespace bcpolar::host {
namespace {

TableRunner& Runner() {
  static TableRunner runner;
  return runner;
}

bool& AnyRows() {
  static bool anyRows = false;
  return anyRows;
}

}  // namespace

void SetTableRunner(TableRunner runner, bool anyRows) {
  Runner() = std::move(runner);
  AnyRows() = anyRows && Runner() != nullptr;
}

bool TableRunnerTakesAnyRows() { return AnyRows(); }

bool TableRunnerReplaced() { return Runner() != nullptr; }

Status RunTable(const Table& table, const Settings& settings, Result* result) {
  if (Runner()) return Runner()(table, settings, result);
  return Engine().Run(table, settings, result);
}

}  // namespace bcpolar::host
