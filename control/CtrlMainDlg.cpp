#include "control/CtrlMainDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>
#include <memory>

#include "control/CtrlTexts.h"

// The icons live in a resource of the static library, which the program must register itself.
static void InitControlResources() {
    Q_INIT_RESOURCE(control);
}

namespace {

QIcon IconFor(CtrlIcon icon) {
    return QIcon(QString(":/icons/%1.png").arg(static_cast<int>(icon)));
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// A value wider than this many average characters is shown shortened in its middle, whole in its
// tooltip, so that a long path never makes the window wider than the screen.
constexpr int kMaxValueChars = 60;

QLabel* ValueLabel(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Gateway texts are shown as they are, never read as markup.
    label->setTextFormat(Qt::PlainText);
    const QString whole = Text(text);
    const QFontMetrics metrics(label->font());
    const int maxWidth = kMaxValueChars * metrics.averageCharWidth();
    const QString shown = metrics.elidedText(whole, Qt::ElideMiddle, maxWidth);
    label->setText(shown);
    if (shown != whole)
        label->setToolTip(whole);
    return label;
}

}  // namespace

CtrlMainDlg::CtrlMainDlg(CtrlController& controller, bool useTray) : controller_(controller) {
    InitControlResources();
    setWindowTitle(Text(kCtrlCaption));
    setWindowIcon(IconFor(CtrlIcon::App));
    setFont(QFont("Arial", 10));

    // The status text fills the window, on the colours of a tooltip.
    info_ = new QWidget(this);
    info_->setAutoFillBackground(true);
    QPalette palette = info_->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
    palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
    info_->setPalette(palette);
    infoGrid_ = new QGridLayout(info_);
    infoGrid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Its last line, always there so that the window keeps its size: what is under way.
    progress_ = new QLabel(this);
    progress_->setTextFormat(Qt::PlainText);
    progress_->setAutoFillBackground(true);
    progress_->setPalette(palette);
    progress_->setContentsMargins(9, 0, 9, 6);
    progress_->setMinimumHeight(fontMetrics().height() + 6);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(info_, 1);
    layout->addWidget(progress_);

    BuildMenu();
    if (useTray) {
        tray_ = new QSystemTrayIcon(this);
        tray_->setContextMenu(&menu_);
        QObject::connect(tray_, &QSystemTrayIcon::activated, this,
                         [this](QSystemTrayIcon::ActivationReason reason) { OnTrayActivated(reason); });
    }
    timer_.setInterval(kPollPeriodMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });

    // 239 by 110 dialog units of the window's font.
    const QFontMetrics metrics(font());
    resize(239 * metrics.averageCharWidth() / 4, 110 * metrics.height() / 8);
}

CtrlMainDlg::~CtrlMainDlg() {
    controller_.StopWorkers();
}

void CtrlMainDlg::BuildMenu() {
    AddCommand(ids::MenuOpen, &CtrlMainDlg::OnOpen);
    menu_.addSeparator();
    AddServiceCommand(ids::MenuStart, &CtrlController::OnStartServer);
    AddServiceCommand(ids::MenuStop, &CtrlController::OnStopServer);
    AddServiceCommand(ids::MenuRestart, &CtrlController::OnRestartServer);
    menu_.addSeparator();
    AddCommand(ids::MenuConnectGsm, &CtrlMainDlg::OnConnectGsm);
    menu_.addSeparator();
    AddCommand(ids::MenuExit, &CtrlMainDlg::OnExit);
}

void CtrlMainDlg::AddCommand(int commandId, void (CtrlMainDlg::*handler)()) {
    QAction* action = menu_.addAction(Text(MenuText(commandId)));
    QObject::connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    actions_[commandId] = action;
}

void CtrlMainDlg::AddServiceCommand(int commandId, void (CtrlController::*handler)()) {
    QAction* action = menu_.addAction(Text(MenuText(commandId)));
    QObject::connect(action, &QAction::triggered, this, [this, handler] { Run(handler); });
    actions_[commandId] = action;
}

QAction* CtrlMainDlg::Action(int commandId) const {
    const auto found = actions_.find(commandId);
    return found == actions_.end() ? nullptr : found->second;
}

void CtrlMainDlg::Start() {
    // The window ends the program itself: through the exit command, or its close box without a tray.
    // A window hidden into the tray, or a message box closed meanwhile, must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Results come back to this window's thread; a wake-up after the window has gone is dropped by Qt.
    controller_.StartWorkers([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                controller_.DeliverResults();
                Sync();
            },
            Qt::QueuedConnection);
    });
    if (tray_ != nullptr) {
        Sync();
        tray_->show();
    } else {
        show();
    }
    RefreshInfo();
    timer_.start();
}

void CtrlMainDlg::Run(void (CtrlController::*step)()) {
    (controller_.*step)();
    Sync();
}

void CtrlMainDlg::RefreshInfo() {
    Run(&CtrlController::RefreshInfo);
}

void CtrlMainDlg::OnTimer() {
    Run(&CtrlController::OnTimer);
}

void CtrlMainDlg::OnConnectGsm() {
    Run(&CtrlController::OnConnectGsm);
}

void CtrlMainDlg::OnOpen() {
    showNormal();
    raise();
    activateWindow();
    RefreshInfo();
}

void CtrlMainDlg::HideToTray() {
    // Never hide into a notification area that is not there.
    if (tray_ == nullptr)
        return;
    controller_.OnHideToTray();
    Sync();
    tray_->show();
    hide();
}

void CtrlMainDlg::ShowTrayMenu(const QPoint& position) {
    menu_.popup(position);
}

void CtrlMainDlg::OnExit() {
    exiting_ = true;
    close();
}

void CtrlMainDlg::OnTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger)
        return;
    tray_->hide();
    OnOpen();
}

void CtrlMainDlg::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_ != nullptr)
        QTimer::singleShot(0, this, [this] { HideToTray(); });
}

void CtrlMainDlg::closeEvent(QCloseEvent* event) {
    if (tray_ != nullptr && !exiting_) {
        event->ignore();
        HideToTray();
        return;
    }
    timer_.stop();
    if (tray_ != nullptr)
        tray_->hide();
    event->accept();
    QApplication::quit();
}

void CtrlMainDlg::contextMenuEvent(QContextMenuEvent* event) {
    // A right click or the menu key.
    ShowTrayMenu(event->globalPos());
}

void CtrlMainDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            HideToTray();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void CtrlMainDlg::Sync() {
    const QIcon icon = IconFor(controller_.CurrentIcon());
    if (tray_ != nullptr) {
        tray_->setIcon(icon);
        tray_->setToolTip(Text(controller_.Tip()));
    }
    for (const auto& [commandId, action] : actions_)
        action->setEnabled(controller_.IsEnabled(commandId));
    ShowInfo(controller_.InfoText());
    ShowProgress();
    ShowMessages();
}

void CtrlMainDlg::ShowProgress() {
    const QString progress = Text(controller_.ProgressText());
    if (progress == progress_->text())
        return;
    progress_->setText(progress);
    // The pointer says so too; clicks still work.
    if (progress.isEmpty())
        unsetCursor();
    else
        setCursor(Qt::BusyCursor);
}

void CtrlMainDlg::ShowMessages() {
    // Every message reports a command that failed. Over the window while it is shown; while it is in
    // the tray a box placed over it would sit where the hidden window is (the screen's corner), so it
    // is placed on its own, in the middle of the screen.
    for (const std::string& message : controller_.TakeMessages()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), Text(message), QMessageBox::Ok,
                        isVisible() ? this : nullptr);
        box.setWindowIcon(windowIcon());
        box.exec();
    }
}

void CtrlMainDlg::ShowInfo(const std::string& infoText) {
    if (infoText == shownInfo_)
        return;
    shownInfo_ = infoText;
    while (std::unique_ptr<QLayoutItem> item{infoGrid_->takeAt(0)})
        std::unique_ptr<QWidget> label(item->widget());
    const auto rows = InfoTextRows(infoText);
    int row = 0;
    for (const auto& cells : rows) {
        for (size_t column = 0; column < cells.size(); ++column) {
            QLabel* label = ValueLabel(cells[column], info_);
            const bool lastCell = column + 1 == cells.size();
            infoGrid_->addWidget(label, row, static_cast<int>(column), 1, lastCell ? -1 : 1);
        }
        ++row;
    }
    infoGrid_->setColumnMinimumWidth(0, fontMetrics().averageCharWidth() * 2);
    FitToScreen();
}

void CtrlMainDlg::FitToScreen() {
    // The size hint and the panel's share of the window follow the rows and lines just changed.
    layout()->activate();
    // Grow the window when the text no longer fits; never shrink what the user has set.
    const QRect available = screen()->availableGeometry();
    const QSize decoration = frameGeometry().size() - size();
    resize(size().expandedTo(sizeHint()).boundedTo(available.size() - decoration));
    QRect frame = frameGeometry();
    if (available.contains(frame))
        return;
    frame.moveRight(std::min(frame.right(), available.right()));
    frame.moveBottom(std::min(frame.bottom(), available.bottom()));
    frame.moveLeft(std::max(frame.left(), available.left()));
    frame.moveTop(std::max(frame.top(), available.top()));
    move(frame.topLeft());
}
