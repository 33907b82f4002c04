// The collector of Xerces parse reports, the UTF-8 transcoding holders and the RAII owner of a
// Xerces DOM parser, shared by the request parsers and the parameter-file reader and writer.
//
//     XmlErrorHandler errors;
//     XmlDomParser parser(errors, XmlSourcePolicy::RequestDocument);
//     xercesc::DOMDocument* doc = parser.ParseMemory(text);
//     if (errors.ErrorCount() > 0) report(errors.Text());
//
// XmlErrorHandler keeps every report (warnings too) with its row and column; handleError always
// returns true, so the parser goes on and collects every report. The text it collects is bounded
// (kMaxXmlErrorText): a hostile document can cause any number of reports, and the text ends up in a
// result argument and in a log line. The count keeps counting past the bound.
//
// XmlChHolder and CharHolder own one transcoded string each (UTF-8 <-> Xerces UTF-16) and release it
// when they end; they never go through the local code page. None of these calls throw except on
// allocation failure (Xerces' OutOfMemoryException or std::bad_alloc); XmlDomParser throws the
// Xerces exceptions (XMLException, DOMException) of the parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>

#include "gateway/SchemaFetch.h"

// Upper bound of the collected report text, in bytes.
constexpr std::size_t kMaxXmlErrorText = 3900;

class XmlErrorHandler : public xercesc::DOMErrorHandler {
  public:
    XmlErrorHandler() = default;
    XmlErrorHandler(const XmlErrorHandler&) = delete;
    XmlErrorHandler& operator=(const XmlErrorHandler&) = delete;
    ~XmlErrorHandler() override = default;

    // Appends "\tWarning: ", "\tError: " or "\tCritical error: ", the message, " ", and
    // " row: %i col: %i\n"; counts the report; returns true.
    bool handleError(const xercesc::DOMError& error) override;
    // A report of this program's own about the parse (a schema that could not be fetched): appends
    // "\tError: ", the message and a line break; counts it as an error.
    void AddError(std::string_view message);

    int32_t ErrorCount() const { return errorCount_; }
    const std::string& Text() const { return text_; }

  private:
    void Append(std::string_view piece);

    int32_t errorCount_ = 0;
    bool textCut_ = false;
    std::string text_;
};

// A UTF-8 text as a Xerces wide text.
class XmlChHolder {
  public:
    explicit XmlChHolder(std::string_view utf8);
    const XMLCh* Get() const { return text_.str(); }

  private:
    xercesc::TranscodeFromStr text_;
};

// A Xerces wide text (may be null) as UTF-8.
class CharHolder {
  public:
    explicit CharHolder(const XMLCh* text);
    const char* Get() const { return text_ ? reinterpret_cast<const char*>(text_->str()) : ""; }
    std::string Str() const { return Get(); }

  private:
    std::unique_ptr<xercesc::TranscodeToStr> text_;
};

// Convenience: a Xerces wide text (may be null) as a UTF-8 std::string.
inline std::string XmlToUtf8(const XMLCh* text) {
    return CharHolder(text).Str();
}

// What a parser may reach outside the text it is given.
enum class XmlSourcePolicy {
    // Request documents come from the network: nothing outside the text is ever loaded (no external
    // DTD, entity or schema, whatever the document names), and entity expansion is bounded. A schema
    // that a request names is therefore not used, and such a request is checked without it. A request is
    // checked for well-formedness only: the element declarations of its own document type declaration
    // are not used to validate it (its entities are expanded).
    RequestDocument,
    // The parameter file: the schema location it names is loaded, wherever it points, and the file is
    // validated always (a file that names no schema is an error, not a file read unchecked). What it
    // names by a network address is fetched within a time limit (SchemaFetch.h).
    ParamFile,
};

// An "LS" DOM parser with namespaces, schema processing, full schema checking and validation switched
// on (no validation for request documents), reporting to an error handler that must outlive it. It owns
// the documents it parsed: they end with it.
class XmlDomParser {
  public:
    XmlDomParser(XmlErrorHandler& errors, XmlSourcePolicy policy);
    XmlDomParser(const XmlDomParser&) = delete;
    XmlDomParser& operator=(const XmlDomParser&) = delete;
    ~XmlDomParser();

    // Parses bytes held in memory under the system id "ID". Null when the text is not well-formed
    // (the reports are in the error handler). Throws what Xerces throws (XMLException, DOMException).
    xercesc::DOMDocument* ParseMemory(std::string_view bytes);
    // Parses a file by its path.
    xercesc::DOMDocument* ParseFile(const std::string& path);
    // Parameter file only: validate against the schema at `location` in place of the one the document
    // names (the writer checks a file whose stored location has become unreachable against the new one).
    void UseNoNamespaceSchema(const std::string& location);

  private:
    std::unique_ptr<xercesc::SecurityManager> securityManager_;
    std::unique_ptr<SchemaFetcher> fetcher_;  // the parameter file's
    xercesc::DOMLSParser* parser_ = nullptr;
};

// True when the elements of a request document nest deeper than maxDepth (the root is depth 1),
// entities expanded. It reads the bytes with a streaming parser under the same request policy (nothing
// outside the text is loaded, entity expansion is bounded) and stops at the first element too deep,
// so a hostile document never reaches the DOM builder, whose work and whose recursive walks grow with
// the depth. A document that is not well-formed is counted as far as it goes: the DOM parser reports
// its faults.
bool NestsDeeperThan(std::string_view bytes, std::size_t maxDepth);

// The DOM's message for a DOMException code, cut to 2047 characters.
std::string DomExceptionText(const xercesc::DOMException& e);
