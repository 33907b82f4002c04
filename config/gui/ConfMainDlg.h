// The configuration program's window: a tab control with the pages "Main", "E-mail" and "SMS".
//
// The dialog shows at once; the pages read the gateway on the dialog's one reader thread, in the
// order Main, E-mail, SMS, each through its own connection, and show their values when their read
// ends. The Main page is shown first. Switching tabs only shows another page: nothing is read again
// and edits stay. The pages' Saves run the writer one after another on the dialog's saver thread; a
// page waiting for its writer is greyed, the others stay usable.
#pragma once

#include <QDialog>
#include <QTabWidget>
#include <memory>

#include "config/ParamReader.h"

#include "config/gui/MailParamPage.h"
#include "config/gui/MainParamPage.h"
#include "config/gui/SmsParamPage.h"

class ConfMainDlg : public QDialog {
    Q_OBJECT
  public:
    explicit ConfMainDlg(const PageContext& context, QWidget* parent = nullptr);

    QTabWidget* Tabs() const { return tabs_; }
    MainParamPage* MainPage() const { return main_; }
    MailParamPage* MailPage() const { return mail_; }
    SmsParamPage* SmsPage() const { return sms_; }
    // True while a page's read is still to run or running (the client library may wait 40 s for a
    // gateway that does not answer).
    bool ReaderBusy() const { return reader_->Busy(); }
    // True until every page shows its read values.
    bool Reading() const;
    // True while a Save's writer runs or waits to run.
    bool SaverBusy() const { return saver_->Busy(); }
    // Returns once the writers of the Saves already started have ended (their messages are then on
    // their way to this dialog).
    void FinishSaves() { saver_->WaitUntilIdle(); }

  private:
    QTabWidget* tabs_;
    MainParamPage* main_ = nullptr;
    MailParamPage* mail_ = nullptr;
    SmsParamPage* sms_ = nullptr;
    // Members, so they end (and wait for a running read or writer) before the pages, which the
    // results of their jobs refer to.
    std::unique_ptr<ParamReader> reader_;
    std::unique_ptr<ParamReader> saver_;
};

// The program's icon, drawn here: an envelope with a gear.
QIcon ConfIcon();
