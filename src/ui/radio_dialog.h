// SPDX-License-Identifier: GPL-3.0-or-later
// The Radio (SDR) dialog: which radio, where it is tuned and how.
#pragma once

#include <QString>

class QWidget;

namespace tarnview {

// Opens with the RadioAnswer text `start` (what was typed last and why it was refused, or the
// radio as it is) and the SoapySDR devices found now; returns the answer's text, or empty when
// cancelled.
QString askRadioInput(QWidget* parent, const QString& title, const QString& start);

}  // namespace tarnview
