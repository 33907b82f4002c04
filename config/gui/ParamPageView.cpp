#include "config/gui/ParamPageView.h"

#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "config/ConfTexts.h"

ParamPageView::ParamPageView(const char* heading, ParamPageModel& model, const PageContext& context,
                             ParamReader& saver, QWidget* parent)
    : QWidget(parent),
      context_(context),
      model_(model),
      saver_(saver),
      formArea_(new QWidget),
      form_(new QFormLayout) {
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QString::fromUtf8(heading));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    form_->setContentsMargins(0, 0, 0, 0);
    formArea_->setLayout(form_);
    layout->addWidget(formArea_);
}

QLineEdit* ParamPageView::NewLineEdit(std::function<void(const std::string&)> onEdit) {
    auto* field = new QLineEdit;
    connect(field, &QLineEdit::textEdited, this, [this, onEdit](const QString& text) {
        onEdit(text.toStdString());
        Refresh();
    });
    return field;
}

void ParamPageView::AddRow(const char* label, QWidget* field) {
    form_->addRow(QString::fromUtf8(label), field);
}

void ParamPageView::FinishLayout() {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    status_ = new QLabel;
    QFont italic = status_->font();
    italic.setItalic(true);
    status_->setFont(italic);
    // The line keeps its place when hidden, so the page does not move when the read or save ends.
    QSizePolicy keepPlace = status_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    status_->setSizePolicy(keepPlace);
    status_->setVisible(false);
    layout->addWidget(status_);
    layout->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QString::fromUtf8(conf_text::kServerVersion)));
    version_ = new QLabel;
    bottom->addWidget(version_);
    bottom->addStretch();
    save_ = new QPushButton(QString::fromUtf8(conf_text::kSave));
    // Saving runs the writer: only a click does that, never an Enter typed in a field.
    save_->setAutoDefault(false);
    connect(save_, &QPushButton::clicked, this, &ParamPageView::OnSave);
    bottom->addWidget(save_);
    layout->addLayout(bottom);
}

void ParamPageView::Refresh() {
    version_->setText(QString::fromStdString(model_.ShownVersion()));
    const std::string status = model_.StatusText();
    status_->setText(QString::fromStdString(status));
    status_->setVisible(!status.empty());
    formArea_->setEnabled(model_.Editable());
    save_->setEnabled(model_.SaveEnabled());
}

void ParamPageView::ShowText(QLineEdit* field, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (field->text() != shown)
        field->setText(shown);
}

QValidator* ParamPageView::DigitsValidator(int digits) {
    return new QRegularExpressionValidator(QRegularExpression(QString("\\d{0,%1}").arg(digits)), this);
}

void ParamPageView::OnSave() {
    // A click that reached a page already saving (or still reading) starts nothing.
    if (!model_.SaveEnabled())
        return;
    const SaveRequest request = model_.BeginSave();
    Refresh();
    if (request.refused) {
        ShowMessage(request.refusal);
        return;
    }
    // The writer runs on the saver's thread, which touches neither the page nor its model; its outcome
    // comes back to this thread, where the page ends the Save and shows the writer's message.
    saver_.Post([this, runner = context_.runner, pairs = request.pairs]() -> ParamReader::Delivery {
        const XmlgenOutcome outcome = RunWriter(runner, pairs);
        return [this, outcome] { ShowSaveEnd(outcome); };
    });
}

XmlgenOutcome ParamPageView::RunWriter(const XmlgenRunner& runner, const std::vector<std::string>& pairs) {
    // Every Save must come back to its page: one whose runner threw (no memory for the command, no
    // process) would otherwise stay greyed for good. It did not start the writer.
    try {
        return runner(pairs);
    } catch (const std::exception& e) {
        XmlgenOutcome outcome;
        outcome.startError = std::string("\n") + e.what();
        return outcome;
    } catch (...) {
        return XmlgenOutcome{};
    }
}

void ParamPageView::ShowSaveEnd(const XmlgenOutcome& outcome) {
    const PageMessage message = model_.EndSave(outcome);
    Refresh();
    ShowMessage(message);
}
