// SPDX-License-Identifier: GPL-3.0-or-later
// The Radio (SDR) dialog: which radio, where it is tuned and how.
#pragma once

#include <QString>
#include <optional>

#include "ui/radio_answer.h"

class QWidget;

namespace tarnview {

// Opens with `start` (what was typed last and why it was refused, or the radio as it is) and the
// SoapySDR devices found now; the fields as typed, or nothing when cancelled.
std::optional<RadioAnswer> askRadioInput(QWidget* parent, const QString& title,
                                         const RadioAnswer& start);

}  // namespace tarnview
