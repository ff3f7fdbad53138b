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

namespace tarnview {
namespace {

// What SoapySDR finds, or why the list is empty.
struct FoundDevices {
    // Asks for a radio and its tuning in one modal dialog and returns the fields as typed, without
    // judging them. askRadioInput builds a RadioForm on the dialog, which looks for SoapySDR
    // devices once and fills the fields from the last answer. Changing the kind of radio swaps the
    // device text and enables only the fields that kind has. The dialog owns the widgets, but
    // their handlers use the form, so the form has to exist for as long as the dialog runs.
    std::vector<SdrDevice> devices;
    QString note;
};

// Finding no device is no error: each such outcome becomes a note, and the dialog still opens for
// an rtl_tcp server or typed arguments. Only std::runtime_error is caught, so another type of
// exception would escape through RadioForm's construction.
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
            // The description is for the eye; the bare arguments travel along as item data.
            device.addItem(QStringLiteral("%1 (%2)").arg(each.label, each.arguments),
                           each.arguments);
        }
    }
    // Must follow the items: adding the first one to an empty box makes it current and puts its
    // description in the field.
    device.setEditText(typed);
}

// The dialog's fields, each question built in its own step and read back as one answer.
class RadioForm {
  public:
    // The rows appear in the order of the calls below. The dialog needs its window title
    // beforehand, since the form's heading is taken from it.
    RadioForm(QDialog& dialog, const RadioAnswer& last) : dialog_(dialog) {
        QFormLayout* form =
            answerForm(dialog, dialog.windowTitle(), last.problem, QStringLiteral("radioProblem"));
        addRadioFields(*form, last);
        addTuningFields(*form, last);
        addKindFields(*form, last);
        // Reads kind_ and changes note_, antenna_ and sampling_, so it can run only once all three
        // steps above have made them. The kind box was set before its handler was connected, so
        // nothing else has brought the fields into their first state.
        showFieldsOfKind();
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        form->addRow(buttons);
    }

    // A field the radio does not have is answered empty, so that it asks for nothing.
    RadioAnswer answer() const {
        // The values follow the order of RadioAnswer's members, with an empty problem last. Kind,
        // mode and sampling are taken from the item data, so the answer holds "lsb" and not the
        // "LSB" on show. A disabled sampling box answers with the word for 0 rather than with an
        // empty text.
        return {kind_->currentData().toString(),
                device_->currentText(),
                dial_->text(),
                mode_->currentData().toString(),
                gain_->text(),
                ppm_->text(),
                antenna_->isEnabled() ? antenna_->text() : QString(),
                sampling_->isEnabled() ? sampling_->currentData().toString()
                                       : QLatin1String(directSamplingWord(0)),
                {}};
    }

  private:
    // Relies on the order in which addRadioFields adds the items: rtl_tcp at 0, SoapySDR at 1.
    RadioKind radioKind() const {
        return kind_->currentIndex() == 1 ? RadioKind::kSdr : RadioKind::kRtlTcp;
    }

    void addRadioFields(QFormLayout& form, const RadioAnswer& last) {
        const bool sdr = last.kind == QLatin1String(kSdrKind);
        kind_ = new QComboBox(&dialog_);
        kind_->addItem(QStringLiteral("rtl_tcp server"), QLatin1String(kRtlTcpKind));
        kind_->addItem(QStringLiteral("SoapySDR device"), QLatin1String(kSdrKind));
        // Set before the handler below is connected. Otherwise opening with a SoapySDR device
        // would run the swap while antenna_ and sampling_ are still null.
        kind_->setCurrentIndex(sdr ? 1 : 0);
        device_ = new QComboBox(&dialog_);
        device_->setEditable(true);
        device_->setMinimumContentsLength(32);
        offerDevices(*device_, sdr, found_, last.device);
        device_->setToolTip(
            QStringLiteral("rtl_tcp: the server's HOST:PORT (rtl_tcp listens on 127.0.0.1:1234). "
                           "SoapySDR: the device's arguments, for example driver=rtlsdr"));
        note_ = new QLabel(found_.note, &dialog_);
        note_->setWordWrap(true);
        // The typed text of each kind is kept apart: a server address is no device argument.
        otherKindText_ =
            sdr ? QLatin1String(kDefaultRtlTcpServer) : QStringLiteral("driver=rtlsdr");
        // The two texts trade places. With "sdr.local:1234" typed, a change to SoapySDR first
        // shows "driver=rtlsdr" and keeps the address; changing back brings the address up again.
        // The current text has to be saved before offerDevices clears the box.
        QObject::connect(kind_, &QComboBox::currentIndexChanged, &dialog_, [this] {
            const QString typed = otherKindText_;
            otherKindText_ = device_->currentText();
            offerDevices(*device_, radioKind() == RadioKind::kSdr, found_, typed);
            showFieldsOfKind();
        });
        // Picking a found device puts its arguments in the field, not its description.
        QObject::connect(device_, &QComboBox::activated, &dialog_, [this](int index) {
            device_->setEditText(device_->itemData(index).toString());
        });
        form.addRow(QStringLiteral("&Radio:"), kind_);
        form.addRow(QStringLiteral("&Server or device:"), device_);
        form.addRow(note_);
    }

    void addTuningFields(QFormLayout& form, const RadioAnswer& last) {
        dial_ = new QLineEdit(last.dial, &dialog_);
        dial_->setToolTip(QStringLiteral(
            "The dial frequency of the transmission, as on a receiver's display: 14230 kHz, "
            "14.23 MHz or 14230000"));
        mode_ = new QComboBox(&dialog_);
        mode_->addItem(QStringLiteral("USB"), QStringLiteral("usb"));
        mode_->addItem(QStringLiteral("LSB"), QStringLiteral("lsb"));
        mode_->addItem(QStringLiteral("AM"), QStringLiteral("am"));
        // findData gives -1 for a mode it does not know, which max turns into 0, so USB is chosen.
        // The item data is in lower case, hence toLower: "LSB" finds index 1.
        mode_->setCurrentIndex(std::max(0, mode_->findData(last.mode.trimmed().toLower())));
        gain_ = new QLineEdit(last.gain, &dialog_);
        gain_->setToolTip(QStringLiteral("auto, or the receiver's gain in dB"));
        ppm_ = new QLineEdit(last.ppm, &dialog_);
        ppm_->setToolTip(QStringLiteral("The receiver's crystal error in parts per million"));
        form.addRow(QStringLiteral("&Dial frequency:"), dial_);
        form.addRow(QStringLiteral("&Mode:"), mode_);
        form.addRow(QStringLiteral("&Gain:"), gain_);
        form.addRow(QStringLiteral("&Crystal correction (ppm):"), ppm_);
    }

    void addKindFields(QFormLayout& form, const RadioAnswer& last) {
        antenna_ = new QLineEdit(last.antenna, &dialog_);
        antenna_->setToolTip(QStringLiteral("SoapySDR: the antenna input; empty for the default"));
        sampling_ = new QComboBox(&dialog_);
        // The item data comes from directSamplingWord, as in RadioAnswer::from, so that findData
        // below can match the last answer. An empty or unknown word falls back to Off.
        sampling_->addItem(QStringLiteral("Off"), QLatin1String(directSamplingWord(0)));
        sampling_->addItem(QStringLiteral("I branch"), QLatin1String(directSamplingWord(1)));
        sampling_->addItem(QStringLiteral("Q branch"), QLatin1String(directSamplingWord(2)));
        sampling_->setCurrentIndex(
            std::max(0, sampling_->findData(last.sampling.trimmed().toLower())));
        sampling_->setToolTip(
            QStringLiteral("rtl_tcp: direct sampling, for short wave on RTL dongles without an "
                           "upconverter (most take HF on the Q branch)"));
        form.addRow(QStringLiteral("&Antenna (SoapySDR):"), antenna_);
        // The access key is P because S already belongs to the device field and D to the dial
        // frequency.
        form.addRow(QStringLiteral("Direct sam&pling (rtl_tcp):"), sampling_);
    }

    // Only what the chosen kind of radio has can be typed; the rest stays as it was, greyed.
    void showFieldsOfKind() {
        const RadioKind kind = radioKind();
        // The note is about SoapySDR alone and would mislead beside an rtl_tcp address.
        note_->setVisible(kind == RadioKind::kSdr && !found_.note.isEmpty());
        // Disabling does not clear a field, which is why answer() asks isEnabled() before it uses
        // the text.
        antenna_->setEnabled(takesAntenna(kind));
        sampling_->setEnabled(takesDirectSampling(kind));
    }

    // Parent of the widgets below, which is why the form never deletes them.
    QDialog& dialog_;
    // Filled before the constructor's body runs, as addRadioFields already needs it. It is not
    // refreshed, so a device plugged in while the dialog is open does not appear.
    const FoundDevices found_ = lookForDevices();
    // The device text of the kind not shown at the moment, kept only while the dialog is open.
    QString otherKindText_;
    QComboBox* kind_ = nullptr;
    QComboBox* device_ = nullptr;
    QLabel* note_ = nullptr;
    QLineEdit* dial_ = nullptr;
    QComboBox* mode_ = nullptr;
    QLineEdit* gain_ = nullptr;
    QLineEdit* ppm_ = nullptr;
    QLineEdit* antenna_ = nullptr;
    QComboBox* sampling_ = nullptr;
};

}  // namespace

std::optional<RadioAnswer> askRadioInput(QWidget* parent, const QString& title,
                                         const RadioAnswer& start) {
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    // Declared after the dialog, so it is destroyed first and its reference to the dialog stays
    // valid throughout.
    const RadioForm form(dialog, start);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return form.answer();
}

}  // namespace tarnview
