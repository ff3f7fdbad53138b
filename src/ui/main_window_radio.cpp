// SPDX-License-Identifier: GPL-3.0-or-later
// The window's radio input: the Radio (SDR) dialog, the Radio window and tuning by its clicks.
#include "ui/main_window.h"
#include "ui/radio_answer.h"
#include "ui/radio_window.h"

namespace tarnview {

RadioWindow* MainWindow::radioWindow() const {
    return radioWindow_;
}

// The dialog opens with the running input if that is already a radio, else with the last radio
// choice that worked, else with the default. Cancelling in any round returns before anything has
// been switched.
void MainWindow::listenOnRadio() {
    const InputChoice& current = switcher_.input();
    const bool receiving =
        current.kind == InputChoice::Kind::kRtlTcp || current.kind == InputChoice::Kind::kSdr;
    RadioAnswer typed =
        RadioAnswer::from(receiving ? current : radio_.value_or(defaultRadioChoice()));
    // Asked again with what was typed and why it was refused, until it works or is cancelled.
    for (;;) {
        const std::optional<RadioAnswer> answer = radioChooser_(typed);
        if (!answer) {
            return;
        }
        typed = *answer;
        QString problem;
        const std::optional<InputChoice> choice = typed.choice(problem);
        if (!choice) {
            typed.problem = problem;
            continue;
        }
        const QString error = switcher_.switchTo(*choice);
        if (error.isEmpty()) {
            // Remembered only once the switch has succeeded, so a refused setting never becomes
            // the starting point of a later dialog.
            radio_ = *choice;
            keeper_.userChoseInput();
            report(QStringLiteral("Receiving from %1").arg(switcher_.describe()));
            showInputChecks();
            showRadioWindow();
            return;
        }
        report(QStringLiteral("Input unchanged: %1").arg(error));
        typed.problem = error;
    }
}

void MainWindow::showRadioWindow() {
    // Made at the first call and then kept, with the main window as its parent and owner. The
    // connection is made here once, so that showing the window again does not make a click tune
    // twice.
    if (radioWindow_ == nullptr) {
        radioWindow_ = new RadioWindow(this);
        connect(radioWindow_, &RadioWindow::tuneRequested, this, &MainWindow::retuneRadio);
        radioWindow_->follow(switcher_.radio());
    }
    // Clears the minimised bit alone, so a maximised window comes back maximised.
    radioWindow_->setWindowState(radioWindow_->windowState() & ~Qt::WindowMinimized);
    radioWindow_->show();
    radioWindow_->raise();
    radioWindow_->activateWindow();
}

void MainWindow::retuneRadio(double dialHz, Sideband sideband) {
    const QString error = switcher_.retune(dialHz, sideband);
    if (!error.isEmpty()) {
        report(QStringLiteral("Tuning unchanged: %1").arg(error));
        return;
    }
    // Read back from the switcher, so that the next dialog starts from the new tuning.
    radio_ = switcher_.input();
    if (radioWindow_ != nullptr) {
        radioWindow_->showTuning(radio_->radio);
    }
    showStatus(QStringLiteral("Receiving from %1").arg(switcher_.describe()));
    showTitle();
}

}  // namespace tarnview
