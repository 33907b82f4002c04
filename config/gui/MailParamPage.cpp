/*
 * Builds the E-mail page's form from MailPageModel's fields and an authentication list, and copies
 * the model back into the widgets in Refresh. List positions and model values map to each other
 * through kListOrder, both when the list is filled and when a choice is read.
 */
#include "config/gui/MailParamPage.h"

#include "config/ConfTexts.h"

MailParamPage::MailParamPage(const PageContext& context, ParamReader& saver, QWidget* parent)
    : ParamPageView(conf_text::kMailHeading, model_, context, saver, parent) {
    fields_[MailPageModel::Server] =
        AddModelField(conf_text::kSmtpServerLabel, model_, MailPageModel::Server);
    fields_[MailPageModel::Port] = AddModelField(conf_text::kSmtpPortLabel, model_, MailPageModel::Port);
    // The pattern \d{0,5} takes "" or up to five digits: "65535" can be typed, "123456" cannot.
    fields_[MailPageModel::Port]->setValidator(DigitsValidator(5));

    auth_ = new QComboBox;
    for (MailPageModel::Auth entry : MailPageModel::kListOrder)
        auth_->addItem(QString::fromUtf8(MailPageModel::AuthText(entry)));
    // activated fires for the user's choice only; the selection the page makes after loading is no change.
    connect(auth_, &QComboBox::activated, this, [this](int index) {
        // The position the user picked turns back into a model value through the same kListOrder
        // that filled the list.
        model_.PickAuth(MailPageModel::kListOrder[index]);
        // This makes the fields' texts and enabled states follow the model after the pick.
        Refresh();
    });
    AddRow(conf_text::kSmtpAuthLabel, auth_);

    fields_[MailPageModel::User] = AddModelField(conf_text::kSmtpUserLabel, model_, MailPageModel::User);
    fields_[MailPageModel::Password] =
        AddModelField(conf_text::kPasswordLabel, model_, MailPageModel::Password);
    fields_[MailPageModel::Password]->setEchoMode(QLineEdit::Password);
    fields_[MailPageModel::PasswordAgain] =
        AddModelField(conf_text::kPasswordAgainLabel, model_, MailPageModel::PasswordAgain);
    fields_[MailPageModel::PasswordAgain]->setEchoMode(QLineEdit::Password);
    FinishLayout();
    Refresh();
}

void MailParamPage::StartReading(ParamReader& reader) {
    ReadModel(reader, model_);
}

void MailParamPage::Refresh() {
    for (int index = 0; index < MailPageModel::FieldCount; ++index) {
        const auto field = static_cast<MailPageModel::Field>(index);
        ShowText(fields_[field], model_.Text(field));
        fields_[field]->setEnabled(model_.Enabled(field));
    }
    // If the selection is not in kListOrder, selected stays -1, and setCurrentIndex(-1) shows no
    // entry.
    int selected = -1;
    for (int index = 0; index < auth_->count(); ++index) {
        if (MailPageModel::kListOrder[index] == model_.Selection())
            selected = index;
    }
    auth_->setCurrentIndex(selected);
    // The base class updates the version, the status line, the form's enabled state and the Save
    // button.
    ParamPageView::Refresh();
}
