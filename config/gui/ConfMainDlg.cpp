/*
 * Draws the program's icon and builds the main dialog. The dialog has two ParamReader instances,
 * one for reads and one for Saves. Both deliver their results as queued calls on the dialog, so
 * page code runs on the dialog's thread. The constructor creates the three pages with the saver,
 * adds them as tabs, and only then starts each page's read on the reader.
 */
#include "config/gui/ConfMainDlg.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "config/ConfTexts.h"

namespace {

QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawing uses a 32-unit grid: at size 16 every coordinate and pen width is halved.
    painter.scale(size / 32.0, size / 32.0);
    // Envelope.
    painter.setPen(QPen(QColor(40, 60, 110), 1.5));
    painter.setBrush(QColor(250, 245, 225));
    painter.drawRect(QRectF(2, 6, 22, 15));
    painter.drawPolyline(QPolygonF({QPointF(2, 6), QPointF(13, 15), QPointF(24, 6)}));
    // Gear: a toothed wheel with a hole.
    QPainterPath gear;
    const QPointF centre(22, 22);
    // There are eight teeth at 45-degree steps, each a 3.2 by 4 rectangle from 9 to 5 units from
    // the centre. The wheel's radius of 6.5 overlaps their inner ends.
    for (int tooth = 0; tooth < 8; ++tooth) {
        QTransform turn;
        turn.translate(centre.x(), centre.y());
        turn.rotate(tooth * 45.0);
        gear.addPolygon(turn.map(QPolygonF(QRectF(-1.6, -9, 3.2, 4))));
    }
    gear.addEllipse(centre, 6.5, 6.5);
    painter.setBrush(QColor(90, 110, 130));
    painter.setPen(QPen(QColor(40, 50, 60), 0.8));
    // simplified() merges the overlapping teeth and wheel into one outline without inner lines.
    painter.drawPath(gear.simplified());
    painter.setBrush(QColor(250, 245, 225));
    // The hole is painted in the envelope's colour, not cut out of the path.
    painter.drawEllipse(centre, 2.5, 2.5);
    return pixmap;
}

}  // namespace

QIcon ConfIcon() {
    QIcon icon;
    // QIcon picks the nearest of the two sizes for each place the icon is drawn.
    icon.addPixmap(DrawIcon(16));
    icon.addPixmap(DrawIcon(32));
    return icon;
}

ConfMainDlg::ConfMainDlg(const PageContext& context, QWidget* parent)
    : QDialog(parent), tabs_(new QTabWidget(this)) {
    setWindowTitle(QString::fromUtf8(conf_text::kDialogCaption));
    setWindowIcon(ConfIcon());
    // The results of the reads and the saves come back as queued calls on this dialog, run by its
    // thread's event loop.
    const auto postHere = [this](ParamReader::Delivery delivery) {
        // Queued, the delivery runs later on the dialog's own thread even when it is posted from a
        // worker thread.
        QMetaObject::invokeMethod(this, std::move(delivery), Qt::QueuedConnection);
    };
    reader_ = std::make_unique<ParamReader>(postHere);
    saver_ = std::make_unique<ParamReader>(postHere);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    // The pages keep the saver for their Saves. The reader is handed to them only through
    // StartReading.
    main_ = new MainParamPage(context, *saver_);
    mail_ = new MailParamPage(context, *saver_);
    sms_ = new SmsParamPage(context, *saver_);
    tabs_->addTab(main_, QString::fromUtf8(conf_text::kTabMain));
    tabs_->addTab(mail_, QString::fromUtf8(conf_text::kTabMail));
    tabs_->addTab(sms_, QString::fromUtf8(conf_text::kTabSms));
    tabs_->setCurrentIndex(0);
    resize(560, 400);
    // The reader runs its jobs one after another, so the order of these calls sets the order of
    // the reads: Main, E-mail, SMS.
    for (ParamPageView* page : {static_cast<ParamPageView*>(main_), static_cast<ParamPageView*>(mail_),
                                static_cast<ParamPageView*>(sms_)})
        page->StartReading(*reader_);
}

bool ConfMainDlg::Reading() const {
    return main_->Model().Reading() || mail_->Model().Reading() || sms_->Model().Reading();
}
