// SPDX-License-Identifier: GPL-3.0-or-later
// --iq and its tuning options, shared by decode and receive: the input named, the stream's
// settings checked, and the source receive plays it through.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "iq/iq_byte_stream.h"
#include "sources/sample_source.h"

namespace tarnview::cli {

struct IqOptions {
    std::string input;  // a file or "-"; empty: no IQ
    IqStreamSettings settings;
    std::string mode;  // empty: not given, upper sideband

    bool given() const { return !input.empty(); }
};

// --iq FILE|-, --iq-format, --iq-rate, --offset and --mode. The tuning options need --iq.
void addIqOptions(CLI::App& command, IqOptions& options);
// The four tuning options alone, needing `iq`: for a command whose --iq means something else.
void addIqStreamOptions(CLI::App& command, IqOptions& options, CLI::Option& iq);

// The settings with the mode applied.
IqStreamSettings iqStreamSettings(const IqOptions& options);

// "--iq 'FILE'", as a refusal of two sources at once names it.
std::string iqSourceWords(const IqOptions& options);

// receive's source for --iq: a file at real-time pace, or standard input at the pace the
// writer sends. Throws AudioFileError for a file that cannot be decoded.
struct IqSource {
    std::unique_ptr<SampleSource> source;
    std::string description;                                 // for the listening line
    std::function<std::optional<std::string>()> endProblem;  // once it has ended
};
IqSource makeIqSource(const IqOptions& options);

}  // namespace tarnview::cli
