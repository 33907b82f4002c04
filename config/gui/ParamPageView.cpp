#include "config/gui/ParamPageView.h"

#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "config/ConfTexts.h"

ParamPageView::ParamPageView(const char* heading, ParamPageModel& model, const PageContext& context,
                             QWidget* parent)
    : QWidget(parent), context_(context), model_(model), formArea_(new QWidget), form_(new QFormLayout) {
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
    reading_ = new QLabel(QString::fromUtf8(conf_text::kReading));
    QFont italic = reading_->font();
    italic.setItalic(true);
    reading_->setFont(italic);
    // The line keeps its place when hidden, so the page does not move when the read ends.
    QSizePolicy keepPlace = reading_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    reading_->setSizePolicy(keepPlace);
    reading_->setVisible(false);
    layout->addWidget(reading_);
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
    reading_->setVisible(model_.Reading());
    formArea_->setEnabled(!model_.Reading());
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
    // The gateway program runs on this thread; the window waits until it has ended.
    const PageMessage message = model_.Save(context_.runner);
    Refresh();
    ShowMessage(message);
}
