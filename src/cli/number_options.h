// SPDX-License-Identifier: GPL-3.0-or-later
// Numeric options that quote what was typed when it is no number or out of range, in one form
// for every command: `--rate "abc": not a whole number of hertz`, `--keep "0": out of range
// (1 to 100000000 pictures)`. Read as text, since a number parser would take "1e9" or
// "8000.5" for something else, and an empty value for 0.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace tarnview::cli {

// `--NAME "TEXT": PROBLEM`, the one form of a refused option value.
std::string optionValueError(const std::string& name, const std::string& text,
                             const std::string& problem);

template <typename T>
struct NumberLimits {
    T min;
    T max;
    std::string unit;  // "hertz", "pictures"; empty for a plain number
};

// The value typed for the option, read as a whole number in decimal digits with an optional
// minus sign; throws CLI::ValidationError with optionValueError's text otherwise.
long long parseWholeNumber(const std::string& name, const std::string& text,
                           const NumberLimits<long long>& limits);
// Any finite decimal number ("1", "-0.5", "1e3").
double parseDecimalNumber(const std::string& name, const std::string& text,
                          const NumberLimits<double>& limits);

// An option whose value goes through parseWholeNumber into `value`, which must outlive the
// parse; the default shown in the help is what `value` holds now.
CLI::Option* addWholeNumberOption(CLI::App& command, const std::string& name, int& value,
                                  const NumberLimits<long long>& limits,
                                  const std::string& description);
CLI::Option* addDecimalOption(CLI::App& command, const std::string& name, double& value,
                              const NumberLimits<double>& limits, const std::string& description);
// The same for an option whose value goes to a function.
CLI::Option* addWholeNumberOption(CLI::App& command, const std::string& name,
                                  std::function<void(long long)> take,
                                  const NumberLimits<long long>& limits,
                                  const std::string& description);
CLI::Option* addDecimalOption(CLI::App& command, const std::string& name,
                              std::function<void(double)> take, const NumberLimits<double>& limits,
                              const std::string& description);

}  // namespace tarnview::cli
