// The "Main" page: schema location (with a folder browser), port, time-out and log level.
#pragma once

#include <array>

#include "config/GtwParamSource.h"
#include "config/MainPageModel.h"
#include "config/gui/ParamPageView.h"

class MainParamPage : public ParamPageView {
    Q_OBJECT
  public:
    // Connects and loads at once; a failure is shown before the page is.
    MainParamPage(const PageContext& context, QWidget* parent = nullptr);

    const MainPageModel& Model() const { return model_; }
    QLineEdit* Field(MainPageModel::Field field) const { return fields_[field]; }

  protected:
    void Refresh() override;

  private:
    void Load();
    void OnBrowseSchemaPath();

    MainPageModel model_;
    GtwParamSource source_;
    std::array<QLineEdit*, MainPageModel::FieldCount> fields_{};
};
