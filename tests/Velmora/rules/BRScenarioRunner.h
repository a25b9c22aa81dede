#pragma once
// Runs the lines of a rule scenario (scenarios/README.md describes them) on a fresh database of the
// schema.
#include <string>
#include <vector>

struct BRScenarioRun {
  std::string printed;                // what the expect part must hold
  std::vector<std::string> failures;  // lines the runner could not read or run ("line n: ...")
};

// The lines of a file before its "expect" line.
BRScenarioRun BRRunScenario(const std::vector<std::string>& lines);
