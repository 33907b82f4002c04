// The configuration program's window: a tab control with the pages "Main", "E-mail" and "SMS".
//
// The pages are made (and so connect and load) in that order when the dialog is made; the Main page
// is shown first. Switching tabs only shows another page: nothing is read again and edits stay.
#pragma once

#include <QDialog>
#include <QTabWidget>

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

  private:
    QTabWidget* tabs_;
    MainParamPage* main_;
    MailParamPage* mail_;
    SmsParamPage* sms_;
};

// The program's icon, drawn here: an envelope with a gear.
QIcon ConfIcon();
