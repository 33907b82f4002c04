/*
 * Builds the SMS form once and then only mirrors the page model: user edits go to the model's
 * Edit, a read replaces the model through ReadModel, and Refresh copies its state back into the
 * widgets.
 */
#include "config/gui/SmsParamPage.h"

#include "config/ConfTexts.h"

SmsParamPage::SmsParamPage(const PageContext& context, ParamReader& saver, QWidget* parent)
    : ParamPageView(conf_text::kSmsHeading, model_, context, saver, parent) {
    comPort_ = new QLineEdit;
    // The port is shown only: no edit is wired to the model for it.
    comPort_->setEnabled(false);
    AddRow(conf_text::kComPortLabel, comPort_);
    fields_[SmsPageModel::DeviceName] =
        AddModelField(conf_text::kDeviceNameLabel, model_, SmsPageModel::DeviceName);
    fields_[SmsPageModel::Pin] = AddModelField(conf_text::kPinLabel, model_, SmsPageModel::Pin);
    fields_[SmsPageModel::Pin]->setEchoMode(QLineEdit::Password);
    fields_[SmsPageModel::PinAgain] =
        AddModelField(conf_text::kPinAgainLabel, model_, SmsPageModel::PinAgain);
    fields_[SmsPageModel::PinAgain]->setEchoMode(QLineEdit::Password);
    FinishLayout();
    // Shows the model's initial state before any read has run.
    Refresh();
}

void SmsParamPage::StartReading(ParamReader& reader) {
    ReadModel(reader, model_);
}

void SmsParamPage::Refresh() {
    ShowText(comPort_, model_.ComPort());
    for (int index = 0; index < SmsPageModel::FieldCount; ++index) {
        const auto field = static_cast<SmsPageModel::Field>(index);
        // ShowText leaves unchanged fields alone, so a cursor being typed into stays put.
        ShowText(fields_[field], model_.Text(field));
    }
    // Both PIN fields follow the model's PinEnabled together.
    fields_[SmsPageModel::Pin]->setEnabled(model_.PinEnabled());
    fields_[SmsPageModel::PinAgain]->setEnabled(model_.PinEnabled());
    // The base then refreshes the shared rows after the page's own fields.
    ParamPageView::Refresh();
}
