// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/radio_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <stdexcept>

#include "sources/sdr_devices.h"
#include "ui/answer_form.h"
#include "ui/radio_answer.h"

namespace tarnview {
namespace {

// What SoapySDR finds, or why the list is empty.
struct FoundDevices {
    std::vector<SdrDevice> devices;
    QString note;
};

FoundDevices lookForDevices() {
    FoundDevices found;
    if (!sdrSupportBuilt()) {
        found.note = QString::fromLatin1(kNoSdrSupport);
        return found;
    }
    try {
        found.devices = findSdrDevices();
    } catch (const std::runtime_error& error) {
        found.note = QStringLiteral("SoapySDR: %1").arg(QString::fromUtf8(error.what()));
        return found;
    }
    if (found.devices.empty()) {
        found.note = QStringLiteral("SoapySDR finds no device; arguments can still be typed");
    }
    return found;
}

// The device field lists what fits the kind of radio: the SoapySDR devices found, or the
// rtl_tcp server typed last.
void offerDevices(QComboBox& device, bool sdr, const FoundDevices& found, const QString& typed) {
    device.clear();
    if (sdr) {
        for (const SdrDevice& each : found.devices) {
            device.addItem(QStringLiteral("%1 (%2)").arg(each.label, each.arguments),
                           each.arguments);
        }
    }
    device.setEditText(typed);
}

}  // namespace

QString askRadioInput(QWidget* parent, const QString& title, const QString& start) {
    const RadioAnswer last = RadioAnswer::parse(start);
    const bool startsWithSdr = last.kind == QLatin1String(kSdrKind);
    const FoundDevices found = lookForDevices();
    QDialog dialog(parent);
    QFormLayout* form = answerForm(dialog, title, last.problem, QStringLiteral("radioProblem"));
    auto* kind = new QComboBox(&dialog);
    kind->addItem(QStringLiteral("rtl_tcp server"), QLatin1String(kRtlTcpKind));
    kind->addItem(QStringLiteral("SoapySDR device"), QLatin1String(kSdrKind));
    kind->setCurrentIndex(startsWithSdr ? 1 : 0);
    auto* device = new QComboBox(&dialog);
    device->setEditable(true);
    device->setMinimumContentsLength(32);
    offerDevices(*device, startsWithSdr, found, last.device);
    auto* note = new QLabel(found.note, &dialog);
    note->setWordWrap(true);
    note->setVisible(startsWithSdr && !found.note.isEmpty());
    // The typed text of each kind is kept apart: a server address is no device argument.
    QString otherKindText =
        startsWithSdr ? QLatin1String(kDefaultRtlTcpServer) : QStringLiteral("driver=rtlsdr");
    QObject::connect(kind, &QComboBox::currentIndexChanged, &dialog, [&](int index) {
        const bool sdr = index == 1;
        const QString typed = otherKindText;
        otherKindText = device->currentText();
        offerDevices(*device, sdr, found, typed);
        note->setVisible(sdr && !found.note.isEmpty());
    });
    // Picking a found device puts its arguments in the field, not its description.
    QObject::connect(device, &QComboBox::activated, &dialog, [device](int index) {
        device->setEditText(device->itemData(index).toString());
    });
    device->setToolTip(
        QStringLiteral("rtl_tcp: the server's HOST:PORT (rtl_tcp listens on 127.0.0.1:1234). "
                       "SoapySDR: the device's arguments, for example driver=rtlsdr"));
    auto* dial = new QLineEdit(last.dial, &dialog);
    dial->setToolTip(QStringLiteral(
        "The dial frequency of the transmission, as on a receiver's display: 14230 kHz, "
        "14.23 MHz or 14230000"));
    auto* mode = new QComboBox(&dialog);
    mode->addItem(QStringLiteral("USB"), QStringLiteral("usb"));
    mode->addItem(QStringLiteral("LSB"), QStringLiteral("lsb"));
    mode->addItem(QStringLiteral("AM"), QStringLiteral("am"));
    mode->setCurrentIndex(std::max(0, mode->findData(last.mode.trimmed().toLower())));
    auto* gain = new QLineEdit(last.gain, &dialog);
    gain->setToolTip(QStringLiteral("auto, or the receiver's gain in dB"));
    auto* ppm = new QLineEdit(last.ppm, &dialog);
    ppm->setToolTip(QStringLiteral("The receiver's crystal error in parts per million"));
    auto* antenna = new QLineEdit(last.antenna, &dialog);
    antenna->setToolTip(QStringLiteral("SoapySDR: the antenna input; empty for the default"));
    auto* sampling = new QComboBox(&dialog);
    sampling->addItem(QStringLiteral("Off"), QStringLiteral("off"));
    sampling->addItem(QStringLiteral("I branch"), QStringLiteral("i"));
    sampling->addItem(QStringLiteral("Q branch"), QStringLiteral("q"));
    sampling->setCurrentIndex(std::max(0, sampling->findData(last.sampling.trimmed().toLower())));
    sampling->setToolTip(
        QStringLiteral("rtl_tcp: direct sampling, for short wave on RTL dongles without an "
                       "upconverter (most take HF on the Q branch)"));
    form->addRow(QStringLiteral("Radio:"), kind);
    form->addRow(QStringLiteral("Server or device:"), device);
    form->addRow(note);
    form->addRow(QStringLiteral("Dial frequency:"), dial);
    form->addRow(QStringLiteral("Mode:"), mode);
    form->addRow(QStringLiteral("Gain:"), gain);
    form->addRow(QStringLiteral("Crystal correction (ppm):"), ppm);
    form->addRow(QStringLiteral("Antenna (SoapySDR):"), antenna);
    form->addRow(QStringLiteral("Direct sampling (rtl_tcp):"), sampling);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return RadioAnswer{kind->currentData().toString(),
                       device->currentText(),
                       dial->text(),
                       mode->currentData().toString(),
                       gain->text(),
                       ppm->text(),
                       antenna->text(),
                       sampling->currentData().toString(),
                       {}}
        .text();
}

}  // namespace tarnview
