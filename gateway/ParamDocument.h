// The parameter file as a Xerces DOM document, for the -xmlgen writer: the Xerces session of a run, a
// new document for a first write, and the steps that put the pairs' values into a document (new or read
// from the existing file), each appending its lines to the run's progress text.
//
//     param_writer::XercesSession xerces;
//     param_writer::OwnedDocument document = param_writer::CreateParamDocument(values);
//     param_writer::ParamDocumentEditor editor(*document, values, progress);
//     editor.UpdateServer(); editor.UpdateMail(); editor.UpdateAuth(); editor.UpdateGsm();
//
// A given pair is always stored: its value is set, or "--" deletes where it has a meaning (a setting of
// an element that is not there is already deleted). A pair not given keeps the stored value; an absent
// port, timeout or loglevel of the server, and the SMTP port of a mail element that smhost: sets, get
// their defaults. A setting of an existing mail or auth element needs only its own pair; a new mail
// element needs smhost:, a new auth element sausr: and satype:. A pair that cannot be stored that way
// (a setting of an element that is missing, or that the same run removes with "--") makes the step
// throw NolixExcept ErrBadParam naming the pair, before anything is written.
// Neither the SMTP password nor the PIN goes into the progress text or a refusal; the PIN is stored
// through ScramblePin (ParamFile.h). The calls also throw what Xerces throws (XMLException,
// DOMException, OutOfMemoryException).
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include <xercesc/dom/DOM.hpp>

#include "gateway/ParamPairs.h"

namespace param_writer {

// The schema's file name in the folder that xpath: names.
constexpr const char* kSchemaFileName = "vkgateway.xsd";

// Xerces initialised while it lives; its constructor throws what XMLPlatformUtils::Initialize throws.
class XercesSession {
  public:
    XercesSession();
    ~XercesSession();
    XercesSession(const XercesSession&) = delete;
    XercesSession& operator=(const XercesSession&) = delete;
};

// Releases a document this code created.
struct DocumentReleaser {
    void operator()(xercesc::DOMDocument* document) const {
        if (document != nullptr) {
            document->release();
        }
    }
};
using OwnedDocument = std::unique_ptr<xercesc::DOMDocument, DocumentReleaser>;

// The DOM implementation with the features; throws DOMException NOT_SUPPORTED_ERR when there is none.
xercesc::DOMImplementation* Implementation(const char* features);

// A new document: the vkgateway root naming the schema in the xpath: folder, with an empty server element.
OwnedDocument CreateParamDocument(const ParamValues& values);

// The document steps. The document must have a root element and outlive the editor.
class ParamDocumentEditor {
  public:
    ParamDocumentEditor(xercesc::DOMDocument& document, const ParamValues& values, std::string& progress)
        : document_(document), root_(*document.getDocumentElement()), values_(values), progress_(progress) {}

    void UpdateServer();
    void UpdateMail();
    void UpdateAuth();
    void UpdateGsm();

  private:
    void SetOrDelete(xercesc::DOMElement& element, const char* attribute, Param param, const char* label);
    void SetMailAttribute(xercesc::DOMElement& mail, const char* attribute, Param param, const char* label);
    xercesc::DOMElement* AppendMailElement();
    // Throws for the first of `params` given with a value to store; "--" is never refused.
    void RefuseSettingIn(std::initializer_list<Param> params, const std::string& reason) const;
    [[noreturn]] void Refuse(Param param, const std::string& reason) const;
    void Progress(const std::string& line) { progress_ += line; }

    xercesc::DOMDocument& document_;
    xercesc::DOMElement& root_;
    const ParamValues& values_;
    std::string& progress_;
};

}  // namespace param_writer
