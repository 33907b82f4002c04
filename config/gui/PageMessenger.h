// How the pages show their message boxes: QMessageBox in the program, a recorder in widget tests
// (a modal box would wait for a user that offscreen tests do not have).
#pragma once

#include <QWidget>

#include "config/ParamPage.h"

class PageMessenger {
  public:
    virtual ~PageMessenger() = default;
    // Shows the message, owned by `owner` unless the message asks for an ownerless box on top;
    // returns when the user closed it.
    virtual void Show(const PageMessage& message, QWidget* owner) = 0;
};

class MessageBoxMessenger : public PageMessenger {
  public:
    void Show(const PageMessage& message, QWidget* owner) override;
};
