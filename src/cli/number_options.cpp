// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/number_options.h"

#include <charconv>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <utility>

namespace tarnview::cli {
namespace {

// Whole digits up to the largest limit (a dial of 4000000000 Hz, not 4e+09), as typed.
template <typename T>
std::string shown(T number) {
    std::ostringstream text;
    // Fifteen digits are what a double keeps faithfully: 0.1 prints as 0.1, where seventeen would
    // give 0.10000000000000001. Integers ignore the setting.
    text << std::setprecision(15) << number;
    return text.str();
}

template <typename T>
std::string rangeProblem(const NumberLimits<T>& limits) {
    // Limits of 8000 and 20000000 with the unit "samples a second" give "out of range (8000 to
    // 20000000 samples a second)".
    std::string problem = "out of range (" + shown(limits.min) + " to " + shown(limits.max);
    if (!limits.unit.empty()) {
        problem += " " + limits.unit;
    }
    return problem + ")";
}

template <typename T>
std::string notANumber(const char* kind, const NumberLimits<T>& limits) {
    return limits.unit.empty() ? std::string("not a ") + kind
                               : std::string("not a ") + kind + " of " + limits.unit;
}

// "INT in [1 - 32]", as the help shows the range of other options; no range for an option
// that takes any number.
template <typename T>
std::string typeName(const char* kind, const NumberLimits<T>& limits) {
    // lowest() matters for double, whose min() is the smallest positive value and not the most
    // negative one.
    if (limits.min == std::numeric_limits<T>::lowest() &&
        limits.max == std::numeric_limits<T>::max()) {
        return kind;
    }
    return std::string(kind) + " in [" + shown(limits.min) + " - " + shown(limits.max) + "]";
}

}  // namespace

std::string optionValueError(const std::string& name, const std::string& text,
                             const std::string& problem) {
    return name + " \"" + text + "\": " + problem;
}

long long parseWholeNumber(const std::string& name, const std::string& text,
                           const NumberLimits<long long>& limits) {
    // Checked before converting because from_chars would stop at the point of "8000.5" and deliver
    // 8000. A minus sign may only come first, a plus sign is refused, and the test for empty text
    // must precede text[0].
    const bool digits =
        !text.empty() &&
        text.find_first_not_of("0123456789", text[0] == '-' ? 1 : 0) == std::string::npos &&
        text != "-";
    if (!digits) {
        throw CLI::ValidationError(
            optionValueError(name, text, notANumber("whole number", limits)));
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Too many digits for long long set `error` and leave `value` at 0, which may lie within the
    // limits, so the error has to be tested as well.
    if (error != std::errc() || end != text.data() + text.size() || value < limits.min ||
        value > limits.max) {
        throw CLI::ValidationError(optionValueError(name, text, rangeProblem(limits)));
    }
    return value;
}

double parseDecimalNumber(const std::string& name, const std::string& text,
                          const NumberLimits<double>& limits) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool whole = !text.empty() && end == text.data() + text.size();
    // A number too large for a double, such as "1e999", is still a number, so it passes here and
    // gets the range message below. "nan" is refused now, since both limit comparisons are false
    // for it and would let it through.
    if (!whole || (error != std::errc() && error != std::errc::result_out_of_range) ||
        std::isnan(value)) {
        throw CLI::ValidationError(optionValueError(name, text, notANumber("number", limits)));
    }
    // from_chars also accepts "inf", which limits as wide as the type would not stop.
    if (error == std::errc::result_out_of_range || !std::isfinite(value) || value < limits.min ||
        value > limits.max) {
        throw CLI::ValidationError(optionValueError(name, text, rangeProblem(limits)));
    }
    return value;
}

CLI::Option* addWholeNumberOption(CLI::App& command, const std::string& name, int& value,
                                  const NumberLimits<long long>& limits,
                                  const std::string& description) {
    // The lambda selects the overload that takes a function. The cast to int is not checked, so
    // the limits must lie within int's range.
    return addWholeNumberOption(
               command, name, [&value](long long number) { value = static_cast<int>(number); },
               limits, description)
        ->default_str(std::to_string(value));
}

CLI::Option* addWholeNumberOption(CLI::App& command, const std::string& name,
                                  std::function<void(long long)> take,
                                  const NumberLimits<long long>& limits,
                                  const std::string& description) {
    // Name, limits and function are copied into the callback, which runs during the parse, long
    // after this call has returned. The ValidationError it may throw leaves app.parse as a
    // ParseError, which main prints as one line.
    return command
        .add_option_function<std::string>(
            name,
            [name, limits, take = std::move(take)](const std::string& text) {
                take(parseWholeNumber(name, text, limits));
            },
            description)
        ->type_name(typeName("INT", limits));
}

CLI::Option* addDecimalOption(CLI::App& command, const std::string& name, double& value,
                              const NumberLimits<double>& limits, const std::string& description) {
    // A lambda cannot bind to double&, so this calls the overload below and not itself.
    return addDecimalOption(
               command, name, [&value](double number) { value = number; }, limits, description)
        ->default_str(shown(value));
}

CLI::Option* addDecimalOption(CLI::App& command, const std::string& name,
                              std::function<void(double)> take, const NumberLimits<double>& limits,
                              const std::string& description) {
    return command
        .add_option_function<std::string>(
            name,
            [name, limits, take = std::move(take)](const std::string& text) {
                // `take` runs only if the parse did not throw, so a refused value leaves the
                // target as it was.
                take(parseDecimalNumber(name, text, limits));
            },
            description)
        ->type_name(typeName("FLOAT", limits));
}

}  // namespace tarnview::cli
