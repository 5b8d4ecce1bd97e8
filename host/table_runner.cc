#include "table_runner.h"

#include <utility>

namespace bcpolar::host {
namespace {

TableRunner& Runner() {
  static TableRunner runner;
  return runner;
}

}  // namespace

void SetTableRunner(TableRunner runner) { Runner() = std::move(runner); }

Status RunTable(const Table& table, const Settings& settings, Result* result) {
  if (Runner()) return Runner()(table, settings, result);
  return Engine().Run(table, settings, result);
}

}  // namespace bcpolar::host
