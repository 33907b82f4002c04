// The "E-mail" page: SMTP server, port, authentication, user and the password typed twice.
#pragma once

#include <QComboBox>
#include <array>

#include "config/MailPageModel.h"
#include "config/gui/ParamPageView.h"

class MailParamPage : public ParamPageView {
    Q_OBJECT
  public:
    MailParamPage(const PageContext& context, ParamReader& saver, QWidget* parent = nullptr);

    const MailPageModel& Model() const { return model_; }
    QLineEdit* Field(MailPageModel::Field field) const { return fields_[field]; }
    QComboBox* AuthList() const { return auth_; }

    // A failure is silent: the fields stay empty.
    void StartReading(ParamReader& reader) override;

  protected:
    void Refresh() override;

  private:
    MailPageModel model_;
    std::array<QLineEdit*, MailPageModel::FieldCount> fields_{};
    QComboBox* auth_ = nullptr;
};
