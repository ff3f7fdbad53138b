// SPDX-License-Identifier: GPL-3.0-or-later
// The start of a dialog that asks again after a refused answer: its form, with the reason the
// last answer was refused above the fields.
#pragma once

#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QString>

namespace tarnview {

// problemName names the reason's label, for tests to find; no label when problem is empty.
inline QFormLayout* answerForm(QDialog& dialog, const QString& title, const QString& problem,
                               const QString& problemName) {
    dialog.setWindowTitle(title);
    auto* form = new QFormLayout(&dialog);
    if (!problem.isEmpty()) {
        auto* reason = new QLabel(problem, &dialog);
        reason->setObjectName(problemName);
        reason->setWordWrap(true);
        form->addRow(reason);
    }
    return form;
}

}  // namespace tarnview
