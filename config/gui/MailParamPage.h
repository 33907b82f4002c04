// The "E-mail" page: SMTP server, port, authentication, user and the password typed twice.
#pragma once

#include <QComboBox>
#include <array>

#include "config/GtwParamSource.h"
#include "config/MailPageModel.h"
#include "config/gui/ParamPageView.h"

class MailParamPage : public ParamPageView {
    Q_OBJECT
  public:
    // Connects and loads at once; failures are silent (the fields stay empty).
    MailParamPage(const PageContext& context, QWidget* parent = nullptr);

    const MailPageModel& Model() const { return model_; }
    QLineEdit* Field(MailPageModel::Field field) const { return fields_[field]; }
    QComboBox* AuthList() const { return auth_; }

  protected:
    void Refresh() override;

  private:
    MailPageModel model_;
    GtwParamSource source_;
    std::array<QLineEdit*, MailPageModel::FieldCount> fields_{};
    QComboBox* auth_ = nullptr;
};
