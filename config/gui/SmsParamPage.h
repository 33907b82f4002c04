// The "SMS" page: the GSM device's port (shown only), its name and the PIN typed twice.
#pragma once

#include <array>

#include "config/SmsPageModel.h"
#include "config/gui/ParamPageView.h"

class SmsParamPage : public ParamPageView {
    Q_OBJECT
  public:
    SmsParamPage(const PageContext& context, ParamReader& saver, QWidget* parent = nullptr);

    const SmsPageModel& Model() const { return model_; }
    QLineEdit* ComPortField() const { return comPort_; }
    QLineEdit* Field(SmsPageModel::Field field) const { return fields_[field]; }

    // A failure is silent: the fields stay empty.
    void StartReading(ParamReader& reader) override;

  protected:
    void Refresh() override;

  private:
    SmsPageModel model_;
    QLineEdit* comPort_ = nullptr;
    std::array<QLineEdit*, SmsPageModel::FieldCount> fields_{};
};
