// The parameter file's text from its DOM document, for the -xmlgen writer: the line breaks that an
// earlier run's pretty printing left between the elements are dropped, the document is pretty printed
// again, and its text is written in iso-8859-2, the encoding the file has always had.
//
//     const std::string bytes = param_writer::SerializeDocument(*document);
//
// A character that iso-8859-2 lacks, also one beyond U+FFFF, is written as a character reference. Throws
// NolixExcept ErrXmlParse when the text cannot be written or converted, and what Xerces throws.
#pragma once

#include <string>

#include <xercesc/dom/DOM.hpp>

namespace param_writer {

// Removes the whitespace-only text between the elements from the document, then writes it.
std::string SerializeDocument(xercesc::DOMDocument& document);

}  // namespace param_writer
