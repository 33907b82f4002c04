// The "SMS" page: the GSM device's port (shown only), its name and the PIN typed twice.
#pragma once

#include <array>

#include "config/GtwParamSource.h"
#include "config/SmsPageModel.h"
#include "config/gui/ParamPageView.h"

class SmsParamPage : public ParamPageView {
    Q_OBJECT
  public:
    // Connects and loads at once; failures are silent (the fields stay empty).
    SmsParamPage(const PageContext& context, QWidget* parent = nullptr);

    const SmsPageModel& Model() const { return model_; }
    QLineEdit* ComPortField() const { return comPort_; }
    QLineEdit* Field(SmsPageModel::Field field) const { return fields_[field]; }

  protected:
    void Refresh() override;

  private:
    SmsPageModel model_;
    GtwParamSource source_;
    QLineEdit* comPort_ = nullptr;
    std::array<QLineEdit*, SmsPageModel::FieldCount> fields_{};
};
