// SPDX-License-Identifier: GPL-3.0-or-later
// The radio device list of a build without SoapySDR: empty, and every device refused.
#include "sources/sdr_devices.h"

namespace tarnview {

bool sdrSupportBuilt() {
    return false;
}

std::vector<SdrDevice> findSdrDevices() {
    return {};
}

std::unique_ptr<RadioSource> makeSdrSource(const QString&, const RadioTuning&, QString* error) {
    *error = QString::fromLatin1(kNoSdrSupport);
    return nullptr;
}

}  // namespace tarnview
