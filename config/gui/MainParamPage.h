// The "Main" page: schema location (with a folder browser), port, time-out and log level.
#pragma once

#include <array>

#include "config/MainPageModel.h"
#include "config/gui/ParamPageView.h"

class MainParamPage : public ParamPageView {
    Q_OBJECT
  public:
    MainParamPage(const PageContext& context, ParamReader& saver, QWidget* parent = nullptr);

    const MainPageModel& Model() const { return model_; }
    QLineEdit* Field(MainPageModel::Field field) const { return fields_[field]; }
    // A failure is shown in an error box once the read has ended.
    void StartReading(ParamReader& reader) override;

  protected:
    void Refresh() override;

  private:
    void ShowLoadResult(const MainPageModel::LoadResult& result);
    void OnBrowseSchemaPath();

    MainPageModel model_;
    std::array<QLineEdit*, MainPageModel::FieldCount> fields_{};
};
