// SPDX-License-Identifier: GPL-3.0-or-later
// list-sdr: the radios SoapySDR finds, one a line, with what --sdr takes to open each.
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/standard_output.h"
#include "sources/sdr_devices.h"

namespace tarnview::cli {

namespace {

// Lists the radios on standard output, one tab-separated line each. addListSdrCommand pairs the
// subcommand with runListSdr, which main calls once parsing has selected it. Missing support, a
// SoapySDR failure and an empty list each become a CommandError, and the output is finished after
// the last line.
int runListSdr() {
    if (!sdrSupportBuilt()) {
        throw CommandError(std::string("list-sdr: ") + kNoSdrSupport);
    }
    std::vector<SdrDevice> devices;
    try {
        devices = findSdrDevices();
    } catch (const std::runtime_error& error) {
        throw CommandError(std::string("list-sdr: SoapySDR failed: ") + error.what());
    }
    if (devices.empty()) {
        throw CommandError(
            "list-sdr: SoapySDR found no device (is one attached, with its SoapySDR module "
            "installed and access to it allowed? docs/radio.md tells how)");
    }
    for (const SdrDevice& device : devices) {
        std::string line = device.driver.toStdString() + "\t" + device.label.toStdString();
        // Without a serial the line has three fields, with one it has four, so a script should
        // take the --sdr text as the last field.
        if (!device.serial.isEmpty()) {
            line += "\tserial " + device.serial.toStdString();
        }
        line += "\t--sdr '" + device.arguments.toStdString() + "'";
        writeOutputLine(line);
    }
    finishStandardOutput();
    return 0;
}

}  // namespace

Command addListSdrCommand(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "list-sdr",
        "List the radios SoapySDR finds: driver, label, serial and the --sdr arguments that "
        "open each (exit status 2 when there is none)");
    return {command, [] { return runListSdr(); }};
}

}  // namespace tarnview::cli
