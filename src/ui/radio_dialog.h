// SPDX-License-Identifier: GPL-3.0-or-later
// The Radio (SDR) dialog: which radio, where it is tuned and how.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "ui/radio_answer.h"

class QWidget;

namespace tarnview {

// The Radio question as the window asks it: the fields as typed, or nothing when cancelled;
// `start` is what the dialog opens with.
using RadioChooser = std::function<std::optional<RadioAnswer>(const RadioAnswer& start)>;

// Opens with `start` (what was typed last and why it was refused, or the radio as it is) and the
// SoapySDR devices found now; the fields as typed, or nothing when cancelled.
std::optional<RadioAnswer> askRadioInput(QWidget* parent, const QString& title,
                                         const RadioAnswer& start);

}  // namespace tarnview
