/*
 * Builds the Main page: schema folder with a browse button, port, time-out and log level. Its read
 * loads the model and passes the result to ShowLoadResult. A load error is shown in a box on top,
 * and a lost connection is shown and then ends the program. A chosen folder goes into the model,
 * then Refresh copies it into the field.
 */
#include "config/gui/MainParamPage.h"

#include <QApplication>
#include <QHBoxLayout>

#include "config/ConfTexts.h"
#include "config/gui/FolderBrowser.h"

MainParamPage::MainParamPage(const PageContext& context, ParamReader& saver, QWidget* parent)
    : ParamPageView(conf_text::kMainHeading, model_, context, saver, parent) {
    fields_[MainPageModel::SchemaPath] =
        NewLineEdit([this](const std::string& text) { model_.Edit(MainPageModel::SchemaPath, text); });
    auto* browse = new QPushButton("...");
    browse->setFixedWidth(32);
    // Not a default button: Enter in a field would otherwise open the folder browser.
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, &MainParamPage::OnBrowseSchemaPath);
    auto* schemaRow = new QWidget;
    auto* schemaLayout = new QHBoxLayout(schemaRow);
    // Zero margins keep this row's field in line with the other rows' fields.
    schemaLayout->setContentsMargins(0, 0, 0, 0);
    schemaLayout->addWidget(fields_[MainPageModel::SchemaPath]);
    schemaLayout->addWidget(browse);
    AddRow(conf_text::kSchemaPathLabel, schemaRow);

    fields_[MainPageModel::Port] = AddModelField(conf_text::kPortLabel, model_, MainPageModel::Port);
    fields_[MainPageModel::Port]->setValidator(DigitsValidator(5));
    // The writer accepts up to 30000 ms, so five digits may be typed.
    fields_[MainPageModel::Timeout] = AddModelField(conf_text::kTimeoutLabel, model_, MainPageModel::Timeout);
    fields_[MainPageModel::Timeout]->setValidator(DigitsValidator(5));
    fields_[MainPageModel::LogLevel] =
        AddModelField(conf_text::kLogLevelLabel, model_, MainPageModel::LogLevel);
    // The log level takes one digit (0 to 9) or nothing.
    fields_[MainPageModel::LogLevel]->setValidator(DigitsValidator(1));
    FinishLayout();
    Refresh();
}

void MainParamPage::StartReading(ParamReader& reader) {
    // The first lambda loads the model from the source, and its result goes to the second, which
    // shows it.
    ReadModel(
        reader, model_, [](MainPageModel& model, ParamSource& source) { return model.Load(source); },
        [this](const MainPageModel::LoadResult& result) { ShowLoadResult(result); });
}

void MainParamPage::ShowLoadResult(const MainPageModel::LoadResult& result) {
    if (result.kind == MainPageModel::LoadResult::Kind::Error) {
        // onTop true gives a box without an owner that stays above other windows.
        ShowMessage(
            PageMessage{PageMessage::Kind::Error, result.errorText, conf_text::kErrorBoxCaption, true});
    } else if (result.kind == MainPageModel::LoadResult::Kind::ConnectionLost) {
        // This box is owned by the page (onTop false), unlike the error box above.
        ShowMessage(PageMessage{PageMessage::Kind::Error, conf_text::kConnectFailed,
                                conf_text::kConnectFailedCaption, false});
        // Posted: the program ends once its event loop runs, after the dialog has been built.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

void MainParamPage::Refresh() {
    // ShowText sets a field only when its text differs, so a field being typed in keeps its
    // cursor.
    for (int field = 0; field < MainPageModel::FieldCount; ++field)
        ShowText(fields_[field], model_.Text(static_cast<MainPageModel::Field>(field)));
    ParamPageView::Refresh();
}

void MainParamPage::OnBrowseSchemaPath() {
    const QString folder = BrowseForFolder(window(), QString::fromUtf8(conf_text::kBrowseTitle),
                                           fields_[MainPageModel::SchemaPath]->text());
    // An empty text means the browser was cancelled: the model and the field stay as they are.
    if (folder.isEmpty())
        return;
    model_.Edit(MainPageModel::SchemaPath, folder.toStdString());
    Refresh();
}
