/*
 * Holds the helpers the pages share: the connection probe, the pair format, the range check, and
 * ParamPageModel's two-step Save. BeginSave asks the subclass for PrepareSave and marks the page
 * Saving unless the request was refused. EndSave clears Saving and either builds the failure
 * message or clears the flags and disables Save. Save chains both steps with a runner on the
 * calling thread.
 */
#include "config/ParamPage.h"

#include <charconv>

#include "config/ConfTexts.h"

namespace {

// The message for a run that did not save: the start failure, or the writer's own output.
PageMessage XmlgenFailureMessage(const XmlgenOutcome& outcome) {
    PageMessage message;
    message.kind = PageMessage::Kind::Error;
    if (!outcome.started) {
        message.text = std::string(conf_text::kStartFailed) + outcome.startError;
        message.caption = conf_text::kAppTitle;
        return message;
    }
    message.caption = conf_text::kErrorBoxCaption;
    message.text = outcome.output.empty()
                       ? std::string(conf_text::kWriterFailed) + " (" + std::to_string(outcome.exitCode) + ")"
                       : outcome.output;
    return message;
}

}  // namespace

void ProbeConnection(ParamSource& source) {
    try {
        // Any exception from this query, not just a lost session, leads to a reconnect.
        source.GetParam("sms_support");
        return;
    } catch (...) {
    }
    try {
        // A failed reconnect is swallowed; the reads that follow then fail and each page's Load
        // handles that.
        source.Reconnect();
    } catch (...) {
    }
}

SaveRequest SaveRequest::Refuse(const char* text, const char* caption) {
    SaveRequest request;
    request.refused = true;
    request.refusal = PageMessage{PageMessage::Kind::Error, text, caption, false};
    return request;
}

std::string Pair(const char* name, const std::string& value) {
    // ("port", "4000") gives "port:4000", and ("time", "") gives "time:--".
    return std::string(name) + ":" + (value.empty() ? std::string("--") : value);
}

bool IsNumberInRange(const std::string& text, long low, long high) {
    // The length check rejects extra digits before parsing: with high 65535, "000001" fails at six
    // characters though its value is 1, while "00001" passes.
    if (text.empty() || text.size() > std::to_string(high).size() ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // from_chars reports a value beyond `long` as out of range instead of throwing.
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

std::string ParamPageModel::ShownVersion() const {
    if (reading_)
        return std::string();
    return version_.empty() ? conf_text::kUnknownVersion : version_;
}

std::string ParamPageModel::StatusText() const {
    if (reading_)
        return conf_text::kReading;
    return saving_ ? conf_text::kSaving : std::string();
}

SaveRequest ParamPageModel::BeginSave() {
    SaveRequest request = PrepareSave();
    // A refused request leaves the page editable, so the user can correct the field and save
    // again.
    saving_ = !request.refused;
    return request;
}

PageMessage ParamPageModel::EndSave(const XmlgenOutcome& outcome) {
    saving_ = false;
    // A started run that exited nonzero, or -1 when a signal ended it, keeps the flags and the
    // Save button.
    if (!outcome.started || outcome.exitCode != 0)
        return XmlgenFailureMessage(outcome);
    ClearFlags();
    // Save stays off until the next edit calls EnableSave.
    saveEnabled_ = false;
    return PageMessage{PageMessage::Kind::Info, conf_text::kRestartNeeded, conf_text::kInfoCaption, false};
}

PageMessage ParamPageModel::Save(const XmlgenRunner& runner) {
    const SaveRequest request = BeginSave();
    if (request.refused)
        return request.refusal;
    return EndSave(runner(request.pairs));
}
