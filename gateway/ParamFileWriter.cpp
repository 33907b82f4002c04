// The -xmlgen run (ParamFileWriter.h): the pairs are read, the existing file (or a new document) gets
// their values under the writers' lock, and the new text replaces the file; the outcome is one line on
// standard output, a log entry and the exit code. The pieces: ParamPairs (the pairs), ParamDocument (the
// DOM and its steps), ParamSerialize (the iso-8859-2 text), ParamFileReplace (lock, temporary file,
// signals, rename).
#include "gateway/ParamFileWriter.h"

#include <stdio.h>

#include <memory>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>

#include "gateway/Log.h"
#include "gateway/ParamDocument.h"
#include "gateway/ParamFile.h"
#include "gateway/ParamFileReplace.h"
#include "gateway/ParamPairs.h"
#include "gateway/ParamSerialize.h"
#include "gateway/ServiceSettings.h"
#include "gateway/XmlErrorHandler.h"
#include "protocol/NolixExcept.h"
#include "utils/VekPath.h"

using namespace xercesc;
using namespace param_writer;

namespace {

constexpr const char* kServiceName = "nolix";

void PrintText(const std::string& text) {
    fputs(text.c_str(), stdout);
    fflush(stdout);
}

// One line on standard output: the text with its inner line breaks turned into blanks (an exception's
// text puts its arguments on a line of their own) and one line break at its end.
void PrintLine(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    for (size_t at; (at = text.find('\n')) != std::string::npos;) {
        const bool blankFollows = at + 1 < text.size() && text[at + 1] == ' ';
        text.replace(at, blankFollows ? 2 : 1, " ");
    }
    PrintText(text + "\n");
}

// An existing file the writer does not touch: the reports go to the log, the first of them to the
// caller, whose window has room for one line.
void RefuseExistingFile(const std::string& path, const std::string& reports) {
    const std::string reason = GtwErrorText(ErrXmlParse);
    LogWrite(kLogError, reason + "\n" + reports);
    PrintLine(reason + " " + path + " was left unchanged: " + FirstReport(reports));
}

// Steps on the document; true when the file was written with the progress text, false when it was left
// as it was (the reason is logged and printed).
bool UpdateParamFile(const ParamValues& values, const std::string& path, std::string& progress) {
    XmlErrorHandler errors;
    std::unique_ptr<XmlDomParser> parser;
    OwnedDocument created;
    DOMDocument* document = nullptr;
    if (PathExists(path, false)) {
        progress = "Updating base parameter file\n";
        parser = std::make_unique<XmlDomParser>(errors, XmlSourcePolicy::ParamFile);
        if (values.Given(kXpath)) {
            // Checked against the new location: a file whose stored location has become unreachable
            // would otherwise be refused by every later run, and nothing could repair it.
            parser->UseNoNamespaceSchema(values[kXpath] + kSchemaFileName);
        }
        document = parser->ParseFile(path);
        if (errors.ErrorCount() > 0 || document == nullptr) {
            RefuseExistingFile(path, errors.Text());
            return false;
        }
        DOMElement* root = document->getDocumentElement();
        if (root == nullptr || XmlToUtf8(root->getTagName()) != "vkgateway") {
            RefuseExistingFile(path, "\tBad param file - invalid root node found!\n");
            return false;
        }
    } else {
        progress = "Creating base parameter file\n";
        created = CreateParamDocument(values);
        document = created.get();
    }
    ParamDocumentEditor editor(*document, values, progress);
    editor.UpdateServer();
    editor.UpdateMail();
    editor.UpdateAuth();
    editor.UpdateGsm();
    ReplaceFile(path, SerializeDocument(*document));
    return true;
}

}  // namespace

void PrintUsage() {
    static const char* const kLines[] = {
        "%s -install            to install the service\n",
        "%s -remove             to remove the service\n",
        "%s -debug              to run as a console app for debugging\n",
        "%s -console            to run detached from the terminal\n",
        "%s -xmlgen [params]    to generate parameter file.\n",
        "    params:\n",
        nullptr,  // the xpath: line, with its default
        "        port:value      listen on port port:3214\n",
        "        time:value      timeout in ms time:3400\n",
        "        log:value       loglevel log:0\n",
        "        smhost:value    smtp host smhost:192.0.2.25\n",
        "        smport:value    smtp port smport:25\n",
        "        smmxl:value     mail exchange lookup true or false\n",
        "        sausr:value     smtp user name sausr:Tm362sk\n",
        "        sapsw:value     smtp password sapsw:vkrmo517t\n",
        "        satype:value    smtp authentication type satype:[value]\n",
        "            values:\n",
        "                LOGIN    login authenticated smtp\n",
        "                PLAIN    simple text based authentication\n",
        "        gsm:value       gsm modem name gsm:myphone\n",
        "        pin:value       pin code value pin:9051\n",
        "        gsmtm:value     SMS send timeout in seconds gsmtm:90\n",
        "\n",
        "    To delete parameter:\n",
        "        param_name:--   %s -xmlgen sapsw:--\n",
    };
    for (const char* line : kLines) {
        if (line == nullptr) {
            // The folder is not a format: printed as it is.
            fputs(("        xpath:value     xsd path xpath:http://www.example.com/vkgateway/ (default: " +
                   GlobalServerSettings().baseDirectory + ")\n")
                      .c_str(),
                  stdout);
            continue;
        }
        printf(line, kServiceName);
    }
    fflush(stdout);
}

int GenerateParamFile(int argc, char** argv) {
    ParamValues values;
    std::unique_ptr<XercesSession> xerces;
    try {
        xerces = std::make_unique<XercesSession>();
    } catch (...) {
        const std::string reason = GtwErrorText(ErrXmlInit);
        LogWrite(kLogError, reason + "\n");
        PrintLine(reason);
        return kXmlGenFailed;
    }
    if (const int badIndex = ReadPairs(argc, argv, values)) {
        char line[64];
        snprintf(line, sizeof line, "Bad parameter in param list pos=%i value=", badIndex);
        PrintText(std::string(line) + argv[badIndex] + "\n");
        PrintUsage();
        return kXmlGenBadParameter;
    }
    try {
        const std::string path = GlobalServerSettings().baseDirectory + kParamFileName;
        std::string progress;
        try {
            const ParamFileLock turn(path);
            RemoveStaleTemporaryFiles(GlobalServerSettings().baseDirectory);
            if (!UpdateParamFile(values, path, progress)) {
                return kXmlGenFailed;
            }
            LogWrite(kLogInfo, progress);
            return kXmlGenWritten;
        } catch (const OutOfMemoryException& e) {
            PrintLine(NolixExcept(ErrNoMemory, VEK_LOCATION, StrVector(XmlToUtf8(e.getMessage()))).what());
        } catch (const XMLException& e) {
            PrintLine(NolixExcept(ErrXmlParse, VEK_LOCATION, StrVector(XmlToUtf8(e.getMessage()))).what());
        } catch (const DOMException& e) {
            PrintLine(NolixExcept(ErrDomParse, VEK_LOCATION, StrVector(DomExceptionText(e))).what());
        } catch (const NolixExcept& e) {
            PrintLine(e.what());
        } catch (...) {
            PrintLine(NolixExcept(ErrUnknown, VEK_LOCATION).what());
        }
    } catch (...) {
        LogWrite(kLogError, "Unhandled exception\n");
        PrintLine("Unhandled exception");
    }
    return kXmlGenFailed;
}