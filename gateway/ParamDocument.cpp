// The parameter file's DOM for the -xmlgen writer: Xerces helpers, a new document and the document steps
// (ParamDocument.h).
#include "gateway/ParamDocument.h"

#include <xercesc/util/PlatformUtils.hpp>

#include "gateway/ParamFile.h"
#include "gateway/XmlErrorHandler.h"

using namespace xercesc;

namespace param_writer {

namespace {

constexpr const char* kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

DOMElement* FirstElement(DOMElement& parent, const char* name) {
    DOMNodeList* found = parent.getElementsByTagName(XmlChHolder(name).Get());
    return found->getLength() > 0 ? static_cast<DOMElement*>(found->item(0)) : nullptr;
}

std::string AttributeOf(const DOMElement& element, const char* name) {
    return XmlToUtf8(element.getAttribute(XmlChHolder(name).Get()));
}

void SetAttribute(DOMElement& element, const char* name, const std::string& value) {
    element.setAttribute(XmlChHolder(name).Get(), XmlChHolder(value).Get());
}

void RemoveAttribute(DOMElement& element, const char* name) {
    element.removeAttribute(XmlChHolder(name).Get());
}

void RemoveElement(DOMElement& element) {
    element.getParentNode()->removeChild(&element)->release();
}

DOMElement* CreateElement(DOMDocument& document, const char* name) {
    return document.createElement(XmlChHolder(name).Get());
}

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
    OwnedDocument document(core->createDocument(nullptr, XmlChHolder("vkgateway").Get(), nullptr));
    DOMElement& root = *document->getDocumentElement();
    root.setAttributeNS(XmlChHolder(kXmlnsNamespace).Get(), XmlChHolder("xmlns:xsi").Get(),
                        XmlChHolder(kSchemaInstanceNamespace).Get());
    SetSchemaLocation(root, values[kXpath]);
    root.appendChild(CreateElement(*document, "server"));
    return document;
}
void ParamDocumentEditor::UpdateServer() {
    DOMElement* server = FirstElement(root_, "server");
    if (server == nullptr) {
        // A file without a server element: the reader needs one, so it gets one, first as always.
        server = CreateElement(document_, "server");
        root_.insertBefore(server, root_.getFirstChild());
    }
    DOMElement& element = *server;
    if (AttributeOf(element, "port").empty() || values_[kPort] != kParams[kPort].defaultValue) {
        SetAttribute(element, "port", values_[kPort]);
        Progress("\tset port: " + values_[kPort] + "\n");
    }
    SetOrDelete(element, "timeout", kTime, "timeout");
    if (AttributeOf(element, "server").empty()) {
        SetAttribute(element, "server", "");
        Progress("\tset server: ''\n");
    }
    if (AttributeOf(element, "xsdpath").empty() || values_.Given(kXpath)) {
        SetAttribute(element, "xsdpath", values_[kXpath]);
        SetSchemaLocation(root_, values_[kXpath]);
        Progress("\tset xsdpath: " + values_[kXpath] + "\n");
    }
    SetOrDelete(element, "loglevel", kLog, "loglevel");
}

void ParamDocumentEditor::UpdateMail() {
    if (values_[kSmHost].empty() || values_[kSmPort].empty()) {
        return;
    }
    DOMElement* mail = FirstElement(root_, "mail");
    if (mail == nullptr) {
        mail = CreateElement(document_, "mail");
        DOMElement* gsm = FirstElement(root_, "gsm");
        if (gsm != nullptr && gsm->getParentNode() == &root_) {
            root_.insertBefore(mail, gsm);
        } else {
            root_.appendChild(mail);
        }
    }
    if (values_[kSmHost] == kDelete) {
        RemoveElement(*mail);
        Progress("\tremove mail node\n");
        return;
    }
    SetAttribute(*mail, "host", values_[kSmHost]);
    Progress("\tset smtp host: " + values_[kSmHost] + "\n");
    if (AttributeOf(*mail, "port").empty() || values_[kSmPort] != kParams[kSmPort].defaultValue) {
        SetAttribute(*mail, "port", values_[kSmPort]);
        Progress("\tset smtp port: " + values_[kSmPort] + "\n");
    }
    if (values_.Given(kSmMxl)) {
        SetAttribute(*mail, "mx_lookup", values_[kSmMxl]);
        Progress("\tset mx_lookup: " + values_[kSmMxl] + "\n");
    }
}

void ParamDocumentEditor::UpdateAuth() {
    DOMElement* mail = FirstElement(root_, "mail");
    if (mail == nullptr || values_[kSaUsr].empty() || values_[kSaType].empty()) {
        return;
    }
    DOMElement* auth = FirstElement(*mail, "auth");
    if (auth == nullptr) {
        auth = CreateElement(document_, "auth");
        mail->appendChild(auth);
    }
    if (values_[kSaUsr] == kDelete || values_[kSaType] == kDelete) {
        RemoveElement(*auth);
        Progress("\tremove auth node\n");
        return;
    }
    SetAttribute(*auth, "user", values_[kSaUsr]);
    Progress("\tset smtp user: " + values_[kSaUsr] + "\n");
    if (values_.Given(kSaPsw)) {
        // The password itself never goes to the log.
        if (values_[kSaPsw] == kDelete) {
            RemoveAttribute(*auth, "psw");
            Progress("\tdel smtp password\n");
        } else {
            SetAttribute(*auth, "psw", values_[kSaPsw]);
            Progress("\tset smtp password\n");
        }
    }
    SetAttribute(*auth, "type", values_[kSaType]);
    Progress("\tset smtp auth type: " + values_[kSaType] + "\n");
}

void ParamDocumentEditor::UpdateGsm() {
    if (!values_.Given(kGsm) && !values_.Given(kPin) && !values_.Given(kGsmTm)) {
        return;
    }
    DOMElement* gsm = FirstElement(root_, "gsm");
    if (gsm == nullptr) {
        gsm = CreateElement(document_, "gsm");
        root_.appendChild(gsm);
    }
    if (values_[kGsm] == kDelete) {
        RemoveElement(*gsm);
        Progress("\tremove gsm node\n");
        return;
    }
    if (values_.Given(kGsm)) {
        SetAttribute(*gsm, "name", values_[kGsm]);
        Progress("\tset gsm name: " + values_[kGsm] + "\n");
    }
    if (values_.Given(kGsmTm)) {
        if (values_[kGsmTm] == kDelete) {
            RemoveAttribute(*gsm, "sms-send-timeout");
            Progress("\tdel sms send timeout\n");
        } else {
            SetAttribute(*gsm, "sms-send-timeout", values_[kGsmTm]);
            Progress("\tset sms send timeout: " + values_[kGsmTm] + "\n");
        }
    }
    if (values_.Given(kPin)) {
        // Neither the PIN nor its stored form goes to the log.
        if (values_[kPin] == kDelete) {
            RemoveAttribute(*gsm, "pin");
            Progress("\tdel gsm pin code\n");
        } else {
            SetAttribute(*gsm, "pin", ScramblePin(values_[kPin]));
            Progress("\tset gsm pin code\n");
        }
    }
}

// An attribute with a default that "--" deletes: a value equal to the default never replaces
// a different value the file already holds.
void ParamDocumentEditor::SetOrDelete(DOMElement& element, const char* attribute, Param param,
                                      const char* label) {
    if (!AttributeOf(element, attribute).empty() && values_[param] == kParams[param].defaultValue) {
        return;
    }
    if (values_[param] == kDelete) {
        RemoveAttribute(element, attribute);
        Progress(std::string("\tdel ") + label + "\n");
    } else {
        SetAttribute(element, attribute, values_[param]);
        Progress(std::string("\tset ") + label + ": " + values_[param] + "\n");
    }
}

}  // namespace param_writer
