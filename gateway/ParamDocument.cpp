// The parameter file's DOM for the -xmlgen writer: Xerces helpers, a new document and the document steps
// (ParamDocument.h).
#include "gateway/ParamDocument.h"

#include <xercesc/util/PlatformUtils.hpp>

#include "gateway/ParamFile.h"
#include "gateway/XmlErrorHandler.h"
#include "protocol/NolixExcept.h"

using namespace xercesc;

namespace param_writer {

namespace {

constexpr const char* kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
// DOM requires an attribute with the xmlns prefix to be set in this namespace; setAttributeNS with
// any other URI for xmlns:xsi raises a NAMESPACE_ERR DOMException.
constexpr const char* kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
// The reason a refusal gives when a mail setting or an auth pair finds no mail element to go into.
constexpr const char* kNoMailElement = "nolix.xml has no mail element, and only smhost: makes one";

// getElementsByTagName searches all descendants in document order, so the first match may sit at
// any depth below parent.
DOMElement* FirstElement(DOMElement& parent, const char* name) {
    DOMNodeList* found = parent.getElementsByTagName(XmlChHolder(name).Get());
    return found->getLength() > 0 ? static_cast<DOMElement*>(found->item(0)) : nullptr;
}

// DOM's getAttribute gives an empty string for an absent attribute, so callers cannot tell absent
// from empty and treat both as missing.
std::string AttributeOf(const DOMElement& element, const char* name) {
    return XmlToUtf8(element.getAttribute(XmlChHolder(name).Get()));
}

void SetAttribute(DOMElement& element, const char* name, const std::string& value) {
    element.setAttribute(XmlChHolder(name).Get(), XmlChHolder(value).Get());
}

void RemoveAttribute(DOMElement& element, const char* name) {
    element.removeAttribute(XmlChHolder(name).Get());
}

// removeChild detaches the node and release frees it with its subtree; the element must have a
// parent.
void RemoveElement(DOMElement& element) {
    element.getParentNode()->removeChild(&element)->release();
}

DOMElement* CreateElement(DOMDocument& document, const char* name) {
    return document.createElement(XmlChHolder(name).Get());
}

// The file name is appended with no separator: an xsdPath of "/opt/gw/" names
// "/opt/gw/vkgateway.xsd", while "/opt/gw" would name "/opt/gwvkgateway.xsd".
void SetSchemaLocation(DOMElement& root, const std::string& xsdPath) {
    root.setAttributeNS(XmlChHolder(kSchemaInstanceNamespace).Get(),
                        XmlChHolder("xsi:noNamespaceSchemaLocation").Get(),
                        XmlChHolder(xsdPath + kSchemaFileName).Get());
}
}  // namespace

XercesSession::XercesSession() {
    XMLPlatformUtils::Initialize();
}

XercesSession::~XercesSession() {
    try {
        // Swallowed because a destructor is implicitly noexcept, and an exception escaping it
        // would call std::terminate.
        XMLPlatformUtils::Terminate();
    } catch (...) {
    }
}

DOMImplementation* Implementation(const char* features) {
    DOMImplementation* implementation =
        DOMImplementationRegistry::getDOMImplementation(XmlChHolder(features).Get());
    if (implementation == nullptr) {
        throw DOMException(DOMException::NOT_SUPPORTED_ERR);
    }
    return implementation;
}

OwnedDocument CreateParamDocument(const ParamValues& values) {
    DOMImplementation* core = Implementation("Core");
    // No namespace URI and no doctype: the root is the plain vkgateway element that ParamRoot
    // checks for when the file is read back.
    OwnedDocument document(core->createDocument(nullptr, XmlChHolder("vkgateway").Get(), nullptr));
    DOMElement& root = *document->getDocumentElement();
    root.setAttributeNS(XmlChHolder(kXmlnsNamespace).Get(), XmlChHolder("xmlns:xsi").Get(),
                        XmlChHolder(kSchemaInstanceNamespace).Get());
    SetSchemaLocation(root, values[kXpath]);
    // The server element starts empty; UpdateServer then fills each attribute it finds empty,
    // unless "--" deletes it.
    root.appendChild(CreateElement(*document, "server"));
    return document;
}
// Each attribute is written when its pair is given or the stored one is empty, so an existing file
// keeps what it has, and a new or partial one gets values_' value for the pair.
void ParamDocumentEditor::UpdateServer() {
    DOMElement* server = FirstElement(root_, "server");
    if (server == nullptr) {
        // A file without a server element: the reader needs one, so it gets one, first as always.
        server = CreateElement(document_, "server");
        root_.insertBefore(server, root_.getFirstChild());
    }
    DOMElement& element = *server;
    if (values_.Given(kPort) || AttributeOf(element, "port").empty()) {
        SetAttribute(element, "port", values_[kPort]);
        Progress("\tset port: " + values_[kPort] + "\n");
    }
    SetOrDelete(element, "timeout", kTime, "timeout");
    // This only makes sure the attribute exists; a non-empty server value is never changed by this
    // step.
    if (AttributeOf(element, "server").empty()) {
        SetAttribute(element, "server", "");
        Progress("\tset server: ''\n");
    }
    // The root's schema location is rewritten together with xsdpath, so that both name the same
    // folder the read-back validates against.
    if (AttributeOf(element, "xsdpath").empty() || values_.Given(kXpath)) {
        SetAttribute(element, "xsdpath", values_[kXpath]);
        SetSchemaLocation(root_, values_[kXpath]);
        Progress("\tset xsdpath: " + values_[kXpath] + "\n");
    }
    SetOrDelete(element, "loglevel", kLog, "loglevel");
}

void ParamDocumentEditor::UpdateMail() {
    // Removal is handled first and ends the step: a value for smport: or smmxl: in the same run is
    // refused before anything is removed, and a missing mail element is no error.
    if (values_.Deletes(kSmHost)) {
        RefuseSettingIn({kSmPort, kSmMxl}, "smhost:-- removes the mail element");
        if (DOMElement* mail = FirstElement(root_, "mail")) {
            RemoveElement(*mail);
        }
        Progress("\tremove mail node\n");
        return;
    }
    DOMElement* mail = FirstElement(root_, "mail");
    if (values_.Given(kSmHost)) {
        if (mail == nullptr) {
            mail = AppendMailElement();
        }
        SetAttribute(*mail, "host", values_[kSmHost]);
        Progress("\tset smtp host: " + values_[kSmHost] + "\n");
        // The default SMTP port goes only into an element that has no port; when smport: is given,
        // the later step stores it instead.
        if (!values_.Given(kSmPort) && AttributeOf(*mail, "port").empty()) {
            SetMailAttribute(*mail, "port", kSmPort, "smtp port");
        }
    }
    if (mail == nullptr) {
        // "--" for a setting of a mail element that is not there is already what it asks for.
        RefuseSettingIn({kSmPort, kSmMxl}, kNoMailElement);
        return;
    }
    if (values_.Given(kSmPort)) {
        SetMailAttribute(*mail, "port", kSmPort, "smtp port");
    }
    if (values_.Given(kSmMxl)) {
        SetMailAttribute(*mail, "mx_lookup", kSmMxl, "mx_lookup");
    }
}

void ParamDocumentEditor::UpdateAuth() {
    // Runs after UpdateMail, so this lookup already sees a mail element that smhost: created and
    // misses one that smhost:-- removed.
    DOMElement* mail = FirstElement(root_, "mail");
    if (values_.Deletes(kSaUsr) || values_.Deletes(kSaType)) {
        const Param removing = values_.Deletes(kSaUsr) ? kSaUsr : kSaType;
        // A value for any of the three auth pairs conflicts with the removal and is refused, the
        // first in this order being named; sapsw:-- passes.
        RefuseSettingIn({kSaUsr, kSaPsw, kSaType}, PairText(values_, removing) + " removes the auth element");
        if (mail != nullptr) {
            if (DOMElement* auth = FirstElement(*mail, "auth")) {
                RemoveElement(*auth);
            }
            Progress("\tremove auth node\n");
        }
        return;
    }
    if (!values_.Given(kSaUsr) && !values_.Given(kSaPsw) && !values_.Given(kSaType)) {
        return;
    }
    if (mail == nullptr) {
        // Without a mail element there is no password that sapsw:-- could remove.
        RefuseSettingIn({kSaUsr, kSaPsw, kSaType},
                        values_.Deletes(kSmHost) ? "smhost:-- removes the mail element" : kNoMailElement);
        return;
    }
    DOMElement* auth = FirstElement(*mail, "auth");
    if (auth == nullptr) {
        // Only sapsw: was given: a value is refused, while sapsw:-- returns with nothing to
        // remove.
        if (!values_.Given(kSaUsr) && !values_.Given(kSaType)) {
            RefuseSettingIn({kSaPsw}, "there is no auth element, and only sausr: with satype: make one");
            return;  // sapsw:-- with no password stored
        }
        // The gateway authenticates as the user with the type: a new element needs both.
        if (!values_.Given(kSaType)) {
            // Refuse never returns, so the element is created only when sausr: and satype: are
            // both given.
            Refuse(kSaUsr, "a new auth element needs satype: too");
        }
        if (!values_.Given(kSaUsr)) {
            Refuse(kSaType, "a new auth element needs sausr: too");
        }
        auth = CreateElement(document_, "auth");
        mail->appendChild(auth);
    }
    if (values_.Given(kSaUsr)) {
        SetAttribute(*auth, "user", values_[kSaUsr]);
        Progress("\tset smtp user: " + values_[kSaUsr] + "\n");
    }
    if (values_.Given(kSaPsw)) {
        // The password itself never goes to the log.
        if (values_.Deletes(kSaPsw)) {
            RemoveAttribute(*auth, "psw");
            Progress("\tdel smtp password\n");
        } else {
            SetAttribute(*auth, "psw", values_[kSaPsw]);
            Progress("\tset smtp password\n");
        }
    }
    if (values_.Given(kSaType)) {
        SetAttribute(*auth, "type", values_[kSaType]);
        Progress("\tset smtp auth type: " + values_[kSaType] + "\n");
    }
}

void ParamDocumentEditor::UpdateGsm() {
    // With no gsm pair given, the step ends before looking up the element, so a file without one
    // stays without one.
    if (!values_.Given(kGsm) && !values_.Given(kPin) && !values_.Given(kGsmTm)) {
        return;
    }
    DOMElement* gsm = FirstElement(root_, "gsm");
    // gsm:-- wins over the other gsm pairs: a value for pin: or gsmtm: in the same run is refused,
    // and a missing element counts as removed.
    if (values_.Deletes(kGsm)) {
        RefuseSettingIn({kPin, kGsmTm}, "gsm:-- removes the gsm element");
        if (gsm != nullptr) {
            RemoveElement(*gsm);
        }
        Progress("\tremove gsm node\n");
        return;
    }
    if (gsm == nullptr) {
        // Appended last under the root, after any mail element, which is the order
        // AppendMailElement also keeps.
        gsm = CreateElement(document_, "gsm");
        root_.appendChild(gsm);
    }
    if (values_.Given(kGsm)) {
        SetAttribute(*gsm, "name", values_[kGsm]);
        Progress("\tset gsm name: " + values_[kGsm] + "\n");
    }
    if (values_.Given(kGsmTm)) {
        if (values_.Deletes(kGsmTm)) {
            RemoveAttribute(*gsm, "sms-send-timeout");
            Progress("\tdel sms send timeout\n");
        } else {
            SetAttribute(*gsm, "sms-send-timeout", values_[kGsmTm]);
            Progress("\tset sms send timeout: " + values_[kGsmTm] + "\n");
        }
    }
    if (values_.Given(kPin)) {
        // Neither the PIN nor its stored form goes to the log.
        if (values_.Deletes(kPin)) {
            RemoveAttribute(*gsm, "pin");
            Progress("\tdel gsm pin code\n");
        } else {
            // PIN 1234 is written as 1234 + 5000 = 6234, hex 185A, from the tenth of 28
            // hexadecimal characters, with random filler around it.
            SetAttribute(*gsm, "pin", ScramblePin(values_[kPin]));
            Progress("\tset gsm pin code\n");
        }
    }
}

// An attribute with a default that "--" deletes: a given value is stored (or deletes), and an absent
// attribute gets its default.
void ParamDocumentEditor::SetOrDelete(DOMElement& element, const char* attribute, Param param,
                                      const char* label) {
    if (!values_.Given(param) && !AttributeOf(element, attribute).empty()) {
        return;
    }
    // Example: timeout:-- removes the attribute even when it is empty; timeout:9000 replaces any
    // stored value; with no pair, an empty timeout gets values_[kTime].
    if (values_.Deletes(param)) {
        RemoveAttribute(element, attribute);
        Progress(std::string("\tdel ") + label + "\n");
    } else {
        SetAttribute(element, attribute, values_[param]);
        Progress(std::string("\tset ") + label + ": " + values_[param] + "\n");
    }
}

void ParamDocumentEditor::SetMailAttribute(DOMElement& mail, const char* attribute, Param param,
                                           const char* label) {
    SetAttribute(mail, attribute, values_[param]);
    Progress(std::string("\tset ") + label + ": " + values_[param] + "\n");
}

// A new mail element goes before the gsm element, where the schema wants it.
DOMElement* ParamDocumentEditor::AppendMailElement() {
    DOMElement* mail = CreateElement(document_, "mail");
    // FirstElement may find a gsm element nested deeper; insertBefore needs a child of root_, or
    // DOM throws NOT_FOUND_ERR, hence the parent check.
    DOMElement* gsm = FirstElement(root_, "gsm");
    if (gsm != nullptr && gsm->getParentNode() == &root_) {
        root_.insertBefore(mail, gsm);
    } else {
        root_.appendChild(mail);
    }
    return mail;
}

void ParamDocumentEditor::RefuseSettingIn(std::initializer_list<Param> params,
                                          const std::string& reason) const {
    // The order of params decides which pair a refusal names, since the first one that Sets
    // reaches Refuse, which throws.
    for (const Param param : params) {
        if (values_.Sets(param)) {
            Refuse(param, reason);
        }
    }
}

void ParamDocumentEditor::Refuse(Param param, const std::string& reason) const {
    throw NolixExcept(
        ErrBadParam, VEK_LOCATION,
        StrVector(PairText(values_, param) + " cannot be stored: " + reason + "; nothing was written"));
}

}  // namespace param_writer
