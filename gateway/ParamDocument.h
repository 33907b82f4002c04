// The parameter file as a Xerces DOM document, for the -xmlgen writer: the Xerces session of a run, a
// new document for a first write, and the steps that put the pairs' values into a document (new or read
// from the existing file), each appending its lines to the run's progress text.
//
//     param_writer::XercesSession xerces;
//     param_writer::OwnedDocument document = param_writer::CreateParamDocument(values);
//     param_writer::ParamDocumentEditor editor(*document, values, progress);
//     editor.UpdateServer(); editor.UpdateMail(); editor.UpdateAuth(); editor.UpdateGsm();
//
// Neither the SMTP password nor the PIN goes into the progress text; the PIN is stored through
// ScramblePin (ParamFile.h). The calls throw what Xerces throws (XMLException, DOMException,
// OutOfMemoryException).
#pragma once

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
    void Progress(const std::string& line) { progress_ += line; }

    xercesc::DOMDocument& document_;
    xercesc::DOMElement& root_;
    const ParamValues& values_;
    std::string& progress_;
};

}  // namespace param_writer
