// The base of the request document parsers.
//
//     GtwXmlSmsParser sms;
//     sms.Parse(requestText);          // throws NolixExcept
//     gsm.SendSms(sms.Number(), sms.Text());
//
// Parse reads one request document held in memory (untrusted: it arrives from the network) with a
// Xerces DOM parser that loads nothing from outside the text (XmlSourcePolicy::RequestDocument), then
// hands the document to the subclass's ParseDocument, which fills the request record. Every failure
// leaves Parse as a NolixExcept:
//   11006 ErrXmlParse  - the text is larger than the parser takes, or is read as UTF-8 (it
//                        declares no other encoding) and is not UTF-8 (the argument names the
//                        first byte that begins no well-formed character as \xHH, its offset and
//                        its line and column), or nests elements deeper than
//                        kMaxRequestDocumentDepth (all checked before any DOM is built), or
//                        the text is not well-formed XML, or any parser report (its argument is the
//                        11006 text, a line break, the collected reports and a line break), or a
//                        Xerces XMLException (its message), or a wrong or missing root (subclass);
//   11007 ErrDomParse  - a DOMException (the DOM's message for its code);
//   11000 ErrUnknown   - anything else.
// Xerces must be initialised (XMLPlatformUtils::Initialize) before the first Parse. A parser object
// is used by one thread at a time; separate objects may parse on separate threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <xercesc/dom/DOMDocument.hpp>

#include "protocol/GtwWire.h"

// Request documents need a handful of levels (root, element, text). The bound keeps the DOM builder's
// work and its recursive walks (an element's text content) small whatever a client sends.
constexpr std::size_t kMaxRequestDocumentDepth = 32;
// A mail request may fill the largest packet the gateway takes (attachments travel in it).
constexpr std::size_t kMaxMailDocumentBytes = kGtwMaxPacketSize - kGtwHeaderSize;
// An SMS request holds a number and at most 160 characters of text.
constexpr std::size_t kMaxSmsDocumentBytes = 64 * 1024;

class GtwXmlParser {
  public:
    // maxDocumentBytes: the largest request text (up to its NUL) that Parse takes.
    explicit GtwXmlParser(std::size_t maxDocumentBytes = kMaxMailDocumentBytes)
        : maxDocumentBytes_(maxDocumentBytes) {}
    GtwXmlParser(const GtwXmlParser&) = default;
    GtwXmlParser& operator=(const GtwXmlParser&) = default;
    virtual ~GtwXmlParser() = default;

    // The request text up to its first NUL byte (a string_view may hold the whole text without one).
    void Parse(std::string_view text);

  protected:
    // Fills the record from the parsed document; the base does nothing.
    virtual void ParseDocument(const xercesc::DOMDocument& document) {}

  private:
    // Throws 11006 for a text over the size bound, a text read as UTF-8 that is not UTF-8, or one
    // nesting deeper than kMaxRequestDocumentDepth.
    void CheckBeforeParsing(std::string_view document) const;

    std::size_t maxDocumentBytes_;
};

// Helpers for the subclasses: DOM lookups by name, transcoded to UTF-8.
namespace gtw_xml {
// The text content of the first element of that name below the root, in document order; empty when
// there is none.
std::string FirstElementText(const xercesc::DOMElement& root, const char* name);
// The value of an attribute of an element; empty when the attribute is missing.
std::string Attribute(const xercesc::DOMElement& element, const char* name);
// The tag name of an element.
std::string TagName(const xercesc::DOMElement& element);
}  // namespace gtw_xml
