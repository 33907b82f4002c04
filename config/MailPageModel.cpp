#include "config/MailPageModel.h"

#include "config/ConfTexts.h"

const MailPageModel::Auth MailPageModel::kListOrder[3] = {Auth::Login, Auth::Plain, Auth::None};

const char* MailPageModel::AuthText(Auth auth) {
    switch (auth) {
        case Auth::None:
            return conf_text::kAuthNone;
        case Auth::Plain:
            return conf_text::kAuthPlain;
        case Auth::Login:
            return conf_text::kAuthLogin;
        case Auth::Unselected:
            break;
    }
    return "";
}

void MailPageModel::LoadFields(ParamSource& source) {
    LoadVersion(source);
    fields_[Server].text = source.GetParam("gtw_smtp_server");
    fields_[Port].text = source.GetParam("gtw_smtp_port");
    const std::string type = source.GetParam("gtw_smtp_auth");
    const std::string user = source.GetParam("gtw_smtp_user");
    if (type.empty()) {
        selection_ = Auth::None;
    } else if (type == "PLAIN" || type == "LOGIN") {
        selection_ = type == "PLAIN" ? Auth::Plain : Auth::Login;
        fields_[User].text = user;
    }
}

void MailPageModel::Load(ParamSource& source) {
    for (Field field : {User, Password, PasswordAgain})
        SetEnabled(field, false);
    ProbeConnection(source);
    try {
        LoadFields(source);
    } catch (...) {
        // The page shows what it could read; the other fields stay empty.
    }
}

void MailPageModel::Edit(Field field, const std::string& text) {
    fields_[field].text = text;
    fields_[field].changed = true;
    if (field != Password)
        EnableSave();
}

void MailPageModel::Clear(Field field) {
    fields_[field].text.clear();
    fields_[field].changed = true;
}

void MailPageModel::PickAuth(Auth auth) {
    selection_ = auth;
    switch (auth) {
        case Auth::Login:
            for (Field field : {Password, PasswordAgain, User})
                SetEnabled(field, true);
            break;
        case Auth::Plain:
            for (Field field : {Password, PasswordAgain}) {
                Clear(field);
                SetEnabled(field, false);
            }
            SetEnabled(User, true);
            fields_[User].changed = true;
            break;
        case Auth::None:
            for (Field field : {Password, PasswordAgain, User}) {
                Clear(field);
                SetEnabled(field, false);
            }
            break;
        case Auth::Unselected:
            break;
    }
    authChanged_ = true;
    EnableSave();
}

bool MailPageModel::AppendAuthType(SaveRequest& request) const {
    const auto refuse = [&request](const char* text) {
        request = SaveRequest::Refuse(text, conf_text::kMailCheckCaption);
        return false;
    };
    switch (selection_) {
        case Auth::None:
            request.pairs.push_back(Pair("satype", ""));
            return true;
        case Auth::Plain:
            if (fields_[User].text.empty())
                return refuse(conf_text::kNoUserName);
            request.pairs.push_back(Pair("satype", "PLAIN"));
            return true;
        case Auth::Login:
            if (fields_[Password].text.empty() || fields_[PasswordAgain].text.empty())
                return refuse(conf_text::kPasswordRequired);
            if (fields_[User].text.empty())
                return refuse(conf_text::kNoUserName);
            request.pairs.push_back(Pair("satype", "LOGIN"));
            return true;
        case Auth::Unselected:
            break;
    }
    return true;
}

SaveRequest MailPageModel::PrepareSave() const {
    SaveRequest request;
    // An authentication type the list does not know is left as the file holds it.
    const bool sendAuth = AuthChanged() && selection_ != Auth::Unselected;
    if (sendAuth && !AppendAuthType(request))
        return request;
    if (PasswordsChanged()) {
        if (fields_[Password].text != fields_[PasswordAgain].text)
            return SaveRequest::Refuse(conf_text::kPasswordMismatch, conf_text::kErrorCaption);
        request.pairs.push_back(Pair("sapsw", fields_[PasswordAgain].text));
    }
    if (sendAuth)
        request.pairs.push_back(Pair("sausr", fields_[User].text));

    const FieldState& port = fields_[Port];
    // An emptied port would be stored as the text "--", and the mailer would fall back to port 25.
    if (port.changed && !IsNumberInRange(port.text, 1, 65535))
        return SaveRequest::Refuse(conf_text::kBadSmtpPort, conf_text::kErrorCaption);
    // Without a server the writer removes the mail element, and a port or an authentication with it.
    const bool needsServer = port.changed || (sendAuth && selection_ != Auth::None);
    if (needsServer && fields_[Server].text.empty())
        return SaveRequest::Refuse(conf_text::kNoSmtpServer, conf_text::kErrorCaption);
    // The server goes along with a port or an authentication so that the writer stores them. An empty
    // server the user did not type goes only when the user empties it: the page may simply not have
    // read it (gateway unreachable), and "smhost:--" would remove the mail settings from nolix.xml.
    const bool serverGoesAlong = (port.changed || sendAuth) && !fields_[Server].text.empty();
    if (fields_[Server].changed || serverGoesAlong)
        request.pairs.push_back(Pair("smhost", fields_[Server].text));
    if (port.changed)
        request.pairs.push_back(Pair("smport", port.text));
    return request;
}

void MailPageModel::ClearFlags() {
    for (FieldState& field : fields_)
        field.changed = false;
    authChanged_ = false;
}
