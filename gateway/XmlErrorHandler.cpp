#include "gateway/XmlErrorHandler.h"

#include <xercesc/dom/DOMError.hpp>
#include <xercesc/dom/DOMLocator.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cstdio>

using namespace xercesc;

namespace {

// A request document needs no entities at all; a handful covers any honest use of a DTD and stops a
// "billion laughs" document long before it costs memory.
constexpr XMLSize_t kRequestEntityExpansionLimit = 100;

constexpr std::size_t kMaxDomMessage = 2047;

const char* SeverityText(short severity) {
    switch (severity) {
        case DOMError::DOM_SEVERITY_WARNING:
            return "\tWarning: ";
        case DOMError::DOM_SEVERITY_ERROR:
            return "\tError: ";
        default:
            return "\tCritical error: ";
    }
}

// The last complete UTF-8 character boundary at or before limit.
std::size_t Utf8Boundary(std::string_view text, std::size_t limit) {
    if (limit >= text.size())
        return text.size();
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80)
        --limit;
    return limit;
}

void SetFlag(DOMConfiguration& config, const XMLCh* name, bool value) {
    config.setParameter(name, value);
}

}  // namespace

bool XmlErrorHandler::handleError(const DOMError& error) {
    std::string report = SeverityText(error.getSeverity());
    report += XmlToUtf8(error.getMessage());
    report += " ";
    char where[64];
    const DOMLocator* location = error.getLocation();
    std::snprintf(where, sizeof where, " row: %i col: %i\n",
                  location ? static_cast<int>(location->getLineNumber()) : 0,
                  location ? static_cast<int>(location->getColumnNumber()) : 0);
    report += where;
    Append(report);
    ++errorCount_;
    return true;
}

void XmlErrorHandler::Append(std::string_view piece) {
    if (textCut_)
        return;
    static constexpr std::string_view kCutMark = "\t...\n";
    const std::size_t room = kMaxXmlErrorText - kCutMark.size();
    if (text_.size() + piece.size() <= room) {
        text_ += piece;
        return;
    }
    text_.append(piece.substr(0, Utf8Boundary(piece, room - text_.size())));
    text_ += kCutMark;
    textCut_ = true;
}

XmlChHolder::XmlChHolder(std::string_view utf8)
    : text_(reinterpret_cast<const XMLByte*>(utf8.data()), utf8.size(), "UTF-8") {}

CharHolder::CharHolder(const XMLCh* text) {
    if (text)
        text_ = std::make_unique<TranscodeToStr>(text, "UTF-8");
}

XmlDomParser::XmlDomParser(XmlErrorHandler& errors, XmlSourcePolicy policy) {
    static const XMLCh kLs[] = {chLatin_L, chLatin_S, chNull};
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(kLs);
    if (!impl)
        throw DOMException(DOMException::NOT_SUPPORTED_ERR);
    parser_ = impl->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr,
                                   XMLPlatformUtils::fgMemoryManager);
    DOMConfiguration& config = *parser_->getDomConfig();
    SetFlag(config, XMLUni::fgDOMNamespaces, true);
    SetFlag(config, XMLUni::fgXercesSchema, true);
    SetFlag(config, XMLUni::fgXercesSchemaFullChecking, true);
    // The parameter file is validated always: a file that names no schema is refused, not read unchecked.
    SetFlag(config, XMLUni::fgDOMValidateIfSchema, policy == XmlSourcePolicy::RequestDocument);
    SetFlag(config, XMLUni::fgDOMValidate, true);
    if (policy == XmlSourcePolicy::RequestDocument) {
        // Nothing a request names is fetched: no schema hints, no external DTD subset, and an external
        // entity stays unresolved (an error report) instead of being opened by Xerces.
        SetFlag(config, XMLUni::fgXercesLoadSchema, false);
        SetFlag(config, XMLUni::fgXercesLoadExternalDTD, false);
        SetFlag(config, XMLUni::fgXercesDisableDefaultEntityResolution, true);
        securityManager_ = std::make_unique<SecurityManager>();
        securityManager_->setEntityExpansionLimit(kRequestEntityExpansionLimit);
        config.setParameter(XMLUni::fgXercesSecurityManager, securityManager_.get());
    }
    config.setParameter(XMLUni::fgDOMErrorHandler, static_cast<DOMErrorHandler*>(&errors));
}

XmlDomParser::~XmlDomParser() {
    if (parser_)
        parser_->release();
}

DOMDocument* XmlDomParser::ParseMemory(std::string_view bytes) {
    static const XMLCh kSystemId[] = {chLatin_I, chLatin_D, chNull};
    // The wrapper adopts the memory source; the source only borrows the bytes.
    Wrapper4InputSource input(
        new MemBufInputSource(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), kSystemId, false),
        true);
    return parser_->parse(&input);
}

DOMDocument* XmlDomParser::ParseFile(const std::string& path) {
    XmlChHolder uri(path);
    return parser_->parseURI(uri.Get());
}

void XmlDomParser::UseNoNamespaceSchema(const std::string& location) {
    // The parser keeps its own copy of the text.
    XmlChHolder text(location);
    parser_->getDomConfig()->setParameter(XMLUni::fgXercesSchemaExternalNoNameSpaceSchemaLocation,
                                          text.Get());
}

std::string DomExceptionText(const DOMException& e) {
    XMLCh message[kMaxDomMessage + 1] = {0};
    DOMImplementation::loadDOMExceptionMsg(e.code, message, kMaxDomMessage);
    std::string text = XmlToUtf8(message);
    if (text.empty())
        text = XmlToUtf8(e.getMessage());
    return text;
}
