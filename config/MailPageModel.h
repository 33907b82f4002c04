// The e-mail page: SMTP server, port, authentication, user and password.
//
// The writer makes a mail element only for smhost:, and an auth element only for sausr: with satype:
// (a port or a user for an element that is missing fails the Save). The page does not know whether
// nolix.xml holds them, so a Save that changes any mail setting also sends smhost: with the current
// server text (an empty one only when the user emptied it), and one that changes the authentication,
// the user or the passwords sends satype: and sausr: for the current selection.
// A combination that still cannot be stored (a port or an authentication without a server) is refused.
#pragma once

#include <string>

#include "config/ParamPage.h"

class MailPageModel : public ParamPageModel {
  public:
    // The authentication list entries; Unselected when the gateway reported a type the list does not hold.
    enum class Auth { None, Plain, Login, Unselected };
    enum Field { Server, Port, User, Password, PasswordAgain, FieldCount };

    // The list entry texts in the order the sorted list shows them, and the entry of each text.
    static const char* AuthText(Auth auth);
    static const Auth kListOrder[3];

    // Reads gtw_version, gtw_smtp_server, gtw_smtp_port, gtw_smtp_auth and gtw_smtp_user after the
    // connection probe; a failure ends the reading silently.
    void Load(ParamSource& source);

    const std::string& Text(Field field) const { return fields_[field].text; }
    bool Enabled(Field field) const { return fields_[field].enabled; }
    Auth Selection() const { return selection_; }

    // The user typed into a field. A change of the first password alone does not enable Save.
    void Edit(Field field, const std::string& text);
    // The user picked an authentication entry.
    void PickAuth(Auth auth);

    SaveRequest PrepareSave() const override;

  protected:
    void ClearFlags() override;

  private:
    void LoadFields(ParamSource& source);
    void Clear(Field field);
    void SetEnabled(Field field, bool enabled) { fields_[field].enabled = enabled; }
    bool PasswordsChanged() const { return fields_[Password].changed && fields_[PasswordAgain].changed; }
    bool AuthChanged() const { return authChanged_ || fields_[User].changed || PasswordsChanged(); }
    // Appends satype:, or gives the refusal of a selection that lacks what it needs.
    bool AppendAuthType(SaveRequest& request) const;

    struct FieldState {
        std::string text;
        bool enabled = true;
        bool changed = false;
    };
    FieldState fields_[FieldCount];
    Auth selection_ = Auth::Unselected;
    bool authChanged_ = false;
};
